/*
 * What a line shows beyond WIRETAP.DLL's own lines: the engine's options, one
 * process-wide record.  All zero is what WIRETAP.DLL writes, byte for byte;
 * WIRETAP.DLL never sets it.  The tracing face (the hook DLL and the
 * drop-in, which link the engine in) may set it once, before any thread
 * traces.  The call bracket carries it to the line writer, which is where a
 * line is made.
 */
#ifndef WIRETAP_LINE_TRACE_OPTIONS_H
#define WIRETAP_LINE_TRACE_OPTIONS_H

struct TraceOptions {
    /* No option yet: each new one is a field whose zero keeps today's line. */
    unsigned reserved;
};

/* Copies options (null: all zero).  Not while a thread traces. */
void SetTraceOptions(const TraceOptions *options);
/* The record in force; never null. */
const TraceOptions *CurrentTraceOptions();

#endif /* WIRETAP_LINE_TRACE_OPTIONS_H */
