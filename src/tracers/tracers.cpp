/*
 * The hand-written tracers of the Winsock 1.1 rows of the table of traced
 * functions (contract/traced_calls.h): those whose line a decoder shapes
 * (an address, a host entry, -v values); the rest are made from their rows
 * (made_tracers.cpp).  They are WIRETAP.DLL's exports at the ordinal of
 * the function they trace.  Every tracer is the same pattern:
 * return at once when no thread traces; otherwise capture the code and
 * decide the line (TraceEngineCall), format the values and write the line only
 * when it is kept, set the code back, and return the result unchanged.
 */
#include <stdint.h>
#include <string.h>

#include "line/call_bracket.h"
#include "line/line_writer.h"
#include "traces/trace_table.h"
#include "tracers/formatters.h"
#include "tracers/trace_call.h"
#include "tracers/tracers.h"
#include "wiretap.h"

namespace {

/* SOCKET_ERROR and INVALID_SOCKET: all 32 bits set. */
const int kSocketError = -1;
const WT_SOCKET kInvalidSocket = static_cast<WT_SOCKET>(~static_cast<WT_SOCKET>(0));

/* A caller's text is shown whole up to the message's own limit. */
enum { kCallerTextSize = kMaxMessage + 1 };

enum { kSetTextSize = 64 * 12 + 8 };

uintptr_t HandleValue(const void *handle) { return reinterpret_cast<uintptr_t>(handle); }

/* What a call may pass over and still succeed is read through the
   bounded copy even after a call that succeeded: the address and length of
   recvfrom and sendto on a connection-oriented socket, accept's length
   without an address. */
const CallerMemory kPassedOver = kMemoryChecked;

/* The bytes that send or sendto was given (values on).  A call that sent
   them all read them; after a partial send only the bytes sent are known
   to be there, and the rest are read through the bounded copy: where they
   cannot be, the bytes sent are shown, with "..." after them. */
void FormatSentData(char *out, size_t size, const CallBracket *call, const char *buf, int len, int sent) {
    if (call->failed || sent >= len) {
        FormatDataValue(out, size, buf, len, ValueSize(call), MemoryOf(call));
        return;
    }
    FormatDataValue(out, size, buf, len, ValueSize(call), kMemoryChecked);
    if (out[0] == '\0' && sent > 0) {
        const unsigned shown = ValueSize(call) < static_cast<unsigned>(sent) ? ValueSize(call) : static_cast<unsigned>(sent);
        FormatDataValue(out, size, buf, len, shown, kMemoryTrusted);
    }
}

/* bind and connect: one shape, one body; line is the row's format. */
void TraceAddressCall(const char *line, int result, WT_SOCKET s, const WT_SOCKADDR *name, int namelen) {
    TraceEngineCall(result == kSocketError, [=](const CallBracket *call) {
        char address[kSockAddrTextSize];
        char returned[kResultTextSize];
        WriteCallLine(call, line, SocketValue(s),
                      FormatSockAddrOfLength(address, sizeof address, name, namelen, MemoryOf(call)), namelen,
                      FormatIntResult(returned, sizeof returned, result));
    });
}

/* getpeername and getsockname: one shape, one body. */
void TraceNameCall(const char *line, int result, WT_SOCKET s, WT_SOCKADDR *name, int *namelen) {
    TraceEngineCall(result == kSocketError, [=](const CallBracket *call) {
        char address[kSockAddrTextSize];
        char returned[kResultTextSize];
        FormatSockAddrOfLengthAt(address, sizeof address, name, namelen, MemoryOf(call));
        FormatIntResult(returned, sizeof returned, result);
        if (ValuesOn(call)) {
            char format[kValueFormatSize], length[kResultTextSize];
            WriteCallLine(call, ValueFormat(format, sizeof format, line, 1u), SocketValue(s), address,
                          PointerValue(namelen), FormatNumberAtValue(length, sizeof length, namelen, MemoryOf(call)),
                          returned);
            return;
        }
        WriteCallLine(call, line, SocketValue(s), address, PointerValue(namelen), returned);
    });
}

}  // namespace

