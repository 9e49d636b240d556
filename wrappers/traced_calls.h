/*
 * The 36 functions that WIRETAP traces, one row each, for every DLL that
 * wraps them (the drop-in WSOCK32.DLL and the hook DLL of `wiretap run`):
 *
 *   X(name, argument bytes, system DLL, failure result, result type, (parameters), parameter names...)
 *
 * The argument bytes are the __stdcall sizes (the drop-in's .def names its
 * exports with them).  The system DLL says where the system's WSOCK32 takes
 * the function from: Ws2 for those it forwards to WS2_32, Wsock for its own
 * code (getsockopt and setsockopt, which take the Winsock 1.1 option
 * numbers).  The failure result stands in when the system has no such
 * function, so that a call never jumps to nothing.  A function without
 * parameters has (void) and no names.
 *
 * WIRETAP_TRACED_WRAPPER_BODY makes the body of one wrapper from a row: it
 * calls the function that target holds, hands the result and the same
 * arguments to WIRETAP's tracer (g_tracedCallTracers, trace_client.h), and
 * returns the result with the socket error code the function left.
 */
#ifndef WIRETAP_WRAPPERS_TRACED_CALLS_H
#define WIRETAP_WRAPPERS_TRACED_CALLS_H

#define WIRETAP_TRACED_CALLS(X) \
    /* accept (1) to socket (23) */ \
    X(accept, 12, Ws2, -1, WT_SOCKET, (WT_SOCKET s, WT_SOCKADDR *addr, int *addrlen), s, addr, addrlen) \
    X(bind, 12, Ws2, -1, int, (WT_SOCKET s, const WT_SOCKADDR *name, int namelen), s, name, namelen) \
    X(closesocket, 4, Ws2, -1, int, (WT_SOCKET s), s) \
    X(connect, 12, Ws2, -1, int, (WT_SOCKET s, const WT_SOCKADDR *name, int namelen), s, name, namelen) \
    X(getpeername, 12, Ws2, -1, int, (WT_SOCKET s, WT_SOCKADDR *name, int *namelen), s, name, namelen) \
    X(getsockname, 12, Ws2, -1, int, (WT_SOCKET s, WT_SOCKADDR *name, int *namelen), s, name, namelen) \
    X(getsockopt, 20, Wsock, -1, int, (WT_SOCKET s, int level, int optname, char *optval, int *optlen), \
      s, level, optname, optval, optlen) \
    X(ioctlsocket, 12, Ws2, -1, int, (WT_SOCKET s, WT_LONG cmd, WT_ULONG *argp), s, cmd, argp) \
    X(listen, 8, Ws2, -1, int, (WT_SOCKET s, int backlog), s, backlog) \
    X(recv, 16, Ws2, -1, int, (WT_SOCKET s, char *buf, int len, int flags), s, buf, len, flags) \
    X(recvfrom, 24, Ws2, -1, int, (WT_SOCKET s, char *buf, int len, int flags, WT_SOCKADDR *from, int *fromlen), \
      s, buf, len, flags, from, fromlen) \
    X(select, 20, Ws2, -1, int, \
      (int nfds, WT_FD_SET *readfds, WT_FD_SET *writefds, WT_FD_SET *exceptfds, const WT_TIMEVAL *timeout), \
      nfds, readfds, writefds, exceptfds, timeout) \
    X(send, 16, Ws2, -1, int, (WT_SOCKET s, const char *buf, int len, int flags), s, buf, len, flags) \
    X(sendto, 24, Ws2, -1, int, (WT_SOCKET s, const char *buf, int len, int flags, const WT_SOCKADDR *to, int tolen), \
      s, buf, len, flags, to, tolen) \
    X(setsockopt, 20, Wsock, -1, int, (WT_SOCKET s, int level, int optname, const char *optval, int optlen), \
      s, level, optname, optval, optlen) \
    X(shutdown, 8, Ws2, -1, int, (WT_SOCKET s, int how), s, how) \
    X(socket, 12, Ws2, -1, WT_SOCKET, (int af, int type, int protocol), af, type, protocol) \
    /* the database functions, gethostbyaddr (51) to gethostname (57) */ \
    X(gethostbyaddr, 12, Ws2, 0, WT_HOSTENT *, (const char *addr, int len, int type), addr, len, type) \
    X(gethostbyname, 4, Ws2, 0, WT_HOSTENT *, (const char *name), name) \
    X(getprotobyname, 4, Ws2, 0, WT_PROTOENT *, (const char *name), name) \
    X(getprotobynumber, 4, Ws2, 0, WT_PROTOENT *, (int number), number) \
    X(getservbyname, 8, Ws2, 0, WT_SERVENT *, (const char *name, const char *proto), name, proto) \
    X(getservbyport, 8, Ws2, 0, WT_SERVENT *, (int port, const char *proto), port, proto) \
    X(gethostname, 8, Ws2, -1, int, (char *name, int namelen), name, namelen) \
    /* the Windows extensions, WSAAsyncSelect (101) to WSAIsBlocking (114) */ \
    X(WSAAsyncSelect, 16, Ws2, -1, int, (WT_SOCKET s, WT_HWND hWnd, unsigned int wMsg, WT_LONG lEvent), \
      s, hWnd, wMsg, lEvent) \
    X(WSAAsyncGetHostByAddr, 28, Ws2, 0, WT_HANDLE, \
      (WT_HWND hWnd, unsigned int wMsg, const char *addr, int len, int type, char *buf, int buflen), \
      hWnd, wMsg, addr, len, type, buf, buflen) \
    X(WSAAsyncGetHostByName, 20, Ws2, 0, WT_HANDLE, \
      (WT_HWND hWnd, unsigned int wMsg, const char *name, char *buf, int buflen), hWnd, wMsg, name, buf, buflen) \
    X(WSAAsyncGetProtoByNumber, 20, Ws2, 0, WT_HANDLE, \
      (WT_HWND hWnd, unsigned int wMsg, int number, char *buf, int buflen), hWnd, wMsg, number, buf, buflen) \
    X(WSAAsyncGetProtoByName, 20, Ws2, 0, WT_HANDLE, \
      (WT_HWND hWnd, unsigned int wMsg, const char *name, char *buf, int buflen), hWnd, wMsg, name, buf, buflen) \
    X(WSAAsyncGetServByPort, 24, Ws2, 0, WT_HANDLE, \
      (WT_HWND hWnd, unsigned int wMsg, int port, const char *proto, char *buf, int buflen), \
      hWnd, wMsg, port, proto, buf, buflen) \
    X(WSAAsyncGetServByName, 24, Ws2, 0, WT_HANDLE, \
      (WT_HWND hWnd, unsigned int wMsg, const char *name, const char *proto, char *buf, int buflen), \
      hWnd, wMsg, name, proto, buf, buflen) \
    X(WSACancelAsyncRequest, 4, Ws2, -1, int, (WT_HANDLE hAsyncTaskHandle), hAsyncTaskHandle) \
    X(WSASetBlockingHook, 4, Ws2, 0, WT_FARPROC, (WT_FARPROC lpBlockFunc), lpBlockFunc) \
    X(WSAUnhookBlockingHook, 0, Ws2, -1, int, (void)) \
    X(WSACancelBlockingCall, 0, Ws2, -1, int, (void)) \
    X(WSAIsBlocking, 0, Ws2, 0, WT_BOOL, (void))

/* The statements of one wrapper (see above); "##" drops the comma before
   the parameter names of a function that has none. */
#define WIRETAP_TRACED_WRAPPER_BODY(target, name, Result, params, ...) \
    Result result = reinterpret_cast<Result(WINAPI *) params>(target)(__VA_ARGS__); \
    TracedCall traced; \
    if (BeginTracedCall(&traced)) { \
        g_tracedCallTracers.name(result, ##__VA_ARGS__); \
        EndTracedCall(&traced); \
    } \
    return result;

#endif /* WIRETAP_WRAPPERS_TRACED_CALLS_H */
