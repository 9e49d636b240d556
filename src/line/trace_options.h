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

/* Writes where a call was made from, " <- MODULE+0xOFFSET" for the call site
   and for each of up to frames - 1 of its callers after it, into out (at
   most size bytes, no NUL); returns its length.  callSite is the return
   address of the traced wrapper's caller, frame the wrapper's frame (where
   a walk of frame pointers starts; null where the walk needs none). */
typedef size_t (*TraceCallSiteWriter)(const void *callSite, const void *frame, unsigned frames, char *out, size_t size);

#include <stdint.h>

struct TraceOptions {
    /* Each option is a field whose zero keeps today's line. */
    unsigned stamps;        /* 1: each line begins with its local time to the
                               microsecond, its process and its thread:
                               "2026-12-22 14:47:54.123456 [pid 1020 tid 36] " */
    unsigned durations;     /* 1: a call's line ends with how long the call
                               took, in seconds: " <0.000123>" (the wrapper
                               times the real call: SetCallDuration) */
    unsigned values;        /* 1: the values behind pointers */
    unsigned valueSize;     /* bytes of data shown with values; 0: kDefaultValueSize */
    unsigned stackFrames;   /* N: a call's line ends with where it was made
                               from, the call site and up to N - 1 callers,
                               written by callSites (the wrapper hands its
                               call site over: SetCallSite); 0: none */
    TraceCallSiteWriter callSites;
    TraceLineSink sink;         /* the line's output step; null: open, append, close */
    void *sinkContext;
    /* How many threads may trace at once; 0: WIRETAP.DLL's table of 128.
       More is allocated once, when the options are set. */
    unsigned threadSlots;
};

enum { kDefaultValueSize = 32, kMaxValueSize = 1024, kMaxStackFrames = 17 };

/* The duration of the call about to be traced on the calling thread, in
   microseconds, set by a wrapper that timed the real call; the writer
   takes it (once) when durations are on.  -1: not timed. */
void SetCallDuration(int64_t micros);

/* The call site of the call about to be traced on the calling thread and
   its wrapper's frame, set by a wrapper when stackFrames is not 0; the
   writer takes them (once).  Null: none. */
void SetCallSite(const void *callSite, const void *frame);

/* Copies options (null: all zero) and sizes the thread table for them.
   Not while a thread traces.  False when the larger table cannot be had
   (the options are then set with the table as it was). */
bool SetTraceOptions(const TraceOptions *options);
/* The record in force; never null. */
const TraceOptions *CurrentTraceOptions();

#endif /* WIRETAP_LINE_TRACE_OPTIONS_H */
