/*
 * The traced functions, one row each.  Everything else that knows a traced
 * function is made from its row: the tracers' declarations and line
 * formats, the wrappers of the hook DLL and of the drop-in WSOCK32.DLL, the
 * log reader's line shapes, the counts, and the checks of WIRETAP.def and
 * shim/wsock32.def.
 *
 * HOW TO ADD A ROW
 *   1. Append the row at the end of its group below (WIRETAP_CALLS_RESOLVE
 *      or WIRETAP_CALLS_IO; the Winsock 1.1 group is closed), one row per
 *      function, each line ending in a backslash.
 *   2. Write the tracer TX_<name> (src/tracers/): its declaration comes
 *      from the row; it writes its line with kTracerLine_<name>.
 *   3. Ordinal 0: WIRETAP.DLL does not export it, and WIRETAP.def stays as
 *      it is.  A row whose set holds WT_WSOCK32: in shim/wsock32.def its
 *      line becomes "name = Shim_name@<bytes> @<WSOCK32's ordinal>", and
 *      its row in shim/shim_exports.h (SHIM_FORWARDED_FUNCTIONS) goes.
 *   4. Cases in tests/src/tracers/tracer_cases.cpp (a success and a
 *      failure, each "what" beginning with the function's name; those of
 *      ordinal 0 run in the engine's face only), and a case in the fuzz
 *      target's switch (fuzz/wiretap_fuzz.cpp).
 *   docs/adding-a-tracer.md says the same at more length.
 *
 * X(name, dlls, ordinal, bytes, Result, failure, (parameters), format, placeholders, argument names...)
 *
 *   name          the function's name, as its DLLs export it.
 *   dlls          the system DLLs that export it, a set of WT_WS2_32,
 *                 WT_WSOCK32 and WT_MSWSOCK joined with "|".  WT_WSOCK32_OWN
 *                 stands for WT_WSOCK32 where the system's WSOCK32 has code
 *                 of its own rather than forwarding to WS2_32 (getsockopt and
 *                 setsockopt take the Winsock 1.1 option numbers there): the
 *                 drop-in calls WSOCK32's function then.  The hook DLL wraps
 *                 the function in the imports of every DLL of the set.
 *   ordinal       its WIRETAP.DLL ordinal, where TX_<name> is exported; 0 for
 *                 a function that WIRETAP.DLL does not export (only the
 *                 hook DLL and the drop-in trace it).
 *   bytes         the __stdcall argument bytes of the function (its tracer,
 *                 which takes the result first, has 4 more).
 *   Result        the result type.
 *   failure       the result that stands in when the system has no such
 *                 function, so that a call never jumps to nothing.
 *   (parameters)  types and names, as in a declaration; () for none.
 *   format        the printf format of the line's message: the arguments
 *                 in order, then "%s" for the result text, which begins with
 *                 "returned".  "%s" right after "(" or ", " is a value that a
 *                 formatter wrote (an address, "NULL", "SHORT", a time-out),
 *                 "\"%s\"" a caller's text, "0x%zx" a pointer or handle at
 *                 its full width, "0x%lx" a 32-bit mask or command code
 *                 (Winsock's long), "0x%x" a message number, "%d" a number.
 *   placeholders  the names of the format's placeholders before the result,
 *                 blank-separated, under the parameters' published names (a
 *                 buffer shown as its address and its text is name and
 *                 name_text).
 *   argument names  the parameters' names again, in order, for the calls.
 *
 * Plain defines: C and C++ both read the table.  Names in the rows' types
 * are those of include/wiretap.h.
 */
#ifndef WIRETAP_CONTRACT_TRACED_CALLS_H
#define WIRETAP_CONTRACT_TRACED_CALLS_H

/* The system DLLs that export a function (the dlls column). */
#define WT_WS2_32 0x1u
#define WT_WSOCK32 0x2u
#define WT_MSWSOCK 0x4u
#define WT_OWN_CODE 0x8u
#define WT_WSOCK32_OWN (WT_OWN_CODE | WT_WSOCK32)

/* Whether the drop-in takes the function from WS2_32 (else from the
   system's WSOCK32, which may forward it to MSWSOCK). */
#define WT_FROM_WS2_32(dlls) (((dlls) & WT_WS2_32) != 0 && ((dlls) & WT_OWN_CODE) == 0)

