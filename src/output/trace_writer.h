/* The one writer of log lines, and the timestamp of the started and stopped
   lines. */
#ifndef WIRETAP_TRACE_WRITER_H
#define WIRETAP_TRACE_WRITER_H

#include <stdarg.h>
#include <stdint.h>

#include "traces/trace_registry.h"

enum TraceSeverity {
    kLineDropped,   /* not written: no record, no path, or filtered out */
    kLineInfo,      /* "INF: " */
    kLineWarning,   /* "WRN: ", with the code */
    kLineError,     /* "ERR: ", with the code */
};

enum {
    kMaxMessage = 1024,     /* characters of a message after escaping; longer ones are cut */
};

/* One traced line in the making: whose it is, the code captured for it and
   what becomes of it. */
struct CallTrace {
    ThreadTrace *trace;     /* the calling thread's record, or null */
    int32_t capturedCode;
    TraceSeverity severity;
};

/* Decides whether and how a line of this category is written for the
   record, given the captured code.  A warning that the record's flags do
   not ask for clears the record's error flag, so that it passes the filter
   only as an ordinary line of its category. */
TraceSeverity ClassifyTraceLine(ThreadTrace *trace, int32_t capturedCode, uint32_t category);

/* Writes the line that the call was classified for (nothing when it is
   dropped): name, severity, message, the code for errors and warnings, and
   CR LF, handed to the system in one append. */
void WriteCallLine(const CallTrace *call, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
void WriteCallLineV(const CallTrace *call, const char *format, va_list args);

/* Classifies and writes in one step, for the calling thread's record:
   the lines of the registry (category 0, no captured code). */
void WriteTraceLine(uint32_t category, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

/* True for 10035 (would block) and for 11001 and above (host lookups). */
bool IsWarningCode(int32_t code);

/* The current local time as "MM-DD-YYYY hh:mm:ss", or a placeholder of the
   same width when it cannot be had.  One process-wide text: only the
   registry calls it, under the table lock. */
const char *FormatTimestamp();

#endif /* WIRETAP_TRACE_WRITER_H */
