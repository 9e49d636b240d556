/* The value formatters: addresses, time-outs, results and database entries. */
#include "tracers/formatters.h"

#include "contract/error_codes.h"

#include <string.h>

#include "platform/platform.h"
#include "text/text.h"

const char kShortAddressText[] = "SHORT";
const char kNoAddressText[] = "NONE";

namespace {

const char kNullText[] = "NULL";
const char kReturnedNull[] = "returned NULL";

/* Socket structures are read as bytes: byte order is the stored order, and
   the library never asks the socket interface to convert it. */
const unsigned char *BytesOf(const void *p) { return static_cast<const unsigned char *>(p); }

/* A 16-bit field in network byte order: the byte stored first is the high one. */
unsigned PortInHostOrder(const unsigned char *stored) {
    return (static_cast<unsigned>(stored[0]) << 8) | stored[1];
}

/* "%d.%d.%d.%d" of four stored bytes, and after it ":%u" of a port when
   port is not negative; built by hand, as this runs for most lines. */
char *FormatQuadAndPort(char *out, size_t size, const unsigned char *b, long port) {
    char text[kSockAddrTextSize];
    size_t length = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) text[length++] = '.';
        length += WriteDecimal(text + length, b[i]);
    }
    if (port >= 0) {
        text[length++] = ':';
        length += WriteDecimal(text + length, port);
    }
    text[length] = '\0';
    CopyText(out, size, text);
    return out;
}

char *FormatDottedQuad(char *out, size_t size, const unsigned char *b) { return FormatQuadAndPort(out, size, b, -1); }

/* "returned %d" */
char *FormatReturnedInt(char *out, size_t size, int32_t value) {
    char text[sizeof "returned " + kDecimalSize];
    memcpy(text, "returned ", 9);
    WriteDecimal(text + 9, value);
    CopyText(out, size, text);
    return out;
}

/* Copies size bytes at from, as memory a call used or through the bounded copy. */
bool ReadCaller(void *out, const void *from, size_t size, CallerMemory memory) {
    return memory == kMemoryChecked ? CopyProcessMemory(out, from, size) : CopyUsedMemory(out, from, size);
}

/* What stands for memory that cannot be read: the pointer's value. */
char *FormatUnreadable(char *out, size_t size, const void *pointer) {
    return FormatText(out, size, "0x%zx", PointerValue(pointer));
}

}  // namespace

char *FormatInAddr(char *out, size_t size, InAddrLayout address) {
    return FormatDottedQuad(out, size, address.s_b);
}

char *FormatAddrArgument(char *out, size_t size, const char *addr, int len, CallerMemory memory) {
    if (addr == nullptr) {
        CopyText(out, size, kNullText);
        return out;
    }
    /* len says how far the caller's address reaches: below four bytes the
       address is not read at all, and the short-address text stands for it. */
    if (len < kInAddrBytesRead) {
        CopyText(out, size, kShortAddressText);
        return out;
    }
    InAddrLayout address;
    if (!ReadCaller(address.s_b, addr, sizeof address.s_b, memory)) return FormatUnreadable(out, size, addr);
    return FormatInAddr(out, size, address);
}

char *FormatIn6Addr(char *out, size_t size, const unsigned char *address) {
    unsigned groups[8];
    for (int i = 0; i < 8; ++i) groups[i] = (static_cast<unsigned>(address[2 * i]) << 8) | address[2 * i + 1];
    char text[kIn6AddrTextSize];
    /* ::ffff:a.b.c.d, the mixed form kept for IPv4-mapped addresses. */
    if (groups[0] == 0 && groups[1] == 0 && groups[2] == 0 && groups[3] == 0 && groups[4] == 0 &&
        groups[5] == 0xFFFF) {
        char quad[kInAddrTextSize];
        FormatDottedQuad(quad, sizeof quad, address + 12);
        FormatText(text, sizeof text, "::ffff:%s", quad);
        CopyText(out, size, text);
        return out;
    }
    int bestStart = -1, bestLength = 1;
    for (int i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && groups[j] == 0) ++j;
        if (j - i > bestLength) {
            bestStart = i;
            bestLength = j - i;
        }
        i = j;
    }
    static const char kDigits[] = "0123456789abcdef";
    size_t length = 0;
    for (int i = 0; i < 8; ++i) {
        if (i == bestStart) {
            text[length++] = ':';
            text[length++] = ':';
            i += bestLength - 1;
            continue;
        }
        if (i > 0 && i != bestStart + bestLength) text[length++] = ':';
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            unsigned digit = (groups[i] >> shift) & 0xF;
            if (digit == 0 && !started && shift > 0) continue;
            started = true;
            text[length++] = kDigits[digit];
        }
    }
    text[length] = '\0';
    CopyText(out, size, text);
    return out;
}

