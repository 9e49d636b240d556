/* Compiled as C and as C++, with winsock.h or winsock2.h before or after
   wiretap.h (WIRETAP_SOCKET_HEADER, WIRETAP_HEADER_FIRST): the header must
   stand beside either, in either order, and its types must take what the
   socket interface gives, the two error functions included as hooks. */
#ifdef _WIN32
#  ifdef WIRETAP_HEADER_FIRST
#    include "wiretap.h"
#  endif
#  if WIRETAP_SOCKET_HEADER == 2
#    include <winsock2.h>
#  else
#    include <winsock.h>
#  endif
#  ifndef WIRETAP_HEADER_FIRST
#    include "wiretap.h"
#  endif
#else
#  include <stddef.h>
#  include "wiretap.h"
#endif

#ifdef __cplusplus
#define HEADER_USE_NAME(n) n##_cxx
#else
#define HEADER_USE_NAME(n) n##_c
#endif

#ifdef _WIN32
int HEADER_USE_NAME(header_use)(SOCKET s, struct sockaddr_in *peer, fd_set *readable, struct timeval *timeout,
                                HWND window) {
    TraceHooks hooks = {WSAGetLastError, WSASetLastError};
    int length = (int)sizeof *peer;
    u_long nonBlocking = 1;
    char name[64];
    struct hostent *host;
    struct servent *service;
    struct protoent *protocol;
    HANDLE task;
    WSASetupTrace(&hooks);
    s = TX_accept(accept(s, (struct sockaddr *)peer, &length), s, (struct sockaddr *)peer, &length);
    TX_connect(connect(s, (struct sockaddr *)peer, length), s, (struct sockaddr *)peer, length);
    TX_select(select(1, readable, NULL, NULL, timeout), 1, readable, NULL, NULL, timeout);
    TX_ioctlsocket(ioctlsocket(s, FIONBIO, &nonBlocking), s, FIONBIO, &nonBlocking);
    TX_gethostname(gethostname(name, sizeof name), name, sizeof name);
    host = TX_gethostbyname(gethostbyname("localhost"), "localhost");
    service = TX_getservbyport(getservbyport(htons(21), "tcp"), htons(21), "tcp");
    protocol = TX_getprotobynumber(getprotobynumber(6), 6);
    task = TX_WSAAsyncGetHostByName(WSAAsyncGetHostByName(window, 0x401, "localhost", name, sizeof name), window,
                                    0x401, "localhost", name, sizeof name);
    TX_WSAAsyncSelect(WSAAsyncSelect(s, window, 0x402, FD_READ), s, window, 0x402, FD_READ);
    TX_WSASetBlockingHook(WSASetBlockingHook(NULL), NULL);
    return host != NULL && service != NULL && protocol != NULL && task != NULL && TX_WSAIsBlocking(WSAIsBlocking());
}
#else
int HEADER_USE_NAME(header_use)(WT_SOCKET s, WT_SOCKADDR_IN *peer, WT_TIMEVAL *timeout) {
    TraceHooks hooks = {NULL, NULL};
    int length = (int)sizeof *peer;
    WSASetupTrace(&hooks);
    TX_accept(s, s, (WT_SOCKADDR *)peer, &length);
    TX_select(0, 1, NULL, NULL, NULL, timeout);
    return TX_WSAIsBlocking(0);
}
#endif