/* TX_accept (ordinal 1) */
extern "C" WT_SOCKET WIRETAP_API TX_accept(WT_SOCKET result, WT_SOCKET s, WT_SOCKADDR *addr, int *addrlen) {
    if (!IsAnyThreadTracing()) return result;
    /* A failed accept shows returned -1, unlike socket's INVALID_SOCKET. */
    TraceEngineCall(result == kInvalidSocket, [=](const CallBracket *call) {
        char address[kSockAddrTextSize];
        char returned[kResultTextSize];
        FormatSockAddrOfLengthAt(address, sizeof address, addr, addrlen, MemoryOf(call));
        FormatSocketNumberResult(returned, sizeof returned, SocketValue(result));
        if (ValuesOn(call)) {
            /* Without an address the length is passed over too. */
            char format[kValueFormatSize], length[kResultTextSize];
            const CallerMemory lengthMemory = addr != nullptr ? MemoryOf(call) : kPassedOver;
            WriteCallLine(call, ValueFormat(format, sizeof format, kTracerLine_accept, 1u), SocketValue(s), address,
                          PointerValue(addrlen), FormatNumberAtValue(length, sizeof length, addrlen, lengthMemory),
                          returned);
            return;
        }
        WriteCallLine(call, kTracerLine_accept, SocketValue(s), address, PointerValue(addrlen), returned);
    });
    return result;
}


/* TX_bind (ordinal 2): the address as long as its stated length. */
extern "C" int WIRETAP_API TX_bind(int result, WT_SOCKET s, const WT_SOCKADDR *name, int namelen) {
    if (!IsAnyThreadTracing()) return result;
    TraceAddressCall(kTracerLine_bind, result, s, name, namelen);
    return result;
}

/* TX_connect (ordinal 4): as bind. */
extern "C" int WIRETAP_API TX_connect(int result, WT_SOCKET s, const WT_SOCKADDR *name, int namelen) {
    if (!IsAnyThreadTracing()) return result;
    TraceAddressCall(kTracerLine_connect, result, s, name, namelen);
    return result;
}


/* TX_getpeername (ordinal 5): the address the call filled, and with values
   on the length behind its pointer. */
extern "C" int WIRETAP_API TX_getpeername(int result, WT_SOCKET s, WT_SOCKADDR *name, int *namelen) {
    if (!IsAnyThreadTracing()) return result;
    TraceNameCall(kTracerLine_getpeername, result, s, name, namelen);
    return result;
}

/* TX_getsockname (ordinal 6): as getpeername. */
extern "C" int WIRETAP_API TX_getsockname(int result, WT_SOCKET s, WT_SOCKADDR *name, int *namelen) {
    if (!IsAnyThreadTracing()) return result;
    TraceNameCall(kTracerLine_getsockname, result, s, name, namelen);
    return result;
}

/* TX_getsockopt (ordinal 7) */
extern "C" int WIRETAP_API TX_getsockopt(int result, WT_SOCKET s, int level, int optname, char *optval, int *optlen) {
    if (!IsAnyThreadTracing()) return result;
    TraceEngineCall(result == kSocketError, [=](const CallBracket *call) {
        char returned[kResultTextSize];
        FormatIntResult(returned, sizeof returned, result);
        if (ValuesOn(call)) {
            /* The value only after a call that gave one: *optlen bytes of it. */
            char format[kValueFormatSize], length[kResultTextSize];
            int32_t size = 0;
            const bool given = result == 0 && optlen != nullptr && CopyProcessMemory(&size, optlen, sizeof size);
            ValueFormat(format, sizeof format, kTracerLine_getsockopt, 3u);
            FormatNumberAtValue(length, sizeof length, optlen, MemoryOf(call));
            WriteLineWithValue(
                call,
                [&](auto emit, const char *value) {
                    return emit(format, SocketValue(s), level, optname, PointerValue(optval), value,
                                PointerValue(optlen), length, returned);
                },
                [&](char *out, size_t outSize) {
                    out[0] = '\0';
                    if (given)
                        FormatOptionValue(out, outSize, level, optname, optval, size, ValueSize(call), MemoryOf(call));
                });
            return;
        }
        WriteCallLine(call, kTracerLine_getsockopt, SocketValue(s), level, optname, PointerValue(optval),
                      PointerValue(optlen), returned);
    });
    return result;
}

