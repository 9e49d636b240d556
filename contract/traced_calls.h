/*
 * The traced functions, one row each.  Everything else that knows a traced
 * function is made from its row: the tracers' declarations and line
 * formats, the tracers of the plain rows themselves, the wrappers of the
 * hook DLL and of the drop-in WSOCK32.DLL, the log reader's line shapes and
 * its facts of each call, the counts, the fuzz target's calls of the plain
 * rows, and the checks of WIRETAP.def and dropin/wsock32.def.
 *
 * HOW TO ADD A ROW
 *   1. Append the row at the end of its group below (WIRETAP_ROWS_RESOLVE
 *      or WIRETAP_ROWS_IO, or WIRETAP_ROWS_COMPLETIONS for a completion;
 *      the Winsock 1.1 group is closed), one row per
 *      function, each line ending in a backslash.  Each parameter is
 *      written once, with its kind (the kinds are listed below).
 *   2. Its tracer TX_<name> (src/tracers/): a row whose parameters and
 *      result are all of plain kinds says "made", and its tracer is made
 *      from the row (src/tracers/made_tracers.cpp); nothing more to write.
 *      A row with a decoded parameter or result says "own", and its tracer
 *      is written by hand: its declaration comes from the row, and it
 *      writes its line with kTracerLine_<name>.  The table checks that a
 *      row says "made" exactly when it can be made.
 *   3. Ordinal 0: WIRETAP.DLL does not export it, and WIRETAP.def stays as
 *      it is.  A row whose set holds WT_WSOCK32: in dropin/wsock32.def its
 *      line becomes "name = DropIn_name@<bytes> @<WSOCK32's ordinal>", and
 *      its row in dropin/dropin_exports.h (DROPIN_FORWARDED_FUNCTIONS) goes.
 *   4. Cases in tests/src/tracers/tracer_cases.cpp (a success and a
 *      failure, each "what" beginning with the function's name; those of
 *      ordinal 0 run in the engine's face only): a row without them fails
 *      TracersTest.TheCasesCoverEveryTracer.  A made row is fuzzed from its
 *      row; an own row needs its case in the fuzz target's switch
 *      (fuzz/wiretap_fuzz.cpp), or the target does not compile.
 *   docs/adding-a-tracer.md says the same at more length.
 *
 * R(V, name, dlls, ordinal, bytes, Result, failure, (class, facts...), tracer, result, (parameters))
 *
 *   V             passed through to R: what the view that expands the rows
 *                 hands each row (WIRETAP_TRACED_CALLS hands its X).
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
 *                 function, so that a call never jumps to nothing, and that
 *                 an injected error returns (-e inject=SET:error=CODE).  A
 *                 function that returns its error code (getaddrinfo,
 *                 WSAStartup) has an int result and a code, a number
 *                 above 0, here.
 *   class         what the call does, for a trace-time filter: resolve (name
 *                 and address look-ups), socket (making, binding,
 *                 connecting, accepting, shutting and closing sockets), data
 *                 (sending and receiving), wait (select, poll, events,
 *                 completions) or control (options, ioctl, start-up,
 *                 clean-up, blocking hooks).
 *   facts         what the log reader learns of the socket from the line,
 *                 each (fact, argument), the argument by its placeholder
 *                 name: (sent, a) and (received, a): a counts the bytes
 *                 moved ("result": the result does); (peer, a): a is the
 *                 peer's address; (listening, a) and (accepted, a): the
 *                 listening and the accepted socket of an accept-like call;
 *                 (completed, a): an overlapped operation completes, and a
 *                 holds its count; (length, a): a is the most bytes the
 *                 call may move, and (buffers, a) with (buffer_count, c):
 *                 a WSABUF array and its count are (the calls whose
 *                 length `wiretap run -e inject=SET:short=N` cuts).
 *                 contract/call_facts.h holds them.
 *   tracer        made: TX_<name> is made from the row; own: written by
 *                 hand, since a decoder shapes its line.
 *   result        the result's kind (below): how the line shows it and
 *                 when the call failed.
 *   parameters    (kind, type, name) for each parameter in order, the list
 *                 parenthesized; () for none.  The name is the published
 *                 one, and the line's placeholder.
 *
 * The parameter kinds: WIRETAP_KIND_<kind>(name) gives its part of the
 * line's printf format, its placeholder names, and 1 where the made tracer
 * can show it (a plain kind) or 0 where a hand-written tracer decodes it.
 * The line's format is "name(" and the parts joined with ", ", then ")"
 * and the result's tail: " %s" for a result text that begins with
 * "returned".
 */
#ifndef WIRETAP_CONTRACT_TRACED_CALLS_H
#define WIRETAP_CONTRACT_TRACED_CALLS_H

/* The system DLLs that export a function (the dlls column). */
#define WT_WS2_32 0x1u
#define WT_WSOCK32 0x2u
#define WT_MSWSOCK 0x4u
#define WT_OWN_CODE 0x8u
#define WT_WSOCK32_OWN (WT_OWN_CODE | WT_WSOCK32)
/* KERNEL32's functions through which a program learns that an overlapped
   socket operation completed; only the hook DLL traces them, and only for
   operations that a traced call started. */
#define WT_KERNEL32 0x10u
/* The program's own code that the system calls: a completion routine. */
#define WT_PROGRAM 0x20u

/* Whether the drop-in takes the function from WS2_32 (else from the
   system's WSOCK32, which may forward it to MSWSOCK). */
#define WT_FROM_WS2_32(dlls) (((dlls) & WT_WS2_32) != 0 && ((dlls) & WT_OWN_CODE) == 0)

/* ---- The kinds ---- */

