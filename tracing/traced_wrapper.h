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

/* The rows left out of the trace, set once before the process is traced
   (trace_client.cpp); all zero: every row is traced. */
extern uint32_t g_traceClientLeftOut[kTraceSetWords];

/* "##" drops the comma before the argument names of a function that has
   none.  With durations on, the real call is timed (the steady clock keeps
   the error code the call left) and the time handed to the line. */
#define WIRETAP_TRACED_WRAPPER_BODY(target, name, Result, params, ...) \
    if (TraceSetLeavesOut(g_traceClientLeftOut, kTracedRow_##name)) \
        return reinterpret_cast<Result(WINAPI *) params>(target)(__VA_ARGS__); \
    const bool timed = CurrentTraceOptions()->durations != 0; \
    const int64_t started = timed ? MonotonicMicros() : 0; \
    Result result = reinterpret_cast<Result(WINAPI *) params>(target)(__VA_ARGS__); \
    const int64_t took = timed ? MonotonicMicros() - started : -1; \
    TracedCall traced; \
    if (BeginTracedCall(&traced)) { \
        if (timed) SetCallDuration(took); /* the thread's record is there now */ \
        TX_##name(result, ##__VA_ARGS__); \
        EndTracedCall(&traced); \
    } \
    return result;

#endif /* WIRETAP_TRACING_TRACED_WRAPPER_H */
