/* The formatters of the Winsock 2 data, event and control calls (see
   io_formatters.h). */
#include "tracers/io_formatters.h"

#include <string.h>

#include "line/call_bracket.h"
#include "platform/platform.h"
#include "text/text.h"

namespace {

bool ReadCaller(void *out, const void *from, size_t size, CallerMemory memory) {
    return memory == kMemoryChecked ? CopyProcessMemory(out, from, size) : CopyUsedMemory(out, from, size);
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

}  // namespace

/* "0x0" for null, "0x7f0 (512)" for a readable 32-bit count, "0x7f0" for
   one that cannot be read.  signedValue: the count is an int. */
char *FormatCountAt(char *out, size_t size, const void *pointer, CallerMemory memory, bool signedValue) {
    if (pointer == nullptr) return FormatText(out, size, "0x0");
    unsigned char b[4];
    if (!ReadCaller(b, pointer, sizeof b, memory)) return FormatText(out, size, "0x%zx", PointerValue(pointer));
    if (signedValue)
        return FormatText(out, size, "0x%zx (%d)", PointerValue(pointer), static_cast<int>(static_cast<int32_t>(Get32(b))));
    return FormatText(out, size, "0x%zx (%lu)", PointerValue(pointer), static_cast<unsigned long>(Get32(b)));
}

char *FormatBoolResult(char *out, size_t size, WT_BOOL result) {
    return FormatText(out, size, "returned %s", result != 0 ? "TRUE" : "FALSE");
}

/* ---- Network events ---- */

namespace {

/* FD_READ (bit 0) to FD_ADDRESS_LIST_CHANGE (bit 9). */
const char *const kEventNames[kNetworkEventCount] = {"READ",    "WRITE", "OOB", "ACCEPT",    "CONNECT",
                                                     "CLOSE",   "QOS",   "GROUP_QOS",
                                                     "ROUTING_INTERFACE_CHANGE", "ADDRESS_LIST_CHANGE"};

}  // namespace

/* "READ|CONNECT|CLOSE" of an event mask; bits without a name as one hex
   number at the end; "0" for none. */
char *FormatEventMask(char *out, size_t size, uint32_t mask) {
    size_t at = 0;
    out[0] = '\0';
    for (int bit = 0; bit < kNetworkEventCount; ++bit) {
        if ((mask & (1u << bit)) == 0) continue;
        if (at > 0) Append(out, size, &at, "|");
        Append(out, size, &at, kEventNames[bit]);
    }
    uint32_t unnamed = mask & ~((1u << kNetworkEventCount) - 1);
    if (unnamed != 0 || mask == 0) {
        char rest[16];
        if (mask == 0) FormatText(rest, sizeof rest, "0");
        else FormatText(rest, sizeof rest, "%s0x%lx", at > 0 ? "|" : "", MaskValue(unnamed));
        Append(out, size, &at, rest);
    }
    return out;
}

bool ReadNetworkEvents(NetworkEvents *events, const WT_NETWORKEVENTS *from, CallerMemory memory) {
    unsigned char b[4 + 4 * kNetworkEventCount];
    if (!ReadCaller(b, from, sizeof b, memory)) return false;
    events->events = Get32(b);
    for (int i = 0; i < kNetworkEventCount; ++i) events->codes[i] = static_cast<int32_t>(Get32(b + 4 + 4 * i));
    return true;
}

/* "0x75fdc4 (READ, CONNECT [10061])": each event reported, with its code
   when it has one; "(NONE)" for no event. */
char *FormatNetworkEvents(char *out, size_t size, const WT_NETWORKEVENTS *pointer, const NetworkEvents *events) {
    size_t at = 0;
    out[0] = '\0';
    char part[64];
    FormatText(part, sizeof part, "0x%zx", PointerValue(pointer));
    Append(out, size, &at, part);
    if (events == nullptr) return out;
    Append(out, size, &at, " (");
    bool any = false;
    for (int bit = 0; bit < kNetworkEventCount; ++bit) {
        if ((events->events & (1u << bit)) == 0) continue;
        if (any) Append(out, size, &at, ", ");
        any = true;
        if (events->codes[bit] != 0) FormatText(part, sizeof part, "%s [%d]", kEventNames[bit], static_cast<int>(events->codes[bit]));
        else CopyText(part, sizeof part, kEventNames[bit]);
        Append(out, size, &at, part);
    }
    uint32_t unnamed = events->events & ~((1u << kNetworkEventCount) - 1);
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
int32_t NetworkEventsCode(const NetworkEvents &events) {
    int32_t warning = 0;
    for (int bit = 0; bit < kNetworkEventCount; ++bit) {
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

namespace {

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
    FormatText(part, sizeof part, "0x%zx", PointerValue(array));
    Append(out, size, &at, part);
    if (array == nullptr || count == 0) return out;
    const unsigned char *entries = static_cast<const unsigned char *>(array);
    Append(out, size, &at, " (");
    unsigned long shown = count < kMaxEntriesShown ? count : static_cast<unsigned long>(kMaxEntriesShown);
    for (unsigned long i = 0; i < shown; ++i) {
        unsigned char entry[16];
        if (!ReadCaller(entry, entries + i * entrySize, entrySize, memory)) {
            /* Unreadable: the pointer alone, as for any other. */
            FormatText(out, size, "0x%zx", PointerValue(array));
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

/* A WSAPOLLFD as Windows lays it out: socket, events, revents, padded to
   the socket's alignment (8 bytes in 32-bit programs, 16 in 64-bit ones). */
enum { kPollFdSize = (sizeof(WT_SOCKET) + 4 + sizeof(WT_SOCKET) - 1) / sizeof(WT_SOCKET) * sizeof(WT_SOCKET) };

}  // namespace

char *FormatPollFds(char *out, size_t size, const WT_POLLFD *fds, unsigned long count, CallerMemory memory) {
    return FormatArray(out, size, fds, count, kPollFdSize, memory, [](char *text, size_t textSize, const unsigned char *e) {
        WT_SOCKET fd;
        memcpy(&fd, e, sizeof fd);
        unsigned events = static_cast<unsigned>(e[sizeof fd]) | static_cast<unsigned>(e[sizeof fd + 1]) << 8;
        unsigned revents = static_cast<unsigned>(e[sizeof fd + 2]) | static_cast<unsigned>(e[sizeof fd + 3]) << 8;
        char asked[48], got[48];
        FormatText(text, textSize, "%lld %s/%s", SocketValue(fd), FormatPollEvents(asked, sizeof asked, events),
                   FormatPollEvents(got, sizeof got, revents));
    });
}

char *FormatHandles(char *out, size_t size, const WT_HANDLE *handles, unsigned long count, CallerMemory memory) {
    return FormatArray(out, size, handles, count, sizeof(WT_HANDLE), memory,
                       [](char *text, size_t textSize, const unsigned char *e) {
                           WT_HANDLE handle;
                           memcpy(&handle, e, sizeof handle);
                           FormatText(text, textSize, "0x%zx", PointerValue(handle));
                       });
}

/* ---- WSABUF arrays ---- */

namespace {

/* A WSABUF as Windows lays it out: the u_long length, padded to the
   pointer's alignment, and the pointer (8 bytes in 32-bit programs, 16 in
   64-bit ones). */
enum { kWsaBufSize = 2 * sizeof(void *) };

/* Room kept for the end that a cut text takes: "\"...", ", ..." and ")". */
enum { kBuffersEndSize = sizeof "\"..., ...)" };

/* Appends text when it leaves room for the end. */
bool AppendBefore(char *out, size_t size, size_t *at, const char *text) {
    if (*at + strlen(text) + kBuffersEndSize > size) return false;
    Append(out, size, at, text);
    return true;
}

}  // namespace

char *FormatBuffersValue(char *out, size_t size, const WT_WSABUF *buffers, unsigned long count, uint64_t data,
                         unsigned shown, CallerMemory memory) {
    if (size == 0) return out;
    out[0] = '\0';
    if (buffers == nullptr || count == 0 || size < sizeof " (4294967295, ...)" + kBuffersEndSize) return out;
    const unsigned long entries = count < kMaxEntriesShown ? count : static_cast<unsigned long>(kMaxEntriesShown);
    unsigned char records[kMaxEntriesShown][kWsaBufSize];
    for (unsigned long i = 0; i < entries; ++i)
        if (!ReadCaller(records[i], reinterpret_cast<const unsigned char *>(buffers) + i * kWsaBufSize, kWsaBufSize,
                        memory))
            return out;
    size_t budget = shown < kMaxValueSize ? shown : static_cast<size_t>(kMaxValueSize);
    uint64_t left = data;
    size_t at = 0;
    Append(out, size, &at, " (");
    unsigned long i = 0;
    for (; i < entries; ++i) {
        const uint32_t length = Get32(records[i]);
        const char *buffer;
        memcpy(&buffer, records[i] + sizeof(void *), sizeof buffer);
        const uint64_t holds = length < left ? length : left;
        left -= holds;
        const size_t take = holds < budget ? static_cast<size_t>(holds) : budget;
        unsigned char bytes[kMaxValueSize];
        const bool readable = take == 0 || (buffer != nullptr && ReadCaller(bytes, buffer, take, memory));
        /* A buffer's length and the beginning of its data go in together:
           a cut never leaves a length whose data seems to be none. */
        char part[48];
        const char *comma = i == 0 ? "" : ", ";
        const unsigned long shownLength = static_cast<unsigned long>(length);
        if (holds == 0) FormatText(part, sizeof part, "%s%lu", comma, shownLength);
        else if (!readable) FormatText(part, sizeof part, "%s%lu 0x%zx", comma, shownLength, PointerValue(buffer));
        else FormatText(part, sizeof part, "%s%lu \"", comma, shownLength);
        if (!AppendBefore(out, size, &at, part)) break;
        if (holds == 0 || !readable) continue;
        size_t j = 0;
        for (; j < take; ++j) {
            char escaped[kEscapedByteSize];
            EscapeDataByte(escaped, bytes[j]);
            if (!AppendBefore(out, size, &at, escaped)) break;
        }
        budget -= j;
        Append(out, size, &at, j < holds ? "\"..." : "\"");
        if (j < take) {
            ++i;    /* the room ran out inside this buffer's data */
            break;
        }
    }
    if (i < count) Append(out, size, &at, ", ...");
    Append(out, size, &at, ")");
    return out;
}

/* ---- WSAIoctl ---- */

namespace {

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

}  // namespace

char *FormatControlCode(char *out, size_t size, uint32_t code) {
    for (const ControlCode &known : kControlCodes)
        if (known.code == code) return FormatText(out, size, "%s", known.name);
    return FormatText(out, size, "0x%lx", MaskValue(code));
}

namespace {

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

}  // namespace

/* What an in or out buffer holds, for the codes whose buffer is known:
   "0x7f0 (1)".  Only as many bytes as the call states are read, always
   through the bounded copy (a control code says nothing of how far the
   system itself read). */
char *FormatControlBuffer(char *out, size_t size, uint32_t code, const void *buffer, WT_DWORD length, bool input) {
    FormatText(out, size, "0x%zx", PointerValue(buffer));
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
        FormatText(value, sizeof value, "0x%zx", static_cast<size_t>(function));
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
    FormatText(out, size, "0x%zx", PointerValue(pointer));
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