/* Plain kinds: the made tracer shows them. */
#define WIRETAP_KIND_socket(n) "%lld", #n, 1        /* a socket, as SocketValue reads it */
#define WIRETAP_KIND_handle(n) "0x%zx", #n, 1       /* a pointer, handle or function, at full width */
#define WIRETAP_KIND_number(n) "%d", #n, 1          /* a 32-bit number */
#define WIRETAP_KIND_port(n) "%d", #n, 1            /* the low 16 bits as passed (network order stays) */
#define WIRETAP_KIND_dword(n) "%lu", #n, 1          /* an unsigned 32-bit number */
#define WIRETAP_KIND_mask(n) "0x%lx", #n, 1         /* a 32-bit mask or code (Winsock's long) */
#define WIRETAP_KIND_message(n) "0x%x", #n, 1       /* a message or version number */
#define WIRETAP_KIND_text(n) "\"%s\"", #n, 1        /* a caller's text (char or UTF-16) */
#define WIRETAP_KIND_count_at(n) "%s", #n, 1        /* a pointer and the unsigned count behind it */
#define WIRETAP_KIND_int_count_at(n) "%s", #n, 1    /* a pointer and the int behind it */
#define WIRETAP_KIND_event_mask(n) "%s", #n, 1      /* FD_ event bits by name */
/* Decoded kinds: only a hand-written tracer shows them. */
#define WIRETAP_KIND_decoded(n) "%s", #n, 0         /* a value that a formatter writes from more than itself */
#define WIRETAP_KIND_value_at(n) "0x%zx", #n, 0     /* a pointer whose value -v shows after it */
#define WIRETAP_KIND_text_buffer(n) "0x%zx (\"%s\")", #n " " #n "_text", 0  /* a buffer and the text it got */
#define WIRETAP_KIND_int_at(n) "0x%zx (%s)", #n " " #n "_value", 0         /* a pointer and the number at it */

/* The result kinds: the format's tail, and 1 for a plain one. */
#define WIRETAP_RESULT_number " %s", 1       /* "returned %d"; SOCKET_ERROR (-1) failed */
#define WIRETAP_RESULT_socket " %s", 1       /* "returned INVALID_SOCKET" failed, or "returned %d" */
#define WIRETAP_RESULT_accepted " %s", 1     /* a socket shown as a number: INVALID_SOCKET is "returned -1" */
#define WIRETAP_RESULT_handle " %s", 1       /* "returned NULL" failed, or "returned 0x%zx" */
#define WIRETAP_RESULT_hook " %s", 1         /* the previous hook, "returned NULL" or "returned 0x%zx"; never failed */
#define WIRETAP_RESULT_boolean " %s", 1        /* "returned TRUE", or "returned FALSE" failed */
#define WIRETAP_RESULT_code " %s", 1         /* an error code, "returned %d": the line is classed by it */
#define WIRETAP_RESULT_void " %s", 1         /* "returned void": no result, never failed */
#define WIRETAP_RESULT_is_blocking " returned %s", 1   /* "TRUE" or "FALSE"; never failed */
#define WIRETAP_RESULT_protoent " %s", 1     /* "returned NULL" failed, or the entry's number and name */
#define WIRETAP_RESULT_servent " %s", 1      /* "returned NULL" failed, or the entry's port and name */
#define WIRETAP_RESULT_own " %s", 0          /* decoded by the hand-written tracer */

#define WIRETAP_TRACER_made 1
#define WIRETAP_TRACER_own 0

/* The classes, as numbers (C reads them too); contract/call_facts.h names
   them. */
#define WIRETAP_CLASS_resolve 0
#define WIRETAP_CLASS_socket 1
#define WIRETAP_CLASS_data 2
#define WIRETAP_CLASS_wait 3
#define WIRETAP_CLASS_control 4

/* ---- The rows ---- */

