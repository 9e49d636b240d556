/* The line writer: builds a line whole and appends it. */
#include "line/line_writer.h"

#include <stdio.h>
#include <string.h>

#include <atomic>

#include "platform/platform.h"
#include "text/text.h"

namespace {

enum {
    kStampSize = 64,                             /* "2026-12-22 14:47:54.123456 [pid 4294967295 tid 4294967295] " */
    kHeadSize = kStampSize + 4 * (kTraceNameSize - 1) + 8,   /* the stamp, the name, escaped, a blank and the prefix */
    kNameSize = 4 * (kTraceNameSize - 1),
    kTailSize = 64,                              /* " [-2147483648]", " <seconds.micros>", " (injected)" and CR LF */
    kCallSiteSize = 1024,                        /* " <- MODULE+0xOFFSET" for each frame shown */
    kLineSize = kHeadSize + kMaxMessage + kTailSize + kCallSiteSize,
};

/* n digits of value, zeros in front. */
size_t WriteDigits(char *out, uint64_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return static_cast<size_t>(n);
}

/* "2026-12-22 14:47:54.123456 [pid 1020 tid 36] ": local time, process,
   thread.  The date and time of day of the last second a stamp was made in
   are kept in the thread's record: the local time is broken down once a
   second, not once a line. */
size_t WriteStamp(char *out, ThreadTrace *cache) {
    size_t length = 0;
    const int64_t micros = g_platformCalls.currentTimeMicros();
    if (micros >= 0 && micros / 1000000 != cache->stampSecond) {
        LocalDateTime now;
        cache->stampSecond = micros / 1000000;
        cache->stampKnown = g_platformCalls.localTime(cache->stampSecond, &now);
        if (cache->stampKnown) {
            size_t n = WriteDigits(cache->stampText, static_cast<uint64_t>(now.year), 4);
            cache->stampText[n++] = '-';
            n += WriteDigits(cache->stampText + n, static_cast<uint64_t>(now.month), 2);
            cache->stampText[n++] = '-';
            n += WriteDigits(cache->stampText + n, static_cast<uint64_t>(now.day), 2);
            cache->stampText[n++] = ' ';
            n += WriteDigits(cache->stampText + n, static_cast<uint64_t>(now.hour), 2);
            cache->stampText[n++] = ':';
            n += WriteDigits(cache->stampText + n, static_cast<uint64_t>(now.minute), 2);
            cache->stampText[n++] = ':';
            WriteDigits(cache->stampText + n, static_cast<uint64_t>(now.second), 2);
        }
    }
    if (micros >= 0 && cache->stampKnown) {
        memcpy(out, cache->stampText, 19);
        length = 19;
        out[length++] = '.';
        length += WriteDigits(out + length, static_cast<uint64_t>(micros % 1000000), 6);
    } else {
        /* Same width as a real time, so that the columns of a log stay put. */
        memcpy(out, "xxxx-xx-xx xx:xx:xx.xxxxxx", 26);
        length = 26;
    }
    memcpy(out + length, " [pid ", 6);
    length += 6;
    length += WriteDecimal(out + length, CurrentProcessId());
    memcpy(out + length, " tid ", 5);
    length += 5;
    length += WriteDecimal(out + length, CurrentThreadId());
    out[length++] = ']';
    out[length++] = ' ';
    return length;
}

/* "[pid 1020] ": the process alone, as strace -f names it. */
size_t WriteProcess(char *out) {
    memcpy(out, "[pid ", 5);
    size_t length = 5;
    length += WriteDecimal(out + length, CurrentProcessId());
    out[length++] = ']';
    out[length++] = ' ';
    return length;
}

/* " <0.000123>": seconds and microseconds, as strace -T writes them. */
size_t WriteDuration(char *out, int64_t micros) {
    size_t length = 0;
    out[length++] = ' ';
    out[length++] = '<';
    length += WriteDecimal(out + length, micros / 1000000);
    out[length++] = '.';
    length += WriteDigits(out + length, static_cast<uint64_t>(micros % 1000000), 6);
    out[length++] = '>';
    return length;
}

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

const char kInjectedMark[] = " (injected)";

/* " [code]", the duration when one is given (not negative), where the call
   was made from (with stackFrames), " (injected)" for an injected call,
   and CR LF; returns its length. */
size_t WriteTail(char *out, const TraceOptions *options, LineSeverity severity, int32_t code, int64_t duration,
                 const void *callSite, const void *callFrame, bool injected) {
    size_t length = 0;
    if (severity != kLineInfo) {
        out[length++] = ' ';
        out[length++] = '[';
        length += WriteDecimal(out + length, code);
        out[length++] = ']';
    }
    if (duration >= 0) length += WriteDuration(out + length, duration);
    if (callSite != nullptr && options->stackFrames != 0 && options->callSites != nullptr) {
        size_t n = options->callSites(callSite, callFrame, options->stackFrames, out + length, kCallSiteSize);
        length += n <= kCallSiteSize ? n : 0;
    }
    if (injected) {
        memcpy(out + length, kInjectedMark, sizeof kInjectedMark - 1);
        length += sizeof kInjectedMark - 1;
    }
    out[length++] = '\r';
    out[length++] = '\n';
    return length;
}

/* Logs whose last line this process left torn: the system took only part
   of a line (a full disk) and refused the rest, and the part could not be
   cut back (the platform's appends cut a refused write back to the log's
   length before it where the bytes at the end are the write's alone; a
   sink may not).  The next line of this
   process to such a log starts with CR LF, so that it stands on a line of
   its own.  Each entry is a hash of the path (0: free); the table is small
   and a torn log beyond it overwrites an older entry.  When no log is torn
   the writer only reads s_tornCount. */
enum { kTornLogs = 8 };
std::atomic<uint32_t> s_tornLogs[kTornLogs];
std::atomic<int> s_tornCount{0};
std::atomic<unsigned> s_tornNext{0};

uint32_t PathHash(const char *path) {
    uint32_t hash = 2166136261u;
    for (; *path != '\0'; ++path) hash = (hash ^ static_cast<unsigned char>(*path)) * 16777619u;
    return hash == 0 ? 1 : hash;
}

void RememberTornLog(uint32_t hash) {
    for (std::atomic<uint32_t> &entry : s_tornLogs) {
        uint32_t free = 0;
        if (entry.compare_exchange_strong(free, hash)) {
            s_tornCount.fetch_add(1);
            return;
        }
        if (free == hash) return;
    }
    if (s_tornLogs[s_tornNext.fetch_add(1) % kTornLogs].exchange(hash) == 0) s_tornCount.fetch_add(1);
}

/* Takes the log's entry when it has one: the caller then owes the log the
   CR LF that ends its torn line. */
bool ClaimTornLog(uint32_t hash) {
    for (std::atomic<uint32_t> &entry : s_tornLogs) {
        uint32_t expected = hash;
        if (entry.compare_exchange_strong(expected, 0)) {
            s_tornCount.fetch_sub(1);
            return true;
        }
    }
    return false;
}

/* Appends a built line, which has two bytes of room in front of it for the
   CR LF that a torn last line needs. */
void AppendLine(const TraceOptions *options, const char *path, char *line, size_t length) {
    uint32_t hash = 0;
    bool endTorn = false;
    if (s_tornCount.load(std::memory_order_relaxed) != 0) {
        hash = PathHash(path);
        endTorn = ClaimTornLog(hash);
    }
    if (endTorn) {
        line -= 2;
        line[0] = '\r';
        line[1] = '\n';
        length += 2;
    }
    size_t written = options->sink != nullptr ? options->sink(options->sinkContext, path, line, length)
                                              : g_platformCalls.appendToFile(path, line, length);
    /* Write errors are not reported; a line left torn, or a torn line not
       yet ended, is remembered. */
    bool torn = written < length && (endTorn ? written != 2 : written > 0);
    if (torn) RememberTornLog(hash != 0 ? hash : PathHash(path));
}

/* The line is built whole in one buffer: the stamp (with stamps on) or
   the process (with processes on), name, prefix, message (cut to
   kMaxMessage characters, control characters escaped), code, the duration
   (a timed call, with durations on), the call site and its callers (with
   stackFrames), the injected mark, CR LF.
   All options zero: WIRETAP.DLL's line, byte for byte. */
void WriteLineV(ThreadTrace *trace, const TraceOptions *options, LineSeverity severity, int32_t code,
                int64_t duration, const void *callSite, bool injected, const char *format, va_list args) {
    char buffer[2 + kLineSize];
    char *line = buffer + 2;    /* room for the end of a torn line */
    size_t length = options->stamps ? WriteStamp(line, trace) : options->processes ? WriteProcess(line) : 0;
    length += EscapeLineText(line + length, kNameSize + 2, trace->name);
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
    length += WriteTail(line + length, options, severity, code, options->durations ? duration : -1, callSite,
                        trace->callFrame, injected);
    AppendLine(options, trace->logPath, line, length);
}

}  // namespace

