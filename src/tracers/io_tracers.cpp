/*
 * The tracers of the Winsock 2 data, readiness, event and control functions
 * and of the MSWSOCK extension functions.  WIRETAP.DLL exports none of
 * them: the hook DLL of `wiretap run` and the drop-in WSOCK32.DLL link them
 * in.  Each is the pattern of the Winsock 1.1 tracers, with two
 * differences: WSA_IO_PENDING and WSA_IO_INCOMPLETE are warnings (the
 * operation goes on), and WSAEnumNetworkEvents is classed by the codes of
 * the events it reports.
 *
 * What a pointer points to is shown in parentheses after its value ("0x7f0
 * (512)") when it can be read: after a call that succeeded directly, after
 * one that failed through the bounded copy, and never further than the call
 * says (a count of entries, a buffer's length).  Memory that cannot be read
 * shows the pointer's value alone.
 */
#include <stdint.h>
#include <string.h>

#include "line/call_bracket.h"
#include "line/line_writer.h"
#include "platform/platform.h"
#include "registry/trace_registry.h"
#include "text/text.h"
#include "tracers/formatters.h"
#include "tracers/tracers.h"

namespace {

const int kSocketError = -1;
const WT_DWORD kWaitFailed = 0xFFFFFFFFu;   /* WSA_WAIT_FAILED */
const WT_DWORD kInfinite = 0xFFFFFFFFu;     /* WSA_INFINITE */

enum {
    kDetailTextSize = 512,    /* a pointer and what it points to */
    kMaxEntriesShown = 8,     /* of an array of poll entries or event handles; then "..." */
    kEventCount = 10,         /* FD_MAX_EVENTS: one error code per event bit */
};

/* The bracket of one call, as for the Winsock 1.1 tracers but with the
   overlapped calls' warning codes.  Out of line, so that the quick return
   touches no stack. */
template <typename WriteLine>
__attribute__((noinline)) void TraceIoCall(bool failed, WriteLine writeLine) {
    CallBracket call;
    BeginCallTrace(&call, failed ? 1 : 0, TRACE_FLAG_SOCKETS, kOverlappedWarnings);
    if (call.severity != kLineDropped) writeLine(&call);
    EndCallTrace(&call);
}

CallerMemory MemoryOf(const CallBracket *call) { return call->failed ? kMemoryChecked : kMemoryTrusted; }

bool ReadCaller(void *out, const void *from, size_t size, CallerMemory memory) {
    if (memory == kMemoryChecked) return CopyProcessMemory(out, from, size);
    memcpy(out, from, size);
    return true;
}

unsigned long DwordValue(WT_DWORD value) { return static_cast<unsigned long>(value); }
unsigned long HandleValue(const void *handle) { return PointerValue(handle); }
template <typename Function>
unsigned long FunctionValue(Function function) {
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(function));
}