/* The Winsock 1.1 functions, at their own ordinals; the group is closed. */
#define WIRETAP_ROWS_WINSOCK11(R, V) \
    R(V, accept, WT_WS2_32 | WT_WSOCK32, 1, 12, WT_SOCKET, -1, (socket), own, accepted, \
      ((socket, WT_SOCKET, s), (decoded, WT_SOCKADDR *, addr), (value_at, int *, addrlen))) \
    R(V, bind, WT_WS2_32 | WT_WSOCK32, 2, 12, int, -1, (socket), own, number, \
      ((socket, WT_SOCKET, s), (decoded, const WT_SOCKADDR *, name), (number, int, namelen))) \
    R(V, closesocket, WT_WS2_32 | WT_WSOCK32, 3, 4, int, -1, (socket), made, number, \
      ((socket, WT_SOCKET, s))) \
    R(V, connect, WT_WS2_32 | WT_WSOCK32, 4, 12, int, -1, (socket), own, number, \
      ((socket, WT_SOCKET, s), (decoded, const WT_SOCKADDR *, name), (number, int, namelen))) \
    R(V, getpeername, WT_WS2_32 | WT_WSOCK32, 5, 12, int, -1, (socket), own, number, \
      ((socket, WT_SOCKET, s), (decoded, WT_SOCKADDR *, name), (value_at, int *, namelen))) \
    R(V, getsockname, WT_WS2_32 | WT_WSOCK32, 6, 12, int, -1, (socket), own, number, \
      ((socket, WT_SOCKET, s), (decoded, WT_SOCKADDR *, name), (value_at, int *, namelen))) \
    R(V, getsockopt, WT_WS2_32 | WT_WSOCK32_OWN, 7, 20, int, -1, (control), own, number, \
      ((socket, WT_SOCKET, s), (number, int, level), (number, int, optname), (value_at, char *, optval), \
      (value_at, int *, optlen))) \
    R(V, ioctlsocket, WT_WS2_32 | WT_WSOCK32, 12, 12, int, -1, (control), own, number, \
      ((socket, WT_SOCKET, s), (mask, WT_LONG, cmd), (value_at, WT_ULONG *, argp))) \
    R(V, listen, WT_WS2_32 | WT_WSOCK32, 13, 8, int, -1, (socket), made, number, \
      ((socket, WT_SOCKET, s), (number, int, backlog))) \
    R(V, recv, WT_WS2_32 | WT_WSOCK32, 16, 16, int, -1, (data, (received, result), (length, len)), own, number, \
      ((socket, WT_SOCKET, s), (value_at, char *, buf), (number, int, len), (number, int, flags))) \
    R(V, recvfrom, WT_WS2_32 | WT_WSOCK32, 17, 24, int, -1, (data, (received, result), (length, len)), own, number, \
      ((socket, WT_SOCKET, s), (value_at, char *, buf), (number, int, len), (number, int, flags), \
      (decoded, WT_SOCKADDR *, from), (value_at, int *, fromlen))) \
    R(V, select, WT_WS2_32 | WT_WSOCK32, 18, 20, int, -1, (wait), own, number, \
      ((number, int, nfds), (value_at, WT_FD_SET *, readfds), (value_at, WT_FD_SET *, writefds), \
      (value_at, WT_FD_SET *, exceptfds), (decoded, const WT_TIMEVAL *, timeout))) \
    R(V, send, WT_WS2_32 | WT_WSOCK32, 19, 16, int, -1, (data, (sent, result), (length, len)), own, number, \
      ((socket, WT_SOCKET, s), (value_at, const char *, buf), (number, int, len), (number, int, flags))) \
    R(V, sendto, WT_WS2_32 | WT_WSOCK32, 20, 24, int, -1, (data, (sent, result), (length, len)), own, number, \
      ((socket, WT_SOCKET, s), (value_at, const char *, buf), (number, int, len), (number, int, flags), \
      (decoded, const WT_SOCKADDR *, to), (number, int, tolen))) \
    R(V, setsockopt, WT_WS2_32 | WT_WSOCK32_OWN, 21, 20, int, -1, (control), own, number, \
      ((socket, WT_SOCKET, s), (number, int, level), (number, int, optname), (value_at, const char *, optval), \
      (number, int, optlen))) \
    R(V, shutdown, WT_WS2_32 | WT_WSOCK32, 22, 8, int, -1, (socket), made, number, \
      ((socket, WT_SOCKET, s), (number, int, how))) \
    R(V, socket, WT_WS2_32 | WT_WSOCK32, 23, 12, WT_SOCKET, -1, (socket), made, socket, \
      ((number, int, af), (number, int, type), (number, int, protocol))) \
    R(V, gethostbyaddr, WT_WS2_32 | WT_WSOCK32, 51, 12, WT_HOSTENT *, 0, (resolve), own, own, \
      ((decoded, const char *, addr), (number, int, len), (number, int, type))) \
    /* gethostbyname: the one text whose null shows as (null). */ \
    R(V, gethostbyname, WT_WS2_32 | WT_WSOCK32, 52, 4, WT_HOSTENT *, 0, (resolve), own, own, \
      ((text, const char *, name))) \
    R(V, getprotobyname, WT_WS2_32 | WT_WSOCK32, 53, 4, WT_PROTOENT *, 0, (resolve), made, protoent, \
      ((text, const char *, name))) \
    R(V, getprotobynumber, WT_WS2_32 | WT_WSOCK32, 54, 4, WT_PROTOENT *, 0, (resolve), made, protoent, \
      ((number, int, number))) \
    R(V, getservbyname, WT_WS2_32 | WT_WSOCK32, 55, 8, WT_SERVENT *, 0, (resolve), made, servent, \
      ((text, const char *, name), (text, const char *, proto))) \
    R(V, getservbyport, WT_WS2_32 | WT_WSOCK32, 56, 8, WT_SERVENT *, 0, (resolve), made, servent, \
      ((port, int, port), (text, const char *, proto))) \
    R(V, gethostname, WT_WS2_32 | WT_WSOCK32, 57, 8, int, -1, (resolve), own, number, \
      ((text_buffer, char *, name), (number, int, namelen))) \
    R(V, WSAAsyncSelect, WT_WS2_32 | WT_WSOCK32, 101, 16, int, -1, (wait), made, number, \
      ((socket, WT_SOCKET, s), (handle, WT_HWND, hWnd), (message, unsigned int, wMsg), (mask, WT_LONG, lEvent))) \
    R(V, WSAAsyncGetHostByAddr, WT_WS2_32 | WT_WSOCK32, 102, 28, WT_HANDLE, 0, (resolve), own, handle, \
      ((handle, WT_HWND, hWnd), (message, unsigned int, wMsg), (decoded, const char *, addr), (number, int, len), \
      (number, int, type), (handle, char *, buf), (number, int, buflen))) \
    R(V, WSAAsyncGetHostByName, WT_WS2_32 | WT_WSOCK32, 103, 20, WT_HANDLE, 0, (resolve), made, handle, \
      ((handle, WT_HWND, hWnd), (message, unsigned int, wMsg), (text, const char *, name), (handle, char *, buf), \
      (number, int, buflen))) \
    R(V, WSAAsyncGetProtoByNumber, WT_WS2_32 | WT_WSOCK32, 104, 20, WT_HANDLE, 0, (resolve), made, handle, \
      ((handle, WT_HWND, hWnd), (message, unsigned int, wMsg), (number, int, number), (handle, char *, buf), \
      (number, int, buflen))) \
    R(V, WSAAsyncGetProtoByName, WT_WS2_32 | WT_WSOCK32, 105, 20, WT_HANDLE, 0, (resolve), made, handle, \
      ((handle, WT_HWND, hWnd), (message, unsigned int, wMsg), (text, const char *, name), (handle, char *, buf), \
      (number, int, buflen))) \
    R(V, WSAAsyncGetServByPort, WT_WS2_32 | WT_WSOCK32, 106, 24, WT_HANDLE, 0, (resolve), made, handle, \
      ((handle, WT_HWND, hWnd), (message, unsigned int, wMsg), (port, int, port), (text, const char *, proto), \
      (handle, char *, buf), (number, int, buflen))) \
    R(V, WSAAsyncGetServByName, WT_WS2_32 | WT_WSOCK32, 107, 24, WT_HANDLE, 0, (resolve), made, handle, \
      ((handle, WT_HWND, hWnd), (message, unsigned int, wMsg), (text, const char *, name), (text, const char *, proto), \
      (handle, char *, buf), (number, int, buflen))) \
    R(V, WSACancelAsyncRequest, WT_WS2_32 | WT_WSOCK32, 108, 4, int, -1, (resolve), made, number, \
      ((handle, WT_HANDLE, hAsyncTaskHandle))) \
    R(V, WSASetBlockingHook, WT_WS2_32 | WT_WSOCK32, 109, 4, WT_FARPROC, 0, (control), made, hook, \
      ((handle, WT_FARPROC, lpBlockFunc))) \
    R(V, WSAUnhookBlockingHook, WT_WS2_32 | WT_WSOCK32, 110, 0, int, -1, (control), made, number, \
      ()) \
    R(V, WSACancelBlockingCall, WT_WS2_32 | WT_WSOCK32, 113, 0, int, -1, (control), made, number, \
      ()) \
    R(V, WSAIsBlocking, WT_WS2_32 | WT_WSOCK32, 114, 0, WT_BOOL, 0, (control), made, is_blocking, \
      ()) \
    /* end of WIRETAP_ROWS_WINSOCK11 */

