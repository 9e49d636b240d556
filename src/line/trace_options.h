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

#include "platform/platform.h"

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
    unsigned processes;     /* 1: each line begins with its process,
                               "[pid 1020] ", unless stamps name it already
                               (wiretap run -f: parent and children apart) */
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
    unsigned status;        /* which calls' lines: 0 every one, 1 only those that
                               failed (warnings and errors), 2 only those that did
                               not (contract/trace_set.h, TraceStatus) */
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

/* How a wrapper times the real call it makes, decided before the call
   from the options and the calling thread's record, so that a call whose
   line cannot be written reads no clock:
     kCallUntimed      durations are off, or the thread's trace has no log:
                       no clock is read;
     kCallTimed        the line is written whatever the call's outcome (the
                       thread's flags hold the category), or the thread has
                       no record yet (this call may switch its trace on):
                       the clock is read before and after the call;
     kCallTimedIfKept  the flags lack the category, so only a failed call
                       can have a line (errors are always written): the
                       clock is read before the call, and again only once
                       the engine has decided to keep the line, before
                       anything is formatted; a dropped line costs no
                       second read.
   The clock is the wrapper's own value on its stack, so that a traced call
   made inside the real call (a completion routine run by an alertable
   wait) has a clock of its own.

     CallClock clock;
     StartCallClock(&clock, TRACE_FLAG_SOCKETS);
     result = the real call;
     StopCallClock(&clock);
     ... once the thread's record is there: HandOverCallClock(&clock); TX_... */
enum CallTiming { kCallUntimed, kCallTimed, kCallTimedIfKept };
struct ThreadTrace;
struct CallClock {
    CallTiming timing;
    ThreadTrace *trace;     /* the record found before the call, or null */
    int64_t started;        /* SpanStart() */
    int64_t took;           /* kCallTimed: the call's duration */
};
void StartCallClock(CallClock *clock, uint32_t category);
inline void StopCallClock(CallClock *clock) {
    if (clock->timing == kCallTimed) clock->took = MicrosSince(clock->started);
}
/* Hands the call's time, or its start, to the thread's record. */
void HandOverCallClock(const CallClock *clock);

/* The call site of the call about to be traced on the calling thread and
   its wrapper's frame, set by a wrapper when stackFrames is not 0; the
   writer takes them (once).  Null: none. */
void SetCallSite(const void *callSite, const void *frame);

/* Whether the call about to be traced on the calling thread was injected
   (wiretap run -e inject=): its line then ends with " (injected)", after
   the call site, before its CR LF.  Set by the wrapper before its tracer
   and cleared after it; WIRETAP.DLL never sets it. */
void SetCallInjected(bool injected);

/* Copies options (null: all zero) and sizes the thread table for them.
   Not while a thread traces.  False when the larger table cannot be had
   (the options are then set with the table as it was). */
bool SetTraceOptions(const TraceOptions *options);
/* The record in force; never null. */
const TraceOptions *CurrentTraceOptions();

#endif /* WIRETAP_LINE_TRACE_OPTIONS_H */
