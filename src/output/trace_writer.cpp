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
    kHeadSize = 4 * (kTraceNameSize - 1) + 8,   /* the name, escaped, a blank and the prefix */
    kTailSize = 16,                              /* " [-2147483648]" and CR LF */
    kLineSize = kHeadSize + kMaxMessage + kTailSize,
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

bool HasControlCharacter(const char *text) {
    for (; *text != '\0'; ++text) {
        unsigned char c = static_cast<unsigned char>(*text);
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

/* " [code]" and CR LF; returns its length. */
size_t WriteTail(char *out, TraceSeverity severity, int32_t code) {
    size_t length = 0;
    if (severity != kLineInfo) {
        out[length++] = ' ';
        out[length++] = '[';
        length += WriteDecimal(out + length, code);
        out[length++] = ']';
    }
    out[length++] = '\r';
    out[length++] = '\n';
    return length;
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

/* The line is built whole in one buffer: name, prefix, message (cut to
   kMaxMessage characters, control characters escaped), code, CR LF. */
void WriteCallLineV(const CallTrace *call, const char *format, va_list args) {
    if (call->severity == kLineDropped) return;
    const ThreadTrace *trace = call->trace;

    char line[kLineSize];
    size_t length = EscapeLineText(line, kHeadSize - 6, trace->name);
    line[length++] = ' ';
    memcpy(line + length, SeverityPrefix(call->severity), 5);
    length += 5;

    char *message = line + length;
    int formatted = vsnprintf(message, kMaxMessage + 1, format, args);
    if (formatted < 0) {
        message[0] = '\0';
        formatted = 0;
    }
    size_t messageLength = formatted > kMaxMessage ? static_cast<size_t>(kMaxMessage) : static_cast<size_t>(formatted);
    /* Texts from outside (host names, paths) may hold line breaks: they are
       escaped, so that a line stays one line. */
    if (HasControlCharacter(message)) {
        char raw[kMaxMessage + 1];
        memcpy(raw, message, messageLength + 1);
        messageLength = EscapeLineText(message, kMaxMessage + 1, raw);
    }
    length += messageLength;
    length += WriteTail(line + length, call->severity, call->capturedCode);
    /* One write of the whole line: write errors are not reported. */
    g_platformCalls.appendToFile(trace->logPath, line, length);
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