/* Name resolution (getaddrinfo, getnameinfo, inet_*, WSAAddressToString,
   WSAStringToAddress), WSAStartup and WSACleanup, WSASocket, WSAConnect,
   WSAAccept and WSADuplicateSocket. */
#define WIRETAP_ROWS_RESOLVE(R, V) \
    /* getaddrinfo, GetAddrInfoW, getnameinfo and GetNameInfoW return their \
       error code (11003, WSANO_RECOVERY, where the system has none); the \
       line is classed by it. */ \
    R(V, getaddrinfo, WT_WS2_32, 0, 16, int, 11003, (resolve), own, own, \
      ((text, const char *, pNodeName), (text, const char *, pServiceName), (handle, const WT_ADDRINFOA *, pHints), \
      (handle, WT_ADDRINFOA **, ppResult))) \
    R(V, GetAddrInfoW, WT_WS2_32, 0, 16, int, 11003, (resolve), own, own, \
      ((text, const WT_WCHAR *, pNodeName), (text, const WT_WCHAR *, pServiceName), \
      (handle, const WT_ADDRINFOW *, pHints), (handle, WT_ADDRINFOW **, ppResult))) \
    /* freeaddrinfo and FreeAddrInfoW return nothing: the row says int, \
       which on 32-bit Windows is the same call (the result is whatever EAX \
       holds and is never shown), and the line ends in "returned void". */ \
    R(V, freeaddrinfo, WT_WS2_32, 0, 4, int, 0, (resolve), made, void, \
      ((handle, WT_ADDRINFOA *, pAddrInfo))) \
    R(V, FreeAddrInfoW, WT_WS2_32, 0, 4, int, 0, (resolve), made, void, \
      ((handle, WT_ADDRINFOW *, pAddrInfo))) \
    R(V, getnameinfo, WT_WS2_32, 0, 28, int, 11003, (resolve), own, code, \
      ((decoded, const WT_SOCKADDR *, pSockaddr), (number, int, SockaddrLength), (text_buffer, char *, pNodeBuffer), \
      (number, WT_ULONG, NodeBufferSize), (text_buffer, char *, pServiceBuffer), (number, WT_ULONG, ServiceBufferSize), \
      (number, int, Flags))) \
    R(V, GetNameInfoW, WT_WS2_32, 0, 28, int, 11003, (resolve), own, code, \
      ((decoded, const WT_SOCKADDR *, pSockaddr), (number, int, SockaddrLength), (text_buffer, WT_WCHAR *, pNodeBuffer), \
      (number, WT_ULONG, NodeBufferSize), (text_buffer, WT_WCHAR *, pServiceBuffer), \
      (number, WT_ULONG, ServiceBufferSize), (number, int, Flags))) \
    /* inet_ntoa takes an in_addr by value: its four bytes as stored, which \
       a u_long carries the same way on 32-bit Windows. */ \
    R(V, inet_addr, WT_WS2_32 | WT_WSOCK32, 0, 4, WT_ULONG, 0xFFFFFFFFu, (resolve), own, own, \
      ((text, const char *, cp))) \
    R(V, inet_ntoa, WT_WS2_32 | WT_WSOCK32, 0, 4, char *, 0, (resolve), own, own, \
      ((decoded, WT_ULONG, in))) \
    R(V, inet_pton, WT_WS2_32, 0, 12, int, -1, (resolve), own, own, \
      ((number, int, Family), (text, const char *, pszAddrString), (handle, void *, pAddrBuf))) \
    R(V, inet_ntop, WT_WS2_32, 0, 16, const char *, 0, (resolve), own, handle, \
      ((number, int, Family), (decoded, const void *, pAddr), (text_buffer, char *, pStringBuf), \
      (number, WT_ULONG_PTR, StringBufSize))) \
    R(V, WSAAddressToStringA, WT_WS2_32, 0, 20, int, -1, (resolve), own, number, \
      ((decoded, WT_SOCKADDR *, lpsaAddress), (number, WT_ULONG, dwAddressLength), \
      (handle, WT_WSAPROTOCOL_INFOA *, lpProtocolInfo), (text_buffer, char *, lpszAddressString), \
      (int_at, WT_ULONG *, lpdwAddressStringLength))) \
    R(V, WSAAddressToStringW, WT_WS2_32, 0, 20, int, -1, (resolve), own, number, \
      ((decoded, WT_SOCKADDR *, lpsaAddress), (number, WT_ULONG, dwAddressLength), \
      (handle, WT_WSAPROTOCOL_INFOW *, lpProtocolInfo), (text_buffer, WT_WCHAR *, lpszAddressString), \
      (int_at, WT_ULONG *, lpdwAddressStringLength))) \
    R(V, WSAStringToAddressA, WT_WS2_32, 0, 20, int, -1, (resolve), own, number, \
      ((text, char *, AddressString), (number, int, AddressFamily), (handle, WT_WSAPROTOCOL_INFOA *, lpProtocolInfo), \
      (decoded, WT_SOCKADDR *, lpAddress), (handle, int *, lpAddressLength))) \
    R(V, WSAStringToAddressW, WT_WS2_32, 0, 20, int, -1, (resolve), own, number, \
      ((text, WT_WCHAR *, AddressString), (number, int, AddressFamily), (handle, WT_WSAPROTOCOL_INFOW *, lpProtocolInfo), \
      (decoded, WT_SOCKADDR *, lpAddress), (handle, int *, lpAddressLength))) \
    /* WSAStartup returns its error code too (10091, WSASYSNOTREADY, where \
       the system has none). */ \
    R(V, WSAStartup, WT_WS2_32 | WT_WSOCK32, 0, 8, int, 10091, (control), made, code, \
      ((message, unsigned short, wVersionRequested), (handle, WT_WSADATA *, lpWSAData))) \
    R(V, WSACleanup, WT_WS2_32 | WT_WSOCK32, 0, 0, int, -1, (control), made, number, \
      ()) \
    R(V, WSASocketA, WT_WS2_32, 0, 24, WT_SOCKET, -1, (socket), made, socket, \
      ((number, int, af), (number, int, type), (number, int, protocol), (handle, WT_WSAPROTOCOL_INFOA *, lpProtocolInfo), \
      (number, unsigned int, g), (mask, WT_ULONG, dwFlags))) \
    R(V, WSASocketW, WT_WS2_32, 0, 24, WT_SOCKET, -1, (socket), made, socket, \
      ((number, int, af), (number, int, type), (number, int, protocol), (handle, WT_WSAPROTOCOL_INFOW *, lpProtocolInfo), \
      (number, unsigned int, g), (mask, WT_ULONG, dwFlags))) \
    /* The caller and callee data and the flow specifications (WSABUF and \
       QOS) are only printed. */ \
    R(V, WSAConnect, WT_WS2_32, 0, 28, int, -1, (socket), own, number, \
      ((socket, WT_SOCKET, s), (decoded, const WT_SOCKADDR *, name), (number, int, namelen), \
      (handle, void *, lpCallerData), (handle, void *, lpCalleeData), (handle, void *, lpSQOS), (handle, void *, lpGQOS))) \
    R(V, WSAAccept, WT_WS2_32, 0, 20, WT_SOCKET, -1, (socket), own, accepted, \
      ((socket, WT_SOCKET, s), (decoded, WT_SOCKADDR *, addr), (handle, int *, addrlen), \
      (handle, WT_FARPROC, lpfnCondition), (handle, WT_ULONG_PTR, dwCallbackData))) \
    R(V, WSADuplicateSocketA, WT_WS2_32, 0, 12, int, -1, (socket), made, number, \
      ((socket, WT_SOCKET, s), (number, WT_ULONG, dwProcessId), (handle, WT_WSAPROTOCOL_INFOA *, lpProtocolInfo))) \
    R(V, WSADuplicateSocketW, WT_WS2_32, 0, 12, int, -1, (socket), made, number, \
      ((socket, WT_SOCKET, s), (number, WT_ULONG, dwProcessId), (handle, WT_WSAPROTOCOL_INFOW *, lpProtocolInfo))) \
    /* end of WIRETAP_ROWS_RESOLVE */