/* TX_ioctlsocket (ordinal 12) */
extern "C" int WIRETAP_API TX_ioctlsocket(int result, WT_SOCKET s, WT_LONG cmd, WT_ULONG *argp) {
    if (!IsAnyThreadTracing()) return result;
    TraceEngineCall(result == kSocketError, [=](const CallBracket *call) {
        char returned[kResultTextSize];
        FormatIntResult(returned, sizeof returned, result);
        if (ValuesOn(call)) {
            /* The u_long as it is after the call: FIONBIO's setting, FIONREAD's count. */
            char format[kValueFormatSize], value[kResultTextSize];
            WriteCallLine(call, ValueFormat(format, sizeof format, kTracerLine_ioctlsocket, 2u), SocketValue(s),
                          MaskValue(static_cast<uint32_t>(cmd)), PointerValue(argp),
                          FormatNumberAtValue(value, sizeof value, argp, MemoryOf(call)), returned);
            return;
        }
        WriteCallLine(call, kTracerLine_ioctlsocket, SocketValue(s), MaskValue(static_cast<uint32_t>(cmd)),
                      PointerValue(argp), returned);
    });
    return result;
}

/* TX_recv (ordinal 16) */
extern "C" int WIRETAP_API TX_recv(int result, WT_SOCKET s, char *buf, int len, int flags) {
    if (!IsAnyThreadTracing()) return result;
    TraceEngineCall(result == kSocketError, [=](const CallBracket *call) {
        char returned[kResultTextSize];
        FormatIntResult(returned, sizeof returned, result);
        if (ValuesOn(call)) {
            /* The bytes received: as many as it returned. */
            char format[kValueFormatSize];
            ValueFormat(format, sizeof format, kTracerLine_recv, 1u);
            WriteLineWithValue(
                call,
                [&](auto emit, const char *data) {
                    return emit(format, SocketValue(s), PointerValue(buf), data, len, flags, returned);
                },
                [&](char *out, size_t size) {
                    FormatDataValue(out, size, buf, result, ValueSize(call), MemoryOf(call));
                });
            return;
        }
        WriteCallLine(call, kTracerLine_recv, SocketValue(s), PointerValue(buf), len, flags, returned);
    });
    return result;
}

/* TX_recvfrom (ordinal 17) */
extern "C" int WIRETAP_API TX_recvfrom(int result, WT_SOCKET s, char *buf, int len, int flags, WT_SOCKADDR *from,
                                       int *fromlen) {
    if (!IsAnyThreadTracing()) return result;
    TraceEngineCall(result == kSocketError, [=](const CallBracket *call) {
        char address[kSockAddrTextSize];
        char returned[kResultTextSize];
        FormatSockAddrOfLengthAt(address, sizeof address, from, fromlen, kPassedOver);
        FormatIntResult(returned, sizeof returned, result);
        if (ValuesOn(call)) {
            char format[kValueFormatSize], length[kResultTextSize];
            ValueFormat(format, sizeof format, kTracerLine_recvfrom, 3u);
            FormatNumberAtValue(length, sizeof length, fromlen, kPassedOver);
            WriteLineWithValue(
                call,
                [&](auto emit, const char *data) {
                    return emit(format, SocketValue(s), PointerValue(buf), data, len, flags, address,
                                PointerValue(fromlen), length, returned);
                },
                [&](char *out, size_t size) {
                    FormatDataValue(out, size, buf, result, ValueSize(call), MemoryOf(call));
                });
            return;
        }
        WriteCallLine(call, kTracerLine_recvfrom, SocketValue(s), PointerValue(buf), len, flags, address,
                      PointerValue(fromlen), returned);
    });
    return result;
}

