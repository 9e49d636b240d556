/* The one writer of log lines, and the timestamp of the started and stopped
   lines. */
#ifndef WIRETAP_LINE_WRITER_H
#define WIRETAP_LINE_WRITER_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "line/call_bracket.h"
#include "traces/trace_table.h"
#include "text/text.h"

enum {
    kMaxMessage = 1024,     /* characters of a message after escaping; longer ones are cut */
    kTimestampSize = 20,    /* "MM-DD-YYYY hh:mm:ss" and the NUL */
};

/* Writes the line that the call was classified for (nothing when it is
   dropped): name, severity, message, the code for errors and warnings, and
   CR LF, handed to the system in one append. */
void WriteCallLine(const CallBracket *call, const char *format, ...) WIRETAP_PRINTF_CHECK(2, 3);

/* Writes an information line that no flag filters (the started and
   stopped lines) to the record's log. */
void WriteControlLine(ThreadTrace *trace, const char *format, ...) WIRETAP_PRINTF_CHECK(2, 3);

/* The current local time as "MM-DD-YYYY hh:mm:ss" into out, or a
   placeholder of the same width when it cannot be had.  Returns out. */
char *FormatTimestamp(char *out, size_t size);

#endif /* WIRETAP_LINE_WRITER_H */