/* Data (WSASend*, WSARecv*, WSAGetOverlappedResult, WSARecvEx), events and
   WSAPoll, WSAIoctl, and the MSWSOCK extension functions.  Their lines
   take WSA_IO_PENDING and WSA_IO_INCOMPLETE for warnings. */
#define WIRETAP_ROWS_IO(R, V) \
    R(V, WSASend, WT_WS2_32, 0, 28, int, -1, (data, (sent, lpNumberOfBytesSent), (buffers, lpBuffers), \
      (buffer_count, dwBufferCount)), own, number, \
      ((socket, WT_SOCKET, s), (value_at, WT_WSABUF *, lpBuffers), (dword, WT_DWORD, dwBufferCount), \
      (count_at, WT_DWORD *, lpNumberOfBytesSent), (dword, WT_DWORD, dwFlags), (handle, WT_OVERLAPPED *, lpOverlapped), \
      (handle, WT_COMPLETION_ROUTINE, lpCompletionRoutine))) \
    R(V, WSASendTo, WT_WS2_32, 0, 36, int, -1, (data, (sent, lpNumberOfBytesSent), (peer, lpTo), (buffers, lpBuffers), \
      (buffer_count, dwBufferCount)), own, number, \
      ((socket, WT_SOCKET, s), (value_at, WT_WSABUF *, lpBuffers), (dword, WT_DWORD, dwBufferCount), \
      (count_at, WT_DWORD *, lpNumberOfBytesSent), (dword, WT_DWORD, dwFlags), (decoded, const WT_SOCKADDR *, lpTo), \
      (number, int, iTolen), (handle, WT_OVERLAPPED *, lpOverlapped), (handle, WT_COMPLETION_ROUTINE, lpCompletionRoutine))) \
    R(V, WSARecv, WT_WS2_32, 0, 28, int, -1, (data, (received, lpNumberOfBytesRecvd), (buffers, lpBuffers), \
      (buffer_count, dwBufferCount)), own, number, \
      ((socket, WT_SOCKET, s), (value_at, WT_WSABUF *, lpBuffers), (dword, WT_DWORD, dwBufferCount), \
      (count_at, WT_DWORD *, lpNumberOfBytesRecvd), (count_at, WT_DWORD *, lpFlags), \
      (handle, WT_OVERLAPPED *, lpOverlapped), (handle, WT_COMPLETION_ROUTINE, lpCompletionRoutine))) \
    R(V, WSARecvFrom, WT_WS2_32, 0, 36, int, -1, (data, (received, lpNumberOfBytesRecvd), (buffers, lpBuffers), \
      (buffer_count, dwBufferCount)), own, number, \
      ((socket, WT_SOCKET, s), (value_at, WT_WSABUF *, lpBuffers), (dword, WT_DWORD, dwBufferCount), \
      (count_at, WT_DWORD *, lpNumberOfBytesRecvd), (count_at, WT_DWORD *, lpFlags), (decoded, WT_SOCKADDR *, lpFrom), \
      (handle, int *, lpFromlen), (handle, WT_OVERLAPPED *, lpOverlapped), \
      (handle, WT_COMPLETION_ROUTINE, lpCompletionRoutine))) \
    R(V, WSAGetOverlappedResult, WT_WS2_32, 0, 20, WT_BOOL, 0, (wait, (completed, lpcbTransfer)), made, boolean, \
      ((socket, WT_SOCKET, s), (handle, WT_OVERLAPPED *, lpOverlapped), (count_at, WT_DWORD *, lpcbTransfer), \
      (number, WT_BOOL, fWait), (count_at, WT_DWORD *, lpdwFlags))) \
    R(V, WSARecvEx, WT_WSOCK32 | WT_MSWSOCK, 0, 16, int, -1, (data, (received, result), (length, len)), made, number, \
      ((socket, WT_SOCKET, s), (handle, char *, buf), (number, int, len), (int_count_at, int *, flags))) \
    R(V, WSAPoll, WT_WS2_32, 0, 12, int, -1, (wait), own, number, \
      ((decoded, WT_POLLFD *, fdArray), (dword, WT_ULONG, fds), (number, int, timeout))) \
    R(V, WSAEventSelect, WT_WS2_32, 0, 12, int, -1, (wait), made, number, \
      ((socket, WT_SOCKET, s), (handle, WT_HANDLE, hEventObject), (event_mask, WT_LONG, lNetworkEvents))) \
    R(V, WSAEnumNetworkEvents, WT_WS2_32, 0, 12, int, -1, (wait), own, number, \
      ((socket, WT_SOCKET, s), (handle, WT_HANDLE, hEventObject), (decoded, WT_NETWORKEVENTS *, lpNetworkEvents))) \
    R(V, WSACreateEvent, WT_WS2_32, 0, 0, WT_HANDLE, 0, (wait), made, handle, ()) \
    R(V, WSACloseEvent, WT_WS2_32, 0, 4, WT_BOOL, 0, (wait), made, boolean, ((handle, WT_HANDLE, hEvent))) \
    R(V, WSAResetEvent, WT_WS2_32, 0, 4, WT_BOOL, 0, (wait), made, boolean, ((handle, WT_HANDLE, hEvent))) \
    R(V, WSASetEvent, WT_WS2_32, 0, 4, WT_BOOL, 0, (wait), made, boolean, ((handle, WT_HANDLE, hEvent))) \
    R(V, WSAWaitForMultipleEvents, WT_WS2_32, 0, 20, WT_DWORD, 0xFFFFFFFFu, (wait), own, own, \
      ((dword, WT_DWORD, cEvents), (decoded, const WT_HANDLE *, lphEvents), (number, WT_BOOL, fWaitAll), \
      (decoded, WT_DWORD, dwTimeout), (number, WT_BOOL, fAlertable))) \
    R(V, WSAIoctl, WT_WS2_32, 0, 36, int, -1, (control), own, number, \
      ((socket, WT_SOCKET, s), (decoded, WT_DWORD, dwIoControlCode), (decoded, void *, lpvInBuffer), \
      (dword, WT_DWORD, cbInBuffer), (decoded, void *, lpvOutBuffer), (dword, WT_DWORD, cbOutBuffer), \
      (count_at, WT_DWORD *, lpcbBytesReturned), (handle, WT_OVERLAPPED *, lpOverlapped), \
      (handle, WT_COMPLETION_ROUTINE, lpCompletionRoutine))) \
    R(V, AcceptEx, WT_WSOCK32 | WT_MSWSOCK, 0, 32, WT_BOOL, 0, (socket, (listening, sListenSocket), (accepted, sAcceptSocket)), made, boolean, \
      ((socket, WT_SOCKET, sListenSocket), (socket, WT_SOCKET, sAcceptSocket), (handle, void *, lpOutputBuffer), \
      (dword, WT_DWORD, dwReceiveDataLength), (dword, WT_DWORD, dwLocalAddressLength), \
      (dword, WT_DWORD, dwRemoteAddressLength), (count_at, WT_DWORD *, lpdwBytesReceived), \
      (handle, WT_OVERLAPPED *, lpOverlapped))) \
    /* ConnectEx and DisconnectEx: MSWSOCK's extension functions that no \
       DLL exports by name; a program fetches them through WSAIoctl. */ \
    R(V, ConnectEx, WT_MSWSOCK, 0, 28, WT_BOOL, 0, (socket, (peer, name)), own, boolean, \
      ((socket, WT_SOCKET, s), (decoded, const WT_SOCKADDR *, name), (number, int, namelen), \
      (handle, void *, lpSendBuffer), (dword, WT_DWORD, dwSendDataLength), (decoded, WT_DWORD *, lpdwBytesSent), \
      (handle, WT_OVERLAPPED *, lpOverlapped))) \
    R(V, DisconnectEx, WT_MSWSOCK, 0, 16, WT_BOOL, 0, (socket), made, boolean, \
      ((socket, WT_SOCKET, s), (handle, WT_OVERLAPPED *, lpOverlapped), (mask, WT_DWORD, dwFlags), \
      (dword, WT_DWORD, dwReserved))) \
    R(V, TransmitFile, WT_WSOCK32 | WT_MSWSOCK, 0, 28, WT_BOOL, 0, (data), made, boolean, \
      ((socket, WT_SOCKET, hSocket), (handle, WT_HANDLE, hFile), (dword, WT_DWORD, nNumberOfBytesToWrite), \
      (dword, WT_DWORD, nNumberOfBytesPerSend), (handle, WT_OVERLAPPED *, lpOverlapped), \
      (handle, WT_TRANSMIT_FILE_BUFFERS *, lpTransmitBuffers), (mask, WT_DWORD, dwReserved))) \
    /* GetAcceptExSockaddrs returns nothing: the row says int, which on \
       32-bit Windows is the same call (the result is whatever EAX holds \
       and is never shown), and the line ends in "returned void". */ \
    R(V, GetAcceptExSockaddrs, WT_WSOCK32 | WT_MSWSOCK, 0, 32, int, 0, (socket), own, void, \
      ((handle, void *, lpOutputBuffer), (dword, WT_DWORD, dwReceiveDataLength), (dword, WT_DWORD, dwLocalAddressLength), \
      (dword, WT_DWORD, dwRemoteAddressLength), (decoded, WT_SOCKADDR **, LocalSockaddr), \
      (decoded, int *, LocalSockaddrLength), (decoded, WT_SOCKADDR **, RemoteSockaddr), \
      (decoded, int *, RemoteSockaddrLength))) \
    /* end of WIRETAP_ROWS_IO */