/* The Winsock 1.1 functions, at their own ordinals; the group is closed. */
#define WIRETAP_CALLS_WINSOCK11(X) \
    X(accept, WT_WS2_32 | WT_WSOCK32, 1, 12, WT_SOCKET, -1, (WT_SOCKET s, WT_SOCKADDR *addr, int *addrlen), \
      "accept(%d, %s, 0x%zx) %s", "s addr addrlen", s, addr, addrlen) \
    X(bind, WT_WS2_32 | WT_WSOCK32, 2, 12, int, -1, (WT_SOCKET s, const WT_SOCKADDR *name, int namelen), \
      "bind(%d, %s, %d) %s", "s name namelen", s, name, namelen) \
    X(closesocket, WT_WS2_32 | WT_WSOCK32, 3, 4, int, -1, (WT_SOCKET s), \
      "closesocket(%d) %s", "s", s) \
    X(connect, WT_WS2_32 | WT_WSOCK32, 4, 12, int, -1, (WT_SOCKET s, const WT_SOCKADDR *name, int namelen), \
      "connect(%d, %s, %d) %s", "s name namelen", s, name, namelen) \
    X(getpeername, WT_WS2_32 | WT_WSOCK32, 5, 12, int, -1, (WT_SOCKET s, WT_SOCKADDR *name, int *namelen), \
      "getpeername(%d, %s, 0x%zx) %s", "s name namelen", s, name, namelen) \
    X(getsockname, WT_WS2_32 | WT_WSOCK32, 6, 12, int, -1, (WT_SOCKET s, WT_SOCKADDR *name, int *namelen), \
      "getsockname(%d, %s, 0x%zx) %s", "s name namelen", s, name, namelen) \
    X(getsockopt, WT_WS2_32 | WT_WSOCK32_OWN, 7, 20, int, -1, \
      (WT_SOCKET s, int level, int optname, char *optval, int *optlen), \
      "getsockopt(%d, %d, %d, 0x%zx, 0x%zx) %s", "s level optname optval optlen", s, level, optname, optval, optlen) \
    X(ioctlsocket, WT_WS2_32 | WT_WSOCK32, 12, 12, int, -1, (WT_SOCKET s, WT_LONG cmd, WT_ULONG *argp), \
      "ioctlsocket(%d, 0x%lx, 0x%zx) %s", "s cmd argp", s, cmd, argp) \
    X(listen, WT_WS2_32 | WT_WSOCK32, 13, 8, int, -1, (WT_SOCKET s, int backlog), \
      "listen(%d, %d) %s", "s backlog", s, backlog) \
    X(recv, WT_WS2_32 | WT_WSOCK32, 16, 16, int, -1, (WT_SOCKET s, char *buf, int len, int flags), \
      "recv(%d, 0x%zx, %d, %d) %s", "s buf len flags", s, buf, len, flags) \
    X(recvfrom, WT_WS2_32 | WT_WSOCK32, 17, 24, int, -1, \
      (WT_SOCKET s, char *buf, int len, int flags, WT_SOCKADDR *from, int *fromlen), \
      "recvfrom(%d, 0x%zx, %d, %d, %s, 0x%zx) %s", "s buf len flags from fromlen", s, buf, len, flags, from, fromlen) \
    X(select, WT_WS2_32 | WT_WSOCK32, 18, 20, int, -1, \
      (int nfds, WT_FD_SET *readfds, WT_FD_SET *writefds, WT_FD_SET *exceptfds, const WT_TIMEVAL *timeout), \
      "select(%d, 0x%zx, 0x%zx, 0x%zx, %s) %s", "nfds readfds writefds exceptfds timeout", nfds, readfds, writefds, exceptfds, timeout) \
    X(send, WT_WS2_32 | WT_WSOCK32, 19, 16, int, -1, (WT_SOCKET s, const char *buf, int len, int flags), \
      "send(%d, 0x%zx, %d, %d) %s", "s buf len flags", s, buf, len, flags) \
    X(sendto, WT_WS2_32 | WT_WSOCK32, 20, 24, int, -1, \
      (WT_SOCKET s, const char *buf, int len, int flags, const WT_SOCKADDR *to, int tolen), \
      "sendto(%d, 0x%zx, %d, %d, %s, %d) %s", "s buf len flags to tolen", s, buf, len, flags, to, tolen) \
    X(setsockopt, WT_WS2_32 | WT_WSOCK32_OWN, 21, 20, int, -1, \
      (WT_SOCKET s, int level, int optname, const char *optval, int optlen), \
      "setsockopt(%d, %d, %d, 0x%zx, %d) %s", "s level optname optval optlen", s, level, optname, optval, optlen) \
    X(shutdown, WT_WS2_32 | WT_WSOCK32, 22, 8, int, -1, (WT_SOCKET s, int how), \
      "shutdown(%d, %d) %s", "s how", s, how) \
    X(socket, WT_WS2_32 | WT_WSOCK32, 23, 12, WT_SOCKET, -1, (int af, int type, int protocol), \
      "socket(%d, %d, %d) %s", "af type protocol", af, type, protocol) \
    X(gethostbyaddr, WT_WS2_32 | WT_WSOCK32, 51, 12, WT_HOSTENT *, 0, (const char *addr, int len, int type), \
      "gethostbyaddr(%s, %d, %d) %s", "addr len type", addr, len, type) \
    X(gethostbyname, WT_WS2_32 | WT_WSOCK32, 52, 4, WT_HOSTENT *, 0, (const char *name), \
      "gethostbyname(\"%s\") %s", "name", name) \
    X(getprotobyname, WT_WS2_32 | WT_WSOCK32, 53, 4, WT_PROTOENT *, 0, (const char *name), \
      "getprotobyname(\"%s\") %s", "name", name) \
    X(getprotobynumber, WT_WS2_32 | WT_WSOCK32, 54, 4, WT_PROTOENT *, 0, (int number), \
      "getprotobynumber(%d) %s", "number", number) \
    X(getservbyname, WT_WS2_32 | WT_WSOCK32, 55, 8, WT_SERVENT *, 0, (const char *name, const char *proto), \
      "getservbyname(\"%s\", \"%s\") %s", "name proto", name, proto) \
    X(getservbyport, WT_WS2_32 | WT_WSOCK32, 56, 8, WT_SERVENT *, 0, (int port, const char *proto), \
      "getservbyport(%d, \"%s\") %s", "port proto", port, proto) \
    X(gethostname, WT_WS2_32 | WT_WSOCK32, 57, 8, int, -1, (char *name, int namelen), \
      "gethostname(0x%zx (\"%s\"), %d) %s", "name name_text namelen", name, namelen) \
    X(WSAAsyncSelect, WT_WS2_32 | WT_WSOCK32, 101, 16, int, -1, \
      (WT_SOCKET s, WT_HWND hWnd, unsigned int wMsg, WT_LONG lEvent), \
      "WSAAsyncSelect(%d, 0x%zx, 0x%x, 0x%lx) %s", "s hWnd wMsg lEvent", s, hWnd, wMsg, lEvent) \
    X(WSAAsyncGetHostByAddr, WT_WS2_32 | WT_WSOCK32, 102, 28, WT_HANDLE, 0, \
      (WT_HWND hWnd, unsigned int wMsg, const char *addr, int len, int type, char *buf, int buflen), \
      "WSAAsyncGetHostByAddr(0x%zx, 0x%x, %s, %d, %d, 0x%zx, %d) %s", "hWnd wMsg addr len type buf buflen", hWnd, wMsg, addr, len, type, buf, buflen) \
    X(WSAAsyncGetHostByName, WT_WS2_32 | WT_WSOCK32, 103, 20, WT_HANDLE, 0, \
      (WT_HWND hWnd, unsigned int wMsg, const char *name, char *buf, int buflen), \
      "WSAAsyncGetHostByName(0x%zx, 0x%x, \"%s\", 0x%zx, %d) %s", "hWnd wMsg name buf buflen", hWnd, wMsg, name, buf, buflen) \
    X(WSAAsyncGetProtoByNumber, WT_WS2_32 | WT_WSOCK32, 104, 20, WT_HANDLE, 0, \
      (WT_HWND hWnd, unsigned int wMsg, int number, char *buf, int buflen), \
      "WSAAsyncGetProtoByNumber(0x%zx, 0x%x, %d, 0x%zx, %d) %s", "hWnd wMsg number buf buflen", hWnd, wMsg, number, buf, buflen) \
    X(WSAAsyncGetProtoByName, WT_WS2_32 | WT_WSOCK32, 105, 20, WT_HANDLE, 0, \
      (WT_HWND hWnd, unsigned int wMsg, const char *name, char *buf, int buflen), \
      "WSAAsyncGetProtoByName(0x%zx, 0x%x, \"%s\", 0x%zx, %d) %s", "hWnd wMsg name buf buflen", hWnd, wMsg, name, buf, buflen) \
    X(WSAAsyncGetServByPort, WT_WS2_32 | WT_WSOCK32, 106, 24, WT_HANDLE, 0, \
      (WT_HWND hWnd, unsigned int wMsg, int port, const char *proto, char *buf, int buflen), \
      "WSAAsyncGetServByPort(0x%zx, 0x%x, %d, \"%s\", 0x%zx, %d) %s", "hWnd wMsg port proto buf buflen", hWnd, wMsg, port, proto, buf, buflen) \
    X(WSAAsyncGetServByName, WT_WS2_32 | WT_WSOCK32, 107, 24, WT_HANDLE, 0, \
      (WT_HWND hWnd, unsigned int wMsg, const char *name, const char *proto, char *buf, int buflen), \
      "WSAAsyncGetServByName(0x%zx, 0x%x, \"%s\", \"%s\", 0x%zx, %d) %s", "hWnd wMsg name proto buf buflen", hWnd, wMsg, name, proto, buf, buflen) \
    X(WSACancelAsyncRequest, WT_WS2_32 | WT_WSOCK32, 108, 4, int, -1, (WT_HANDLE hAsyncTaskHandle), \
      "WSACancelAsyncRequest(0x%zx) %s", "hAsyncTaskHandle", hAsyncTaskHandle) \
    X(WSASetBlockingHook, WT_WS2_32 | WT_WSOCK32, 109, 4, WT_FARPROC, 0, (WT_FARPROC lpBlockFunc), \
      "WSASetBlockingHook(0x%zx) %s", "lpBlockFunc", lpBlockFunc) \
    X(WSAUnhookBlockingHook, WT_WS2_32 | WT_WSOCK32, 110, 0, int, -1, (), \
      "WSAUnhookBlockingHook() %s", "") \
    X(WSACancelBlockingCall, WT_WS2_32 | WT_WSOCK32, 113, 0, int, -1, (), \
      "WSACancelBlockingCall() %s", "") \
    X(WSAIsBlocking, WT_WS2_32 | WT_WSOCK32, 114, 0, WT_BOOL, 0, (), \
      "WSAIsBlocking() returned %s", "") \
    /* end of WIRETAP_CALLS_WINSOCK11 */

