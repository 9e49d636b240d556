/* The Windows Sockets error codes: number, name and a short text, after
   Microsoft's published list of Windows Sockets error codes. */
#ifndef WIRETAP_REPORT_ERROR_NAMES_H
#define WIRETAP_REPORT_ERROR_NAMES_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace report {

struct ErrorName {
    int32_t code;
    const char *name;    /* "WSAECONNREFUSED" */
    const char *text;    /* "connection refused" */
};

/* The whole table, sorted by code. */
const ErrorName *ErrorNames(size_t *count);
/* The entry of a code, or null when the code is not a Windows Sockets one. */
const ErrorName *FindErrorName(int32_t code);
/* "WSAECONNREFUSED", or "" for an unknown code. */
const char *ErrorNameOf(int32_t code);
/* "10061 WSAECONNREFUSED" ("12345" alone when unknown). */
std::string CodeWithName(int32_t code);

}  // namespace report

#endif
