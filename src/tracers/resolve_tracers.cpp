/*
 * The tracers of the resolve group (contract/traced_calls.h): name
 * resolution, WSAStartup and WSACleanup, WSASocket, WSAConnect, WSAAccept
 * and WSADuplicateSocket.  WIRETAP.DLL exports none of them; the hook DLL
 * and the drop-in reach them through the engine they link.  Here are the
 * ones that a decoder shapes; the rest are made from their rows
 * (made_tracers.cpp).  The pattern is that of tracers.cpp; the getaddrinfo
 * family returns its error code, and its lines are classed by it.
 */
#include <limits.h>
#include <stdint.h>
#include <string.h>

#include "line/call_bracket.h"
#include "line/line_writer.h"
#include "traces/trace_table.h"
#include "text/text.h"
#include "tracers/formatters.h"
#include "tracers/resolve_formatters.h"
#include "tracers/trace_call.h"
#include "tracers/tracers.h"
#include "wiretap.h"

namespace {

const int kSocketError = -1;
const WT_SOCKET kInvalidSocket = static_cast<WT_SOCKET>(~static_cast<WT_SOCKET>(0));
/* INADDR_NONE: what inet_addr returns for a text that is no address. */
const WT_ULONG kInAddrNone = 0xFFFFFFFFu;

enum {
    kCallerTextSize = kMaxMessage + 1,
    kAddressResultSize = sizeof "returned 1 (" + kAddressTextSize + 1,
};

/* A 32-bit length or size of the call as the "%d" it is shown with. */
int Count(uintptr_t value) { return static_cast<int>(static_cast<uint32_t>(value)); }
/* A buffer's stated size as a length that CopyTextWithin can take. */
int Within(uintptr_t size) { return size > static_cast<uintptr_t>(INT_MAX) ? INT_MAX : static_cast<int>(size); }

/* The four bytes of an in_addr carried in a u_long, in stored order. */
InAddrLayout InAddrOf(WT_ULONG value) {
    InAddrLayout address;
    uint32_t stored = static_cast<uint32_t>(value);
    memcpy(address.s_b, &stored, sizeof address.s_b);
    return address;
}

/* Whether inet_addr's text was "255.255.255.255", read through the bounded
   copy: with INADDR_NONE as its result the call may have failed. */
bool IsBroadcastText(const char *cp) {
    static const char kBroadcast[] = "255.255.255.255";
    char text[sizeof kBroadcast + 1];
    const char *read = CallerText(text, sizeof text, cp, kMemoryChecked);
    return strcmp(read, kBroadcast) == 0;
}

/* "returned \"%s\"" of a text that a successful call returned, or "returned NULL". */
char *FormatTextResult(char *out, size_t size, const char *text) {
    if (text == nullptr) return FormatPointerResult(out, size, 0);
    return FormatText(out, size, "returned \"%s\"", text);
}

/* The A and W forms of a call share one body: the text's formatter is
   chosen by the text's type. */
const char *TextOf(char *out, size_t size, const char *text, CallerMemory memory) {
    return CallerText(out, size, text, memory);
}
const char *TextOf(char *out, size_t size, const WT_WCHAR *text, CallerMemory memory) {
    return CallerWideText(out, size, text, memory);
}
/* A text that the call wrote into the caller's buffer, of at most length
   characters. */
char *TextWithin(char *out, size_t size, const char *text, int length) { return CopyTextWithin(out, size, text, length); }
char *TextWithin(char *out, size_t size, const WT_WCHAR *text, int length) {
    return CopyWideTextWithin(out, size, text, length, kMemoryTrusted);
}
char *AddrInfoResult(char *out, size_t size, int result, WT_ADDRINFOA **ppResult) {
    return FormatAddrInfoResult(out, size, result, ppResult);
}
char *AddrInfoResult(char *out, size_t size, int result, WT_ADDRINFOW **ppResult) {
    return FormatAddrInfoWResult(out, size, result, ppResult);
}

/* getaddrinfo and GetAddrInfoW. */
template <typename Char, typename AddrInfo>
void TraceAddrInfo(const char *line, int result, const Char *pNodeName, const Char *pServiceName,
                   const AddrInfo *pHints, AddrInfo **ppResult) {
    TraceEngineCodeCall(result, [=](const CallBracket *call) {
        char node[kCallerTextSize];
        char service[kCallerTextSize];
        char returned[kAddrInfoTextSize];
        WriteCallLine(call, line, TextOf(node, sizeof node, pNodeName, MemoryOf(call)),
                      TextOf(service, sizeof service, pServiceName, MemoryOf(call)), PointerValue(pHints),
                      PointerValue(ppResult), AddrInfoResult(returned, sizeof returned, result, ppResult));
    });
}

/* getnameinfo and GetNameInfoW (sizes in characters, as the call states
   them).  The buffers hold texts only after a successful call, and only
   as far as their stated sizes: a failed call leaves the quotes empty. */
template <typename Char>
void TraceNameInfo(const char *line, int result, const WT_SOCKADDR *pSockaddr, int SockaddrLength,
                   Char *pNodeBuffer, WT_ULONG NodeBufferSize, Char *pServiceBuffer, WT_ULONG ServiceBufferSize,
                   int Flags) {
    TraceEngineCodeCall(result, [=](const CallBracket *call) {
        char address[kSockAddrTextSize];
        char node[kCallerTextSize];
        char service[kCallerTextSize];
        char returned[kResultTextSize];
        WriteCallLine(call, line,
                      FormatSockAddrOfLength(address, sizeof address, pSockaddr, SockaddrLength, MemoryOf(call)),
                      SockaddrLength, PointerValue(pNodeBuffer),
                      TextWithin(node, sizeof node, result == 0 ? pNodeBuffer : nullptr, Within(NodeBufferSize)),
                      Count(NodeBufferSize), PointerValue(pServiceBuffer),
                      TextWithin(service, sizeof service, result == 0 ? pServiceBuffer : nullptr,
                                 Within(ServiceBufferSize)),
                      Count(ServiceBufferSize), Flags, FormatIntResult(returned, sizeof returned, result));
    });
}

/* WSAAddressToStringA and WSAAddressToStringW.  After success the length is
   that of the text with its NUL; after a failure (10014) the length the
   text would need. */
template <typename Char, typename ProtocolInfo>
void TraceAddressToString(const char *line, int result, WT_SOCKADDR *lpsaAddress, WT_ULONG dwAddressLength,
                          ProtocolInfo *lpProtocolInfo, Char *lpszAddressString, WT_ULONG *lpdwAddressStringLength) {
    TraceEngineCall(result == kSocketError, [=](const CallBracket *call) {
        char address[kSockAddrTextSize];
        char text[kCallerTextSize];
        char length[kIntAtTextSize];
        char returned[kResultTextSize];
        bool filled = result == 0 && lpszAddressString != nullptr && lpdwAddressStringLength != nullptr;
        WriteCallLine(call, line,
                      FormatSockAddrOfLength(address, sizeof address, lpsaAddress, Within(dwAddressLength),
                                             MemoryOf(call)),
                      Count(dwAddressLength), PointerValue(lpProtocolInfo), PointerValue(lpszAddressString),
                      TextWithin(text, sizeof text, filled ? lpszAddressString : nullptr,
                                 filled ? Within(*lpdwAddressStringLength) : 0),
                      PointerValue(lpdwAddressStringLength),
                      FormatIntAt(length, sizeof length, lpdwAddressStringLength, MemoryOf(call)),
                      FormatIntResult(returned, sizeof returned, result));
    });
}

/* WSAStringToAddressA and WSAStringToAddressW. */
template <typename Char, typename ProtocolInfo>
void TraceStringToAddress(const char *line, int result, Char *AddressString, int AddressFamily,
                          ProtocolInfo *lpProtocolInfo, WT_SOCKADDR *lpAddress, int *lpAddressLength) {
    TraceEngineCall(result == kSocketError, [=](const CallBracket *call) {
        char text[kCallerTextSize];
        char address[kSockAddrTextSize];
        char returned[kResultTextSize];
        WriteCallLine(call, line, TextOf(text, sizeof text, AddressString, MemoryOf(call)), AddressFamily,
                      PointerValue(lpProtocolInfo),
                      FormatSockAddrOfLengthAt(address, sizeof address, lpAddress, lpAddressLength, MemoryOf(call)),
                      PointerValue(lpAddressLength), FormatIntResult(returned, sizeof returned, result));
    });
}

}  // namespace

