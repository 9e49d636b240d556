/*
 * The process-wide table of per-thread trace records: finding the calling
 * thread's record, registering, nesting and removing it, and its log path.
 * The table writes no line and exports nothing; the control exports
 * call it and then the line writer.
 */
#ifndef WIRETAP_TRACES_TRACE_TABLE_H
#define WIRETAP_TRACES_TRACE_TABLE_H

#include <stddef.h>
#include <stdint.h>
#include <atomic>

#include "platform/platform.h"

enum {
    kTraceSlots = 128,      /* WIRETAP.DLL's table; the tracing face may ask for more */
    kTraceSlotsMax = 65536,
    kTraceNameSize = 64,    /* 63 characters and the NUL */
    kTracePathSize = 256,   /* 255 characters and the NUL */
};

/* One per tracing thread; read and written only by its own thread, apart
   from its slot in the table.  What the line writer keeps per thread lives
   here too, not in thread_local storage: the C runtime's thread storage
   frees itself at process end, under locks that a thread ended by
   ExitProcess may have held. */
struct ThreadTrace {
    uint32_t threadId;
    uint32_t flags;         /* never 0: 0 is stored as TRACE_FLAG_ALL */
    int32_t nesting;        /* enables not yet matched by a disable */
    char name[kTraceNameSize];
    char logPath[kTracePathSize];
    int64_t callDuration;   /* the call being traced, as its wrapper timed it; -1: not timed */
    int64_t callStarted;    /* its start, when the engine stops its clock (StartCallTiming); -1: none */
    const void *callSite;   /* the call being traced: its wrapper's return address; null: none */
    const void *callFrame;  /* and the wrapper's frame */
    bool callInjected;      /* the call being traced was injected (wiretap run -e inject=): its line says so */
    int64_t stampSecond;    /* the second of the last stamp; -1: none yet */
    bool stampKnown;        /* its local time could be had */
    char stampText[20];     /* "2026-12-22 14:47:54" */
};

/*
 * A slot carries its owner's thread identifier beside the record, so that a
 * lookup compares identifiers without the lock and never touches another
 * thread's record: only the owner removes its record, and a slot that holds
 * the caller's identifier can only hold the caller's own.
 */
struct TraceSlot {
    std::atomic<uint32_t> threadId;     /* 0 when empty */
    std::atomic<ThreadTrace *> trace;
};

struct TraceTable {
    TraceSlot *slots;                   /* capacity slots: the table's own 128 unless widened */
    int32_t capacity;
    std::atomic<int32_t> highWater;     /* only slots below it are used */
    std::atomic<int32_t> usageCount;    /* registered records */
    PlatformLock lock;                  /* guards every change of the table */
};

extern TraceTable g_traceTable;

/* Process attach and detach: create and destroy the table lock. */
void AttachTraceTable();
void DetachTraceTable();

/* Makes room for capacity threads (0, or at most 128: the table's own 128
   slots); at most kTraceSlotsMax.  Not while a thread traces.  False when
   the memory cannot be had: the table stays as it was. */
bool SetTraceTableCapacity(unsigned capacity);
int TraceTableCapacity();

/* The quick test of every tracer: one atomic read. */
inline bool IsAnyThreadTracing() {
    return g_traceTable.usageCount.load(std::memory_order_acquire) > 0;
}

/* The calling thread's record, or null.  Takes no lock. */
ThreadTrace *FindThreadTrace();

/* Slot index of the calling thread's record, or -1 (for tests). */
int FindThreadTraceSlot();

/* The line label of the calling thread: the executable's base name without
   its extension, upper case, at most 63 characters; the thread id as eight
   hexadecimal digits when the name cannot be had whole.  Asks the system
   for the module's file name, which may wait for the loader lock: call it
   before taking the table lock, never under it. */
void MakeTraceLabel(char *out, size_t size);

/*
 * Registering and removing a record take the table lock, and only for the
 * slot and the counts: no line is written, and no file touched, while it is
 * held.  A thread ended while it writes (TerminateThread) leaves no lock
 * behind that every later thread would wait for.
 */
enum TraceEntry {
    kTraceRefused,      /* the table is full or no memory: nothing changed */
    kTraceNested,       /* the thread traced already: its nesting count rose */
    kTraceRegistered,   /* a new record, nesting 1, with label and flags, no log path yet */
};
/* flags 0 is stored as TRACE_FLAG_ALL. */
TraceEntry EnterThreadTrace(const char *label, uint32_t flags, ThreadTrace **trace);

enum TraceExit {
    kTraceNotFound,     /* the thread has no record */
    kTraceStillNested,  /* its nesting count fell and stays above 0 */
    kTraceLastExit,     /* the matching disable: the record is still registered */
};
/* Lowers the calling thread's nesting count (its own field: no lock). */
TraceExit LeaveThreadTrace(ThreadTrace **trace);

/* After kTraceLastExit: unregisters and frees it. */
void RemoveThreadTrace(ThreadTrace *trace);

/* The record's log path: at most 255 characters of path, or, when path is
   null or empty, the temporary directory's "WIRELOG.LOG". */
void SetTracePath(ThreadTrace *trace, const char *path);

#endif /* WIRETAP_TRACES_TRACE_TABLE_H */
