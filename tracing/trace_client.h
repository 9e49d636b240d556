/*
 * What the two DLLs that wrap the traced functions share (the drop-in
 * WSOCK32.DLL and the hook DLL of `wiretap run`): the settings, the engine
 * (src/, linked into each of them: its tracers are called directly, and
 * nothing is loaded), and each thread's trace from its first traced call
 * until it ends.  Windows only, either width.
 *
 * Order of use: TraceClientAttach from DllMain's process attach (safe under
 * the loader lock: it attaches the engine and loads nothing); the settings
 * (TraceClientReadEnvironment or TraceClientUseSettings); TraceClientStart
 * outside DllMain; TraceClientSetErrorHooks once the system's
 * WSAGetLastError and WSASetLastError are known.  Then every wrapper
 * surrounds its TX_ call with BeginTracedCall and EndTracedCall.
 *
 * Locks: a thread's trace ends in a fiber-local slot's callback, which the
 * system may run while it holds its own fiber-local-storage lock, so that
 * callback calls WSADisableTrace (the engine's table lock) and nothing else.
 * The slot is written only after WSAEnableTrace has returned, never under
 * the engine's lock, and no function here waits for another thread.
 */
#ifndef WIRETAP_WRAPPERS_TRACE_CLIENT_H
#define WIRETAP_WRAPPERS_TRACE_CLIENT_H

#include "wiretap.h"
#include "traced_wrapper.h"
#include "contract/log_pattern.h"
#include "line/trace_options.h"

/* who names the DLL in WIRETAP_DEBUG's messages ("WIRETAP drop-in"). */
void TraceClientAttach(const char *who);

/* WIRETAP_LOG (the log; unset or empty: WIRETAP's default), WIRETAP_FLAGS
   (ParseTraceFlags; unset: all), WIRETAP_DEBUG (1: say on stderr whether
   and where the process is traced), and what the lines show beyond
   WIRETAP.DLL's: WIRETAP_STAMPS (1: time, process and thread on every
   line), WIRETAP_DURATIONS (1: how long each call took), WIRETAP_VALUES
   (1: the values behind pointers) and WIRETAP_STRSIZE (how many bytes of
   data with values, 1 to 1024; default 32), WIRETAP_STACK (N: where each
   call was made from, the call site and N - 1 of its callers; 0 to 17),
   and WIRETAP_SYNC (1: open,
   append and close for every line; otherwise each thread holds its log
   open), WIRETAP_TRACE (the functions traced, as `wiretap run -e trace=`
   reads them: contract/trace_set.h) and WIRETAP_STATUS (failed or
   successful: only the calls that failed, or only those that did not).
   Safe under the loader lock. */
void TraceClientReadEnvironment();
/* The same settings handed over by the launcher; pattern empty: the default. */
void TraceClientUseSettings(const char *pattern, unsigned int flags, bool debug, const TraceOptions &options);

/* The rows left out (TraceSet's words); before the process is traced. */
void TraceClientUseTraceSet(const uint32_t *leftOut);

/* How lines reach the log; chosen before TraceClientStart.
     kTraceOutputSync     open, append and close for every line (WIRETAP.DLL's way);
     kTraceOutputHeld     each thread's log held open (the drop-in's default;
                          WIRETAP_SYNC=1 asks for the first);
     kTraceOutputChannel  through wiretap.exe's line channel of that name
                          (tracing/line_channel.h); straight to the log,
                          held open, when it cannot be had. */
enum TraceOutput { kTraceOutputSync, kTraceOutputHeld, kTraceOutputChannel };
void TraceClientUseOutput(TraceOutput output, const char *channel);

/* Every thread of the program traces: the engine's table is widened to
   this many at once.  A thread beyond it is said once under WIRETAP_DEBUG. */
enum { kTraceClientThreads = 16384 };

/* Checks the settings and the log; true when the process is traced.  Says
   why not under WIRETAP_DEBUG, once.  Not under the loader lock. */
bool TraceClientStart();
/* After a TraceClientStart that said no: whether the log was the reason. */
bool TraceClientLogUnusable();
/* Installs the system's error-code functions as the engine's hooks; until
   then no call is traced. */
void TraceClientSetErrorHooks(TraceGetErrorHook getError, TraceSetErrorHook setError);
bool TraceClientTraced();
/* Sets the calling thread's socket error code with the system's
   WSASetLastError (SetLastError before WS2_32 is known). */
void TraceClientSetError(int code);

/* One traced call, around its TX_ call (the engine's call bracket runs inside
   it, in the tracer).  BeginTracedCall returns
   false when the process is not traced; otherwise it has switched tracing
   on for the calling thread if this is its first traced call, and
   EndTracedCall must follow the TX_ call.  The socket error code that the
   real call left is the one the tracer sees and the one the caller sees
   afterwards. */
struct TracedCall {
    int error;
    /* The thread's trace had ended already (a call from a DLL's or the
       program's thread-detach code, after the thread's fiber-local slot was
       cleared): this call's trace is switched off again after its line. */
    bool afterThreadEnd;
    /* Counted among the calls in progress (a client that can stop). */
    bool counted;
};
bool BeginTracedCall(TracedCall *call);
void EndTracedCall(const TracedCall *call);

/* Tracing that stops and starts again while the process goes on (the hook
   DLL under `wiretap attach`).  TraceClientStoppable before the first
   TraceClientStart: every traced call is counted while its line is under
   way, and a log that the line channel cannot serve is written line by
   line (no handle is left open in the process).  TraceClientStop: no line
   is begun from then on, and it returns once the lines under way are
   written; the line channel is let go.  TraceClientRestart: before the
   settings and TraceClientStart of the next time; each thread's first call
   from then on starts its trace afresh (its "started" line in the new
   log), and the records of the time before go without a line. */
void TraceClientStoppable();
void TraceClientStop();
void TraceClientRestart();

/* From DllMain: DLL_THREAD_DETACH, and DLL_PROCESS_DETACH with its
   reserved argument (not null: the process ends). */
void TraceClientThreadDetach();
void TraceClientDetach(bool processEnding);

/* A line on standard error under WIRETAP_DEBUG, "<who>: <text>". */
void TraceClientDebug(const char *text);
bool TraceClientDebugOn();

#endif /* WIRETAP_WRAPPERS_TRACE_CLIENT_H */