/* TX_getaddrinfo and TX_GetAddrInfoW (not exported by WIRETAP.DLL) */
extern "C" int WIRETAP_API TX_getaddrinfo(int result, const char *pNodeName, const char *pServiceName,
                                          const WT_ADDRINFOA *pHints, WT_ADDRINFOA **ppResult) {
    if (!IsAnyThreadTracing()) return result;
    TraceAddrInfo(kTracerLine_getaddrinfo, result, pNodeName, pServiceName, pHints, ppResult);
    return result;
}


extern "C" int WIRETAP_API TX_GetAddrInfoW(int result, const WT_WCHAR *pNodeName, const WT_WCHAR *pServiceName,
                                           const WT_ADDRINFOW *pHints, WT_ADDRINFOW **ppResult) {
    if (!IsAnyThreadTracing()) return result;
    TraceAddrInfo(kTracerLine_GetAddrInfoW, result, pNodeName, pServiceName, pHints, ppResult);
    return result;
}

/* TX_getnameinfo and TX_GetNameInfoW (not exported by WIRETAP.DLL) */
extern "C" int WIRETAP_API TX_getnameinfo(int result, const WT_SOCKADDR *pSockaddr, int SockaddrLength,
                                          char *pNodeBuffer, WT_ULONG NodeBufferSize, char *pServiceBuffer,
                                          WT_ULONG ServiceBufferSize, int Flags) {
    if (!IsAnyThreadTracing()) return result;
    TraceNameInfo(kTracerLine_getnameinfo, result, pSockaddr, SockaddrLength, pNodeBuffer, NodeBufferSize,
                  pServiceBuffer, ServiceBufferSize, Flags);
    return result;
}