/* Name resolution (getaddrinfo, getnameinfo, inet_*, WSAAddressToString,
   WSAStringToAddress), WSAStartup and WSACleanup, WSASocket, WSAConnect,
   WSAAccept and WSADuplicateSocket. */
#define WIRETAP_CALLS_RESOLVE(X) \
    /* getaddrinfo, GetAddrInfoW, getnameinfo and GetNameInfoW return their \
       error code (11003, WSANO_RECOVERY, where the system has none); the \
       line is classed by it. */ \
    X(getaddrinfo, WT_WS2_32, 0, 16, int, 11003, \
      (const char *pNodeName, const char *pServiceName, const WT_ADDRINFOA *pHints, WT_ADDRINFOA **ppResult), \
      "getaddrinfo(\"%s\", \"%s\", 0x%zx, 0x%zx) %s", "pNodeName pServiceName pHints ppResult", \
      pNodeName, pServiceName, pHints, ppResult) \
    X(GetAddrInfoW, WT_WS2_32, 0, 16, int, 11003, \
      (const WT_WCHAR *pNodeName, const WT_WCHAR *pServiceName, const WT_ADDRINFOW *pHints, WT_ADDRINFOW **ppResult), \
      "GetAddrInfoW(\"%s\", \"%s\", 0x%zx, 0x%zx) %s", "pNodeName pServiceName pHints ppResult", \
      pNodeName, pServiceName, pHints, ppResult) \
    /* freeaddrinfo and FreeAddrInfoW return nothing: the row says int, \
       which on 32-bit Windows is the same call (the result is whatever EAX \
       holds and is never shown), and the line ends in "returned void". */ \
    X(freeaddrinfo, WT_WS2_32, 0, 4, int, 0, (WT_ADDRINFOA *pAddrInfo), \
      "freeaddrinfo(0x%zx) %s", "pAddrInfo", pAddrInfo) \
    X(FreeAddrInfoW, WT_WS2_32, 0, 4, int, 0, (WT_ADDRINFOW *pAddrInfo), \
      "FreeAddrInfoW(0x%zx) %s", "pAddrInfo", pAddrInfo) \
    X(getnameinfo, WT_WS2_32, 0, 28, int, 11003, \
      (const WT_SOCKADDR *pSockaddr, int SockaddrLength, char *pNodeBuffer, WT_ULONG NodeBufferSize, \
       char *pServiceBuffer, WT_ULONG ServiceBufferSize, int Flags), \
      "getnameinfo(%s, %d, 0x%zx (\"%s\"), %d, 0x%zx (\"%s\"), %d, %d) %s", \
      "pSockaddr SockaddrLength pNodeBuffer pNodeBuffer_text NodeBufferSize pServiceBuffer pServiceBuffer_text ServiceBufferSize Flags", \
      pSockaddr, SockaddrLength, pNodeBuffer, NodeBufferSize, pServiceBuffer, ServiceBufferSize, Flags) \
    X(GetNameInfoW, WT_WS2_32, 0, 28, int, 11003, \
      (const WT_SOCKADDR *pSockaddr, int SockaddrLength, WT_WCHAR *pNodeBuffer, WT_ULONG NodeBufferSize, \
       WT_WCHAR *pServiceBuffer, WT_ULONG ServiceBufferSize, int Flags), \
      "GetNameInfoW(%s, %d, 0x%zx (\"%s\"), %d, 0x%zx (\"%s\"), %d, %d) %s", \
      "pSockaddr SockaddrLength pNodeBuffer pNodeBuffer_text NodeBufferSize pServiceBuffer pServiceBuffer_text ServiceBufferSize Flags", \
      pSockaddr, SockaddrLength, pNodeBuffer, NodeBufferSize, pServiceBuffer, ServiceBufferSize, Flags) \
    /* inet_ntoa takes an in_addr by value: its four bytes as stored, which \
       a u_long carries the same way on 32-bit Windows. */ \
    X(inet_addr, WT_WS2_32 | WT_WSOCK32, 0, 4, WT_ULONG, 0xFFFFFFFFu, (const char *cp), \
      "inet_addr(\"%s\") %s", "cp", cp) \
    X(inet_ntoa, WT_WS2_32 | WT_WSOCK32, 0, 4, char *, 0, (WT_ULONG in), \
      "inet_ntoa(%s) %s", "in", in) \
    X(inet_pton, WT_WS2_32, 0, 12, int, -1, (int Family, const char *pszAddrString, void *pAddrBuf), \
      "inet_pton(%d, \"%s\", 0x%zx) %s", "Family pszAddrString pAddrBuf", Family, pszAddrString, pAddrBuf) \
    X(inet_ntop, WT_WS2_32, 0, 16, const char *, 0, \
      (int Family, const void *pAddr, char *pStringBuf, WT_ULONG_PTR StringBufSize), \
      "inet_ntop(%d, %s, 0x%zx (\"%s\"), %d) %s", "Family pAddr pStringBuf pStringBuf_text StringBufSize", \
      Family, pAddr, pStringBuf, StringBufSize) \
    X(WSAAddressToStringA, WT_WS2_32, 0, 20, int, -1, \
      (WT_SOCKADDR *lpsaAddress, WT_ULONG dwAddressLength, WT_WSAPROTOCOL_INFOA *lpProtocolInfo, \
       char *lpszAddressString, WT_ULONG *lpdwAddressStringLength), \
      "WSAAddressToStringA(%s, %d, 0x%zx, 0x%zx (\"%s\"), 0x%zx (%s)) %s", \
      "lpsaAddress dwAddressLength lpProtocolInfo lpszAddressString lpszAddressString_text lpdwAddressStringLength lpdwAddressStringLength_value", \
      lpsaAddress, dwAddressLength, lpProtocolInfo, lpszAddressString, lpdwAddressStringLength) \
    X(WSAAddressToStringW, WT_WS2_32, 0, 20, int, -1, \
      (WT_SOCKADDR *lpsaAddress, WT_ULONG dwAddressLength, WT_WSAPROTOCOL_INFOW *lpProtocolInfo, \
       WT_WCHAR *lpszAddressString, WT_ULONG *lpdwAddressStringLength), \
      "WSAAddressToStringW(%s, %d, 0x%zx, 0x%zx (\"%s\"), 0x%zx (%s)) %s", \
      "lpsaAddress dwAddressLength lpProtocolInfo lpszAddressString lpszAddressString_text lpdwAddressStringLength lpdwAddressStringLength_value", \
      lpsaAddress, dwAddressLength, lpProtocolInfo, lpszAddressString, lpdwAddressStringLength) \
    X(WSAStringToAddressA, WT_WS2_32, 0, 20, int, -1, \
      (char *AddressString, int AddressFamily, WT_WSAPROTOCOL_INFOA *lpProtocolInfo, WT_SOCKADDR *lpAddress, \
       int *lpAddressLength), \
      "WSAStringToAddressA(\"%s\", %d, 0x%zx, %s, 0x%zx) %s", \
      "AddressString AddressFamily lpProtocolInfo lpAddress lpAddressLength", \
      AddressString, AddressFamily, lpProtocolInfo, lpAddress, lpAddressLength) \
    X(WSAStringToAddressW, WT_WS2_32, 0, 20, int, -1, \
      (WT_WCHAR *AddressString, int AddressFamily, WT_WSAPROTOCOL_INFOW *lpProtocolInfo, WT_SOCKADDR *lpAddress, \
       int *lpAddressLength), \
      "WSAStringToAddressW(\"%s\", %d, 0x%zx, %s, 0x%zx) %s", \
      "AddressString AddressFamily lpProtocolInfo lpAddress lpAddressLength", \
      AddressString, AddressFamily, lpProtocolInfo, lpAddress, lpAddressLength) \
    /* WSAStartup returns its error code too (10091, WSASYSNOTREADY, where \
       the system has none). */ \
    X(WSAStartup, WT_WS2_32 | WT_WSOCK32, 0, 8, int, 10091, (unsigned short wVersionRequested, WT_WSADATA *lpWSAData), \
      "WSAStartup(0x%x, 0x%zx) %s", "wVersionRequested lpWSAData", wVersionRequested, lpWSAData) \
    X(WSACleanup, WT_WS2_32 | WT_WSOCK32, 0, 0, int, -1, (), \
      "WSACleanup() %s", "") \
    X(WSASocketA, WT_WS2_32, 0, 24, WT_SOCKET, -1, \
      (int af, int type, int protocol, WT_WSAPROTOCOL_INFOA *lpProtocolInfo, unsigned int g, WT_ULONG dwFlags), \
      "WSASocketA(%d, %d, %d, 0x%zx, %d, 0x%lx) %s", "af type protocol lpProtocolInfo g dwFlags", \
      af, type, protocol, lpProtocolInfo, g, dwFlags) \
    X(WSASocketW, WT_WS2_32, 0, 24, WT_SOCKET, -1, \
      (int af, int type, int protocol, WT_WSAPROTOCOL_INFOW *lpProtocolInfo, unsigned int g, WT_ULONG dwFlags), \
      "WSASocketW(%d, %d, %d, 0x%zx, %d, 0x%lx) %s", "af type protocol lpProtocolInfo g dwFlags", \
      af, type, protocol, lpProtocolInfo, g, dwFlags) \
    /* The caller and callee data and the flow specifications (WSABUF and \
       QOS) are only printed. */ \
    X(WSAConnect, WT_WS2_32, 0, 28, int, -1, \
      (WT_SOCKET s, const WT_SOCKADDR *name, int namelen, void *lpCallerData, void *lpCalleeData, void *lpSQOS, \
       void *lpGQOS), \
      "WSAConnect(%d, %s, %d, 0x%zx, 0x%zx, 0x%zx, 0x%zx) %s", "s name namelen lpCallerData lpCalleeData lpSQOS lpGQOS", \
      s, name, namelen, lpCallerData, lpCalleeData, lpSQOS, lpGQOS) \
    X(WSAAccept, WT_WS2_32, 0, 20, WT_SOCKET, -1, \
      (WT_SOCKET s, WT_SOCKADDR *addr, int *addrlen, WT_FARPROC lpfnCondition, WT_ULONG_PTR dwCallbackData), \
      "WSAAccept(%d, %s, 0x%zx, 0x%zx, 0x%zx) %s", "s addr addrlen lpfnCondition dwCallbackData", \
      s, addr, addrlen, lpfnCondition, dwCallbackData) \
    X(WSADuplicateSocketA, WT_WS2_32, 0, 12, int, -1, \
      (WT_SOCKET s, WT_ULONG dwProcessId, WT_WSAPROTOCOL_INFOA *lpProtocolInfo), \
      "WSADuplicateSocketA(%d, %d, 0x%zx) %s", "s dwProcessId lpProtocolInfo", s, dwProcessId, lpProtocolInfo) \
    X(WSADuplicateSocketW, WT_WS2_32, 0, 12, int, -1, \
      (WT_SOCKET s, WT_ULONG dwProcessId, WT_WSAPROTOCOL_INFOW *lpProtocolInfo), \
      "WSADuplicateSocketW(%d, %d, 0x%zx) %s", "s dwProcessId lpProtocolInfo", s, dwProcessId, lpProtocolInfo) \
    /* end of WIRETAP_CALLS_RESOLVE */

