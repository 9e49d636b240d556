/*
 * The traced wrappers: one per function for each DLL of its row
 * (contract/traced_calls.h), each calling what its own DLL exports.
 */
#include "hook.h"

#include "contract/capture_record.h"

#define HOOK_TARGETS(name, ...) void *g_targets_##name[kSocketDllCount];
WIRETAP_TRACED_CALLS(HOOK_TARGETS)
#undef HOOK_TARGETS

/* What --capture takes of a call once it has returned (capture.cpp): the
   data calls' bytes as far as their results say, and the ends of the
   conversations; nothing of the other calls. */
template <int Row>
struct CaptureAfter {
    template <typename... A>
    static void Call(A...) {}
};
template <>
struct CaptureAfter<kTracedRow_send> {
    template <typename... A>
    static void Call(int r, WT_SOCKET s, const char *buf, int len, A...) {
        if (r > 0) CaptureData(kCaptureSent, "send", s, buf, r < len ? r : len, nullptr, nullptr, 0);
    }
};
template <>
struct CaptureAfter<kTracedRow_recv> {
    template <typename... A>
    static void Call(int r, WT_SOCKET s, char *buf, int len, A...) {
        if (r >= 0) CaptureData(kCaptureReceived, "recv", s, buf, r < len ? r : len, nullptr, nullptr, 0);
    }
};
template <>
struct CaptureAfter<kTracedRow_sendto> {
    template <typename... A>
    static void Call(int r, WT_SOCKET s, const char *buf, int len, int, const WT_SOCKADDR *to, int tolen) {
        if (r >= 0) CaptureData(kCaptureSent, "sendto", s, buf, r < len ? r : len, to, nullptr, tolen);
    }
};
template <>
struct CaptureAfter<kTracedRow_recvfrom> {
    template <typename... A>
    static void Call(int r, WT_SOCKET s, char *buf, int len, int, WT_SOCKADDR *from, int *fromlen) {
        if (r >= 0) CaptureData(kCaptureReceived, "recvfrom", s, buf, r < len ? r : len, from, fromlen, 0);
    }
};
template <>
struct CaptureAfter<kTracedRow_WSASend> {
    template <typename... A>
    static void Call(int r, WT_SOCKET s, WT_WSABUF *buffers, WT_DWORD count, WT_DWORD *sent, A...) {
        if (r == 0) CaptureBuffers(kCaptureSent, "WSASend", s, buffers, count, sent, nullptr, nullptr, 0);
    }
};
template <>
struct CaptureAfter<kTracedRow_WSASendTo> {
    template <typename... A>
    static void Call(int r, WT_SOCKET s, WT_WSABUF *buffers, WT_DWORD count, WT_DWORD *sent, WT_DWORD,
                     const WT_SOCKADDR *to, int tolen, A...) {
        if (r == 0) CaptureBuffers(kCaptureSent, "WSASendTo", s, buffers, count, sent, to, nullptr, tolen);
    }
};
template <>
struct CaptureAfter<kTracedRow_WSARecv> {
    template <typename... A>
    static void Call(int r, WT_SOCKET s, WT_WSABUF *buffers, WT_DWORD count, WT_DWORD *received, A...) {
        if (r == 0) CaptureBuffers(kCaptureReceived, "WSARecv", s, buffers, count, received, nullptr, nullptr, 0);
    }
};
template <>
struct CaptureAfter<kTracedRow_WSARecvFrom> {
    template <typename... A>
    static void Call(int r, WT_SOCKET s, WT_WSABUF *buffers, WT_DWORD count, WT_DWORD *received, WT_DWORD *,
                     WT_SOCKADDR *from, int *fromlen, A...) {
        if (r == 0) CaptureBuffers(kCaptureReceived, "WSARecvFrom", s, buffers, count, received, from, fromlen, 0);
    }
};
#define HOOK_CAPTURE_EVENT(name, event, success) \
    template <> \
    struct CaptureAfter<kTracedRow_##name> { \
        template <typename R, typename... A> \
        static void Call(R r, WT_SOCKET s, A...) { \
            if (success) CaptureEvent(event, #name, s); \
        } \
    };
HOOK_CAPTURE_EVENT(connect, kCaptureConnected, r == 0)
HOOK_CAPTURE_EVENT(WSAConnect, kCaptureConnected, r == 0)
HOOK_CAPTURE_EVENT(closesocket, kCaptureClosed, r == 0)
#undef HOOK_CAPTURE_EVENT
template <>
struct CaptureAfter<kTracedRow_shutdown> {
    static void Call(int r, WT_SOCKET s, int how) {
        if (r == 0 && (how == 1 || how == 2)) CaptureEvent(kCaptureShutDown, "shutdown", s);
    }
};
/* The accepted socket is the result. */
template <>
struct CaptureAfter<kTracedRow_accept> {
    template <typename... A>
    static void Call(WT_SOCKET r, A...) {
        if (r != static_cast<WT_SOCKET>(~static_cast<WT_SOCKET>(0))) CaptureEvent(kCaptureAccepted, "accept", r);
    }
};
template <>
struct CaptureAfter<kTracedRow_WSAAccept> {
    template <typename... A>
    static void Call(WT_SOCKET r, A...) {
        if (r != static_cast<WT_SOCKET>(~static_cast<WT_SOCKET>(0))) CaptureEvent(kCaptureAccepted, "WSAAccept", r);
    }
};

#define HOOK_WRAPPER(name, Result, params, dll, ...) \
    Result WINAPI Hook_##dll##_##name params { \
        WIRETAP_TRACED_WRAPPER_BODY_AFTER(g_targets_##name[dll], name, Result, params, \
                                          if (g_captureOn) CaptureAfter<kTracedRow_##name>::Call(result, ##__VA_ARGS__), \
                                          ##__VA_ARGS__) \
    }
#define HOOK_WRAPPERS(name, dlls, ordinal, bytes, Result, failure, params, format, placeholders, ...) \
    HOOK_WRAPPER(name, Result, params, kWs2_32, ##__VA_ARGS__) \
    HOOK_WRAPPER(name, Result, params, kWsock32, ##__VA_ARGS__) \
    HOOK_WRAPPER(name, Result, params, kMswsock, ##__VA_ARGS__)
WIRETAP_TRACED_CALLS(HOOK_WRAPPERS)
#undef HOOK_WRAPPERS
#undef HOOK_WRAPPER