/* A little-endian 32-bit number of the Windows layouts. */
uint32_t Get32(const unsigned char *b) {
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

/* Appends text to out (length so far in *at), always terminated. */
void Append(char *out, size_t size, size_t *at, const char *text) {
    if (*at >= size) return;
    *at += CopyText(out + *at, size - *at, text);
}

/* "0x0" for null, "0x7f0 (512)" for a readable 32-bit count, "0x7f0" for
   one that cannot be read.  signedValue: the count is an int. */
char *FormatCountAt(char *out, size_t size, const void *pointer, CallerMemory memory, bool signedValue = false) {
    if (pointer == nullptr) return FormatText(out, size, "0x0");
    unsigned char b[4];
    if (!ReadCaller(b, pointer, sizeof b, memory)) return FormatText(out, size, "0x%lx", PointerValue(pointer));
    if (signedValue)
        return FormatText(out, size, "0x%lx (%d)", PointerValue(pointer), static_cast<int>(static_cast<int32_t>(Get32(b))));
    return FormatText(out, size, "0x%lx (%lu)", PointerValue(pointer), static_cast<unsigned long>(Get32(b)));
}

char *FormatBoolResult(char *out, size_t size, WT_BOOL result) {
    return FormatText(out, size, "returned %s", result != 0 ? "TRUE" : "FALSE");
}

/* ---- Network events ---- */

const char *const kEventNames[kEventCount] = {"READ",    "WRITE", "OOB",       "ACCEPT",
                                              "CONNECT", "CLOSE", "QOS",       "GROUP_QOS",
                                              "ROUTING_INTERFACE_CHANGE",      "ADDRESS_LIST_CHANGE"};

/* "READ|CONNECT|CLOSE" of an event mask; bits without a name as one hex
   number at the end; "0" for none. */
char *FormatEventMask(char *out, size_t size, uint32_t mask) {
    size_t at = 0;
    out[0] = '\0';
    for (int bit = 0; bit < kEventCount; ++bit) {
        if ((mask & (1u << bit)) == 0) continue;
        if (at > 0) Append(out, size, &at, "|");
        Append(out, size, &at, kEventNames[bit]);
    }
    uint32_t unnamed = mask & ~((1u << kEventCount) - 1);
    if (unnamed != 0 || mask == 0) {
        char rest[16];
        if (mask == 0) FormatText(rest, sizeof rest, "0");
        else FormatText(rest, sizeof rest, "%s0x%lx", at > 0 ? "|" : "", MaskValue(unnamed));
        Append(out, size, &at, rest);
    }
    return out;
}

/* A WSANETWORKEVENTS record as 32-bit Windows lays it out. */
struct NetworkEvents {
    uint32_t events;
    int32_t codes[kEventCount];
};

bool ReadNetworkEvents(NetworkEvents *events, const WT_NETWORKEVENTS *from, CallerMemory memory) {
    unsigned char b[4 + 4 * kEventCount];
    if (!ReadCaller(b, from, sizeof b, memory)) return false;
    events->events = Get32(b);
    for (int i = 0; i < kEventCount; ++i) events->codes[i] = static_cast<int32_t>(Get32(b + 4 + 4 * i));
    return true;
}

/* "0x75fdc4 (READ, CONNECT [10061])": each event reported, with its code
   when it has one; "(NONE)" for no event. */
char *FormatNetworkEvents(char *out, size_t size, const WT_NETWORKEVENTS *pointer, const NetworkEvents *events) {
    size_t at = 0;
    out[0] = '\0';
    char part[64];
    FormatText(part, sizeof part, "0x%lx", PointerValue(pointer));
    Append(out, size, &at, part);
    if (events == nullptr) return out;
    Append(out, size, &at, " (");
    bool any = false;
    for (int bit = 0; bit < kEventCount; ++bit) {
        if ((events->events & (1u << bit)) == 0) continue;
        if (any) Append(out, size, &at, ", ");
        any = true;
        if (events->codes[bit] != 0) FormatText(part, sizeof part, "%s [%d]", kEventNames[bit], static_cast<int>(events->codes[bit]));
        else CopyText(part, sizeof part, kEventNames[bit]);
        Append(out, size, &at, part);
    }
    uint32_t unnamed = events->events & ~((1u << kEventCount) - 1);
    if (unnamed != 0) {
        FormatText(part, sizeof part, "%s0x%lx", any ? ", " : "", MaskValue(unnamed));
        Append(out, size, &at, part);
        any = true;
    }
    if (!any) Append(out, size, &at, "NONE");
    Append(out, size, &at, ")");
    return out;
}

/* The code that classes a WSAEnumNetworkEvents line: the first event code
   that is an error, else the first that is a warning, else 0. */
int32_t EventsCode(const NetworkEvents &events) {
    int32_t warning = 0;
    for (int bit = 0; bit < kEventCount; ++bit) {
        int32_t code = events.codes[bit];
        if ((events.events & (1u << bit)) == 0 || code == 0) continue;
        if (!IsWarningCode(code, kOverlappedWarnings)) return code;
        if (warning == 0) warning = code;
    }
    return warning;
}

/* ---- Poll entries and event handles ---- */

/* "IN|HUP" of poll events; "0" for none, bits without a name as hex. */
char *FormatPollEvents(char *out, size_t size, unsigned events) {
    struct Name {
        unsigned bits;
        const char *name;
    };
    static const Name kNames[] = {{0x0300, "IN"},     {0x0100, "RDNORM"}, {0x0200, "RDBAND"}, {0x0400, "PRI"},
                                  {0x0010, "OUT"},    {0x0020, "WRBAND"}, {0x0001, "ERR"},    {0x0002, "HUP"},
                                  {0x0004, "NVAL"}};
    size_t at = 0;
    out[0] = '\0';
    unsigned left = events;
    for (const Name &name : kNames) {
        if ((left & name.bits) != name.bits) continue;
        if (at > 0) Append(out, size, &at, "|");
        Append(out, size, &at, name.name);
        left &= ~name.bits;
    }
    if (left != 0 || events == 0) {
        char rest[16];
        if (events == 0) FormatText(rest, sizeof rest, "0");
        else FormatText(rest, sizeof rest, "%s0x%x", at > 0 ? "|" : "", left);
        Append(out, size, &at, rest);
    }
    return out;
}

/* Shows up to kMaxEntriesShown entries of an array of count entries of
   entrySize bytes each, "..." after them when there are more: "0x7f0 (a,
   b, ...)".  Each entry is read on its own, so nothing past the count the
   caller gave is touched. */
template <typename FormatEntry>
char *FormatArray(char *out, size_t size, const void *array, unsigned long count, size_t entrySize,
                  CallerMemory memory, FormatEntry formatEntry) {
    size_t at = 0;
    out[0] = '\0';
    char part[96];
    FormatText(part, sizeof part, "0x%lx", PointerValue(array));
    Append(out, size, &at, part);
    if (array == nullptr || count == 0) return out;
    const unsigned char *entries = static_cast<const unsigned char *>(array);
    Append(out, size, &at, " (");
    unsigned long shown = count < kMaxEntriesShown ? count : static_cast<unsigned long>(kMaxEntriesShown);
    for (unsigned long i = 0; i < shown; ++i) {
        unsigned char entry[16];
        if (!ReadCaller(entry, entries + i * entrySize, entrySize, memory)) {
            /* Unreadable: the pointer alone, as for any other. */
            FormatText(out, size, "0x%lx", PointerValue(array));
            return out;
        }
        if (i > 0) Append(out, size, &at, ", ");
        formatEntry(part, sizeof part, entry);
        Append(out, size, &at, part);
    }
    if (count > shown) Append(out, size, &at, ", ...");
    Append(out, size, &at, ")");
    return out;
}

/* A WSAPOLLFD as 32-bit Windows lays it out: socket, events, revents. */
enum { kPollFdSize = sizeof(WT_SOCKET) + 4 };

char *FormatPollFds(char *out, size_t size, const WT_POLLFD *fds, unsigned long count, CallerMemory memory) {
    return FormatArray(out, size, fds, count, kPollFdSize, memory, [](char *text, size_t textSize, const unsigned char *e) {
        WT_SOCKET fd;
        memcpy(&fd, e, sizeof fd);
        unsigned events = static_cast<unsigned>(e[sizeof fd]) | static_cast<unsigned>(e[sizeof fd + 1]) << 8;
        unsigned revents = static_cast<unsigned>(e[sizeof fd + 2]) | static_cast<unsigned>(e[sizeof fd + 3]) << 8;
        char asked[48], got[48];
        FormatText(text, textSize, "%d %s/%s", SocketValue(fd), FormatPollEvents(asked, sizeof asked, events),
                   FormatPollEvents(got, sizeof got, revents));
    });
}

char *FormatHandles(char *out, size_t size, const WT_HANDLE *handles, unsigned long count, CallerMemory memory) {
    return FormatArray(out, size, handles, count, sizeof(WT_HANDLE), memory,
                       [](char *text, size_t textSize, const unsigned char *e) {
                           WT_HANDLE handle;
                           memcpy(&handle, e, sizeof handle);
                           FormatText(text, textSize, "0x%lx", HandleValue(handle));
                       });
}

/* ---- WSAIoctl ---- */

enum : uint32_t {
    kFionbio = 0x8004667Eu,
    kFionread = 0x4004667Fu,
    kSiocatmark = 0x40047307u,
    kSioGetExtensionFunctionPointer = 0xC8000006u,
    kSioKeepaliveVals = 0x98000004u,
    kSioUdpConnreset = 0x9800000Cu,
    kSioLoopbackFastPath = 0x98000010u,
    kSioRcvall = 0x98000001u,
};

struct ControlCode {
    uint32_t code;
    const char *name;
};
const ControlCode kControlCodes[] = {
    {kFionbio, "FIONBIO"},
    {kFionread, "FIONREAD"},
    {kSiocatmark, "SIOCATMARK"},
    {kSioGetExtensionFunctionPointer, "SIO_GET_EXTENSION_FUNCTION_POINTER"},
    {kSioKeepaliveVals, "SIO_KEEPALIVE_VALS"},
    {kSioUdpConnreset, "SIO_UDP_CONNRESET"},
    {kSioLoopbackFastPath, "SIO_LOOPBACK_FAST_PATH"},
    {kSioRcvall, "SIO_RCVALL"},
    {0x48000016u, "SIO_ADDRESS_LIST_QUERY"},
    {0x28000017u, "SIO_ADDRESS_LIST_CHANGE"},
    {0xC8000014u, "SIO_ROUTING_INTERFACE_QUERY"},
    {0x88000015u, "SIO_ROUTING_INTERFACE_CHANGE"},
    {0x48000022u, "SIO_BASE_HANDLE"},
    {0x4800001Bu, "SIO_BSP_HANDLE"},
    {0x4800001Cu, "SIO_BSP_HANDLE_SELECT"},
    {0x4800001Du, "SIO_BSP_HANDLE_POLL"},
    {0x4004747Fu, "SIO_GET_INTERFACE_LIST"},
    {0x28000004u, "SIO_FLUSH"},
};

char *FormatControlCode(char *out, size_t size, uint32_t code) {
    for (const ControlCode &known : kControlCodes)
        if (known.code == code) return FormatText(out, size, "%s", known.name);
    return FormatText(out, size, "0x%lx", MaskValue(code));
}

/* The extension functions' GUIDs (mswsock.h), as stored: Data1, Data2 and
   Data3 little-endian, then the eight bytes of Data4. */
struct ExtensionGuid {
    unsigned char bytes[16];
    const char *name;
};
const ExtensionGuid kExtensionGuids[] = {
    {{0xf1, 0x7d, 0x36, 0xb5, 0xac, 0xcb, 0xcf, 0x11, 0x95, 0xca, 0x00, 0x80, 0x5f, 0x48, 0xa1, 0x92}, "ACCEPTEX"},
    {{0xb9, 0x07, 0xa2, 0x25, 0xf3, 0xdd, 0x60, 0x46, 0x8e, 0xe9, 0x76, 0xe5, 0x8c, 0x74, 0x06, 0x3e}, "CONNECTEX"},
    {{0x11, 0x2e, 0xda, 0x7f, 0x30, 0x86, 0x6f, 0x43, 0xa0, 0x31, 0xf5, 0x36, 0xa6, 0xee, 0xc1, 0x57}, "DISCONNECTEX"},
    {{0xf2, 0x7d, 0x36, 0xb5, 0xac, 0xcb, 0xcf, 0x11, 0x95, 0xca, 0x00, 0x80, 0x5f, 0x48, 0xa1, 0x92},
     "GETACCEPTEXSOCKADDRS"},
    {{0xf0, 0x7d, 0x36, 0xb5, 0xac, 0xcb, 0xcf, 0x11, 0x95, 0xca, 0x00, 0x80, 0x5f, 0x48, 0xa1, 0x92}, "TRANSMITFILE"},
    {{0xa0, 0x9d, 0x68, 0xd9, 0x90, 0x1f, 0xd3, 0x11, 0x99, 0x71, 0x00, 0xc0, 0x4f, 0x68, 0xc8, 0x76},
     "TRANSMITPACKETS"},
    {{0xc8, 0xd7, 0x89, 0xf6, 0x1f, 0x6f, 0x6b, 0x43, 0x8a, 0x53, 0xe5, 0x4f, 0xe3, 0x51, 0xc3, 0x22}, "WSARECVMSG"},
    {{0x12, 0xe7, 0x41, 0xa4, 0x4f, 0x75, 0xca, 0x43, 0x84, 0xa7, 0x0d, 0xee, 0x44, 0xcf, 0x60, 0x6d}, "WSASENDMSG"},
    {{0x85, 0x6f, 0xc7, 0x18, 0x66, 0xdc, 0x64, 0x49, 0x97, 0x2e, 0x23, 0xc2, 0x72, 0x38, 0x31, 0x2b}, "WSAPOLL"},
};

/* The name of an extension function's GUID, or its text in the registry
   form without braces' blanks. */
char *FormatGuid(char *out, size_t size, const unsigned char *b) {
    for (const ExtensionGuid &known : kExtensionGuids)
        if (memcmp(known.bytes, b, 16) == 0) return FormatText(out, size, "%s", known.name);
    return FormatText(out, size, "{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", static_cast<unsigned long>(Get32(b)),
                      b[4] | b[5] << 8, b[6] | b[7] << 8, b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

/* What an in or out buffer holds, for the codes whose buffer is known:
   "0x7f0 (1)".  Only as many bytes as the call states are read, always
   through the bounded copy (a control code says nothing of how far the
   system itself read). */
char *FormatControlBuffer(char *out, size_t size, uint32_t code, const void *buffer, WT_DWORD length, bool input) {
    FormatText(out, size, "0x%lx", PointerValue(buffer));
    if (buffer == nullptr) return out;
    size_t need = 0;
    if (input) {
        if (code == kFionbio || code == kSioUdpConnreset || code == kSioLoopbackFastPath || code == kSioRcvall) need = 4;
        else if (code == kSioKeepaliveVals) need = 12;
        else if (code == kSioGetExtensionFunctionPointer) need = 16;
    } else {
        if (code == kFionread || code == kSiocatmark) need = 4;
        else if (code == kSioGetExtensionFunctionPointer) need = sizeof(void *);
    }
    if (need == 0 || length < need) return out;
    unsigned char b[16];
    if (!CopyProcessMemory(b, buffer, need)) return out;
    char value[64];
    if (code == kSioKeepaliveVals) {
        FormatText(value, sizeof value, "%lu, %lu, %lu", static_cast<unsigned long>(Get32(b)),
                   static_cast<unsigned long>(Get32(b + 4)), static_cast<unsigned long>(Get32(b + 8)));
    } else if (code == kSioGetExtensionFunctionPointer && input) {
        FormatGuid(value, sizeof value, b);
    } else if (code == kSioGetExtensionFunctionPointer) {
        uintptr_t function;
        memcpy(&function, b, sizeof function);
        FormatText(value, sizeof value, "0x%lx", static_cast<unsigned long>(function));
    } else {
        FormatText(value, sizeof value, "%lu", static_cast<unsigned long>(Get32(b)));
    }
    size_t at = strlen(out);
    Append(out, size, &at, " (");
    Append(out, size, &at, value);
    Append(out, size, &at, ")");
    return out;
}

/* ---- GetAcceptExSockaddrs ---- */

/* "0x7f0 (10.0.0.1:80)": the address that *pointer points to, of the
   length behind lengthPointer. */
char *FormatSockAddrBehind(char *out, size_t size, WT_SOCKADDR *const *pointer, const int *lengthPointer) {
    FormatText(out, size, "0x%lx", PointerValue(pointer));
    if (pointer == nullptr || lengthPointer == nullptr) return out;
    WT_SOCKADDR *address;
    int length;
    if (!CopyProcessMemory(&address, pointer, sizeof address) || !CopyProcessMemory(&length, lengthPointer, sizeof length))
        return out;
    char text[kSockAddrTextSize];
    FormatSockAddrOfLength(text, sizeof text, reinterpret_cast<const SockAddrLayout *>(address), length, kMemoryChecked);
    size_t at = strlen(out);
    Append(out, size, &at, " (");
    Append(out, size, &at, text);
    Append(out, size, &at, ")");
    return out;
}

const SockAddrLayout *Layout(const WT_SOCKADDR *address) { return reinterpret_cast<const SockAddrLayout *>(address); }

}  // namespace

/* ---- Data ---- */

extern "C" int WIRETAP_API TX_WSASend(int result, WT_SOCKET s, WT_WSABUF *lpBuffers, WT_DWORD dwBufferCount,
                                      WT_DWORD *lpNumberOfBytesSent, WT_DWORD dwFlags, WT_OVERLAPPED *lpOverlapped,
                                      WT_COMPLETION_ROUTINE lpCompletionRoutine) {
    if (!IsAnyThreadTracing()) return result;
    TraceIoCall(result == kSocketError, [=](const CallBracket *call) {
        char sent[kDetailTextSize];
        char returned[kResultTextSize];
        WriteCallLine(call, kTracerLine_WSASend, SocketValue(s), PointerValue(lpBuffers), DwordValue(dwBufferCount),
                      FormatCountAt(sent, sizeof sent, lpNumberOfBytesSent, MemoryOf(call)), DwordValue(dwFlags),
                      PointerValue(lpOverlapped), FunctionValue(lpCompletionRoutine),
                      FormatIntResult(returned, sizeof returned, result));
    });
    return result;
}

extern "C" int WIRETAP_API TX_WSASendTo(int result, WT_SOCKET s, WT_WSABUF *lpBuffers, WT_DWORD dwBufferCount,
                                        WT_DWORD *lpNumberOfBytesSent, WT_DWORD dwFlags, const WT_SOCKADDR *lpTo,
                                        int iTolen, WT_OVERLAPPED *lpOverlapped,
                                        WT_COMPLETION_ROUTINE lpCompletionRoutine) {
    if (!IsAnyThreadTracing()) return result;
    TraceIoCall(result == kSocketError, [=](const CallBracket *call) {
        char sent[kDetailTextSize];
        char address[kSockAddrTextSize];
        char returned[kResultTextSize];
        WriteCallLine(call, kTracerLine_WSASendTo, SocketValue(s), PointerValue(lpBuffers), DwordValue(dwBufferCount),
                      FormatCountAt(sent, sizeof sent, lpNumberOfBytesSent, MemoryOf(call)), DwordValue(dwFlags),
                      FormatSockAddrOfLength(address, sizeof address, Layout(lpTo), iTolen, MemoryOf(call)), iTolen,
                      PointerValue(lpOverlapped), FunctionValue(lpCompletionRoutine),
                      FormatIntResult(returned, sizeof returned, result));
    });
    return result;
}

extern "C" int WIRETAP_API TX_WSARecv(int result, WT_SOCKET s, WT_WSABUF *lpBuffers, WT_DWORD dwBufferCount,
                                      WT_DWORD *lpNumberOfBytesRecvd, WT_DWORD *lpFlags, WT_OVERLAPPED *lpOverlapped,
                                      WT_COMPLETION_ROUTINE lpCompletionRoutine) {
    if (!IsAnyThreadTracing()) return result;
    TraceIoCall(result == kSocketError, [=](const CallBracket *call) {
        char received[kDetailTextSize];
        char flags[kDetailTextSize];
        char returned[kResultTextSize];
        WriteCallLine(call, kTracerLine_WSARecv, SocketValue(s), PointerValue(lpBuffers), DwordValue(dwBufferCount),
                      FormatCountAt(received, sizeof received, lpNumberOfBytesRecvd, MemoryOf(call)),
                      FormatCountAt(flags, sizeof flags, lpFlags, MemoryOf(call)), PointerValue(lpOverlapped),
                      FunctionValue(lpCompletionRoutine), FormatIntResult(returned, sizeof returned, result));
    });
    return result;
}

extern "C" int WIRETAP_API TX_WSARecvFrom(int result, WT_SOCKET s, WT_WSABUF *lpBuffers, WT_DWORD dwBufferCount,
                                          WT_DWORD *lpNumberOfBytesRecvd, WT_DWORD *lpFlags, WT_SOCKADDR *lpFrom,
                                          int *lpFromlen, WT_OVERLAPPED *lpOverlapped,
                                          WT_COMPLETION_ROUTINE lpCompletionRoutine) {
    if (!IsAnyThreadTracing()) return result;
    TraceIoCall(result == kSocketError, [=](const CallBracket *call) {
        char received[kDetailTextSize];
        char flags[kDetailTextSize];
        char address[kSockAddrTextSize];
        char returned[kResultTextSize];
        WriteCallLine(call, kTracerLine_WSARecvFrom, SocketValue(s), PointerValue(lpBuffers), DwordValue(dwBufferCount),
                      FormatCountAt(received, sizeof received, lpNumberOfBytesRecvd, MemoryOf(call)),
                      FormatCountAt(flags, sizeof flags, lpFlags, MemoryOf(call)),
                      FormatSockAddrOfLengthAt(address, sizeof address, Layout(lpFrom), lpFromlen, MemoryOf(call)),
                      PointerValue(lpFromlen), PointerValue(lpOverlapped), FunctionValue(lpCompletionRoutine),
                      FormatIntResult(returned, sizeof returned, result));
    });
    return result;
}

extern "C" WT_BOOL WIRETAP_API TX_WSAGetOverlappedResult(WT_BOOL result, WT_SOCKET s, WT_OVERLAPPED *lpOverlapped,
                                                         WT_DWORD *lpcbTransfer, WT_BOOL fWait, WT_DWORD *lpdwFlags) {
    if (!IsAnyThreadTracing()) return result;
    TraceIoCall(result == 0, [=](const CallBracket *call) {
        char transferred[kDetailTextSize];
        char flags[kDetailTextSize];
        char returned[kResultTextSize];
        WriteCallLine(call, kTracerLine_WSAGetOverlappedResult, SocketValue(s), PointerValue(lpOverlapped),
                      FormatCountAt(transferred, sizeof transferred, lpcbTransfer, MemoryOf(call)), fWait,
                      FormatCountAt(flags, sizeof flags, lpdwFlags, MemoryOf(call)),
                      FormatBoolResult(returned, sizeof returned, result));
    });
    return result;
}

extern "C" int WIRETAP_API TX_WSARecvEx(int result, WT_SOCKET s, char *buf, int len, int *flags) {
    if (!IsAnyThreadTracing()) return result;
    TraceIoCall(result == kSocketError, [=](const CallBracket *call) {
        char shownFlags[kDetailTextSize];
        char returned[kResultTextSize];
        WriteCallLine(call, kTracerLine_WSARecvEx, SocketValue(s), PointerValue(buf), len,
                      FormatCountAt(shownFlags, sizeof shownFlags, flags, MemoryOf(call), true),
                      FormatIntResult(returned, sizeof returned, result));
    });
    return result;
}

/* ---- Readiness and events ---- */

extern "C" int WIRETAP_API TX_WSAPoll(int result, WT_POLLFD *fdArray, WT_ULONG fds, int timeout) {
    if (!IsAnyThreadTracing()) return result;
    /* A time-out (0) is no failure: an information line. */
    TraceIoCall(result == kSocketError, [=](const CallBracket *call) {
        char entries[kDetailTextSize];
        char returned[kResultTextSize];
        WriteCallLine(call, kTracerLine_WSAPoll, FormatPollFds(entries, sizeof entries, fdArray, fds, MemoryOf(call)),
                      static_cast<unsigned long>(fds), timeout, FormatIntResult(returned, sizeof returned, result));
    });
    return result;
}

extern "C" int WIRETAP_API TX_WSAEventSelect(int result, WT_SOCKET s, WT_HANDLE hEventObject, WT_LONG lNetworkEvents) {
    if (!IsAnyThreadTracing()) return result;
    TraceIoCall(result == kSocketError, [=](const CallBracket *call) {
        char events[kDetailTextSize];
        char returned[kResultTextSize];
        WriteCallLine(call, kTracerLine_WSAEventSelect, SocketValue(s), HandleValue(hEventObject),
                      FormatEventMask(events, sizeof events, static_cast<uint32_t>(lNetworkEvents)),
                      FormatIntResult(returned, sizeof returned, result));
    });
    return result;
}

namespace {

/* WSAEnumNetworkEvents: a call that succeeded is classed by the codes of
   the events it reports (an error event makes an error line with that
   code, a would-block one a warning); one that failed as any other.  The
   code set back afterwards is the one the call left. */
__attribute__((noinline)) void TraceNetworkEvents(int result, WT_SOCKET s, WT_HANDLE hEventObject,
                                                  WT_NETWORKEVENTS *lpNetworkEvents) {
    bool failed = result == kSocketError;
    CallBracket call;
    BeginCallTrace(&call, failed ? 1 : 0, TRACE_FLAG_SOCKETS, kOverlappedWarnings);
    NetworkEvents events;
    /* After a failure the record was not filled: it is not read. */
    bool read = !failed && lpNetworkEvents != nullptr && ReadNetworkEvents(&events, lpNetworkEvents, kMemoryTrusted);
    if (read && call.trace != nullptr && call.trace->logPath[0] != '\0') {
        int32_t code = EventsCode(events);
        if (code != 0) {
            call.lineCode = code;
            call.severity = ClassifyLine(1, code, call.trace->flags, TRACE_FLAG_SOCKETS, kOverlappedWarnings);
        }
    }
    if (call.severity != kLineDropped) {
        char text[kDetailTextSize];
        char returned[kResultTextSize];
        WriteCallLine(&call, kTracerLine_WSAEnumNetworkEvents, SocketValue(s), HandleValue(hEventObject),
                      FormatNetworkEvents(text, sizeof text, lpNetworkEvents, read ? &events : nullptr),
                      FormatIntResult(returned, sizeof returned, result));
    }
    EndCallTrace(&call);
}

}  // namespace

extern "C" int WIRETAP_API TX_WSAEnumNetworkEvents(int result, WT_SOCKET s, WT_HANDLE hEventObject,
                                                   WT_NETWORKEVENTS *lpNetworkEvents) {
    if (!IsAnyThreadTracing()) return result;
    TraceNetworkEvents(result, s, hEventObject, lpNetworkEvents);
    return result;
}

extern "C" WT_HANDLE WIRETAP_API TX_WSACreateEvent(WT_HANDLE result) {
    if (!IsAnyThreadTracing()) return result;
    TraceIoCall(result == nullptr, [=](const CallBracket *call) {
        char returned[kResultTextSize];
        WriteCallLine(call, kTracerLine_WSACreateEvent,
                      FormatPointerResult(returned, sizeof returned, reinterpret_cast<uintptr_t>(result)));
    });
    return result;
}

extern "C" WT_BOOL WIRETAP_API TX_WSACloseEvent(WT_BOOL result, WT_HANDLE hEvent) {
    if (!IsAnyThreadTracing()) return result;
    TraceIoCall(result == 0, [=](const CallBracket *call) {
        char returned[kResultTextSize];
        WriteCallLine(call, kTracerLine_WSACloseEvent, HandleValue(hEvent), FormatBoolResult(returned, sizeof returned, result));
    });
    return result;
}

extern "C" WT_DWORD WIRETAP_API TX_WSAWaitForMultipleEvents(WT_DWORD result, WT_DWORD cEvents, const WT_HANDLE *lphEvents,
                                                            WT_BOOL fWaitAll, WT_DWORD dwTimeout, WT_BOOL fAlertable) {
    if (!IsAnyThreadTracing()) return result;
    /* Only WSA_WAIT_FAILED fails: a time-out (WSA_WAIT_TIMEOUT, 258) is an
       information line. */
    TraceIoCall(result == kWaitFailed, [=](const CallBracket *call) {
        char handles[kDetailTextSize];
        char timeout[kDecimalSize];
        char returned[kResultTextSize];
        if (dwTimeout == kInfinite) CopyText(timeout, sizeof timeout, "INFINITE");
        else FormatText(timeout, sizeof timeout, "%lu", DwordValue(dwTimeout));
        WriteCallLine(call, kTracerLine_WSAWaitForMultipleEvents, DwordValue(cEvents),
                      FormatHandles(handles, sizeof handles, lphEvents, cEvents, MemoryOf(call)), fWaitAll, timeout,
                      fAlertable, FormatIntResult(returned, sizeof returned, static_cast<int32_t>(result)));
    });
    return result;
}

/* ---- Control ---- */

extern "C" int WIRETAP_API TX_WSAIoctl(int result, WT_SOCKET s, WT_DWORD dwIoControlCode, void *lpvInBuffer,
                                       WT_DWORD cbInBuffer, void *lpvOutBuffer, WT_DWORD cbOutBuffer,
                                       WT_DWORD *lpcbBytesReturned, WT_OVERLAPPED *lpOverlapped,
                                       WT_COMPLETION_ROUTINE lpCompletionRoutine) {
    if (!IsAnyThreadTracing()) return result;
    TraceIoCall(result == kSocketError, [=](const CallBracket *call) {
        char code[48];
        char in[kDetailTextSize];
        char out[kDetailTextSize];
        char bytes[kDetailTextSize];
        char returned[kResultTextSize];
        uint32_t controlCode = static_cast<uint32_t>(dwIoControlCode);
        /* An out buffer is filled only by a call that succeeded. */
        if (call->failed) FormatText(out, sizeof out, "0x%lx", PointerValue(lpvOutBuffer));
        else FormatControlBuffer(out, sizeof out, controlCode, lpvOutBuffer, cbOutBuffer, false);
        WriteCallLine(call, kTracerLine_WSAIoctl, SocketValue(s), FormatControlCode(code, sizeof code, controlCode),
                      FormatControlBuffer(in, sizeof in, controlCode, lpvInBuffer, cbInBuffer, true),
                      DwordValue(cbInBuffer), out, DwordValue(cbOutBuffer),
                      FormatCountAt(bytes, sizeof bytes, lpcbBytesReturned, MemoryOf(call)), PointerValue(lpOverlapped),
                      FunctionValue(lpCompletionRoutine), FormatIntResult(returned, sizeof returned, result));
    });
    return result;
}

/* ---- The extension functions ---- */

extern "C" WT_BOOL WIRETAP_API TX_AcceptEx(WT_BOOL result, WT_SOCKET sListenSocket, WT_SOCKET sAcceptSocket,
                                           void *lpOutputBuffer, WT_DWORD dwReceiveDataLength,
                                           WT_DWORD dwLocalAddressLength, WT_DWORD dwRemoteAddressLength,
                                           WT_DWORD *lpdwBytesReceived, WT_OVERLAPPED *lpOverlapped) {
    if (!IsAnyThreadTracing()) return result;
    TraceIoCall(result == 0, [=](const CallBracket *call) {
        char received[kDetailTextSize];
        char returned[kResultTextSize];
        WriteCallLine(call, kTracerLine_AcceptEx, SocketValue(sListenSocket), SocketValue(sAcceptSocket),
                      PointerValue(lpOutputBuffer), DwordValue(dwReceiveDataLength), DwordValue(dwLocalAddressLength),
                      DwordValue(dwRemoteAddressLength),
                      FormatCountAt(received, sizeof received, lpdwBytesReceived, MemoryOf(call)),
                      PointerValue(lpOverlapped), FormatBoolResult(returned, sizeof returned, result));
    });
    return result;
}

extern "C" WT_BOOL WIRETAP_API TX_ConnectEx(WT_BOOL result, WT_SOCKET s, const WT_SOCKADDR *name, int namelen,
                                            void *lpSendBuffer, WT_DWORD dwSendDataLength, WT_DWORD *lpdwBytesSent,
                                            WT_OVERLAPPED *lpOverlapped) {
    if (!IsAnyThreadTracing()) return result;
    TraceIoCall(result == 0, [=](const CallBracket *call) {
        char address[kSockAddrTextSize];
        char sent[kDetailTextSize];
        char returned[kResultTextSize];
        WriteCallLine(call, kTracerLine_ConnectEx, SocketValue(s),
                      FormatSockAddrOfLength(address, sizeof address, Layout(name), namelen, MemoryOf(call)), namelen,
                      PointerValue(lpSendBuffer), DwordValue(dwSendDataLength),
                      FormatCountAt(sent, sizeof sent, lpdwBytesSent, MemoryOf(call)), PointerValue(lpOverlapped),
                      FormatBoolResult(returned, sizeof returned, result));
    });
    return result;
}

extern "C" WT_BOOL WIRETAP_API TX_DisconnectEx(WT_BOOL result, WT_SOCKET s, WT_OVERLAPPED *lpOverlapped, WT_DWORD dwFlags,
                                               WT_DWORD dwReserved) {
    if (!IsAnyThreadTracing()) return result;
    TraceIoCall(result == 0, [=](const CallBracket *call) {
        char returned[kResultTextSize];
        WriteCallLine(call, kTracerLine_DisconnectEx, SocketValue(s), PointerValue(lpOverlapped), DwordValue(dwFlags),
                      DwordValue(dwReserved), FormatBoolResult(returned, sizeof returned, result));
    });
    return result;
}

extern "C" WT_BOOL WIRETAP_API TX_TransmitFile(WT_BOOL result, WT_SOCKET hSocket, WT_HANDLE hFile,
                                               WT_DWORD nNumberOfBytesToWrite, WT_DWORD nNumberOfBytesPerSend,
                                               WT_OVERLAPPED *lpOverlapped, WT_TRANSMIT_FILE_BUFFERS *lpTransmitBuffers,
                                               WT_DWORD dwReserved) {
    if (!IsAnyThreadTracing()) return result;
    TraceIoCall(result == 0, [=](const CallBracket *call) {
        char returned[kResultTextSize];
        WriteCallLine(call, kTracerLine_TransmitFile, SocketValue(hSocket), HandleValue(hFile),
                      DwordValue(nNumberOfBytesToWrite), DwordValue(nNumberOfBytesPerSend), PointerValue(lpOverlapped),
                      PointerValue(lpTransmitBuffers), DwordValue(dwReserved),
                      FormatBoolResult(returned, sizeof returned, result));
    });
    return result;
}

/* GetAcceptExSockaddrs returns nothing and cannot fail: result means
   nothing, and the line always reads "returned void".  The pointers it
   filled are read through the bounded copy, since a caller may pass
   anything and the function reports nothing. */
extern "C" int WIRETAP_API TX_GetAcceptExSockaddrs(int result, void *lpOutputBuffer, WT_DWORD dwReceiveDataLength,
                                                   WT_DWORD dwLocalAddressLength, WT_DWORD dwRemoteAddressLength,
                                                   WT_SOCKADDR **LocalSockaddr, int *LocalSockaddrLength,
                                                   WT_SOCKADDR **RemoteSockaddr, int *RemoteSockaddrLength) {
    if (!IsAnyThreadTracing()) return result;
    TraceIoCall(false, [=](const CallBracket *call) {
        char local[kDetailTextSize];
        char localLength[kDetailTextSize];
        char remote[kDetailTextSize];
        char remoteLength[kDetailTextSize];
        WriteCallLine(call, kTracerLine_GetAcceptExSockaddrs, PointerValue(lpOutputBuffer), DwordValue(dwReceiveDataLength),
                      DwordValue(dwLocalAddressLength), DwordValue(dwRemoteAddressLength),
                      FormatSockAddrBehind(local, sizeof local, LocalSockaddr, LocalSockaddrLength),
                      FormatCountAt(localLength, sizeof localLength, LocalSockaddrLength, kMemoryChecked, true),
                      FormatSockAddrBehind(remote, sizeof remote, RemoteSockaddr, RemoteSockaddrLength),
                      FormatCountAt(remoteLength, sizeof remoteLength, RemoteSockaddrLength, kMemoryChecked, true),
                      "returned void");
    });
    return result;
}