/* Data (WSASend*, WSARecv*, WSAGetOverlappedResult, WSARecvEx), events and
   WSAPoll, WSAIoctl, and the MSWSOCK extension functions. */
#define WIRETAP_CALLS_IO(X) \
    X(WSASend, WT_WS2_32, 0, 28, int, -1, \
      (WT_SOCKET s, WT_WSABUF *lpBuffers, WT_DWORD dwBufferCount, WT_DWORD *lpNumberOfBytesSent, WT_DWORD dwFlags, \
       WT_OVERLAPPED *lpOverlapped, WT_COMPLETION_ROUTINE lpCompletionRoutine), \
      "WSASend(%d, 0x%zx, %lu, %s, %lu, 0x%zx, 0x%zx) %s", \
      "s lpBuffers dwBufferCount lpNumberOfBytesSent dwFlags lpOverlapped lpCompletionRoutine", \
      s, lpBuffers, dwBufferCount, lpNumberOfBytesSent, dwFlags, lpOverlapped, lpCompletionRoutine) \
    X(WSASendTo, WT_WS2_32, 0, 36, int, -1, \
      (WT_SOCKET s, WT_WSABUF *lpBuffers, WT_DWORD dwBufferCount, WT_DWORD *lpNumberOfBytesSent, WT_DWORD dwFlags, \
       const WT_SOCKADDR *lpTo, int iTolen, WT_OVERLAPPED *lpOverlapped, WT_COMPLETION_ROUTINE lpCompletionRoutine), \
      "WSASendTo(%d, 0x%zx, %lu, %s, %lu, %s, %d, 0x%zx, 0x%zx) %s", \
      "s lpBuffers dwBufferCount lpNumberOfBytesSent dwFlags lpTo iTolen lpOverlapped lpCompletionRoutine", \
      s, lpBuffers, dwBufferCount, lpNumberOfBytesSent, dwFlags, lpTo, iTolen, lpOverlapped, lpCompletionRoutine) \
    X(WSARecv, WT_WS2_32, 0, 28, int, -1, \
      (WT_SOCKET s, WT_WSABUF *lpBuffers, WT_DWORD dwBufferCount, WT_DWORD *lpNumberOfBytesRecvd, WT_DWORD *lpFlags, \
       WT_OVERLAPPED *lpOverlapped, WT_COMPLETION_ROUTINE lpCompletionRoutine), \
      "WSARecv(%d, 0x%zx, %lu, %s, %s, 0x%zx, 0x%zx) %s", \
      "s lpBuffers dwBufferCount lpNumberOfBytesRecvd lpFlags lpOverlapped lpCompletionRoutine", \
      s, lpBuffers, dwBufferCount, lpNumberOfBytesRecvd, lpFlags, lpOverlapped, lpCompletionRoutine) \
    X(WSARecvFrom, WT_WS2_32, 0, 36, int, -1, \
      (WT_SOCKET s, WT_WSABUF *lpBuffers, WT_DWORD dwBufferCount, WT_DWORD *lpNumberOfBytesRecvd, WT_DWORD *lpFlags, \
       WT_SOCKADDR *lpFrom, int *lpFromlen, WT_OVERLAPPED *lpOverlapped, WT_COMPLETION_ROUTINE lpCompletionRoutine), \
      "WSARecvFrom(%d, 0x%zx, %lu, %s, %s, %s, 0x%zx, 0x%zx, 0x%zx) %s", \
      "s lpBuffers dwBufferCount lpNumberOfBytesRecvd lpFlags lpFrom lpFromlen lpOverlapped lpCompletionRoutine", \
      s, lpBuffers, dwBufferCount, lpNumberOfBytesRecvd, lpFlags, lpFrom, lpFromlen, lpOverlapped, lpCompletionRoutine) \
    X(WSAGetOverlappedResult, WT_WS2_32, 0, 20, WT_BOOL, 0, \
      (WT_SOCKET s, WT_OVERLAPPED *lpOverlapped, WT_DWORD *lpcbTransfer, WT_BOOL fWait, WT_DWORD *lpdwFlags), \
      "WSAGetOverlappedResult(%d, 0x%zx, %s, %d, %s) %s", "s lpOverlapped lpcbTransfer fWait lpdwFlags", \
      s, lpOverlapped, lpcbTransfer, fWait, lpdwFlags) \
    X(WSARecvEx, WT_WSOCK32 | WT_MSWSOCK, 0, 16, int, -1, (WT_SOCKET s, char *buf, int len, int *flags), \
      "WSARecvEx(%d, 0x%zx, %d, %s) %s", "s buf len flags", s, buf, len, flags) \
    X(WSAPoll, WT_WS2_32, 0, 12, int, -1, (WT_POLLFD *fdArray, WT_ULONG fds, int timeout), \
      "WSAPoll(%s, %lu, %d) %s", "fdArray fds timeout", fdArray, fds, timeout) \
    X(WSAEventSelect, WT_WS2_32, 0, 12, int, -1, (WT_SOCKET s, WT_HANDLE hEventObject, WT_LONG lNetworkEvents), \
      "WSAEventSelect(%d, 0x%zx, %s) %s", "s hEventObject lNetworkEvents", s, hEventObject, lNetworkEvents) \
    X(WSAEnumNetworkEvents, WT_WS2_32, 0, 12, int, -1, \
      (WT_SOCKET s, WT_HANDLE hEventObject, WT_NETWORKEVENTS *lpNetworkEvents), \
      "WSAEnumNetworkEvents(%d, 0x%zx, %s) %s", "s hEventObject lpNetworkEvents", s, hEventObject, lpNetworkEvents) \
    X(WSACreateEvent, WT_WS2_32, 0, 0, WT_HANDLE, 0, (), "WSACreateEvent() %s", "") \
    X(WSACloseEvent, WT_WS2_32, 0, 4, WT_BOOL, 0, (WT_HANDLE hEvent), "WSACloseEvent(0x%zx) %s", "hEvent", hEvent) \
    X(WSAResetEvent, WT_WS2_32, 0, 4, WT_BOOL, 0, (WT_HANDLE hEvent), "WSAResetEvent(0x%zx) %s", "hEvent", hEvent) \
    X(WSASetEvent, WT_WS2_32, 0, 4, WT_BOOL, 0, (WT_HANDLE hEvent), "WSASetEvent(0x%zx) %s", "hEvent", hEvent) \
    X(WSAWaitForMultipleEvents, WT_WS2_32, 0, 20, WT_DWORD, 0xFFFFFFFFu, \
      (WT_DWORD cEvents, const WT_HANDLE *lphEvents, WT_BOOL fWaitAll, WT_DWORD dwTimeout, WT_BOOL fAlertable), \
      "WSAWaitForMultipleEvents(%lu, %s, %d, %s, %d) %s", "cEvents lphEvents fWaitAll dwTimeout fAlertable", \
      cEvents, lphEvents, fWaitAll, dwTimeout, fAlertable) \
    X(WSAIoctl, WT_WS2_32, 0, 36, int, -1, \
      (WT_SOCKET s, WT_DWORD dwIoControlCode, void *lpvInBuffer, WT_DWORD cbInBuffer, void *lpvOutBuffer, \
       WT_DWORD cbOutBuffer, WT_DWORD *lpcbBytesReturned, WT_OVERLAPPED *lpOverlapped, \
       WT_COMPLETION_ROUTINE lpCompletionRoutine), \
      "WSAIoctl(%d, %s, %s, %lu, %s, %lu, %s, 0x%zx, 0x%zx) %s", \
      "s dwIoControlCode lpvInBuffer cbInBuffer lpvOutBuffer cbOutBuffer lpcbBytesReturned lpOverlapped lpCompletionRoutine", \
      s, dwIoControlCode, lpvInBuffer, cbInBuffer, lpvOutBuffer, cbOutBuffer, lpcbBytesReturned, lpOverlapped, \
      lpCompletionRoutine) \
    X(AcceptEx, WT_WSOCK32 | WT_MSWSOCK, 0, 32, WT_BOOL, 0, \
      (WT_SOCKET sListenSocket, WT_SOCKET sAcceptSocket, void *lpOutputBuffer, WT_DWORD dwReceiveDataLength, \
       WT_DWORD dwLocalAddressLength, WT_DWORD dwRemoteAddressLength, WT_DWORD *lpdwBytesReceived, \
       WT_OVERLAPPED *lpOverlapped), \
      "AcceptEx(%d, %d, 0x%zx, %lu, %lu, %lu, %s, 0x%zx) %s", \
      "sListenSocket sAcceptSocket lpOutputBuffer dwReceiveDataLength dwLocalAddressLength dwRemoteAddressLength lpdwBytesReceived lpOverlapped", \
      sListenSocket, sAcceptSocket, lpOutputBuffer, dwReceiveDataLength, dwLocalAddressLength, dwRemoteAddressLength, \
      lpdwBytesReceived, lpOverlapped) \
    /* ConnectEx and DisconnectEx: MSWSOCK's extension functions that no \
       DLL exports by name; a program fetches them through WSAIoctl. */ \
    X(ConnectEx, WT_MSWSOCK, 0, 28, WT_BOOL, 0, \
      (WT_SOCKET s, const WT_SOCKADDR *name, int namelen, void *lpSendBuffer, WT_DWORD dwSendDataLength, \
       WT_DWORD *lpdwBytesSent, WT_OVERLAPPED *lpOverlapped), \
      "ConnectEx(%d, %s, %d, 0x%zx, %lu, %s, 0x%zx) %s", \
      "s name namelen lpSendBuffer dwSendDataLength lpdwBytesSent lpOverlapped", \
      s, name, namelen, lpSendBuffer, dwSendDataLength, lpdwBytesSent, lpOverlapped) \
    X(DisconnectEx, WT_MSWSOCK, 0, 16, WT_BOOL, 0, \
      (WT_SOCKET s, WT_OVERLAPPED *lpOverlapped, WT_DWORD dwFlags, WT_DWORD dwReserved), \
      "DisconnectEx(%d, 0x%zx, 0x%lx, %lu) %s", "s lpOverlapped dwFlags dwReserved", \
      s, lpOverlapped, dwFlags, dwReserved) \
    X(TransmitFile, WT_WSOCK32 | WT_MSWSOCK, 0, 28, WT_BOOL, 0, \
      (WT_SOCKET hSocket, WT_HANDLE hFile, WT_DWORD nNumberOfBytesToWrite, WT_DWORD nNumberOfBytesPerSend, \
       WT_OVERLAPPED *lpOverlapped, WT_TRANSMIT_FILE_BUFFERS *lpTransmitBuffers, WT_DWORD dwReserved), \
      "TransmitFile(%d, 0x%zx, %lu, %lu, 0x%zx, 0x%zx, 0x%lx) %s", \
      "hSocket hFile nNumberOfBytesToWrite nNumberOfBytesPerSend lpOverlapped lpTransmitBuffers dwReserved", \
      hSocket, hFile, nNumberOfBytesToWrite, nNumberOfBytesPerSend, lpOverlapped, lpTransmitBuffers, dwReserved) \
    /* GetAcceptExSockaddrs returns nothing: the row says int, which on \
       32-bit Windows is the same call (the result is whatever EAX holds \
       and is never shown), and the line ends in "returned void". */ \
    X(GetAcceptExSockaddrs, WT_WSOCK32 | WT_MSWSOCK, 0, 32, int, 0, \
      (void *lpOutputBuffer, WT_DWORD dwReceiveDataLength, WT_DWORD dwLocalAddressLength, \
       WT_DWORD dwRemoteAddressLength, WT_SOCKADDR **LocalSockaddr, int *LocalSockaddrLength, \
       WT_SOCKADDR **RemoteSockaddr, int *RemoteSockaddrLength), \
      "GetAcceptExSockaddrs(0x%zx, %lu, %lu, %lu, %s, %s, %s, %s) %s", \
      "lpOutputBuffer dwReceiveDataLength dwLocalAddressLength dwRemoteAddressLength LocalSockaddr LocalSockaddrLength RemoteSockaddr RemoteSockaddrLength", \
      lpOutputBuffer, dwReceiveDataLength, dwLocalAddressLength, dwRemoteAddressLength, LocalSockaddr, \
      LocalSockaddrLength, RemoteSockaddr, RemoteSockaddrLength) \
    /* end of WIRETAP_CALLS_IO */

