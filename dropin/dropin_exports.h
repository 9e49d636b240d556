/*
 * The system functions behind the dropin's exports.  The traced ones are the
 * rows of the table of traced functions (contract/traced_calls.h) whose
 * DLLs hold WSOCK32; the others are forwarded untouched, one row each here:
 * X(name, dlls, argument bytes, result when the system has no such function),
 * in the table's own terms.
 *
 * The argument bytes are the __stdcall sizes that wsock32.def gives too;
 * the result in the last column is returned only when the system's own
 * socket DLLs cannot be loaded, so that a call never jumps to nothing.
 * The dropin takes a function from WS2_32 where the system's WSOCK32 forwards
 * it there (WT_FROM_WS2_32), and from the system WSOCK32 for the rest: the
 * Winsock 1.1 forms of getsockopt and setsockopt, which take the old option
 * numbers, and the extra exports, some of which it forwards to MSWSOCK.
 * A function that becomes traced leaves this list (its slot would be
 * defined twice).
 */
#ifndef WIRETAP_DROPIN_EXPORTS_H
#define WIRETAP_DROPIN_EXPORTS_H

#include "contract/traced_calls.h"

/* The traced functions: the dropin calls them and then TX_<name>.  Every row
   of the table gets a wrapper; wsock32.def exports those of WSOCK32. */
#define DROPIN_TRACED_FUNCTIONS(X) WIRETAP_TRACED_CALLS(X)

/* The other exports: the dropin jumps to the system's function untouched. */
#define DROPIN_FORWARDED_FUNCTIONS(X) \
    X(htonl, WT_WS2_32 | WT_WSOCK32, 4, 0) \
    X(htons, WT_WS2_32 | WT_WSOCK32, 4, 0) \
    X(ntohl, WT_WS2_32 | WT_WSOCK32, 4, 0) \
    X(ntohs, WT_WS2_32 | WT_WSOCK32, 4, 0) \
    X(WSAGetLastError, WT_WS2_32 | WT_WSOCK32, 0, 10091) \
    X(WSASetLastError, WT_WS2_32 | WT_WSOCK32, 4, 0) \
    X(__WSAFDIsSet, WT_WS2_32 | WT_WSOCK32, 8, 0) \
    X(WEP, WT_WS2_32 | WT_WSOCK32, 0, 0) \
    X(WsControl, WT_WSOCK32, 24, -1) \
    X(inet_network, WT_WSOCK32, 4, -1) \
    X(getnetbyname, WT_WSOCK32, 4, 0) \
    X(s_perror, WT_WSOCK32, 8, 0) \
    X(GetAddressByNameA, WT_WSOCK32, 40, -1) \
    X(GetAddressByNameW, WT_WSOCK32, 40, -1) \
    X(EnumProtocolsA, WT_WSOCK32, 12, -1) \
    X(EnumProtocolsW, WT_WSOCK32, 12, -1) \
    X(GetTypeByNameA, WT_WSOCK32, 8, -1) \
    X(GetTypeByNameW, WT_WSOCK32, 8, -1) \
    X(SetServiceA, WT_WSOCK32, 24, -1) \
    X(SetServiceW, WT_WSOCK32, 24, -1) \
    X(GetServiceA, WT_WSOCK32, 28, -1) \
    X(GetServiceW, WT_WSOCK32, 28, -1)

#endif /* WIRETAP_DROPIN_EXPORTS_H */
