/*
 * The bracket of one tracer: the code is captured, and the line classed and
 * filtered, before anything is formatted; writeLine formats its values into
 * buffers on its own stack and calls WriteCallLine, and runs only for a
 * line that is written.  Kept out of line, so that a tracer's quick return
 * touches no stack: the values are copied into writeLine only when some
 * thread traces.
 */
#ifndef WIRETAP_TRACERS_TRACE_CALL_H
#define WIRETAP_TRACERS_TRACE_CALL_H

#include <stdio.h>
#include <string.h>

#include "line/call_bracket.h"
#include "line/line_writer.h"
#include "tracers/formatters.h"
#include "wiretap.h"

/* A call whose outcome is its result: the thread's code is the line's,
   a warning by the warnings of its kind (the overlapped calls add
   WSA_IO_PENDING and WSA_IO_INCOMPLETE). */
template <typename WriteLine>
__attribute__((noinline)) void TraceEngineCall(bool failed, WriteLine writeLine,
                                               WarningCodes warnings = kWinsock11Warnings) {
    CallBracket call;
    BeginCallTrace(&call, failed ? 1 : 0, TRACE_FLAG_SOCKETS, warnings);
    if (call.severity != kLineDropped) writeLine(&call);
    EndCallTrace(&call);
}

/* A call that returns its error code (0: success): the line is classed by
   that code and shows it. */
template <typename WriteLine>
__attribute__((noinline)) void TraceEngineCodeCall(int32_t returnedCode, WriteLine writeLine) {
    CallBracket call;
    BeginCodeCallTrace(&call, returnedCode, TRACE_FLAG_SOCKETS);
    if (call.severity != kLineDropped) writeLine(&call);
    EndCallTrace(&call);
}

/* After a failed call a pointer may point anywhere: its memory is read
   through the bounded copy. */
inline CallerMemory MemoryOf(const CallBracket *call) { return call->failed ? kMemoryChecked : kMemoryTrusted; }

/* Values behind pointers (-v): the tracing face's option; WIRETAP.DLL never
   sets it, and its lines stay as they are. */
inline bool ValuesOn(const CallBracket *call) { return call->options->values != 0; }
inline unsigned ValueSize(const CallBracket *call) {
    return call->options->valueSize != 0 ? call->options->valueSize : static_cast<unsigned>(kDefaultValueSize);
}

enum { kValueFormatSize = 128 };

/* Whether the format's text ending at p is "0x%zx" (a pointer or handle)
   or "0x%lx" (a mask or code). */
inline bool EndsHexPlaceholder(const char *format, const char *p) {
    return *p == 'x' && p - format >= 4 && memcmp(p - 4, "0x%", 3) == 0 && (p[-1] == 'z' || p[-1] == 'l');
}

/* The line's format with "%s" after the n-th "0x%zx" or "0x%lx" for each
   bit n of which: the value behind that pointer follows its address there. */
inline const char *ValueFormat(char *out, size_t size, const char *format, unsigned which) {
    size_t n = 0;
    unsigned index = 0;
    for (const char *p = format; *p != '\0' && n + 3 < size; ++p) {
        out[n++] = *p;
        if (EndsHexPlaceholder(format, p)) {
            if ((which >> index) & 1u) {
                out[n++] = '%';
                out[n++] = 's';
            }
            ++index;
        }
    }
    out[n] = '\0';
    return out;
}

/*
 * Writes a line with one value that can be long (the data of many
 * buffers) in the room that the rest of the message leaves it, so that the
 * writer never cuts the message: the value ends as its formatter ends it,
 * never inside an escape, and the rest of the line stays whole.
 * line(emit, value) hands the line's format and arguments to emit, value
 * being the long value's text; formatValue(out, size) writes that text.
 */
template <typename Line, typename FormatValue>
void WriteLineWithValue(const CallBracket *call, Line line, FormatValue formatValue) {
    const int rest = line([](const char *format, auto... args) { return snprintf(nullptr, 0, format, args...); }, "");
    size_t room = rest >= 0 && rest < kMaxMessage ? static_cast<size_t>(kMaxMessage - rest) + 1 : 1;
    char value[kValueTextSize];
    formatValue(value, room < sizeof value ? room : sizeof value);
    line(
        [call](const char *format, auto... args) {
            WriteCallLine(call, format, args...);
            return 0;
        },
        static_cast<const char *>(value));
}

#endif /* WIRETAP_TRACERS_TRACE_CALL_H */