/* Every traced function. */
#define WIRETAP_TRACED_CALLS(X) WIRETAP_CALLS_WINSOCK11(X) WIRETAP_CALLS_RESOLVE(X) WIRETAP_CALLS_IO(X)

/* WIRETAP_IF_UNEXPORTED(ordinal)(tokens...): the tokens for a row of
   ordinal 0 (WIRETAP.DLL does not export its tracer), nothing for any
   other ordinal.  The ordinal column is a plain number for this. */
#define WIRETAP_CAT_(a, b) a##b
#define WIRETAP_CAT(a, b) WIRETAP_CAT_(a, b)
#define WIRETAP_SECOND_(a, b, ...) b
#define WIRETAP_SECOND(...) WIRETAP_SECOND_(__VA_ARGS__)
#define WIRETAP_ZERO_PROBE_0 ~, 1
#define WIRETAP_IS_ZERO(ordinal) WIRETAP_SECOND(WIRETAP_CAT(WIRETAP_ZERO_PROBE_, ordinal), 0, ~)
#define WIRETAP_KEEP_IF_1(...) __VA_ARGS__
#define WIRETAP_KEEP_IF_0(...)
#define WIRETAP_IF_UNEXPORTED(ordinal) WIRETAP_CAT(WIRETAP_KEEP_IF_, WIRETAP_IS_ZERO(ordinal))

#ifdef __cplusplus
/* How many functions are traced. */
#define WIRETAP_COUNT_CALL(...) +1
enum : unsigned { kTracedCallCount = 0 WIRETAP_TRACED_CALLS(WIRETAP_COUNT_CALL) };
#undef WIRETAP_COUNT_CALL

/* kTracerLine_<name>: the row's format, a constant that printf-style
   checks read as a literal. */
#define WIRETAP_LINE_CONSTANT(name, dlls, ordinal, bytes, Result, failure, params, format, ...) \
    constexpr char kTracerLine_##name[] = format;
WIRETAP_TRACED_CALLS(WIRETAP_LINE_CONSTANT)
#undef WIRETAP_LINE_CONSTANT
#endif

#endif /* WIRETAP_CONTRACT_TRACED_CALLS_H */
