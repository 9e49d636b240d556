/*
 * The formatters of the Winsock 2 data, event and control calls, in the
 * manner of formatters.h: each writes one short text into the caller's
 * buffer (always terminated, cut when too long) and returns it.
 *
 * What a pointer argument points to is shown in parentheses after the
 * pointer's value, "0x7f0 (512)", when it can be read: directly after a call
 * that succeeded, through the bounded copy after one that failed
 * (CallerMemory), and never further than the call says (a count of
 * entries, a buffer's length); at most kMaxEntriesShown entries of an array,
 * then "...".  A null pointer shows as "0x0", memory that cannot be read as
 * the pointer's value alone.  The records are read byte by byte in their
 * 32-bit Windows layouts.
 */
#ifndef WIRETAP_IO_FORMATTERS_H
#define WIRETAP_IO_FORMATTERS_H

#include <stddef.h>
#include <stdint.h>

#include "tracers/formatters.h"
#include "wiretap.h"

enum {
    kDetailTextSize = 512,      /* a pointer and what it points to */
    kMaxEntriesShown = 8,       /* of an array of poll entries or event handles */
    kNetworkEventCount = 10,    /* FD_MAX_EVENTS: one error code per event bit */
};

/* "0x7f0 (512)": the 32-bit count (unsigned, or an int with signedValue)
   behind pointer. */
char *FormatCountAt(char *out, size_t size, const void *pointer, CallerMemory memory, bool signedValue = false);
/* "returned TRUE" or "returned FALSE". */
char *FormatBoolResult(char *out, size_t size, WT_BOOL result);

/* "READ|CONNECT|CLOSE" of an FD_ event mask; bits without a name as hex at
   the end; "0" for none. */
char *FormatEventMask(char *out, size_t size, uint32_t mask);

/* A WSANETWORKEVENTS record: the events and each event's error code. */
struct NetworkEvents {
    uint32_t events;
    int32_t codes[kNetworkEventCount];
};
bool ReadNetworkEvents(NetworkEvents *events, const WT_NETWORKEVENTS *from, CallerMemory memory);
/* "0x75fdc4 (READ, CONNECT [10061])": each event with its code when it has
   one, "(NONE)" for none; the pointer alone when events is null (a failed
   call, whose record was not filled). */
char *FormatNetworkEvents(char *out, size_t size, const WT_NETWORKEVENTS *pointer, const NetworkEvents *events);
/* The code that classes the line of the events: the first event code that
   is an error, else the first that is a warning (kOverlappedWarnings), else
   0. */
int32_t NetworkEventsCode(const NetworkEvents &events);

/* "IN|HUP" of POLL* events; "0" for none. */
char *FormatPollEvents(char *out, size_t size, unsigned events);
/* "0x7f0 (104 IN/RDNORM, 108 OUT/0)": each entry's socket, the events asked
   for and those returned, for count entries. */
char *FormatPollFds(char *out, size_t size, const WT_POLLFD *fds, unsigned long count, CallerMemory memory);
/* " (5 \"hello\", 3 \"abc\")": the value behind the WSABUF array of
   WSASend, WSASendTo, WSARecv and WSARecvFrom, its first kMaxEntriesShown
   buffers (then ", ..."), each as its length and, when it holds data, the
   data as FormatDataValue shows it: the buffers hold the first data bytes
   of the call in order (kAllData: each buffer whole; 0: none, lengths
   only), of which the first shown (at most kMaxValueSize) in all are
   shown, "..." after a buffer's quote when it holds more than is shown,
   "\"\"..." for one that holds data of which none is shown.  Data that
   cannot be read shows as its pointer, "5 0x10"; an array that cannot be
   read gives "" (no value), as for a null array or a count of 0.  What
   does not fit in size is cut before a buffer or an escape, with "..."
   (the text always ends with ")"). */
const uint64_t kAllData = ~static_cast<uint64_t>(0);
char *FormatBuffersValue(char *out, size_t size, const WT_WSABUF *buffers, unsigned long count, uint64_t data,
                         unsigned shown, CallerMemory memory);

/* "0x7f0 (0x5c, 0x60)": count event handles. */
char *FormatHandles(char *out, size_t size, const WT_HANDLE *handles, unsigned long count, CallerMemory memory);

/* The name of a WSAIoctl control code ("FIONBIO",
   "SIO_GET_EXTENSION_FUNCTION_POINTER", ...) or "0x%lx". */
char *FormatControlCode(char *out, size_t size, uint32_t code);
/* WSAIoctl's in (input) or out buffer with what it holds for the codes
   whose buffer is known: FIONBIO's value, an extension function's GUID by
   name ("ACCEPTEX"), the pointer handed out, SIO_KEEPALIVE_VALS's three
   values, FIONREAD's count.  Read only when length covers it, always
   through the bounded copy. */
char *FormatControlBuffer(char *out, size_t size, uint32_t code, const void *buffer, WT_DWORD length, bool input);

/* "0x7f0 (10.0.0.1:80)": the address that *pointer points to, of the
   length behind lengthPointer (GetAcceptExSockaddrs), through the bounded
   copy. */
char *FormatSockAddrBehind(char *out, size_t size, WT_SOCKADDR *const *pointer, const int *lengthPointer);

#endif /* WIRETAP_IO_FORMATTERS_H */
