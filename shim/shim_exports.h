/*
 * The system functions behind the shim's exports, one row each:
 * X(name, argument bytes, system DLL, result when the system has no such function).
 * (Every X of the shim takes more columns after these and ignores them.)
 *
 * The argument bytes are the __stdcall sizes that wsock32.def gives too;
 * the result in the last column is returned only when the system's own
 * socket DLLs cannot be loaded, so that a call never jumps to nothing.
 * WS2_32 holds every function that the system WSOCK32 forwards to it;
 * the rest (the Winsock 1.1 forms of getsockopt and setsockopt, which take
 * the old option numbers, and the extra exports) come from the system
 * WSOCK32.
 */
#ifndef WIRETAP_SHIM_EXPORTS_H
#define WIRETAP_SHIM_EXPORTS_H

#include "traced_calls.h"

/* The 36 functions that WIRETAP traces: the shim calls them and then TX_<name>.
   Their rows carry their signatures after the four columns above. */
#define SHIM_TRACED_FUNCTIONS(X) WIRETAP_TRACED_CALLS(X)

/* The other 30 exports: the shim jumps to the system's function untouched. */
#define SHIM_FORWARDED_FUNCTIONS(X) \
    X(htonl, 4, Ws2, 0) \
    X(htons, 4, Ws2, 0) \
    X(inet_addr, 4, Ws2, -1) \
    X(inet_ntoa, 4, Ws2, 0) \
    X(ntohl, 4, Ws2, 0) \
    X(ntohs, 4, Ws2, 0) \
    X(WSAGetLastError, 0, Ws2, 10091) \
    X(WSASetLastError, 4, Ws2, 0) \
    X(WSAStartup, 8, Ws2, 10091) \
    X(WSACleanup, 0, Ws2, -1) \
    X(__WSAFDIsSet, 8, Ws2, 0) \
    X(WEP, 0, Ws2, 0) \
    X(WsControl, 24, Wsock, -1) \
    X(inet_network, 4, Wsock, -1) \
    X(getnetbyname, 4, Wsock, 0) \
    X(WSARecvEx, 16, Wsock, -1) \
    X(s_perror, 8, Wsock, 0) \
    X(GetAddressByNameA, 40, Wsock, -1) \
    X(GetAddressByNameW, 40, Wsock, -1) \
    X(EnumProtocolsA, 12, Wsock, -1) \
    X(EnumProtocolsW, 12, Wsock, -1) \
    X(GetTypeByNameA, 8, Wsock, -1) \
    X(GetTypeByNameW, 8, Wsock, -1) \
    X(SetServiceA, 24, Wsock, -1) \
    X(SetServiceW, 24, Wsock, -1) \
    X(GetServiceA, 28, Wsock, -1) \
    X(GetServiceW, 28, Wsock, -1) \
    X(TransmitFile, 28, Wsock, 0) \
    X(AcceptEx, 32, Wsock, 0) \
    X(GetAcceptExSockaddrs, 32, Wsock, 0)

#endif /* WIRETAP_SHIM_EXPORTS_H */