/* The completions of overlapped socket operations that traced calls
   started, where the program learns of them: each line names the
   OVERLAPPED, the operation and its socket ("0x74fa10 (WSARecv on 120)"),
   its bytes and, for one that failed, its code.  A completion of anything
   else (a file's) writes no line. */
#define WIRETAP_ROWS_COMPLETIONS(R, V) \
    R(V, GetQueuedCompletionStatus, WT_KERNEL32, 0, 20, WT_BOOL, 0, (wait, (completed, lpNumberOfBytesTransferred)), \
      own, boolean, \
      ((handle, WT_HANDLE, CompletionPort), (count_at, WT_DWORD *, lpNumberOfBytesTransferred), \
      (handle, WT_ULONG_PTR *, lpCompletionKey), (decoded, WT_OVERLAPPED **, lpOverlapped), \
      (dword, WT_DWORD, dwMilliseconds))) \
    R(V, GetOverlappedResult, WT_KERNEL32, 0, 16, WT_BOOL, 0, (wait, (completed, lpNumberOfBytesTransferred)), \
      own, boolean, \
      ((handle, WT_HANDLE, hFile), (decoded, WT_OVERLAPPED *, lpOverlapped), \
      (count_at, WT_DWORD *, lpNumberOfBytesTransferred), (number, WT_BOOL, bWait))) \
    /* One line for each entry removed whose operation a traced call \
       started: the entry's OVERLAPPED, operation, socket and bytes, and \
       its status (an NTSTATUS) where it is not 0. */ \
    R(V, GetQueuedCompletionStatusEx, WT_KERNEL32, 0, 24, WT_BOOL, 0, \
      (wait, (completed, lpCompletionPortEntries)), own, boolean, \
      ((handle, WT_HANDLE, CompletionPort), (decoded, void *, lpCompletionPortEntries), (dword, WT_ULONG, ulCount), \
      (count_at, WT_ULONG *, ulNumEntriesRemoved), (dword, WT_DWORD, dwMilliseconds), (number, WT_BOOL, fAlertable))) \
    /* The program's routine, called with the operation's code and count: \
       the line is classed by the code; the routine returns nothing. */ \
    R(V, CompletionRoutine, WT_PROGRAM, 0, 16, int, 0, (wait, (completed, cbTransferred)), own, void, \
      ((dword, WT_DWORD, dwError), (dword, WT_DWORD, cbTransferred), (decoded, WT_OVERLAPPED *, lpOverlapped), \
      (mask, WT_DWORD, dwFlags))) \
    /* end of WIRETAP_ROWS_COMPLETIONS */

