/*
 * The Windows Sockets error codes: number, name and a short text, after
 * Microsoft's published list of Windows Sockets error codes.  One table for
 * the lines that name a code (SO_ERROR's value with -v) and for the log
 * reader.
 */
#ifndef WIRETAP_CONTRACT_ERROR_CODES_H
#define WIRETAP_CONTRACT_ERROR_CODES_H

#include <stddef.h>
#include <stdint.h>

struct WinsockError {
    int32_t code;
    const char *name;    /* "WSAECONNREFUSED" */
    const char *text;    /* "connection refused" */
};

/* The whole table, sorted by code. */
const WinsockError *WinsockErrors(size_t *count);
/* The entry of a code, or null when the code is not a Windows Sockets one. */
const WinsockError *FindWinsockError(int32_t code);

#endif /* WIRETAP_CONTRACT_ERROR_CODES_H */
