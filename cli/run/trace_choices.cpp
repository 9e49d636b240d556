/* The tracing options of run and attach (see trace_choices.h). */
#include "trace_choices.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "contract/flags_text.h"
#include "line/trace_options.h"
#include "run_outcome.h"
#include "version_text.h"

void AddTraceOptions(CLI::App *app, TraceChoices *choices) {
    app->add_option("-o,--log", choices->log,
                    "the log (default: WIRETAP's own, WIRELOG.LOG in the temporary folder); %p and %t in it "
                    "stand for the process and thread id: one log per process and/or thread")
        ->type_name("LOG");
    app->add_option("--flags", choices->flagsText,
                    "trace flags, decimal or 0x hexadecimal (default 0xFFFFFFFF; 0x2: warnings and errors)")
        ->type_name("MASK");
    app->add_flag("-f,--follow-children", choices->follow, "trace the programs it starts too, with the same options");
    app->add_flag("-q,--quiet", choices->quiet, "no messages of wiretap's own");
    app->add_flag("--sync", choices->sync,
                  "each traced process opens, appends and closes the log for every line itself, as WIRETAP.DLL does "
                  "(default: the lines go through wiretap, which holds the log open)");
    app->add_flag("-t,--stamps", choices->stamps,
                  "every line begins with its local time to the microsecond, its process and its thread");
    app->add_flag("-T,--durations", choices->durations, "every call's line ends with how long the call took: <0.000123>");
    app->add_flag("-v,--values", choices->values,
                  "the values behind pointers: data sent and received (a completion's too), option values, "
                  "select's sockets");
    app->add_option("-s,--strsize", choices->valueSize, "bytes of data shown with -v, 1 to 1024 (default 32; implies -v)")
        ->type_name("N")
        ->check(CLI::Range(1u, static_cast<unsigned>(kMaxValueSize)).description(""));
    app->add_option("-k,--stack-trace", choices->callers,
                    "every call's line ends with where it was made from, its call site: <- app.exe+0x1a2b; "
                    "with N, and up to N of its callers after it (0 to 16; -k alone: 0)")
        ->type_name("N")
        ->check(CLI::Range(0u, static_cast<unsigned>(kMaxStackFrames - 1)).description(""));
    app->add_option("-e", choices->qualifiers,
                    "which calls are traced, as strace's -e; repeatable.  trace=SET: the functions named, classes "
                    "%resolve %socket %data %wait %control, ! for all but the set (-e trace=connect,getaddrinfo, "
                    "-e trace=%resolve, -e 'trace=!select'); a later trace= takes the place of an earlier one.  "
                    "status=failed: only the calls that failed (warning and error lines); status=successful: only "
                    "the others.  inject=SET:ACTION[:when=EXPR]: failures made on purpose in the calls of SET (up to "
                    "8 of them): error=CODE (a number or a name, WSAECONNREFUSED) returns the call's failure with the "
                    "code and makes no call, short=N makes a send or receive with at most N bytes, delay=MS makes "
                    "the call MS milliseconds late; when=N the Nth call of SET only, N+ from the Nth on, N+S every "
                    "Sth from the Nth (default: every call); each such line ends with (injected)")
        ->type_name("EXPR")
        ->allow_extra_args(false);
    app->add_flag("-c,--summary-only", choices->summaryOnly,
                  "no lines: when the program ends, a table of calls per function on standard error (calls, errors, "
                  "time, codes), as wiretap report gives it of the log");
    app->add_flag("-C,--summary", choices->summaryToo,
                  "the lines as usual, with their durations (-T), and the table of -c when the program ends");
    app->add_option("-S,--summary-sort", choices->orderText,
                    "the order of the table of -c and -C: time (default), calls, errors or name")
        ->type_name("ORDER");
    app->add_flag("--version", choices->version, "the version");
}