/* Every row. */
#define WIRETAP_ROWS(R, V) \
    WIRETAP_ROWS_WINSOCK11(R, V) WIRETAP_ROWS_RESOLVE(R, V) WIRETAP_ROWS_IO(R, V) WIRETAP_ROWS_COMPLETIONS(R, V)

/* ---- Reading the columns ---- */

#define WIRETAP_CAT_(a, b) a##b
#define WIRETAP_CAT(a, b) WIRETAP_CAT_(a, b)
#define WIRETAP_FIRST_(a, ...) a
#define WIRETAP_FIRST(...) WIRETAP_FIRST_(__VA_ARGS__)
#define WIRETAP_SECOND_(a, b, ...) b
#define WIRETAP_SECOND(...) WIRETAP_SECOND_(__VA_ARGS__)
#define WIRETAP_THIRD_(a, b, c, ...) c
#define WIRETAP_THIRD(...) WIRETAP_THIRD_(__VA_ARGS__, ~)

/* WIRETAP_EACH(M, S, (a, b, c)): "M a S() M b S() M c", M applied to each
   element of a list (at most 12), S() between two.  An element is itself
   parenthesized, "(kind, type, name)", so that "M a" is M's call. */
#define WIRETAP_UNPAREN(...) __VA_ARGS__
#define WIRETAP_NOTHING()
#define WIRETAP_COMMA() ,
#define WIRETAP_COMMA_TEXT() ", "
#define WIRETAP_BLANK_TEXT() " "
#define WIRETAP_PAREN_PROBE(...) ~, 1
#define WIRETAP_IS_PAREN(x) WIRETAP_SECOND(WIRETAP_PAREN_PROBE x, 0, ~)
#define WIRETAP_ARG_13_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, n, ...) n
#define WIRETAP_COUNT_IF_1(...) WIRETAP_ARG_13_(__VA_ARGS__, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, ~)
#define WIRETAP_COUNT_IF_0(...) 0
/* The elements of a list: 0 for "()". */
#define WIRETAP_COUNT(...) WIRETAP_CAT(WIRETAP_COUNT_IF_, WIRETAP_IS_PAREN(WIRETAP_FIRST(__VA_ARGS__, ~)))(__VA_ARGS__)
#define WIRETAP_EACH(M, S, list) WIRETAP_EACH_N(WIRETAP_COUNT list, M, S, WIRETAP_UNPAREN list)
#define WIRETAP_EACH_N(count, M, S, ...) WIRETAP_CAT(WIRETAP_EACH_, count)(M, S, __VA_ARGS__)
#define WIRETAP_EACH_0(M, S, ...)
#define WIRETAP_EACH_1(M, S, a) M a
#define WIRETAP_EACH_2(M, S, a, ...) M a S() WIRETAP_EACH_1(M, S, __VA_ARGS__)
#define WIRETAP_EACH_3(M, S, a, ...) M a S() WIRETAP_EACH_2(M, S, __VA_ARGS__)
#define WIRETAP_EACH_4(M, S, a, ...) M a S() WIRETAP_EACH_3(M, S, __VA_ARGS__)
#define WIRETAP_EACH_5(M, S, a, ...) M a S() WIRETAP_EACH_4(M, S, __VA_ARGS__)
#define WIRETAP_EACH_6(M, S, a, ...) M a S() WIRETAP_EACH_5(M, S, __VA_ARGS__)
#define WIRETAP_EACH_7(M, S, a, ...) M a S() WIRETAP_EACH_6(M, S, __VA_ARGS__)
#define WIRETAP_EACH_8(M, S, a, ...) M a S() WIRETAP_EACH_7(M, S, __VA_ARGS__)
#define WIRETAP_EACH_9(M, S, a, ...) M a S() WIRETAP_EACH_8(M, S, __VA_ARGS__)
#define WIRETAP_EACH_10(M, S, a, ...) M a S() WIRETAP_EACH_9(M, S, __VA_ARGS__)
#define WIRETAP_EACH_11(M, S, a, ...) M a S() WIRETAP_EACH_10(M, S, __VA_ARGS__)
#define WIRETAP_EACH_12(M, S, a, ...) M a S() WIRETAP_EACH_11(M, S, __VA_ARGS__)

