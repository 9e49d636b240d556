/*
 * Where a traced call was made from (-k, WIRETAP_STACK): the call site, the
 * return address of the traced wrapper's caller, and the callers after it,
 * each as " <- MODULE+0xOFFSET", MODULE the base file name of the module it
 * lies in as loaded (UTF-8, escaped as log text), OFFSET from its base in
 * lower-case hexadecimal; an address in no module as " <- 0x..." alone.
 * Windows only, either width.
 *
 * The callers: on x64 the system's unwinding (RtlCaptureStackBackTrace,
 * from the function tables of the modules); on x86 the frame pointers from
 * the wrapper's frame up, each read only inside the calling thread's stack
 * and each frame above the one before it, so a walk ends where a frame
 * pointer leads nowhere instead of faulting.  Frames of the DLL that holds
 * the wrappers are not shown: the call site is the first address outside
 * it (a wrapper that another wrapper of the DLL calls, as WSAIoctl's).
 *
 * Modules are looked up once (GetModuleHandleExW and GetModuleFileNameW,
 * which may wait for the loader lock) and kept in a table that is read
 * without a lock: a line whose modules have been seen costs a look-up in
 * it.  A module unloaded and another loaded in its place keeps the first
 * one's name.
 */
#ifndef WIRETAP_TRACING_CALL_SITES_H
#define WIRETAP_TRACING_CALL_SITES_H

#include <stddef.h>

/* The engine's TraceCallSiteWriter (line/trace_options.h).  Keeps the
   thread's last error as it was. */
size_t WriteCallSites(const void *callSite, const void *frame, unsigned frames, char *out, size_t size);

/* One address as the line shows it after " <- ": "MODULE+0xOFFSET" or
   "0xADDRESS"; for tests.  Returns its length (at most size, no NUL). */
size_t WriteCodeAddress(const void *address, char *out, size_t size);

#endif /* WIRETAP_TRACING_CALL_SITES_H */
