/* The Windows Sockets error codes by name, from the one table of them
   (contract/error_codes.h). */
#ifndef WIRETAP_REPORT_ERROR_NAMES_H
#define WIRETAP_REPORT_ERROR_NAMES_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "contract/error_codes.h"

namespace report {

using ErrorName = WinsockError;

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
