/* Capturing the socket error code before a traced line and setting it back
   afterwards, through the client's hooks. */
#ifndef WIRETAP_ERROR_CAPTURE_H
#define WIRETAP_ERROR_CAPTURE_H

#include <stdint.h>

#include "output/trace_writer.h"

/*
 * Brackets one traced call, always as a pair around its line:
 *   CallTrace call;
 *   BeginCallTrace(&call, failed, TRACE_FLAG_SOCKETS);
 *   if (call.severity != kLineDropped) WriteCallLine(&call, format, ...);
 *   EndCallTrace(&call);
 * Begin finds the thread's record once, sets its error flag, captures the
 * code and decides the line's fate; End clears the flag and sets the code
 * back.  The captured code lives in the CallTrace on the tracer's stack, so
 * concurrent traces never see each other's code.
 */
void BeginCallTrace(CallTrace *call, int failed, uint32_t category);
void EndCallTrace(const CallTrace *call);

#endif /* WIRETAP_ERROR_CAPTURE_H */
