/* The line writer: builds a line whole and appends it. */
#include "line/line_writer.h"

#include <stdio.h>
#include <string.h>

#include "platform/platform.h"
#include "text/text.h"

namespace {

enum {
    kHeadSize = 4 * (kTraceNameSize - 1) + 8,   /* the name, escaped, a blank and the prefix */
    kTailSize = 16,                              /* " [-2147483648]" and CR LF */
    kLineSize = kHeadSize + kMaxMessage + kTailSize,
};

const char *SeverityPrefix(LineSeverity severity) {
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
size_t WriteTail(char *out, LineSeverity severity, int32_t code) {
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

/* The line is built whole in one buffer: name, prefix, message (cut to
   kMaxMessage characters, control characters escaped), code, CR LF. */
void WriteLineV(const ThreadTrace *trace, LineSeverity severity, int32_t code, const char *format, va_list args) {
    char line[kLineSize];
    size_t length = EscapeLineText(line, kHeadSize - 6, trace->name);
    line[length++] = ' ';
    memcpy(line + length, SeverityPrefix(severity), 5);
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
    length += WriteTail(line + length, severity, code);
    /* One write of the whole line: write errors are not reported. */
    g_platformCalls.appendToFile(trace->logPath, line, length);
}

}  // namespace

void WriteCallLine(const CallBracket *call, const char *format, ...) {
    if (call->severity == kLineDropped) return;
    va_list args;
    va_start(args, format);
    WriteLineV(call->trace, call->severity, call->capturedCode, format, args);
    va_end(args);
}

void WriteControlLine(const ThreadTrace *trace, const char *format, ...) {
    if (trace == nullptr || trace->logPath[0] == '\0') return;
    va_list args;
    va_start(args, format);
    WriteLineV(trace, kLineInfo, 0, format, args);
    va_end(args);
}

char *FormatTimestamp(char *out, size_t size) {
    LocalDateTime now;
    int64_t seconds = g_platformCalls.currentTime();
    if (seconds < 0 || !g_platformCalls.localTime(seconds, &now)) {
        /* Same width as a real time, so that the columns of a log stay put. */
        CopyText(out, size, "xx-xx-xxxx xx:xx:xx");
        return out;
    }
    return FormatText(out, size, "%02d-%02d-%04d %02d:%02d:%02d", now.month, now.day, now.year, now.hour,
                      now.minute, now.second);
}
