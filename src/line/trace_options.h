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
#include <stdint.h>

/* Where a built line goes instead of the system's open, append and close
   (null: there, as WIRETAP.DLL writes).  Returns the bytes it took: length,
   or fewer when the line could not be put whole (as a short append). */
typedef size_t (*TraceLineSink)(void *context, const char *path, const char *line, size_t length);

#include <stdint.h>

struct TraceOptions {
    /* Each option is a field whose zero keeps today's line. */
    unsigned stamps;        /* 1: each line begins with its local time to the
                               microsecond, its process and its thread:
                               "2026-12-22 14:47:54.123456 [pid 1020 tid 36] " */
    unsigned processes;     /* 1: each line begins with its process,
                               "[pid 1020] ", unless stamps name it already
                               (wiretap run -f: parent and children apart) */
    unsigned durations;     /* 1: a call's line ends with how long the call
                               took, in seconds: " <0.000123>" (the wrapper
                               times the real call: SetCallDuration) */
    unsigned values;        /* 1: the values behind pointers */
    unsigned valueSize;     /* bytes of data shown with values; 0: kDefaultValueSize */
    unsigned status;        /* which calls' lines: 0 every one, 1 only those that
                               failed (warnings and errors), 2 only those that did
                               not (contract/trace_set.h, TraceStatus) */
    TraceLineSink sink;         /* the line's output step; null: open, append, close */
    void *sinkContext;
    /* How many threads may trace at once; 0: WIRETAP.DLL's table of 128.
       More is allocated once, when the options are set. */
    unsigned threadSlots;
};

enum { kDefaultValueSize = 32, kMaxValueSize = 1024 };

/* The duration of the call about to be traced on the calling thread, in
   microseconds, set by a wrapper that timed the real call; the writer
   takes it (once) when durations are on.  -1: not timed. */
void SetCallDuration(int64_t micros);

/* Copies options (null: all zero) and sizes the thread table for them.
   Not while a thread traces.  False when the larger table cannot be had
   (the options are then set with the table as it was). */
bool SetTraceOptions(const TraceOptions *options);
/* The record in force; never null. */
const TraceOptions *CurrentTraceOptions();

#endif /* WIRETAP_LINE_TRACE_OPTIONS_H */
