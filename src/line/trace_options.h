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

#include <stddef.h>

/* Where a built line goes instead of the system's open, append and close
   (null: there, as WIRETAP.DLL writes).  Returns the bytes it took: length,
   or fewer when the line could not be put whole (as a short append). */
typedef size_t (*TraceLineSink)(void *context, const char *path, const char *line, size_t length);

struct TraceOptions {
    /* Each option is a field whose zero keeps today's line. */
    unsigned reserved;
    TraceLineSink sink;         /* the line's output step; null: open, append, close */
    void *sinkContext;
    /* How many threads may trace at once; 0: WIRETAP.DLL's table of 128.
       More is allocated once, when the options are set. */
    unsigned threadSlots;
};

/* Copies options (null: all zero) and sizes the thread table for them.
   Not while a thread traces.  False when the larger table cannot be had
   (the options are then set with the table as it was). */
bool SetTraceOptions(const TraceOptions *options);
/* The record in force; never null. */
const TraceOptions *CurrentTraceOptions();

#endif /* WIRETAP_LINE_TRACE_OPTIONS_H */
