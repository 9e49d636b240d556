/*
 * The body of one traced wrapper, for the DLLs that wrap the traced
 * functions (the drop-in WSOCK32.DLL and the hook DLL of `wiretap run`),
 * made from the function's row (contract/traced_calls.h): it calls the
 * function that target holds, hands the result and the same arguments to
 * the tracer, and returns the result with the socket error code the
 * function left.  The tracer is the engine's, linked in.
 */
#ifndef WIRETAP_TRACING_TRACED_WRAPPER_H
#define WIRETAP_TRACING_TRACED_WRAPPER_H

#include "contract/traced_calls.h"
#include "line/trace_options.h"
#include "platform/platform.h"
#include "tracers/tracers.h"

/* "##" drops the comma before the argument names of a function that has
   none.  With durations on, the real call is timed (the steady clock keeps
   the error code the call left) and the time handed to the line; a call
   whose line cannot be written reads no clock (StartCallClock). */
#define WIRETAP_TRACED_WRAPPER_BODY(target, name, Result, params, ...) \
    CallClock callClock; \
    StartCallClock(&callClock, TRACE_FLAG_SOCKETS); \
    Result result = reinterpret_cast<Result(WINAPI *) params>(target)(__VA_ARGS__); \
    StopCallClock(&callClock); \
    TracedCall traced; \
    if (BeginTracedCall(&traced)) { \
        HandOverCallClock(&callClock); /* the thread's record is there now */ \
        TX_##name(result, ##__VA_ARGS__); \
        EndTracedCall(&traced); \
    } \
    return result;

#endif /* WIRETAP_TRACING_TRACED_WRAPPER_H */
