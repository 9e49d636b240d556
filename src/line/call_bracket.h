/*
 * The bracket around one traced call: the socket error code is captured
 * before anything else runs, the line's severity is decided from the
 * call's outcome, the code and the thread's flags, and afterwards the code
 * is set back through the client's hooks.
 *
 *   CallBracket call;
 *   BeginCallTrace(&call, failed, TRACE_FLAG_SOCKETS);
 *   if (call.severity != kLineDropped) WriteCallLine(&call, format, ...);
 *   EndCallTrace(&call);
 *
 * The bracket is one value on the tracer's stack, so concurrent traces
 * never see each other's code.
 */
#ifndef WIRETAP_CALL_BRACKET_H
#define WIRETAP_CALL_BRACKET_H

#include <stdint.h>

#include "line/trace_options.h"
#include "traces/trace_table.h"
#include "wiretap.h"

enum LineSeverity {
    kLineDropped,   /* not written: no record, no path, or filtered out */
    kLineInfo,      /* "INF: " */
    kLineWarning,   /* "WRN: ", with the code */
    kLineError,     /* "ERR: ", with the code */
};

struct CallBracket {
    ThreadTrace *trace;     /* the calling thread's record, or null */
    int failed;             /* the traced call failed */
    int32_t capturedCode;   /* the socket error code the call left; 0 without a get-error hook */
    int32_t lineCode;       /* the code the line is classed by and shows: the captured one,
                               or the one that a call reports otherwise (WSAEnumNetworkEvents),
                               or the one a function returned (BeginCodeCallTrace) */
    LineSeverity severity;
    const TraceOptions *options;    /* what the line shows beyond WIRETAP.DLL's own */
};

/* Which codes are warnings.  The Winsock 1.1 calls keep their classes
   byte for byte; the overlapped calls of Winsock 2 (WSASend, WSARecv,
   AcceptEx, WSAGetOverlappedResult, ...) add WSA_IO_PENDING (997: the
   operation goes on) and WSA_IO_INCOMPLETE (996: it has not ended yet). */
enum WarningCodes {
    kWinsock11Warnings,
    kOverlappedWarnings,
};

/* True for 10035 (would block) and for 11001 and above (host lookups),
   and with kOverlappedWarnings for 996 and 997. */
bool IsWarningCode(int32_t code, WarningCodes warnings = kWinsock11Warnings);

/* What becomes of a line, from the call's outcome and code, the thread's
   flags and the line's category (0 passes every filter): errors are always
   written; a warning is written when the flags ask for warnings or for its
   category; an ordinary line only when the flags ask for its category.
   The options' status then keeps only the failed calls' lines (warnings
   and errors), or only the others'. */
LineSeverity ClassifyLine(int failed, int32_t capturedCode, uint32_t flags, uint32_t category,
                          WarningCodes warnings = kWinsock11Warnings);

/* The client's hooks, process-wide; null entries uninstall them. */
void InstallErrorHooks(TraceGetErrorHook getError, TraceSetErrorHook setError);

void BeginCallTrace(CallBracket *call, int failed, uint32_t category, WarningCodes warnings = kWinsock11Warnings);
/* The same for a function that returns its error code (getaddrinfo,
   getnameinfo, WSAStartup): the call failed when that code is not 0, and the
   line is classed by it and shows it.  The thread's code is still captured
   and set back, untouched. */
void BeginCodeCallTrace(CallBracket *call, int32_t returnedCode, uint32_t category);
void EndCallTrace(const CallBracket *call);

/* A call timed from before it whose line is kept (kCallTimedIfKept): its
   clock is stopped, once; nothing for any other call. */
void StopKeptCallClock(ThreadTrace *trace);

#endif /* WIRETAP_CALL_BRACKET_H */
