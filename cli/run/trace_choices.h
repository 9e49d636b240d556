/* The tracing options that `wiretap run` and `wiretap attach` share: one
   record of what was asked, one function that puts the options on a
   command's CLI11 app, one that checks them once parsed, and one that
   writes them into the hook's settings.  An option added here reaches
   both commands. */
#ifndef WIRETAP_CLI_RUN_TRACE_CHOICES_H
#define WIRETAP_CLI_RUN_TRACE_CHOICES_H

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "call_summary.h"
#include "contract/call_injection.h"
#include "contract/trace_set.h"
#include "hook_inject.h"

struct TraceChoices {
    std::string log;            /* -o as given; empty: WIRETAP's default */
    std::string flagsText;      /* --flags as given */
    unsigned int flags = 0xFFFFFFFFu;
    bool follow = false;        /* -f */
    bool quiet = false;         /* -q */
    bool sync = false;          /* --sync */
    bool stamps = false, durations = false, values = false;    /* -t, -T, -v */
    unsigned valueSize = 0;     /* -s N; 0: the default */
    bool stack = false;         /* -k: each line ends with its call site */
    unsigned callers = 0;       /* -k N: and up to N callers after it */
    std::vector<std::string> qualifiers;    /* each -e as given */
    TraceSet traceSet = {};     /* -e trace=: the rows left out (none) */
    unsigned status = kStatusAll;           /* -e status= */
    CallInjections injections = {};         /* -e inject=: none */
    bool summaryOnly = false;   /* -c */
    bool summaryToo = false;    /* -C */
    std::string orderText;      /* -S as given */
    CallOrder order = CallOrder::kTime;
    bool version = false;       /* --version */

    /* -c or -C: the lines go through the summary of calls. */
    bool Summary() const { return summaryOnly || summaryToo; }
};

/* Puts the options on app, their values into *choices (which must outlive
   the parse).  A command words an option its own way by changing its
   description after (app->get_option("-f")->description(...)). */
void AddTraceOptions(CLI::App *app, TraceChoices *choices);

/* Parses a command's line: its help (0), a bad option (kExitBadUsage,
   said with command's name), --version (0), or -1 to go on. */
int ParseTraceCommand(CLI::App *app, int argc, char **argv, const char *command, const TraceChoices &choices);

/* After app.parse: reads what the options' texts say (-k, -e, -S, --flags)
   and checks them together.  -1 to go on, or kExitBadUsage with the
   message said; command ("run", "attach") begins the messages that name
   their command. */
int CheckTraceOptions(const CLI::App &app, const char *command, TraceChoices *choices);

/* The hook's settings of choices: flags, -f, -t, -T, -v, -s, -k, -e, and
   the durations that -c and -C count; WIRETAP_DEBUG=1 in wiretap's
   environment turns the hook's messages on.  The log, the channel and
   attach are the command's. */
void ChoicesToHookOptions(const TraceChoices &choices, HookOptions *options);

#endif
