/*
 * The start-up check of a log (the launcher's and the wrapping DLLs'): can
 * WIRETAP append to it?  The check never costs a writer a line: a file that
 * is there is opened for appending, without creating or truncating it; a
 * file that is not there is created, empty, and kept for WIRETAP's first
 * line.  A log is never deleted.  32-bit Windows only.
 */
#ifndef WIRETAP_WRAPPERS_LOG_CHECK_H
#define WIRETAP_WRAPPERS_LOG_CHECK_H

#include <windows.h>

/* true when the log can be appended to; *created: this check made the
   (empty) file; *error: the system's code when false. */
bool CheckTraceLogW(const wchar_t *path, bool *created, DWORD *error);
bool CheckTraceLogA(const char *path, bool *created, DWORD *error);

#endif