namespace {

/* The address of at most extent bytes (negative: no stated extent, the
   structure is taken to be whole), past the check for eight bytes. */
char *FormatSockAddrWithin(char *out, size_t size, const SockAddrLayout *address, int extent, CallerMemory memory) {
    unsigned char b[kSockAddrIn6Size];
    if (!ReadCaller(b, address, kSockAddrBytesRead, memory)) return FormatUnreadable(out, size, address);
    /* sa_family is a 16-bit number in the stored order of Windows on x86,
       also on the host build, which reads Windows layouts. */
    unsigned family = static_cast<unsigned>(b[0]) | (static_cast<unsigned>(b[1]) << 8);
    if (family != kFamilyInet6) {
        /* Read as a sockaddr_in: port at bytes 2 and 3, address at bytes 4
           to 7. */
        return FormatQuadAndPort(out, size, b + 4, static_cast<long>(PortInHostOrder(b + 2)));
    }
    if (extent >= 0 && extent < kSockAddrIn6BytesRead) {
        CopyText(out, size, kShortAddressText);
        return out;
    }
    /* The scope id only where the stated length reaches it. */
    size_t reach = extent >= 0 && extent < kSockAddrIn6Size ? kSockAddrIn6BytesRead : kSockAddrIn6Size;
    if (!ReadCaller(b + kSockAddrBytesRead, BytesOf(address) + kSockAddrBytesRead, reach - kSockAddrBytesRead, memory))
        return FormatUnreadable(out, size, address);
    uint32_t scope = 0;
    if (reach == kSockAddrIn6Size)
        scope = static_cast<uint32_t>(b[24]) | (static_cast<uint32_t>(b[25]) << 8) |
                (static_cast<uint32_t>(b[26]) << 16) | (static_cast<uint32_t>(b[27]) << 24);
    char host[kIn6AddrTextSize];
    FormatIn6Addr(host, sizeof host, b + 8);
    if (scope != 0)
        return FormatText(out, size, "[%s%%%lu]:%u", host, static_cast<unsigned long>(scope), PortInHostOrder(b + 2));
    return FormatText(out, size, "[%s]:%u", host, PortInHostOrder(b + 2));
}

}  // namespace

char *FormatSockAddr(char *out, size_t size, const SockAddrLayout *address, CallerMemory memory) {
    if (address == nullptr) {
        CopyText(out, size, kNullText);
        return out;
    }
    return FormatSockAddrWithin(out, size, address, -1, memory);
}

char *FormatSockAddrOfLength(char *out, size_t size, const SockAddrLayout *address, int length,
                             CallerMemory memory) {
    if (address == nullptr) {
        CopyText(out, size, kNullText);
        return out;
    }
    /* A stated length below the eight bytes of family, port and address
       means the structure does not reach them: nothing of it is read, and
       the short-address text stands for it. */
    if (length < kSockAddrBytesRead) {
        CopyText(out, size, kShortAddressText);
        return out;
    }
    return FormatSockAddrWithin(out, size, address, length, memory);
}

char *FormatSockAddrOfLengthAt(char *out, size_t size, const SockAddrLayout *address, const int *length,
                               CallerMemory memory) {
    /* The integer behind a length pointer is the length only when there is
       one; without it the address is taken to be whole. */
    if (address != nullptr && length != nullptr) {
        int stated;
        if (!ReadCaller(&stated, length, sizeof stated, memory)) return FormatUnreadable(out, size, address);
        return FormatSockAddrOfLength(out, size, address, stated, memory);
    }
    /* Without it the address is taken to be a whole sockaddr_in, and no
       more: an IPv6 address does not fit in one.  A call without a length
       pointer need not touch the address at all (accept and recvfrom pass
       it over), so that it is read through the bounded copy even after a
       call that succeeded. */
    return FormatSockAddrOfLength(out, size, address, kSockAddrInSize, kMemoryChecked);
}