extern "C" int WIRETAP_API TX_GetNameInfoW(int result, const WT_SOCKADDR *pSockaddr, int SockaddrLength,
                                           WT_WCHAR *pNodeBuffer, WT_ULONG NodeBufferSize, WT_WCHAR *pServiceBuffer,
                                           WT_ULONG ServiceBufferSize, int Flags) {
    if (!IsAnyThreadTracing()) return result;
    TraceNameInfo(kTracerLine_GetNameInfoW, result, pSockaddr, SockaddrLength, pNodeBuffer, NodeBufferSize,
                  pServiceBuffer, ServiceBufferSize, Flags);
    return result;
}

/* TX_inet_addr (not exported by WIRETAP.DLL) */
extern "C" WT_ULONG WIRETAP_API TX_inet_addr(WT_ULONG result, const char *cp) {
    if (!IsAnyThreadTracing()) return result;
    /* INADDR_NONE says that the text is no address, unless it was the
       broadcast address, which gives the same value.  inet_addr sets no
       error code, so that its answer is information, not a failure with
       whatever code the thread held; but the text may then point anywhere
       (a null or unreadable one gives INADDR_NONE too), and it is read
       through the bounded copy. */
    const bool notAddress = result == kInAddrNone && !IsBroadcastText(cp);
    TraceEngineCall(false, [=](const CallBracket *call) {
        char text[kCallerTextSize];
        char address[kInAddrTextSize];
        char returned[kResultTextSize];
        if (notAddress)
            CopyText(returned, sizeof returned, "returned INADDR_NONE");
        else
            FormatText(returned, sizeof returned, "returned %s", FormatInAddr(address, sizeof address, InAddrOf(result)));
        WriteCallLine(call, kTracerLine_inet_addr,
                      CallerText(text, sizeof text, cp, notAddress ? kMemoryChecked : MemoryOf(call)), returned);
    });
    return result;
}

