/* The line writer: classifies a line, builds it whole and appends it. */
#include "output/trace_writer.h"

#include <stdio.h>
#include <string.h>

#include "output/text.h"
#include "platform/platform.h"
#include "wiretap.h"

namespace {

enum {
    kWouldBlockCode = 10035,
    kFirstHostLookupCode = 11001,
    kRawTextSize = kTraceNameSize + 8 + kMaxMessage + 1,    /* name, prefix and message before escaping */
    kEscapedTextSize = kRawTextSize,                        /* escaping may cut, never overrun */
    kLineSize = kEscapedTextSize + 16,                      /* " [-2147483648]" and CR LF */
};

const char *SeverityPrefix(TraceSeverity severity) {
    switch (severity) {
    case kLineWarning:
        return "WRN: ";
    case kLineError:
        return "ERR: ";
    default:
        return "INF: ";
    }
}

}  // namespace

bool IsWarningCode(int32_t code) { return code == kWouldBlockCode || code >= kFirstHostLookupCode; }

TraceSeverity ClassifyTraceLine(ThreadTrace *trace, int32_t capturedCode, uint32_t category) {
    if (trace == nullptr || trace->logPath[0] == '\0') return kLineDropped;
    bool warning = trace->errorFlag != 0 && IsWarningCode(capturedCode);
    if (warning && (trace->flags & TRACE_FLAG_WARNINGS) == 0) trace->errorFlag = 0;
    if (trace->errorFlag == 0 && category != 0 && (trace->flags & category) == 0) return kLineDropped;
    if (warning) return kLineWarning;
    return trace->errorFlag != 0 ? kLineError : kLineInfo;
}

void WriteCallLineV(const CallTrace *call, const char *format, va_list args) {
    if (call->severity == kLineDropped) return;
    const ThreadTrace *trace = call->trace;

    char raw[kRawTextSize];
    int prefixLength = snprintf(raw, sizeof raw, "%s %s", trace->name, SeverityPrefix(call->severity));
    if (prefixLength < 0) return;
    /* An overlong message is cut here; the line still gets its code and
       line end below. */
    size_t messageRoom = sizeof raw - static_cast<size_t>(prefixLength);
    if (messageRoom > kMaxMessage + 1) messageRoom = kMaxMessage + 1;
    if (vsnprintf(raw + prefixLength, messageRoom, format, args) < 0) raw[prefixLength] = '\0';

    char line[kLineSize];
    size_t length = EscapeLineText(line, kEscapedTextSize, raw);
    int tail = call->severity == kLineInfo
                   ? snprintf(line + length, sizeof line - length, "\r\n")
                   : snprintf(line + length, sizeof line - length, " [%d]\r\n", static_cast<int>(call->capturedCode));
    if (tail < 0) return;
    /* One write of the whole line: write errors are not reported. */
    g_platformCalls.appendToFile(trace->logPath, line, length + static_cast<size_t>(tail));
}

void WriteCallLine(const CallTrace *call, const char *format, ...) {
    va_list args;
    va_start(args, format);
    WriteCallLineV(call, format, args);
    va_end(args);
}

void WriteTraceLine(uint32_t category, const char *format, ...) {
    CallTrace call;
    call.trace = FindThreadTrace();
    call.capturedCode = 0;
    call.severity = ClassifyTraceLine(call.trace, call.capturedCode, category);
    va_list args;
    va_start(args, format);
    WriteCallLineV(&call, format, args);
    va_end(args);
}

const char *FormatTimestamp() {
    static char s_timestamp[32];
    LocalDateTime now;
    int64_t seconds = g_platformCalls.currentTime();
    if (seconds < 0 || !g_platformCalls.localTime(seconds, &now)) {
        /* Same width as a real time, so that the columns of a log stay put. */
        CopyText(s_timestamp, sizeof s_timestamp, "xx-xx-xxxx xx:xx:xx");
        return s_timestamp;
    }
    FormatText(s_timestamp, sizeof s_timestamp, "%02d-%02d-%04d %02d:%02d:%02d", now.month, now.day, now.year,
               now.hour, now.minute, now.second);
    return s_timestamp;
}