char *FormatTimeval(char *out, size_t size, const TimevalLayout *time, CallerMemory memory) {
    if (time == nullptr) {
        CopyText(out, size, kNullText);
        return out;
    }
    TimevalLayout value;
    if (!ReadCaller(&value, time, sizeof value, memory)) return FormatUnreadable(out, size, time);
    return FormatText(out, size, "%ld:%ld", static_cast<long>(value.tv_sec), static_cast<long>(value.tv_usec));
}

char *FormatIntResult(char *out, size_t size, int32_t result) { return FormatReturnedInt(out, size, result); }

char *FormatSocketResult(char *out, size_t size, long long socket) {
    if (socket == -1) {
        CopyText(out, size, "returned INVALID_SOCKET");
        return out;
    }
    return FormatSocketNumberResult(out, size, socket);
}

char *FormatSocketNumberResult(char *out, size_t size, long long socket) {
    if (socket >= INT32_MIN && socket <= INT32_MAX) return FormatReturnedInt(out, size, static_cast<int32_t>(socket));
    return FormatText(out, size, "returned %lld", socket);
}

char *FormatPointerResult(char *out, size_t size, uintptr_t result) {
    if (result == 0) {
        CopyText(out, size, kReturnedNull);
        return out;
    }
    return FormatText(out, size, "returned 0x%zx", static_cast<size_t>(result));
}

char *FormatHostEntResult(char *out, size_t size, const HostEntLayout *entry) {
    if (entry == nullptr) {
        CopyText(out, size, kReturnedNull);
        return out;
    }
    const char *name = TextOrEmpty(entry->h_name);
    /* An entry without an address list, or whose list is empty (first entry
       null), shows the no-address text in place of the dotted quad; nothing
       is read through the null. */
    if (entry->h_addr_list == nullptr || entry->h_addr_list[0] == nullptr)
        return FormatText(out, size, "returned %s (%s)", kNoAddressText, name);
    /* h_length says how long each address is: a shorter one is not read. */
    if (entry->h_length < kInAddrBytesRead) return FormatText(out, size, "returned %s (%s)", kShortAddressText, name);
    const unsigned char *b = BytesOf(entry->h_addr_list[0]);
    return FormatText(out, size, "returned %d.%d.%d.%d (%s)", b[0], b[1], b[2], b[3], name);
}

char *FormatServEntResult(char *out, size_t size, const ServEntLayout *entry) {
    if (entry == nullptr) {
        CopyText(out, size, kReturnedNull);
        return out;
    }
    return FormatText(out, size, "returned %u (%s)", PortInHostOrder(BytesOf(&entry->s_port)),
                      TextOrEmpty(entry->s_name));
}

char *FormatProtoEntResult(char *out, size_t size, const ProtoEntLayout *entry) {
    if (entry == nullptr) {
        CopyText(out, size, kReturnedNull);
        return out;
    }
    return FormatText(out, size, "returned %d (%s)", static_cast<int>(entry->p_proto), TextOrEmpty(entry->p_name));
}

char *CopyTextWithin(char *out, size_t size, const char *text, int length) {
    if (size == 0) return out;
    size_t copied = 0;
    if (text != nullptr && length > 0) {
        size_t limit = static_cast<size_t>(length);
        if (limit > size - 1) limit = size - 1;
        /* Memory that has gone since the call shows as no text. */
        if (CopyUsedText(out, limit + 1, text)) copied = strlen(out);
    }
    out[copied] = '\0';
    return out;
}

const char *CallerText(char *out, size_t size, const char *text, CallerMemory memory) {
    if (text == nullptr) return "";
    const bool read = memory == kMemoryChecked ? CopyProcessText(out, size, text) : CopyUsedText(out, size, text);
    if (!read) return FormatUnreadable(out, size, text);
    return out;
}

namespace {

/* Appends text within size (out always terminated). */
void Append(char *out, size_t size, size_t *length, const char *text) {
    while (*text != '\0' && *length + 1 < size) out[(*length)++] = *text++;
    out[*length] = '\0';
}

}  // namespace