/* TX_inet_ntoa (not exported by WIRETAP.DLL) */
extern "C" char *WIRETAP_API TX_inet_ntoa(char *result, WT_ULONG in) {
    if (!IsAnyThreadTracing()) return result;
    /* inet_ntoa sets no error code: a null result is information. */
    TraceEngineCall(false, [=](const CallBracket *call) {
        char address[kInAddrTextSize];
        char returned[kResultTextSize];
        WriteCallLine(call, kTracerLine_inet_ntoa, FormatInAddr(address, sizeof address, InAddrOf(in)),
                      FormatTextResult(returned, sizeof returned, result));
    });
    return result;
}

/* TX_inet_pton (not exported by WIRETAP.DLL) */
extern "C" int WIRETAP_API TX_inet_pton(int result, int Family, const char *pszAddrString, void *pAddrBuf) {
    if (!IsAnyThreadTracing()) return result;
    /* 1 converted; 0 the text is no address of the family, which sets no
       error code and is information; -1 an error with its code.  After
       anything but 1 the text may point anywhere. */
    TraceEngineCall(result == -1, [=](const CallBracket *call) {
        char text[kCallerTextSize];
        char address[kAddressTextSize];
        char returned[kAddressResultSize];
        if (result == 1)
            FormatText(returned, sizeof returned, "returned 1 (%s)",
                       FormatFamilyAddress(address, sizeof address, Family, pAddrBuf, kMemoryTrusted));
        else
            FormatIntResult(returned, sizeof returned, result);
        WriteCallLine(call, kTracerLine_inet_pton, Family,
                      CallerText(text, sizeof text, pszAddrString, result == 1 ? kMemoryTrusted : kMemoryChecked),
                      PointerValue(pAddrBuf), returned);
    });
    return result;
}

/* TX_inet_ntop (not exported by WIRETAP.DLL) */
extern "C" const char *WIRETAP_API TX_inet_ntop(const char *result, int Family, const void *pAddr, char *pStringBuf,
                                                WT_ULONG_PTR StringBufSize) {
    if (!IsAnyThreadTracing()) return result;
    TraceEngineCall(result == nullptr, [=](const CallBracket *call) {
        char address[kAddressTextSize];
        char text[kCallerTextSize];
        char returned[kResultTextSize];
        WriteCallLine(call, kTracerLine_inet_ntop, Family,
                      FormatFamilyAddress(address, sizeof address, Family, pAddr, MemoryOf(call)),
                      PointerValue(pStringBuf),
                      CopyTextWithin(text, sizeof text, result != nullptr ? pStringBuf : nullptr, Within(StringBufSize)),
                      Count(StringBufSize), FormatPointerResult(returned, sizeof returned, reinterpret_cast<uintptr_t>(result)));
    });
    return result;
}

/* TX_WSAAddressToStringA and TX_WSAAddressToStringW (not exported by WIRETAP.DLL) */
extern "C" int WIRETAP_API TX_WSAAddressToStringA(int result, WT_SOCKADDR *lpsaAddress, WT_ULONG dwAddressLength,
                                                  WT_WSAPROTOCOL_INFOA *lpProtocolInfo, char *lpszAddressString,
                                                  WT_ULONG *lpdwAddressStringLength) {
    if (!IsAnyThreadTracing()) return result;
    TraceAddressToString(kTracerLine_WSAAddressToStringA, result, lpsaAddress, dwAddressLength, lpProtocolInfo,
                         lpszAddressString, lpdwAddressStringLength);
    return result;
}


