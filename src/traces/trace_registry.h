/* The process-wide table of per-thread trace records. */
#ifndef WIRETAP_TRACE_REGISTRY_H
#define WIRETAP_TRACE_REGISTRY_H

#include <stdint.h>
#include <atomic>

#include "platform/platform.h"

enum {
    kTraceSlots = 128,
    kTraceNameSize = 64,    /* 63 characters and the NUL */
    kTracePathSize = 256,   /* 255 characters and the NUL */
};

/* One per tracing thread; read and written only by its own thread, apart
   from its slot in the table. */
struct ThreadTrace {
    uint32_t threadId;
    void *module;
    uint32_t flags;         /* never 0: 0 is stored as TRACE_FLAG_ALL */
    int32_t nesting;        /* enables not yet matched by a disable */
    int32_t errorFlag;      /* nonzero while the traced call failed */
    char name[kTraceNameSize];
    char logPath[kTracePathSize];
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
    TraceSlot slots[kTraceSlots];
    std::atomic<int32_t> highWater;     /* only slots below it are used */
    std::atomic<int32_t> usageCount;    /* registered records */
    PlatformLock lock;                  /* guards every change of the table */
};

extern TraceTable g_traceTable;

/* Process attach and detach: create and destroy the table lock. */
void AttachTraceTable();
void DetachTraceTable();

/* The quick test of every tracer: one atomic read. */
inline bool IsAnyThreadTracing() {
    return g_traceTable.usageCount.load(std::memory_order_acquire) > 0;
}

/* The calling thread's record, or null. */
ThreadTrace *FindThreadTrace();

/* Slot index of the calling thread's record, or -1 (for tests). */
int FindThreadTraceSlot();

#endif /* WIRETAP_TRACE_REGISTRY_H */
