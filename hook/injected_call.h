/*
 * An injected call (wiretap run -e inject=, contract/call_injection.h),
 * made by a traced wrapper once TakeInjection has said that this call of
 * its function is one of them.  One template for every row: what differs
 * comes from the row (its failure value, its length facts), so that a new
 * row is injected into as it is traced.
 *
 *   error=CODE  the real call is not made: the result is the row's failure
 *               value, or CODE itself for a function that returns its
 *               code (an int result whose failure value is a code above
 *               0: getaddrinfo, WSAStartup), and CODE is the thread's
 *               socket error code (WSASetLastError).  Nothing of the
 *               program's memory is written.
 *   short=N     the real call is made with the length argument cut to N,
 *               or with a copy of the WSABUF array cut so that its buffers
 *               hold at most N bytes (the program's array is not written;
 *               the system reads the array during the call only).
 *   delay=MS    the real call is made after MS milliseconds, inside the
 *               timed span: -T shows what the program waited.
 *
 * after sees the result and the arguments the real call was made with
 * (the capture of --capture); an error= makes no call and moves nothing.
 *
 * The line is the tracer's, with the arguments as the program passed them
 * and the result it got, marked " (injected)" (SetCallInjected).  The call
 * site and the wrapper's frame come from the wrapper: this function takes
 * more argument room than the wrapper, so it is never a tail call and the
 * wrapper's frame stands while it runs.
 */
#ifndef WIRETAP_HOOK_INJECTED_CALL_H
#define WIRETAP_HOOK_INJECTED_CALL_H

#include <stddef.h>
#include <stdint.h>

#include <tuple>
#include <type_traits>

#include "hook.h"

/* The place of the argument named word in names ("s, buf, len, flags",
   the row's argument names as the wrapper stringizes them), or -1 (word
   null or not there). */
constexpr int ArgumentIndex(const char *names, const char *word) {
    if (word == nullptr) return -1;
    int index = 0;
    while (*names != '\0') {
        while (*names == ' ') ++names;
        const char *p = names, *w = word;
        while (*p != '\0' && *p != ',' && *p != ' ' && *p == *w) ++p, ++w;
        if (*w == '\0' && (*p == '\0' || *p == ',' || *p == ' ')) return index;
        while (*names != '\0' && *names != ',') ++names;
        if (*names == ',') ++names, ++index;
    }
    return -1;
}

/* The row's failure value as its result type. */
template <typename Result>
Result FailureResult(long long failure) {
    if constexpr (std::is_pointer<Result>::value) return reinterpret_cast<Result>(static_cast<intptr_t>(failure));
    else return static_cast<Result>(failure);
}

/* The buffers of a WSABUF array cut to limit bytes in all, in local (at
   most kInjectedBuffers of them); the array is read as a caller's memory
   may be.  False, and nothing changed, when it cannot be read: the call
   then gets the program's array, and the system says what it says. */
enum { kInjectedBuffers = 64 };
/* A WSABUF as both widths lay it out (its ULONG, then its pointer). */
struct CutBuffer {
    uint32_t len;
    char *buf;
};
static_assert(sizeof(CutBuffer) == 2 * sizeof(void *), "a WSABUF's layout");
bool CutBuffers(const WT_WSABUF *buffers, WT_DWORD count, uint32_t limit, CutBuffer *local, WT_DWORD *kept);

/* The write of an injected call's line: the clock, the bracket, the call
   site, the mark, then the tracer (as traced_wrapper.h's body has them, less the call). */
template <typename Tracer, typename Result, typename... Args>
void WriteInjectedLine(CallClock *clock, const void *site, const void *frame, Tracer tracer, Result result, Args... args) {
    TracedCall traced;
    if (!BeginTracedCall(&traced)) return;
    HandOverCallClock(clock);
    if (CurrentTraceOptions()->stackFrames != 0) SetCallSite(site, frame);
    SetCallInjected(true);
    tracer(result, args...);
    SetCallInjected(false);
    EndTracedCall(&traced);
}

template <int kLength, int kBuffers, int kBufferCount, typename Result, typename Tracer, typename After,
          typename... Args>
Result InjectedCall(void *target, Tracer tracer, After after, unsigned row, long long failure,
                    const TakenInjection &taken, const void *site, const void *frame, Args... args) {
    typedef Result(WINAPI * Real)(Args...);
    const bool traced = !TraceSetLeavesOut(g_traceClientLeftOut, row);
    CallClock clock;
    if (taken.action == kInjectError) {
        const bool returnsCode = std::is_same<Result, int>::value && failure > 0;
        Result result = FailureResult<Result>(returnsCode ? static_cast<long long>(taken.value) : failure);
        const int code = static_cast<int>(taken.value);
        if (traced) {
            StartCallClock(&clock, TRACE_FLAG_SOCKETS);
            StopCallClock(&clock);
            TraceClientSetError(code);
            WriteInjectedLine(&clock, site, frame, tracer, result, args...);
        }
        TraceClientSetError(code);
        return result;
    }
    std::tuple<Args...> made(args...);
    CutBuffer local[kInjectedBuffers];
    if (taken.action == kInjectShort) {
        if constexpr (kLength >= 0) {
            auto &length = std::get<kLength>(made);
            typedef typename std::remove_reference<decltype(length)>::type Length;
            if (length > static_cast<Length>(taken.value)) length = static_cast<Length>(taken.value);
        }
        if constexpr (kBuffers >= 0 && kBufferCount >= 0) {
            WT_DWORD kept = 0;
            if (CutBuffers(std::get<kBuffers>(made), std::get<kBufferCount>(made), taken.value, local, &kept)) {
                std::get<kBuffers>(made) = reinterpret_cast<WT_WSABUF *>(local);
                std::get<kBufferCount>(made) = kept;
            }
        }
    }
    if (traced) StartCallClock(&clock, TRACE_FLAG_SOCKETS);
    if (taken.action == kInjectDelay) Sleep(taken.value);
    Result result = std::apply(reinterpret_cast<Real>(target), made);
    /* What the call moved, with the arguments it was made with. */
    std::apply([&](Args... used) { after(result, used...); }, made);
    if (!traced) return result;
    StopCallClock(&clock);
    WriteInjectedLine(&clock, site, frame, tracer, result, args...);
    return result;
}

#endif /* WIRETAP_HOOK_INJECTED_CALL_H */