size_t EscapeDataByte(char *out, unsigned char c) {
    static const char kHex[] = "0123456789abcdef";
    size_t n = 0;
    if (c == '"' || c == '\\') out[n++] = '\\', out[n++] = static_cast<char>(c);
    else if (c == '\r') out[n++] = '\\', out[n++] = 'r';
    else if (c == '\n') out[n++] = '\\', out[n++] = 'n';
    else if (c == '\t') out[n++] = '\\', out[n++] = 't';
    else if (c < 0x20 || c >= 0x7F) out[n++] = '\\', out[n++] = 'x', out[n++] = kHex[c >> 4], out[n++] = kHex[c & 0xF];
    else out[n++] = static_cast<char>(c);
    out[n] = '\0';
    return n;
}

char *FormatDataValue(char *out, size_t size, const char *data, int length, unsigned shown, CallerMemory memory) {
    if (size == 0) return out;
    out[0] = '\0';
    /* Too little room for the quotes and the end shows no value, not a
       quote that is never closed. */
    if (data == nullptr || length <= 0 || shown == 0 || size < sizeof " (\"\"...)") return out;
    const size_t count = static_cast<size_t>(length) < shown ? static_cast<size_t>(length) : shown;
    unsigned char bytes[1024];
    if (count > sizeof bytes || !ReadCaller(bytes, data, count, memory)) return out;
    size_t n = 0;
    Append(out, size, &n, " (\"");
    size_t i = 0;
    for (; i < count; ++i) {
        char escaped[kEscapedByteSize];
        if (n + EscapeDataByte(escaped, bytes[i]) + sizeof "\"...)" > size) break;   /* the end must fit too */
        Append(out, size, &n, escaped);
    }
    /* Cut when there was more than was shown, or more than fits. */
    Append(out, size, &n, static_cast<size_t>(length) > i ? "\"...)" : "\")");
    return out;
}

char *FormatNumberAtValue(char *out, size_t size, const void *at, CallerMemory memory) {
    if (size == 0) return out;
    out[0] = '\0';
    int32_t value;
    if (at == nullptr || !ReadCaller(&value, at, sizeof value, memory)) return out;
    return FormatText(out, size, " (%ld)", static_cast<long>(value));
}

char *FormatOptionValue(char *out, size_t size, int level, int optname, const char *optval, int optlen,
                        unsigned shown, CallerMemory memory) {
    enum { kSolSocket = 0xFFFF, kSoError = 0x1007 };
    if (size == 0) return out;
    out[0] = '\0';
    if (optval == nullptr || optlen <= 0) return out;
    if (optlen == 1 || optlen == 2 || optlen == 4) {
        unsigned char bytes[4] = {0, 0, 0, 0};
        if (!ReadCaller(bytes, optval, static_cast<size_t>(optlen), memory)) return out;
        /* Little-endian, as the option's own int, short or char. */
        int32_t value = optlen == 1   ? static_cast<int8_t>(bytes[0])
                        : optlen == 2 ? static_cast<int16_t>(bytes[0] | bytes[1] << 8)
                                      : static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | bytes[1] << 8 |
                                                             bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24);
        const WinsockError *error = level == kSolSocket && optname == kSoError ? FindWinsockError(value) : nullptr;
        if (error != nullptr) return FormatText(out, size, " (%ld %s)", static_cast<long>(value), error->name);
        return FormatText(out, size, " (%ld)", static_cast<long>(value));
    }
    return FormatDataValue(out, size, optval, optlen, shown, memory);
}

char *FormatSocketSetValue(char *out, size_t size, const FdSetLayout *set, CallerMemory memory) {
    if (size == 0) return out;
    out[0] = '\0';
    unsigned int count;
    if (set == nullptr || !ReadCaller(&count, &set->fd_count, sizeof count, memory)) return out;
    if (count > 64) count = 64;
    WT_SOCKET sockets[64];
    if (count > 0 && !ReadCaller(sockets, set->fd_array, count * sizeof sockets[0], memory)) return out;
    size_t n = 0;
    Append(out, size, &n, " ([");
    for (unsigned int i = 0; i < count; ++i) {
        char number[24];
        FormatText(number, sizeof number, i == 0 ? "%lld" : " %lld", SocketValue(sockets[i]));
        Append(out, size, &n, number);
    }
    Append(out, size, &n, "])");
    return out;
}