void WriteCallLine(const CallBracket *call, const char *format, ...) {
    if (call->severity == kLineDropped) return;
    va_list args;
    va_start(args, format);
    /* A line kept after its first classing (WSAEnumNetworkEvents's
       events, a returned code). */
    StopKeptCallClock(call->trace);
    const int64_t duration = call->trace->callDuration;
    call->trace->callDuration = -1;
    const void *callSite = call->trace->callSite;
    call->trace->callSite = nullptr;
    WriteLineV(call->trace, call->options, call->severity, call->lineCode, duration, callSite, call->trace->callInjected,
               format, args);
    va_end(args);
}

void SetCallDuration(int64_t micros) {
    ThreadTrace *trace = FindThreadTrace();
    if (trace != nullptr) trace->callDuration = micros;
}

void StartCallClock(CallClock *clock, uint32_t category) {
    clock->trace = nullptr;
    clock->took = -1;
    if (CurrentTraceOptions()->durations == 0) {
        clock->timing = kCallUntimed;
        return;
    }
    clock->trace = FindThreadTrace();
    if (clock->trace != nullptr && clock->trace->logPath[0] == '\0') clock->timing = kCallUntimed;
    else if (clock->trace == nullptr || (clock->trace->flags & category) != 0) clock->timing = kCallTimed;
    else clock->timing = kCallTimedIfKept;
    if (clock->timing != kCallUntimed) clock->started = SpanStart();
}

void HandOverCallClock(const CallClock *clock) {
    if (clock->timing == kCallUntimed) return;
    ThreadTrace *trace = clock->trace != nullptr ? clock->trace : FindThreadTrace();
    if (trace == nullptr) return;
    if (clock->timing == kCallTimed) trace->callDuration = clock->took;
    else trace->callStarted = clock->started;
}

void SetCallSite(const void *callSite, const void *frame) {
    ThreadTrace *trace = FindThreadTrace();
    if (trace == nullptr) return;
    trace->callSite = callSite;
    trace->callFrame = frame;
}

void SetCallInjected(bool injected) {
    ThreadTrace *trace = FindThreadTrace();
    if (trace != nullptr) trace->callInjected = injected;
}

void WriteControlLine(ThreadTrace *trace, const char *format, ...) {
    if (trace == nullptr || trace->logPath[0] == '\0') return;
    va_list args;
    va_start(args, format);
    WriteLineV(trace, CurrentTraceOptions(), kLineInfo, 0, -1, nullptr, false, format, args);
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
