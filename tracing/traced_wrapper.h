/*
 * The body of one traced wrapper, for the DLLs that wrap the traced
 * functions (the drop-in WSOCK32.DLL and the hook DLL of `wiretap run`),
 * made from the function's row (contract/traced_calls.h): it calls the
 * function that target holds, hands the result and the same arguments to
 * the tracer, and returns the result with the socket error code the
 * function left.  The tracer is the engine's, linked in.  A function that
 * the trace set leaves out (-e trace=, WIRETAP_TRACE) only calls the real
 * function: its row's bit is read before any bracket, clock or line.
 */
#ifndef WIRETAP_TRACING_TRACED_WRAPPER_H
#define WIRETAP_TRACING_TRACED_WRAPPER_H

#include "contract/trace_set.h"
#include "contract/traced_calls.h"
#include "line/trace_options.h"
#include "platform/platform.h"
#include "tracers/tracers.h"

/* The wrapper's frame, where the walk of its callers' frame pointers
   starts on x86 (it gives each wrapper a frame pointer there); x64 unwinds
   from the function tables and needs none. */
#if defined(__i386__)
#define WIRETAP_WRAPPER_FRAME() __builtin_frame_address(0)
#else
#define WIRETAP_WRAPPER_FRAME() nullptr
#endif

/* The rows left out of the trace, set once before the process is traced
   (trace_client.cpp); all zero: every row is traced. */
extern uint32_t g_traceClientLeftOut[kTraceSetWords];

/* "##" drops the comma before the argument names of a function that has
   none.  With durations on, the real call is timed (the steady clock keeps
   the error code the call left) and the time handed to the line; a call
   whose line cannot be written reads no clock (StartCallClock); with
   stack frames on, the call site (the wrapper's return address) and the
   wrapper's frame are handed over too. */
#define WIRETAP_TRACED_WRAPPER_BODY(target, name, Result, params, ...) \
    WIRETAP_TRACED_WRAPPER_CALL_AFTER(target, name, Result, params, (__VA_ARGS__), (void)0, ##__VA_ARGS__)

/* The same where the real call takes other arguments (callArgs,
   parenthesized) than the line shows: the hook DLL hands the system its
   own completion routine, and the line shows the program's. */
#define WIRETAP_TRACED_WRAPPER_CALL(target, name, Result, params, callArgs, ...) \
    WIRETAP_TRACED_WRAPPER_CALL_AFTER(target, name, Result, params, callArgs, (void)0, ##__VA_ARGS__)

/* The same body with a statement after the real call, before its line
   (the hook DLL's capture of the call's data); it sees result and the
   arguments, and keeps the error code the call left. */
#define WIRETAP_TRACED_WRAPPER_BODY_AFTER(target, name, Result, params, after, ...) \
    WIRETAP_TRACED_WRAPPER_CALL_AFTER(target, name, Result, params, (__VA_ARGS__), after, ##__VA_ARGS__)

/* All of them: the real call's arguments, and the statement after it. */
#define WIRETAP_TRACED_WRAPPER_CALL_AFTER(target, name, Result, params, callArgs, after, ...) \
    if (TraceSetLeavesOut(g_traceClientLeftOut, kTracedRow_##name)) \
        return reinterpret_cast<Result(WINAPI *) params>(target) callArgs; \
    CallClock callClock; \
    StartCallClock(&callClock, TRACE_FLAG_SOCKETS); \
    Result result = reinterpret_cast<Result(WINAPI *) params>(target) callArgs; \
    StopCallClock(&callClock); \
    after; \
    TracedCall traced; \
    if (BeginTracedCall(&traced)) { \
        HandOverCallClock(&callClock); /* the thread's record is there now */ \
        if (CurrentTraceOptions()->stackFrames != 0) SetCallSite(__builtin_return_address(0), WIRETAP_WRAPPER_FRAME()); \
        TX_##name(result, ##__VA_ARGS__); \
        EndTracedCall(&traced); \
    } \
    return result;

#endif /* WIRETAP_TRACING_TRACED_WRAPPER_H */
