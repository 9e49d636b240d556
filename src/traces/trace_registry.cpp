/* The trace registry: per-thread trace records, switched on and off. */
#include "traces/trace_registry.h"

#include <stdlib.h>
#include <string.h>

#include "output/text.h"
#include "output/trace_writer.h"
#include "wiretap.h"

TraceTable g_traceTable;

void AttachTraceTable() { CreatePlatformLock(&g_traceTable.lock); }

void DetachTraceTable() { DestroyPlatformLock(&g_traceTable.lock); }

namespace {

int FindSlotOf(uint32_t threadId) {
    int highWater = g_traceTable.highWater.load(std::memory_order_acquire);
    for (int i = 0; i < highWater; ++i) {
        if (g_traceTable.slots[i].threadId.load(std::memory_order_acquire) == threadId) return i;
    }
    return -1;
}

/* The line label: the executable's base name without its extension, upper
   case, at most 63 characters; the thread id in hexadecimal when there is
   no module or its file name cannot be had whole. */
void SetTraceName(ThreadTrace *trace) {
    char fileName[kTracePathSize];
    if (trace->module == nullptr || ExecutableFileName(trace->module, fileName, sizeof fileName) == 0) {
        FormatText(trace->name, sizeof trace->name, "%08X", static_cast<unsigned>(trace->threadId));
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
    for (size_t i = 0; i < length; ++i) {
        char c = base[i];
        trace->name[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    trace->name[length] = '\0';
}

/* The temporary directory and "WIRELOG.LOG"; the name alone, in the current
   directory, when the directory cannot be had or the whole does not fit. */
void SetDefaultTracePath(ThreadTrace *trace) {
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

}  // namespace

ThreadTrace *FindThreadTrace() {
    int slot = FindSlotOf(CurrentThreadId());
    return slot < 0 ? nullptr : g_traceTable.slots[slot].trace.load(std::memory_order_acquire);
}

int FindThreadTraceSlot() { return FindSlotOf(CurrentThreadId()); }

namespace {

int EnableTraceLocked(const char *path, unsigned int flags) {
    uint32_t threadId = CurrentThreadId();
    int highWater = g_traceTable.highWater.load(std::memory_order_relaxed);
    int slot = -1;
    for (int i = 0; i < highWater; ++i) {
        uint32_t owner = g_traceTable.slots[i].threadId.load(std::memory_order_relaxed);
        if (owner == threadId) {
            g_traceTable.slots[i].trace.load(std::memory_order_relaxed)->nesting += 1;
            return 1;
        }
        if (owner == 0 && slot < 0) slot = i;
    }
    if (slot < 0) {
        if (highWater >= kTraceSlots) return 0;
        slot = highWater;
        g_traceTable.highWater.store(highWater + 1, std::memory_order_release);
    }
    ThreadTrace *trace = static_cast<ThreadTrace *>(malloc(sizeof(ThreadTrace)));
    if (trace == nullptr) return 0;

    trace->threadId = threadId;
    trace->flags = flags != 0 ? flags : TRACE_FLAG_ALL;
    trace->nesting = 1;
    trace->errorFlag = 0;
    trace->module = ExecutableModule();
    SetTraceName(trace);
    trace->logPath[0] = '\0';
    /* The record is whole before its slot names its owner. */
    g_traceTable.slots[slot].trace.store(trace, std::memory_order_release);
    g_traceTable.slots[slot].threadId.store(threadId, std::memory_order_release);
    g_traceTable.usageCount.fetch_add(1, std::memory_order_acq_rel);

    if (!WSASetTraceFile(path)) return 0;
    WriteTraceLine(0, "started process 0x%lX trace on %s", static_cast<unsigned long>(threadId), FormatTimestamp());
    return 1;
}

int DisableTraceLocked() {
    int slot = FindSlotOf(CurrentThreadId());
    if (slot < 0) return 0;
    TraceSlot *entry = &g_traceTable.slots[slot];
    ThreadTrace *trace = entry->trace.load(std::memory_order_relaxed);
    if (--trace->nesting > 0) return 1;

    WriteTraceLine(0, "stopped process 0x%lX trace on %s", static_cast<unsigned long>(trace->threadId),
                   FormatTimestamp());
    if (g_traceTable.usageCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        g_traceTable.highWater.store(0, std::memory_order_release);
    }
    entry->threadId.store(0, std::memory_order_release);
    entry->trace.store(nullptr, std::memory_order_release);
    free(trace);
    return 1;
}

}  // namespace

/* WSAEnableTrace (ordinal 1001) */
extern "C" int WIRETAP_API WSAEnableTrace(const char *path, unsigned int flags) {
    EnterPlatformLock(&g_traceTable.lock);
    int result = EnableTraceLocked(path, flags);
    LeavePlatformLock(&g_traceTable.lock);
    return result;
}

/* WSADisableTrace (ordinal 1002) */
extern "C" int WIRETAP_API WSADisableTrace(void) {
    EnterPlatformLock(&g_traceTable.lock);
    int result = DisableTraceLocked();
    LeavePlatformLock(&g_traceTable.lock);
    return result;
}

/* WSAGetTraceUsage (ordinal 1003) */
extern "C" int WIRETAP_API WSAGetTraceUsage(void) {
    return g_traceTable.usageCount.load(std::memory_order_acquire);
}

/* WSASetTraceFile (ordinal 1004) */
extern "C" int WIRETAP_API WSASetTraceFile(const char *path) {
    ThreadTrace *trace = FindThreadTrace();
    if (trace == nullptr) return 0;
    if (path != nullptr && path[0] != '\0') {
        CopyText(trace->logPath, sizeof trace->logPath, path);
    } else {
        SetDefaultTracePath(trace);
    }
    return 1;
}
