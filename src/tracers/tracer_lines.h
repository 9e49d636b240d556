/*
 * The shape of every line WIRETAP writes: one message format per traced
 * function, and one row per function naming the placeholders before the
 * result text.  The tracers write with these formats, and the log reader
 * parses with the same ones, so a tracer and its reader cannot drift
 * apart.  Plain defines: C and C++ both read it, and the formats stay
 * literals that the compiler checks against the tracers' arguments.
 *
 * In a format, "%s" right after "(" or ", " is a value that a formatter
 * wrote (an address, "NULL", "SHORT", a time-out), "\"%s\"" a caller's text,
 * "0x%lx" and "0x%x" a pointer or handle, "%d" a number; the last "%s" is
 * the result text, which begins with "returned" (WSAIsBlocking: "TRUE" or
 * "FALSE" after "returned ").
 */
#ifndef WIRETAP_TRACER_LINES_H
#define WIRETAP_TRACER_LINES_H

/* The messages of the started and stopped lines: the thread id, then the
   timestamp "MM-DD-YYYY hh:mm:ss". */
#define TRACE_LINE_STARTED "started process 0x%lX trace on %s"
#define TRACE_LINE_STOPPED "stopped process 0x%lX trace on %s"

#define TRACER_LINE_accept "accept(%d, %s, 0x%lx) %s"
#define TRACER_LINE_bind "bind(%d, %s, %d) %s"
#define TRACER_LINE_closesocket "closesocket(%d) %s"
#define TRACER_LINE_connect "connect(%d, %s, %d) %s"
#define TRACER_LINE_getpeername "getpeername(%d, %s, 0x%lx) %s"
#define TRACER_LINE_getsockname "getsockname(%d, %s, 0x%lx) %s"
#define TRACER_LINE_getsockopt "getsockopt(%d, %d, %d, 0x%lx, 0x%lx) %s"
#define TRACER_LINE_ioctlsocket "ioctlsocket(%d, 0x%lx, 0x%lx) %s"
#define TRACER_LINE_listen "listen(%d, %d) %s"
#define TRACER_LINE_recv "recv(%d, 0x%lx, %d, %d) %s"
#define TRACER_LINE_recvfrom "recvfrom(%d, 0x%lx, %d, %d, %s, 0x%lx) %s"
#define TRACER_LINE_select "select(%d, 0x%lx, 0x%lx, 0x%lx, %s) %s"
#define TRACER_LINE_send "send(%d, 0x%lx, %d, %d) %s"
#define TRACER_LINE_sendto "sendto(%d, 0x%lx, %d, %d, %s, %d) %s"
#define TRACER_LINE_setsockopt "setsockopt(%d, %d, %d, 0x%lx, %d) %s"
#define TRACER_LINE_shutdown "shutdown(%d, %d) %s"
#define TRACER_LINE_socket "socket(%d, %d, %d) %s"
#define TRACER_LINE_gethostbyaddr "gethostbyaddr(%s, %d, %d) %s"
#define TRACER_LINE_gethostbyname "gethostbyname(\"%s\") %s"
#define TRACER_LINE_getprotobyname "getprotobyname(\"%s\") %s"
#define TRACER_LINE_getprotobynumber "getprotobynumber(%d) %s"
#define TRACER_LINE_getservbyname "getservbyname(\"%s\", \"%s\") %s"
#define TRACER_LINE_getservbyport "getservbyport(%d, \"%s\") %s"
#define TRACER_LINE_gethostname "gethostname(0x%lx (\"%s\"), %d) %s"
#define TRACER_LINE_WSAAsyncSelect "WSAAsyncSelect(%d, 0x%lx, 0x%x, 0x%lx) %s"
#define TRACER_LINE_WSAAsyncGetHostByAddr "WSAAsyncGetHostByAddr(0x%lx, 0x%x, %s, %d, %d, 0x%lx, %d) %s"
#define TRACER_LINE_WSAAsyncGetHostByName "WSAAsyncGetHostByName(0x%lx, 0x%x, \"%s\", 0x%lx, %d) %s"
#define TRACER_LINE_WSAAsyncGetProtoByNumber "WSAAsyncGetProtoByNumber(0x%lx, 0x%x, %d, 0x%lx, %d) %s"
#define TRACER_LINE_WSAAsyncGetProtoByName "WSAAsyncGetProtoByName(0x%lx, 0x%x, \"%s\", 0x%lx, %d) %s"
#define TRACER_LINE_WSAAsyncGetServByPort "WSAAsyncGetServByPort(0x%lx, 0x%x, %d, \"%s\", 0x%lx, %d) %s"
#define TRACER_LINE_WSAAsyncGetServByName "WSAAsyncGetServByName(0x%lx, 0x%x, \"%s\", \"%s\", 0x%lx, %d) %s"
#define TRACER_LINE_WSACancelAsyncRequest "WSACancelAsyncRequest(0x%lx) %s"
#define TRACER_LINE_WSASetBlockingHook "WSASetBlockingHook(0x%lx) %s"
#define TRACER_LINE_WSAUnhookBlockingHook "WSAUnhookBlockingHook() %s"
#define TRACER_LINE_WSACancelBlockingCall "WSACancelBlockingCall() %s"
#define TRACER_LINE_WSAIsBlocking "WSAIsBlocking() returned %s"

