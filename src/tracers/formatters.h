/*
 * The value formatters of the tracers.  Each one writes one short text into
 * a buffer that the caller owns (always terminated within size, cut when too
 * long) and returns that buffer, so that a line's texts live on its tracer's
 * stack.  They only read what they are given, and never past a length that
 * the traced call states.  Control characters are left as they are: the
 * writer escapes the whole line.
 */
#ifndef WIRETAP_FORMATTERS_H
#define WIRETAP_FORMATTERS_H

#include <stddef.h>
#include <stdint.h>

#include "wiretap.h"

/* The Winsock 1.1 layouts, under the tags that this build gives them. */
typedef struct WIRETAP_WINSOCK_TAG(in_addr) InAddrLayout;
typedef struct WIRETAP_WINSOCK_TAG(sockaddr) SockAddrLayout;
typedef struct WIRETAP_WINSOCK_TAG(timeval) TimevalLayout;
typedef struct WIRETAP_WINSOCK_TAG(hostent) HostEntLayout;
typedef struct WIRETAP_WINSOCK_TAG(servent) ServEntLayout;
typedef struct WIRETAP_WINSOCK_TAG(protoent) ProtoEntLayout;
typedef struct WIRETAP_WINSOCK_TAG(fd_set) FdSetLayout;

/*
 * How a formatter reads what a pointer argument points to.  After a call
 * that succeeded the system itself read or wrote that memory, and it is
 * read as memory a call has used (CopyUsedMemory: another thread may have
 * taken it away since, but it is commonly there and cheap to read); after
 * one that failed the pointer may be anything (a careless caller's 0x10
 * gives WSAEFAULT, not a crash), and it is read through the platform's
 * bounded copy.  Memory that cannot be read shows as the pointer's value,
 * "0x10".
 */
enum CallerMemory {
    kMemoryTrusted,
    kMemoryChecked,
};

enum {
    kInAddrTextSize = 20,       /* "255.255.255.255", or "0x" and 16 digits */
    kSockAddrTextSize = 64,     /* "[ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff%4294967295]:65535" */
    kIn6AddrTextSize = 46,      /* "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255" */
    kTimevalTextSize = 24,      /* "-2147483648:-2147483648" */
    kResultTextSize = 40,       /* "returned INVALID_SOCKET", "returned 0x" and 16 digits */
    kEntryTextSize = 288,       /* "returned 255.255.255.255 (", a host name of 255 and ")"; longer names are cut */
    kSockAddrBytesRead = 8,     /* family, port and address of a sockaddr_in */
    kSockAddrInSize = 16,       /* a whole sockaddr_in */
    kSockAddrIn6BytesRead = 24, /* family, port, flow information and address of a sockaddr_in6 */
    kSockAddrIn6Size = 28,      /* and its scope id */
    kFamilyInet6 = 23,          /* AF_INET6 as Windows numbers it */
    kInAddrBytesRead = 4,
};

/* Shown for an address whose stated length is shorter than the bytes that
   the formatter would read: nothing is read, not even the bytes that are
   there. */
extern const char kShortAddressText[];      /* "SHORT" */
/* Shown for a host entry without a first address. */
extern const char kNoAddressText[];         /* "NONE" */

/* "%d.%d.%d.%d" of the four bytes in stored order. */
char *FormatInAddr(char *out, size_t size, InAddrLayout address);

/* The address argument of gethostbyaddr and WSAAsyncGetHostByAddr: the
   dotted quad of the first four bytes at addr, "NULL" for a null addr and
   the short-address text when len is below 4. */
char *FormatAddrArgument(char *out, size_t size, const char *addr, int len, CallerMemory memory = kMemoryTrusted);

/* The text form of an IPv6 address (16 bytes in network order): lower-case
   hexadecimal groups without leading zeros, the longest run of two or more
   zero groups (the first of equal runs) as "::", and an IPv4-mapped address
   as "::ffff:" and a dotted quad. */
char *FormatIn6Addr(char *out, size_t size, const unsigned char *address);

/* "NULL" for a null pointer.  An AF_INET6 address (sa_family 23, stored in
   the little-endian order of Windows) shows as "[%s]:%u" of sin6_addr and
   sin6_port, and "[%s%%%u]:%u" with a non-zero sin6_scope_id; it reads the
   whole 28-byte sockaddr_in6.  Any other family shows as "%d.%d.%d.%d:%u"
   of sin_addr and sin_port (host order), and reads eight bytes. */
char *FormatSockAddr(char *out, size_t size, const SockAddrLayout *address, CallerMemory memory = kMemoryTrusted);
/* The same for an address whose length the call states: shorter than eight
   bytes gives the short-address text, and so does an AF_INET6 address
   shorter than 24; one of 24 to 27 bytes shows without its scope id, which
   it does not reach. */
char *FormatSockAddrOfLength(char *out, size_t size, const SockAddrLayout *address, int length,
                             CallerMemory memory = kMemoryTrusted);
/* The same for a length given by pointer; a null length pointer states no
   length, and the address is taken to be a whole sockaddr_in (16 bytes:
   an AF_INET6 address shows as short), read through the bounded copy
   whatever memory says, since a call need not touch an address whose
   length it was not given.  A length that cannot be read leaves the extent
   unknown: the address shows as its pointer's value. */
char *FormatSockAddrOfLengthAt(char *out, size_t size, const SockAddrLayout *address, const int *length,
                               CallerMemory memory = kMemoryTrusted);

