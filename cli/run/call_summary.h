/* wiretap run -c and -C: the lines that the run's drainer takes go through
   the log reader's own summary (cli/report/summary.h), and at the end its
   calls per function are told, as `wiretap report` tells them of a log of
   the same lines. */
#ifndef WIRETAP_CLI_RUN_CALL_SUMMARY_H
#define WIRETAP_CLI_RUN_CALL_SUMMARY_H

#include <stddef.h>

#include <string>

#include "summary.h"

/* How -S orders the functions: the most time (strace's default), the most
   calls, the most failed calls (errors and warnings), or by name. */
enum class CallOrder { kTime, kCalls, kErrors, kName };

/* "time", "calls", "errors", "name"; false for another word. */
bool ParseCallOrder(const std::string &text, CallOrder *order);

struct CallSummary {
    report::Summary summary;
    /* Per log, as Summary::AddFile numbered them, and the lines seen in it. */
    std::vector<std::string> paths;
    std::vector<uint64_t> lines;
};

/* A LineChannelSeen (line_drain.h): context is the CallSummary. */
void TakeSummaryLines(void *context, const char *path, const char *lines, size_t size);

/* The table of calls per function, in the given order: function, calls,
   errors, warnings, seconds, microseconds per call, the slowest call, the
   most frequent codes by name, and a total row; the columns and figures
   of `wiretap report`'s table (in its order, kTime). */
std::string CallSummaryText(const report::Summary &summary, CallOrder order);

#endif