int ParseTraceCommand(CLI::App *app, int argc, char **argv, const char *command, const TraceChoices &choices) {
    try {
        app->parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        fputs(app->help().c_str(), stdout);
        return 0;
    } catch (const CLI::ParseError &error) {
        Say(std::string(command) + ": " + error.what() + " (see wiretap " + command + " --help)");
        return kExitBadUsage;
    }
    if (choices.version) {
        printf("%s\n", WiretapVersionText());
        return 0;
    }
    return -1;
}

int CheckTraceOptions(const CLI::App &app, const char *command, TraceChoices *choices) {
    choices->stack = app.count("--stack-trace") != 0;
    for (const std::string &qualifier : choices->qualifiers) {
        const size_t equals = qualifier.find('=');
        const std::string name = equals == std::string::npos ? "trace" : qualifier.substr(0, equals);
        const std::string value = equals == std::string::npos ? qualifier : qualifier.substr(equals + 1);
        if (name == "trace" || name == "t") {
            char why[300];
            if (!ParseTraceSet(value.c_str(), &choices->traceSet, why, sizeof why)) {
                Say(std::string("-e trace: ") + why);
                return kExitBadUsage;
            }
        } else if (name == "status") {
            if (!ParseTraceStatus(value.c_str(), &choices->status)) {
                Say("-e status: '" + value + "' is not failed or successful");
                return kExitBadUsage;
            }
        } else if (name == "inject") {
            if (choices->injections.count == kMaxCallInjections) {
                Say("-e inject: more than " + std::to_string(kMaxCallInjections) + " injections");
                return kExitBadUsage;
            }
            char why[800];
            if (!ParseCallInjection(value.c_str(), &choices->injections.items[choices->injections.count], why,
                                    sizeof why)) {
                Say("-e inject=" + value + ": " + why);
                return kExitBadUsage;
            }
            ++choices->injections.count;
        } else {
            Say("-e: '" + name + "' is not trace, status or inject (-e trace=SET, -e status=failed, "
                "-e inject=SET:error=CODE)");
            return kExitBadUsage;
        }
    }
    if (app.count("-S") != 0 && !ParseCallOrder(choices->orderText, &choices->order)) {
        Say("-S: '" + choices->orderText + "' is not time, calls, errors or name");
        return kExitBadUsage;
    }
    if (choices->summaryOnly && choices->summaryToo) {
        Say("-c and -C cannot be used together: -c gives the table alone, -C the lines and the table");
        return kExitBadUsage;
    }
    if (choices->Summary() && choices->sync) {
        Say(std::string(choices->summaryOnly ? "-c" : "-C") + " needs the line channel; it cannot be used with --sync");
        return kExitBadUsage;
    }
    if (app.count("-S") != 0 && !choices->Summary() && !choices->quiet) Say("-S has no effect without -c or -C");
    if (!choices->flagsText.empty() || app.count("--flags") != 0) {
        if (!ParseTraceFlags(choices->flagsText.c_str(), &choices->flags)) {
            Say(std::string(command) + ": --flags: \"" + choices->flagsText +
                "\" is not a mask (decimal, or hexadecimal after 0x; 32 bits)");
            return kExitBadUsage;
        }
    }
    return -1;
}

void ChoicesToHookOptions(const TraceChoices &choices, HookOptions *options) {
    options->flags = choices.flags;
    options->followChildren = choices.follow ? 1 : 0;
    char debug[8];
    DWORD debugLength = GetEnvironmentVariableA("WIRETAP_DEBUG", debug, sizeof debug);
    options->debug = debugLength == 1 && debug[0] == '1';
    options->stamps = choices.stamps ? 1 : 0;
    /* The summary's time is the calls' durations. */
    options->durations = choices.durations || choices.Summary() ? 1 : 0;
    options->values = choices.values || choices.valueSize != 0 ? 1 : 0;
    options->valueSize = choices.valueSize;
    options->stackFrames = choices.stack ? choices.callers + 1 : 0;
    options->status = choices.status;
    memcpy(options->leftOut, choices.traceSet.leftOut, sizeof options->leftOut);
    options->injections = choices.injections;
}