/*
 * X(name, ordinal, placeholder names): one row per traced function, in
 * ordinal order.  The names stand for the placeholders of TRACER_LINE_<name>
 * before the result, blank-separated, under the parameters' published
 * names; gethostname's buffer shows twice, as its address (name) and as
 * its text (name_text).
 */
#define WIRETAP_TRACER_LINES(X) \
    X(accept, 1, "s addr addrlen") \
    X(bind, 2, "s name namelen") \
    X(closesocket, 3, "s") \
    X(connect, 4, "s name namelen") \
    X(getpeername, 5, "s name namelen") \
    X(getsockname, 6, "s name namelen") \
    X(getsockopt, 7, "s level optname optval optlen") \
    X(ioctlsocket, 12, "s cmd argp") \
    X(listen, 13, "s backlog") \
    X(recv, 16, "s buf len flags") \
    X(recvfrom, 17, "s buf len flags from fromlen") \
    X(select, 18, "nfds readfds writefds exceptfds timeout") \
    X(send, 19, "s buf len flags") \
    X(sendto, 20, "s buf len flags to tolen") \
    X(setsockopt, 21, "s level optname optval optlen") \
    X(shutdown, 22, "s how") \
    X(socket, 23, "af type protocol") \
    X(gethostbyaddr, 51, "addr len type") \
    X(gethostbyname, 52, "name") \
    X(getprotobyname, 53, "name") \
    X(getprotobynumber, 54, "number") \
    X(getservbyname, 55, "name proto") \
    X(getservbyport, 56, "port proto") \
    X(gethostname, 57, "name name_text namelen") \
    X(WSAAsyncSelect, 101, "s hWnd wMsg lEvent") \
    X(WSAAsyncGetHostByAddr, 102, "hWnd wMsg addr len type buf buflen") \
    X(WSAAsyncGetHostByName, 103, "hWnd wMsg name buf buflen") \
    X(WSAAsyncGetProtoByNumber, 104, "hWnd wMsg number buf buflen") \
    X(WSAAsyncGetProtoByName, 105, "hWnd wMsg name buf buflen") \
    X(WSAAsyncGetServByPort, 106, "hWnd wMsg port proto buf buflen") \
    X(WSAAsyncGetServByName, 107, "hWnd wMsg name proto buf buflen") \
    X(WSACancelAsyncRequest, 108, "hAsyncTaskHandle") \
    X(WSASetBlockingHook, 109, "lpBlockFunc") \
    X(WSAUnhookBlockingHook, 110, "") \
    X(WSACancelBlockingCall, 113, "") \
    X(WSAIsBlocking, 114, "")

#endif /* WIRETAP_TRACER_LINES_H */
