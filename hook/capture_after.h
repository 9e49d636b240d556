/*
 * What --capture takes of a traced call once it has returned
 * (capture.cpp), chosen by the call's row at compile time: the data
 * calls' bytes as far as their results say, and the ends of the
 * conversations; nothing of the other calls.
 */
#ifndef WIRETAP_HOOK_CAPTURE_AFTER_H
#define WIRETAP_HOOK_CAPTURE_AFTER_H

#include "contract/capture_record.h"
#include "hook.h"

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

#endif /* WIRETAP_HOOK_CAPTURE_AFTER_H */
