/* The trace table: per-thread trace records, switched on and off. */
#include "traces/trace_table.h"

#include <stdlib.h>
#include <string.h>

#include <new>

#include "text/text.h"
#include "wiretap.h"

namespace {
TraceSlot s_ownSlots[kTraceSlots];
}  // namespace

TraceTable g_traceTable = {s_ownSlots, kTraceSlots, {0}, {0}, {}};

bool SetTraceTableCapacity(unsigned capacity) {
    if (capacity > kTraceSlotsMax) capacity = kTraceSlotsMax;
    if (capacity <= kTraceSlots) {
        if (g_traceTable.slots != s_ownSlots) free(g_traceTable.slots);
        g_traceTable.slots = s_ownSlots;
        g_traceTable.capacity = kTraceSlots;
        return true;
    }
    if (static_cast<int32_t>(capacity) == g_traceTable.capacity) return true;
    TraceSlot *slots = static_cast<TraceSlot *>(calloc(capacity, sizeof(TraceSlot)));
    if (slots == nullptr) return false;
    for (unsigned i = 0; i < capacity; ++i) {
        new (&slots[i].threadId) std::atomic<uint32_t>(0);
        new (&slots[i].trace) std::atomic<ThreadTrace *>(nullptr);
    }
    if (g_traceTable.slots != s_ownSlots) free(g_traceTable.slots);
    g_traceTable.slots = slots;
    g_traceTable.capacity = static_cast<int32_t>(capacity);
    return true;
}

int TraceTableCapacity() { return g_traceTable.capacity; }

void AttachTraceTable() { CreatePlatformLock(&g_traceTable.lock); }

void DetachTraceTable() {
    DestroyPlatformLock(&g_traceTable.lock);
    ReleaseCallerMemoryReads();
}

namespace {

void LockTraceTable() { EnterPlatformLock(&g_traceTable.lock); }

void UnlockTraceTable() { LeavePlatformLock(&g_traceTable.lock); }

int FindSlotOf(uint32_t threadId) {
    int highWater = g_traceTable.highWater.load(std::memory_order_acquire);
    for (int i = 0; i < highWater; ++i) {
        if (g_traceTable.slots[i].threadId.load(std::memory_order_acquire) == threadId) return i;
    }
    return -1;
}

}  // namespace

void MakeTraceLabel(char *out, size_t size) {
    char fileName[kTracePathSize];
    void *module = ExecutableModule();
    if (module == nullptr || ExecutableFileName(module, fileName, sizeof fileName) == 0) {
        FormatText(out, size, "%08X", static_cast<unsigned>(CurrentThreadId()));
        return;
    }
    const char *base = fileName;
    for (const char *p = fileName; *p != '\0'; ++p) {
        if (IsPathSeparator(*p)) base = p + 1;
    }
    size_t length = strlen(base);
    const char *dot = strrchr(base, '.');
    if (dot != nullptr) length = static_cast<size_t>(dot - base);
    if (length > kTraceNameSize - 1) length = kTraceNameSize - 1;
    if (length > size - 1) length = size - 1;
    for (size_t i = 0; i < length; ++i) {
        char c = base[i];
        out[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    out[length] = '\0';
}

ThreadTrace *FindThreadTrace() {
    int slot = FindSlotOf(CurrentThreadId());
    return slot < 0 ? nullptr : g_traceTable.slots[slot].trace.load(std::memory_order_acquire);
}

int FindThreadTraceSlot() { return FindSlotOf(CurrentThreadId()); }

namespace {

TraceEntry EnterUnderLock(const char *label, uint32_t flags, ThreadTrace **out) {
    uint32_t threadId = CurrentThreadId();
    int highWater = g_traceTable.highWater.load(std::memory_order_relaxed);
    int slot = -1;
    for (int i = 0; i < highWater; ++i) {
        uint32_t owner = g_traceTable.slots[i].threadId.load(std::memory_order_relaxed);
        if (owner == threadId) {
            *out = g_traceTable.slots[i].trace.load(std::memory_order_relaxed);
            (*out)->nesting += 1;
            return kTraceNested;
        }
        if (owner == 0 && slot < 0) slot = i;
    }
    if (slot < 0) {
        if (highWater >= g_traceTable.capacity) return kTraceRefused;
        slot = highWater;
        g_traceTable.highWater.store(highWater + 1, std::memory_order_release);
    }
    ThreadTrace *trace = static_cast<ThreadTrace *>(malloc(sizeof(ThreadTrace)));
    if (trace == nullptr) return kTraceRefused;

    trace->threadId = threadId;
    trace->flags = flags != 0 ? flags : TRACE_FLAG_ALL;
    trace->nesting = 1;
    CopyText(trace->name, sizeof trace->name, label);
    trace->logPath[0] = '\0';
    trace->callDuration = -1;
    trace->callStarted = -1;
    trace->callSite = nullptr;
    trace->callFrame = nullptr;
    trace->callInjected = false;
    trace->stampSecond = -1;
    trace->stampKnown = false;
    /* The record is whole before its slot names its owner. */
    g_traceTable.slots[slot].trace.store(trace, std::memory_order_release);
    g_traceTable.slots[slot].threadId.store(threadId, std::memory_order_release);
    g_traceTable.usageCount.fetch_add(1, std::memory_order_acq_rel);
    *out = trace;
    return kTraceRegistered;
}

}  // namespace

TraceEntry EnterThreadTrace(const char *label, uint32_t flags, ThreadTrace **out) {
    LockTraceTable();
    TraceEntry entry = EnterUnderLock(label, flags, out);
    UnlockTraceTable();
    return entry;
}

TraceExit LeaveThreadTrace(ThreadTrace **out) {
    int slot = FindSlotOf(CurrentThreadId());
    if (slot < 0) return kTraceNotFound;
    ThreadTrace *trace = g_traceTable.slots[slot].trace.load(std::memory_order_relaxed);
    *out = trace;
    return --trace->nesting > 0 ? kTraceStillNested : kTraceLastExit;
}

void RemoveThreadTrace(ThreadTrace *trace) {
    LockTraceTable();
    int slot = FindSlotOf(trace->threadId);
    if (slot >= 0) {
        TraceSlot *entry = &g_traceTable.slots[slot];
        if (g_traceTable.usageCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            g_traceTable.highWater.store(0, std::memory_order_release);
        }
        entry->threadId.store(0, std::memory_order_release);
        entry->trace.store(nullptr, std::memory_order_release);
    }
    UnlockTraceTable();
    if (slot >= 0) free(trace);
}

/* The temporary directory and "WIRELOG.LOG"; the name alone, in the current
   directory, when the directory cannot be had or the whole does not fit. */
void SetTracePath(ThreadTrace *trace, const char *path) {
    if (path != nullptr && path[0] != '\0') {
        CopyText(trace->logPath, sizeof trace->logPath, path);
        return;
    }
    static const char kDefaultLogName[] = "WIRELOG.LOG";
    char dir[kTracePathSize];
    size_t length = TemporaryDirectory(dir, sizeof dir);
    bool needsSeparator = length > 0 && !IsPathSeparator(dir[length - 1]);
    if (length == 0 || length + (needsSeparator ? 1 : 0) + sizeof kDefaultLogName > sizeof trace->logPath) {
        CopyText(trace->logPath, sizeof trace->logPath, kDefaultLogName);
        return;
    }
    const char separator[2] = {needsSeparator ? kPathSeparator : '\0', '\0'};
    FormatText(trace->logPath, sizeof trace->logPath, "%s%s%s", dir, separator, kDefaultLogName);
}
