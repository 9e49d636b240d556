/*
 * The bracket of one engine tracer, for the tracers outside tracers.cpp:
 * the code is captured and the line's fate decided before anything is
 * formatted; writeLine formats its values into buffers on its own stack and
 * calls WriteCallLine, and runs only for a line that is written.  Kept out
 * of line, so that a tracer's quick return touches no stack.
 */
#ifndef WIRETAP_TRACERS_TRACE_CALL_H
#define WIRETAP_TRACERS_TRACE_CALL_H

#include "line/call_bracket.h"
#include "tracers/formatters.h"
#include "wiretap.h"

/* A call whose outcome is its result: the thread's code is the line's. */
template <typename WriteLine>
__attribute__((noinline)) void TraceEngineCall(bool failed, WriteLine writeLine) {
    CallBracket call;
    BeginCallTrace(&call, failed ? 1 : 0, TRACE_FLAG_SOCKETS);
    if (call.severity != kLineDropped) writeLine(&call);
    EndCallTrace(&call);
}

/* A call that returns its error code (0: success): the line is classed by
   that code and shows it. */
template <typename WriteLine>
__attribute__((noinline)) void TraceEngineCodeCall(int32_t returnedCode, WriteLine writeLine) {
    CallBracket call;
    BeginCodeCallTrace(&call, returnedCode, TRACE_FLAG_SOCKETS);
    if (call.severity != kLineDropped) writeLine(&call);
    EndCallTrace(&call);
}

/* After a failed call a pointer may point anywhere: its memory is read
   through the bounded copy. */
inline CallerMemory CallerMemoryOf(const CallBracket *call) { return call->failed ? kMemoryChecked : kMemoryTrusted; }

#endif /* WIRETAP_TRACERS_TRACE_CALL_H */
