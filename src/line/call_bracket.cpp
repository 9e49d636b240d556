/* Error capture, classification and restore around every traced line. */
#include "line/call_bracket.h"

#include <atomic>

#include "platform/platform.h"

namespace {

enum {
    kWouldBlockCode = 10035,
    kIoIncompleteCode = 996,    /* WSA_IO_INCOMPLETE */
    kIoPendingCode = 997,       /* WSA_IO_PENDING */
    kFirstHostLookupCode = 11001,
};

/* Process-wide, installed by the client; read by every traced call. */
std::atomic<TraceGetErrorHook> g_getErrorHook{nullptr};
std::atomic<TraceSetErrorHook> g_setErrorHook{nullptr};

TraceOptions g_traceOptions;

}  // namespace

bool SetTraceOptions(const TraceOptions *options) {
    g_traceOptions = options != nullptr ? *options : TraceOptions();
    return SetTraceTableCapacity(g_traceOptions.threadSlots);
}

const TraceOptions *CurrentTraceOptions() { return &g_traceOptions; }

bool IsWarningCode(int32_t code, WarningCodes warnings) {
    if (warnings == kOverlappedWarnings && (code == kIoPendingCode || code == kIoIncompleteCode)) return true;
    return code == kWouldBlockCode || code >= kFirstHostLookupCode;
}

LineSeverity ClassifyLine(int failed, int32_t capturedCode, uint32_t flags, uint32_t category, WarningCodes warnings) {
    bool warning = failed != 0 && IsWarningCode(capturedCode, warnings);
    /* A warning that the flags do not ask for passes only as an ordinary
       line of its category. */
    bool error = failed != 0 && (!warning || (flags & TRACE_FLAG_WARNINGS) != 0);
    if (!error && category != 0 && (flags & category) == 0) return kLineDropped;
    /* -e status=: only the failed calls, or only the others. */
    const unsigned status = g_traceOptions.status;
    if (status != 0 && (status == 1) != (failed != 0)) return kLineDropped;
    if (warning) return kLineWarning;
    return error ? kLineError : kLineInfo;
}

void InstallErrorHooks(TraceGetErrorHook getError, TraceSetErrorHook setError) {
    g_getErrorHook.store(getError, std::memory_order_release);
    g_setErrorHook.store(setError, std::memory_order_release);
}

void BeginCallTrace(CallBracket *call, int failed, uint32_t category, WarningCodes warnings) {
    /* Captured before anything else runs, as the traced call left it. */
    TraceGetErrorHook getError = g_getErrorHook.load(std::memory_order_acquire);
    call->capturedCode = getError != nullptr ? getError() : 0;
    call->lineCode = call->capturedCode;
    call->failed = failed;
    call->options = CurrentTraceOptions();
    call->trace = FindThreadTrace();
    if (call->trace == nullptr || call->trace->logPath[0] == '\0') {
        call->severity = kLineDropped;
        return;
    }
    call->severity = ClassifyLine(failed, call->lineCode, call->trace->flags, category, warnings);
    if (call->severity != kLineDropped) StopKeptCallClock(call->trace);
}

void BeginCodeCallTrace(CallBracket *call, int32_t returnedCode, uint32_t category) {
    BeginCallTrace(call, returnedCode != 0 ? 1 : 0, category);
    call->lineCode = returnedCode;
    if (call->trace != nullptr && call->trace->logPath[0] != '\0')
        call->severity = ClassifyLine(call->failed, returnedCode, call->trace->flags, category, kWinsock11Warnings);
}

void StopKeptCallClock(ThreadTrace *trace) {
    if (trace->callStarted < 0) return;
    trace->callDuration = MicrosSince(trace->callStarted);
    trace->callStarted = -1;
}

void EndCallTrace(const CallBracket *call) {
    /* A start left by a dropped line is not the next call's. */
    if (call->trace != nullptr) call->trace->callStarted = -1;
    TraceSetErrorHook setError = g_setErrorHook.load(std::memory_order_acquire);
    if (setError != nullptr) setError(call->capturedCode);
}