/* "%ld:%ld" of tv_sec and tv_usec; "NULL" for a null pointer. */
char *FormatTimeval(char *out, size_t size, const TimevalLayout *time, CallerMemory memory = kMemoryTrusted);

/* "returned %d". */
char *FormatIntResult(char *out, size_t size, int32_t result);
/* "returned INVALID_SOCKET" for a socket that SocketValue reads as -1,
   else "returned %lld" of that value. */
char *FormatSocketResult(char *out, size_t size, long long socket);
/* "returned %lld": a socket shown as a number (INVALID_SOCKET is
   "returned -1"). */
char *FormatSocketNumberResult(char *out, size_t size, long long socket);
/* "returned NULL" or "returned 0x%zx": the value at its full width. */
char *FormatPointerResult(char *out, size_t size, uintptr_t result);

/* "returned NULL" or "returned %d.%d.%d.%d (%s)": the first address and
   h_name (empty when null).  An entry whose h_length is below 4 shows the
   short-address text: no more than h_length bytes of an address are read. */
char *FormatHostEntResult(char *out, size_t size, const HostEntLayout *entry);
/* "returned NULL" or "returned %u (%s)": s_port in host order and s_name. */
char *FormatServEntResult(char *out, size_t size, const ServEntLayout *entry);
/* "returned NULL" or "returned %d (%s)": p_proto with its sign and p_name. */
char *FormatProtoEntResult(char *out, size_t size, const ProtoEntLayout *entry);

/* Copies a caller's text of at most length characters, which need not be
   terminated within them; nothing for a null text or a length of 0 or less.
   Always terminated within size, cut when too long. */
char *CopyTextWithin(char *out, size_t size, const char *text, int length);

/* A caller's text for "%s": a copy of it in out (cut within size), or
   the pointer's value ("0x10") when it cannot be read.  A null text is
   empty. */
const char *CallerText(char *out, size_t size, const char *text, CallerMemory memory);

/*
 * Values behind pointers (-v): each is " (...)", written right after the
 * pointer's "0x%zx", or "" when there is nothing to show (a null pointer,
 * memory that cannot be read, no data).  Data is shown in double quotes,
 * its first shown bytes, with '"' and '\\' escaped and every byte outside
 * printable ASCII as \\r, \\n, \\t or \\xNN, and "..." after the quote
 * when there was more.
 */
enum {
    kValueTextSize = 4 * 1024 + 16,     /* 1024 bytes of data, each escaped to at most four characters */
    kEscapedByteSize = 5,               /* "\\xNN" and a NUL */
};
/* One byte of data as data is shown (above), into out of kEscapedByteSize
   characters; returns its length. */
size_t EscapeDataByte(char *out, unsigned char c);
/* " (\"GET / HTTP/1.0\\r\\n\")": the first shown of length bytes at data. */
char *FormatDataValue(char *out, size_t size, const char *data, int length, unsigned shown, CallerMemory memory);
/* " (16)": the 32-bit number at a pointer (a length, ioctlsocket's u_long). */
char *FormatNumberAtValue(char *out, size_t size, const void *at, CallerMemory memory);
/* An option's value, optlen bytes at optval: SO_ERROR (level SOL_SOCKET)
   as its code with the code's name, " (10061 WSAECONNREFUSED)"; 1, 2 or 4
   bytes as a number, " (65536)"; other lengths as data. */
char *FormatOptionValue(char *out, size_t size, int level, int optname, const char *optval, int optlen,
                        unsigned shown, CallerMemory memory);
/* " ([132 140])": the sockets of a select set, at most its 64. */
char *FormatSocketSetValue(char *out, size_t size, const FdSetLayout *set, CallerMemory memory);

/* The value of a pointer or handle for "0x%zx": all of its bits, 32 or 64
   as the build's pointers have (long is 32 bits on 64-bit Windows, size_t
   is pointer-sized on every build). */
inline size_t PointerValue(const void *pointer) { return static_cast<size_t>(reinterpret_cast<uintptr_t>(pointer)); }
/* A 32-bit mask or code of Winsock (long) for "0x%lx", without sign
   extension where long is wider. */
inline unsigned long MaskValue(uint32_t mask) { return static_cast<unsigned long>(mask); }
/* A socket handle for "%lld": its low 32 bits as a signed number where
   the upper bits are clear, as a handle of 32 significant bits is kept
   (64-bit Windows sign-extends it for 32-bit processes): INVALID_SOCKET,
   all bits set, reads -1 in both widths, and every other such handle its
   own decimal value.  A 64-bit value with any upper bit set is shown
   whole, as a signed 64-bit number, so that a bad handle does not read as
   a small socket.  wide: the SOCKET is 64 bits (explicit, so that both
   widths are built and tested in each build). */
inline long long SocketValueOfWidth(uint64_t s, bool wide) {
    if (!wide || (s >> 32) == 0) return static_cast<long long>(static_cast<int32_t>(static_cast<uint32_t>(s)));
    return static_cast<long long>(s);
}
inline long long SocketValue(WT_SOCKET s) { return SocketValueOfWidth(s, sizeof(WT_SOCKET) > 4); }
/* A null text shows as an empty text. */
inline const char *TextOrEmpty(const char *text) { return text != nullptr ? text : ""; }

#endif /* WIRETAP_FORMATTERS_H */