/* TX_select (ordinal 18) */
extern "C" int WIRETAP_API TX_select(int result, int nfds, WT_FD_SET *readfds, WT_FD_SET *writefds,
                                     WT_FD_SET *exceptfds, const WT_TIMEVAL *timeout) {
    if (!IsAnyThreadTracing()) return result;
    TraceEngineCall(result == kSocketError, [=](const CallBracket *call) {
        char time[kTimevalTextSize];
        char returned[kResultTextSize];
        FormatTimeval(time, sizeof time, timeout, MemoryOf(call));
        FormatIntResult(returned, sizeof returned, result);
        if (ValuesOn(call)) {
            /* The sets as the call left them: the sockets that are ready. */
            char format[kValueFormatSize], read[kSetTextSize], write[kSetTextSize], except[kSetTextSize];
            WriteCallLine(call, ValueFormat(format, sizeof format, kTracerLine_select, 7u), nfds, PointerValue(readfds),
                          FormatSocketSetValue(read, sizeof read, readfds, MemoryOf(call)), PointerValue(writefds),
                          FormatSocketSetValue(write, sizeof write, writefds, MemoryOf(call)), PointerValue(exceptfds),
                          FormatSocketSetValue(except, sizeof except, exceptfds, MemoryOf(call)), time, returned);
            return;
        }
        WriteCallLine(call, kTracerLine_select, nfds, PointerValue(readfds), PointerValue(writefds),
                      PointerValue(exceptfds), time, returned);
    });
    return result;
}

/* TX_send (ordinal 19) */
extern "C" int WIRETAP_API TX_send(int result, WT_SOCKET s, const char *buf, int len, int flags) {
    if (!IsAnyThreadTracing()) return result;
    TraceEngineCall(result == kSocketError, [=](const CallBracket *call) {
        char returned[kResultTextSize];
        FormatIntResult(returned, sizeof returned, result);
        if (ValuesOn(call)) {
            /* The bytes the caller gave, sent or not. */
            char format[kValueFormatSize];
            ValueFormat(format, sizeof format, kTracerLine_send, 1u);
            WriteLineWithValue(
                call,
                [&](auto emit, const char *data) {
                    return emit(format, SocketValue(s), PointerValue(buf), data, len, flags, returned);
                },
                [&](char *out, size_t size) { FormatSentData(out, size, call, buf, len, result); });
            return;
        }
        WriteCallLine(call, kTracerLine_send, SocketValue(s), PointerValue(buf), len, flags, returned);
    });
    return result;
}

/* TX_sendto (ordinal 20) */
extern "C" int WIRETAP_API TX_sendto(int result, WT_SOCKET s, const char *buf, int len, int flags,
                                     const WT_SOCKADDR *to, int tolen) {
    if (!IsAnyThreadTracing()) return result;
    TraceEngineCall(result == kSocketError, [=](const CallBracket *call) {
        char address[kSockAddrTextSize];
        char returned[kResultTextSize];
        FormatSockAddrOfLength(address, sizeof address, to, tolen, kPassedOver);
        FormatIntResult(returned, sizeof returned, result);
        if (ValuesOn(call)) {
            char format[kValueFormatSize];
            ValueFormat(format, sizeof format, kTracerLine_sendto, 1u);
            WriteLineWithValue(
                call,
                [&](auto emit, const char *data) {
                    return emit(format, SocketValue(s), PointerValue(buf), data, len, flags, address, tolen, returned);
                },
                [&](char *out, size_t size) { FormatSentData(out, size, call, buf, len, result); });
            return;
        }
        WriteCallLine(call, kTracerLine_sendto, SocketValue(s), PointerValue(buf), len, flags, address, tolen, returned);
    });
    return result;
}

