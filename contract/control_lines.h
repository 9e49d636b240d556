/* The messages of the started and stopped lines, which WIRETAP writes when a
   thread's trace begins and ends: the thread id, then the timestamp
   "MM-DD-YYYY hh:mm:ss".  The log reader parses with the same formats. */
#ifndef WIRETAP_CONTRACT_CONTROL_LINES_H
#define WIRETAP_CONTRACT_CONTROL_LINES_H

#define TRACE_LINE_STARTED "started process 0x%lX trace on %s"
#define TRACE_LINE_STOPPED "stopped process 0x%lX trace on %s"

#endif /* WIRETAP_CONTRACT_CONTROL_LINES_H */
