/* Error capture and restore around every traced line. */
#include "output/error_capture.h"

#include <atomic>

#include "wiretap.h"

namespace {

/* Process-wide, installed by the client; read by every traced call. */
std::atomic<TraceGetErrorHook> g_getErrorHook{nullptr};
std::atomic<TraceSetErrorHook> g_setErrorHook{nullptr};

}  // namespace

/* WSASetupTrace (ordinal 1000) */
extern "C" int WIRETAP_API WSASetupTrace(const TraceHooks *hooks) {
    /* A null record installs no hooks, like a record of two nulls. */
    g_getErrorHook.store(hooks != nullptr ? hooks->getError : nullptr, std::memory_order_release);
    g_setErrorHook.store(hooks != nullptr ? hooks->setError : nullptr, std::memory_order_release);
    return 1;
}

void BeginCallTrace(CallTrace *call, int failed, uint32_t category) {
    call->trace = FindThreadTrace();
    if (call->trace != nullptr) call->trace->errorFlag = failed;
    /* Captured before anything else runs, as the traced call left it.
       Without a get-error hook no code was captured: it is 0. */
    TraceGetErrorHook getError = g_getErrorHook.load(std::memory_order_acquire);
    call->capturedCode = getError != nullptr ? getError() : 0;
    call->severity = ClassifyTraceLine(call->trace, call->capturedCode, category);
}

void EndCallTrace(const CallTrace *call) {
    if (call->trace != nullptr) call->trace->errorFlag = 0;
    TraceSetErrorHook setError = g_setErrorHook.load(std::memory_order_acquire);
    if (setError != nullptr) setError(call->capturedCode);
}