/* The columns that the parameters give; k is the kind, T the type, n the
   name of one.  The declaration, "T a, U b": */
#define WIRETAP_DECL_ITEM(k, T, n) T n
#define WIRETAP_DECLARATION(params) WIRETAP_EACH(WIRETAP_DECL_ITEM, WIRETAP_COMMA, params)
/* The argument names, ", a, b" (a comma before each): */
#define WIRETAP_ARGUMENT_ITEM(k, T, n) , n
#define WIRETAP_ARGUMENTS(params) WIRETAP_EACH(WIRETAP_ARGUMENT_ITEM, WIRETAP_NOTHING, params)
/* The line's printf format: */
#define WIRETAP_FORMAT_ITEM(k, T, n) WIRETAP_FIRST(WIRETAP_KIND_##k(n))
#define WIRETAP_FORMAT(name, result, params) \
    #name "(" WIRETAP_EACH(WIRETAP_FORMAT_ITEM, WIRETAP_COMMA_TEXT, params) ")" WIRETAP_FIRST(WIRETAP_RESULT_##result)
/* The placeholder names, blank-separated, "" for none: */
#define WIRETAP_PLACEHOLDER_ITEM(k, T, n) WIRETAP_SECOND(WIRETAP_KIND_##k(n))
#define WIRETAP_PLACEHOLDERS(params) "" WIRETAP_EACH(WIRETAP_PLACEHOLDER_ITEM, WIRETAP_BLANK_TEXT, params)
/* "+ 0 + 1 ...": 1 for each decoded parameter. */
#define WIRETAP_DECODED_ITEM(k, T, n) +(1 - WIRETAP_THIRD(WIRETAP_KIND_##k(n)))
#define WIRETAP_DECODED_COUNT(params) WIRETAP_EACH(WIRETAP_DECODED_ITEM, WIRETAP_NOTHING, params)

/* The class and the facts of (class, (fact, argument)...). */
#define WIRETAP_CLASS_OF(facts) WIRETAP_FIRST(WIRETAP_UNPAREN facts, ~)
#define WIRETAP_FACTS_REST_(c, ...) (__VA_ARGS__)
#define WIRETAP_FACTS_OF(facts) WIRETAP_FACTS_REST_ facts

/* WIRETAP_IF_MADE(tracer)(tokens...) and WIRETAP_IF_OWN(tracer)(tokens...):
   the tokens for a row whose tracer is made (own), nothing for another. */
#define WIRETAP_KEEP_IF_1(...) __VA_ARGS__
#define WIRETAP_KEEP_IF_0(...)
#define WIRETAP_OWN_made 0
#define WIRETAP_OWN_own 1
#define WIRETAP_IF_MADE(tracer) WIRETAP_CAT(WIRETAP_KEEP_IF_, WIRETAP_TRACER_##tracer)
#define WIRETAP_IF_OWN(tracer) WIRETAP_CAT(WIRETAP_KEEP_IF_, WIRETAP_OWN_##tracer)

/* ---- The views ---- */

/* X columns: X invoked with columns once they are expanded, so that the
   argument names become arguments of their own. */
#define WIRETAP_CALL_WITH(X, columns) X columns

/*
 * WIRETAP_TRACED_CALLS(X): every row as
 *   X(name, dlls, ordinal, bytes, Result, failure, (parameters), format, placeholders, argument names...)
 * (parameters) is the declaration, "(T a, U b)" or "()"; format the printf
 * format of the line's message: the arguments in order, then "%s" for the
 * result text; placeholders the names of the format's placeholders before
 * the result, blank-separated (a buffer shown as its address and its text
 * is name and name_text); the argument names follow, one argument each,
 * for the calls.
 */
#define WIRETAP_CALL_VIEW(X, name, dlls, ordinal, bytes, Result, failure, facts, tracer, result, params) \
    WIRETAP_CALL_WITH(X, (name, dlls, ordinal, bytes, Result, failure, (WIRETAP_DECLARATION(params)), \
                          WIRETAP_FORMAT(name, result, params), \
                          WIRETAP_PLACEHOLDERS(params) WIRETAP_ARGUMENTS(params)))
#define WIRETAP_TRACED_CALLS(X) WIRETAP_ROWS(WIRETAP_CALL_VIEW, X)

/* WIRETAP_CALL_FACTS(X): every row as X(name, class, facts), class one of
   resolve, socket, data, wait and control, facts the row's (fact,
   argument) list without its class. */
#define WIRETAP_FACTS_VIEW(X, name, dlls, ordinal, bytes, Result, failure, facts, ...) \
    WIRETAP_CALL_WITH(X, (name, WIRETAP_CLASS_OF(facts), WIRETAP_FACTS_OF(facts)))
#define WIRETAP_CALL_FACTS(X) WIRETAP_ROWS(WIRETAP_FACTS_VIEW, X)

/* WIRETAP_IF_UNEXPORTED(ordinal)(tokens...): the tokens for a row of
   ordinal 0 (WIRETAP.DLL does not export its tracer), nothing for any
   other ordinal.  The ordinal column is a plain number for this. */
#define WIRETAP_ZERO_PROBE_0 ~, 1
#define WIRETAP_IS_ZERO(ordinal) WIRETAP_SECOND(WIRETAP_CAT(WIRETAP_ZERO_PROBE_, ordinal), 0, ~)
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

/* A row says "made" exactly when its parameters and its result are all
   plain: a row that can be made is, and one with something to decode has
   its own tracer. */
#define WIRETAP_CHECK_TRACER(V, name, dlls, ordinal, bytes, Result, failure, facts, tracer, result, params) \
    static_assert(WIRETAP_TRACER_##tracer == ((0 WIRETAP_DECODED_COUNT(params)) == 0 && \
                                              WIRETAP_SECOND(WIRETAP_RESULT_##result) == 1), \
                  #name ": a row says made exactly when its parameters and result are plain");
WIRETAP_ROWS(WIRETAP_CHECK_TRACER, ~)
#undef WIRETAP_CHECK_TRACER
#endif

#endif /* WIRETAP_CONTRACT_TRACED_CALLS_H */