/* TX_setsockopt (ordinal 21) */
extern "C" int WIRETAP_API TX_setsockopt(int result, WT_SOCKET s, int level, int optname, const char *optval,
                                         int optlen) {
    if (!IsAnyThreadTracing()) return result;
    TraceEngineCall(result == kSocketError, [=](const CallBracket *call) {
        char returned[kResultTextSize];
        FormatIntResult(returned, sizeof returned, result);
        if (ValuesOn(call)) {
            char format[kValueFormatSize];
            ValueFormat(format, sizeof format, kTracerLine_setsockopt, 1u);
            WriteLineWithValue(
                call,
                [&](auto emit, const char *value) {
                    return emit(format, SocketValue(s), level, optname, PointerValue(optval), value, optlen, returned);
                },
                [&](char *out, size_t size) {
                    /* A call that succeeded read as much of the value as
                       its option takes, which may be less than optlen. */
                    FormatOptionValue(out, size, level, optname, optval, optlen, ValueSize(call), kMemoryChecked);
                });
            return;
        }
        WriteCallLine(call, kTracerLine_setsockopt, SocketValue(s), level, optname, PointerValue(optval), optlen,
                      returned);
    });
    return result;
}

/* TX_gethostbyaddr (ordinal 51) */
extern "C" WT_HOSTENT *WIRETAP_API TX_gethostbyaddr(WT_HOSTENT *result, const char *addr, int len, int type) {
    if (!IsAnyThreadTracing()) return result;
    TraceEngineCall(result == nullptr, [=](const CallBracket *call) {
        char address[kInAddrTextSize];
        char returned[kEntryTextSize];
        WriteCallLine(call, kTracerLine_gethostbyaddr, FormatAddrArgument(address, sizeof address, addr, len, MemoryOf(call)), len,
                      type, FormatHostEntResult(returned, sizeof returned, result));
    });
    return result;
}

/* TX_gethostbyname (ordinal 52) */
extern "C" WT_HOSTENT *WIRETAP_API TX_gethostbyname(WT_HOSTENT *result, const char *name) {
    if (!IsAnyThreadTracing()) return result;
    TraceEngineCall(result == nullptr, [=](const CallBracket *call) {
        char nameText[kCallerTextSize];
        char returned[kEntryTextSize];
        /* The one text whose null shows as (null) rather than empty. */
        WriteCallLine(call, kTracerLine_gethostbyname,
                      name != nullptr ? CallerText(nameText, sizeof nameText, name, MemoryOf(call)) : "(null)",
                      FormatHostEntResult(returned, sizeof returned, result));
    });
    return result;
}

/* TX_gethostname (ordinal 57) */
extern "C" int WIRETAP_API TX_gethostname(int result, char *name, int namelen) {
    if (!IsAnyThreadTracing()) return result;
    TraceEngineCall(result == kSocketError, [=](const CallBracket *call) {
        /* The buffer holds a text only after a successful call, and only
           namelen characters of it are the caller's: a failed call leaves
           the quotes empty, a buffer without a NUL within namelen shows its
           namelen characters, and a null buffer or a namelen of 0 or less
           shows an empty text. */
        char text[kMaxMessage + 1];
        char returned[kResultTextSize];
        WriteCallLine(call, kTracerLine_gethostname, PointerValue(name),
                      CopyTextWithin(text, sizeof text, result != kSocketError ? name : nullptr, namelen), namelen,
                      FormatIntResult(returned, sizeof returned, result));
    });
    return result;
}

/* TX_WSAAsyncGetHostByAddr (ordinal 102) */
extern "C" WT_HANDLE WIRETAP_API TX_WSAAsyncGetHostByAddr(WT_HANDLE result, WT_HWND hWnd, unsigned int wMsg,
                                                          const char *addr, int len, int type, char *buf, int buflen) {
    if (!IsAnyThreadTracing()) return result;
    TraceEngineCall(result == nullptr, [=](const CallBracket *call) {
        char address[kInAddrTextSize];
        char returned[kResultTextSize];
        WriteCallLine(call, kTracerLine_WSAAsyncGetHostByAddr, PointerValue(hWnd), wMsg,
                      FormatAddrArgument(address, sizeof address, addr, len, MemoryOf(call)), len, type, PointerValue(buf), buflen,
                      FormatPointerResult(returned, sizeof returned, HandleValue(result)));
    });
    return result;
}