extern "C" int WIRETAP_API TX_WSAAddressToStringW(int result, WT_SOCKADDR *lpsaAddress, WT_ULONG dwAddressLength,
                                                  WT_WSAPROTOCOL_INFOW *lpProtocolInfo, WT_WCHAR *lpszAddressString,
                                                  WT_ULONG *lpdwAddressStringLength) {
    if (!IsAnyThreadTracing()) return result;
    TraceAddressToString(kTracerLine_WSAAddressToStringW, result, lpsaAddress, dwAddressLength, lpProtocolInfo,
                         lpszAddressString, lpdwAddressStringLength);
    return result;
}

/* TX_WSAStringToAddressA and TX_WSAStringToAddressW (not exported by WIRETAP.DLL) */
extern "C" int WIRETAP_API TX_WSAStringToAddressA(int result, char *AddressString, int AddressFamily,
                                                  WT_WSAPROTOCOL_INFOA *lpProtocolInfo, WT_SOCKADDR *lpAddress,
                                                  int *lpAddressLength) {
    if (!IsAnyThreadTracing()) return result;
    TraceStringToAddress(kTracerLine_WSAStringToAddressA, result, AddressString, AddressFamily, lpProtocolInfo,
                         lpAddress, lpAddressLength);
    return result;
}


extern "C" int WIRETAP_API TX_WSAStringToAddressW(int result, WT_WCHAR *AddressString, int AddressFamily,
                                                  WT_WSAPROTOCOL_INFOW *lpProtocolInfo, WT_SOCKADDR *lpAddress,
                                                  int *lpAddressLength) {
    if (!IsAnyThreadTracing()) return result;
    TraceStringToAddress(kTracerLine_WSAStringToAddressW, result, AddressString, AddressFamily, lpProtocolInfo,
                         lpAddress, lpAddressLength);
    return result;
}

/* TX_WSAConnect (not exported by WIRETAP.DLL) */
extern "C" int WIRETAP_API TX_WSAConnect(int result, WT_SOCKET s, const WT_SOCKADDR *name, int namelen,
                                         void *lpCallerData, void *lpCalleeData, void *lpSQOS, void *lpGQOS) {
    if (!IsAnyThreadTracing()) return result;
    TraceEngineCall(result == kSocketError, [=](const CallBracket *call) {
        char address[kSockAddrTextSize];
        char returned[kResultTextSize];
        WriteCallLine(call, kTracerLine_WSAConnect, SocketValue(s),
                      FormatSockAddrOfLength(address, sizeof address, name, namelen, MemoryOf(call)), namelen,
                      PointerValue(lpCallerData), PointerValue(lpCalleeData), PointerValue(lpSQOS), PointerValue(lpGQOS),
                      FormatIntResult(returned, sizeof returned, result));
    });
    return result;
}

/* TX_WSAAccept (not exported by WIRETAP.DLL) */
extern "C" WT_SOCKET WIRETAP_API TX_WSAAccept(WT_SOCKET result, WT_SOCKET s, WT_SOCKADDR *addr, int *addrlen,
                                              WT_FARPROC lpfnCondition, WT_ULONG_PTR dwCallbackData) {
    if (!IsAnyThreadTracing()) return result;
    /* Shown as accept shows its result: a failure is returned -1. */
    TraceEngineCall(result == kInvalidSocket, [=](const CallBracket *call) {
        char address[kSockAddrTextSize];
        char returned[kResultTextSize];
        WriteCallLine(call, kTracerLine_WSAAccept, SocketValue(s),
                      FormatSockAddrOfLengthAt(address, sizeof address, addr, addrlen, MemoryOf(call)),
                      PointerValue(addrlen), static_cast<size_t>(reinterpret_cast<uintptr_t>(lpfnCondition)),
                      static_cast<size_t>(dwCallbackData), FormatSocketNumberResult(returned, sizeof returned, SocketValue(result)));
    });
    return result;
}
