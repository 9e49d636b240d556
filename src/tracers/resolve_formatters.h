/*
 * The formatters of the name-resolution tracers and their kin: the address
 * list that getaddrinfo hands back, wide texts, an address given by its
 * family, and an integer behind a pointer.  Same rules as formatters.h:
 * the caller's buffer, always terminated, cut when too long; nothing read
 * past what the call states; after a failed call through the bounded copy.
 */
#ifndef WIRETAP_RESOLVE_FORMATTERS_H
#define WIRETAP_RESOLVE_FORMATTERS_H

#include <stddef.h>
#include <stdint.h>

#include "tracers/formatters.h"
#include "wiretap.h"

typedef struct WIRETAP_WINSOCK_TAG(addrinfo) AddrInfoLayout;
typedef struct WIRETAP_WINSOCK_TAG(addrinfoW) AddrInfoWLayout;

enum {
    kAddrInfoShown = 4,         /* addresses of a result list shown before "..." */
    /* "returned -2147483648 (", four addresses and their ", ", ", ...)" */
    kAddrInfoTextSize = 24 + kAddrInfoShown * (kSockAddrTextSize + 2) + 8,
    kAddressTextSize = kIn6AddrTextSize,    /* an IPv4 or IPv6 address, or "0x" and 16 digits */
    kIntAtTextSize = 20,        /* "-2147483648", "NULL" or "0x" and 16 digits */
};

/* "returned %d", and after a result of 0 the addresses of the list at
   *ppResult, "(%s, %s)" in list order: each entry's ai_addr read as far as
   its ai_addrlen, no more than kAddrInfoShown of them and then "...", and
   "(NONE)" for an empty list.  Nothing of the list is read after a failed
   call or through a null ppResult. */
char *FormatAddrInfoResult(char *out, size_t size, int32_t result, AddrInfoLayout *const *ppResult);
char *FormatAddrInfoWResult(char *out, size_t size, int32_t result, AddrInfoWLayout *const *ppResult);

/* A caller's UTF-16 text as UTF-8 (an unpaired surrogate as U+FFFD),
   NUL-terminated; a null text is empty.  Read directly when trusted, else
   unit by unit through the bounded copy, and then shown as the pointer's
   value when not one unit can be read. */
const char *CallerWideText(char *out, size_t size, const WT_WCHAR *text, CallerMemory memory);
/* At most length units of a UTF-16 text as UTF-8 (a buffer that a call
   filled, of the size the call states); nothing for a null text or a
   length of 0 or less. */
char *CopyWideTextWithin(char *out, size_t size, const WT_WCHAR *text, long length, CallerMemory memory);

/* The address at address of the given family: a dotted quad of four bytes
   for AF_INET (2), the text form of sixteen for AF_INET6 (23); "NULL" for a
   null pointer, and the pointer's value for another family or memory that
   cannot be read. */
char *FormatFamilyAddress(char *out, size_t size, int family, const void *address, CallerMemory memory);

/* "%d" of the 32-bit integer at value, "NULL" for a null pointer, the
   pointer's value when it cannot be read. */
char *FormatIntAt(char *out, size_t size, const void *value, CallerMemory memory);

#endif /* WIRETAP_RESOLVE_FORMATTERS_H */
