// The tracer tests' face: the engine linked in, as the hook DLL and the
// drop-in WSOCK32.DLL link it (their DllMain attaches it, through
// tracing/trace_client.cpp; here a static object does).  Every tracer of
// the table is here, exported by WIRETAP.DLL or not.
#include <map>
#include <mutex>

#include "traces/overlapped_table.h"
#include "traces/trace_table.h"
#include "tracer_cases.h"

namespace {

struct EngineAttached {
    EngineAttached() { AttachTraceTable(); }
    ~EngineAttached() { DetachTraceTable(); }
} g_engineAttached;

}  // namespace

namespace wt {

bool FaceTraces(const char *) { return true; }

// Threads may run the same cases at once (one tracing, one not): an
// operation stays noted until the last of them ends it.
std::mutex g_notedLock;
std::map<const void *, int> g_noted;

void NoteOperation(WT_SOCKET s, const WT_OVERLAPPED *overlapped, const char *operation, bool received, char *data,
                   unsigned long length) {
    OverlappedOperation op = {};
    op.socket = s;
    op.overlapped = overlapped;
    op.operation = operation;
    op.received = received;
    op.bufferCount = 1;
    op.buffers[0].len = static_cast<WT_ULONG>(length);
    op.buffers[0].buf = data;
    std::lock_guard<std::mutex> hold(g_notedLock);
    if (g_noted[overlapped]++ == 0) RememberOverlapped(op);
}

void EndOperation(const WT_OVERLAPPED *overlapped) {
    std::lock_guard<std::mutex> hold(g_notedLock);
    if (--g_noted[overlapped] == 0) TakeOverlapped(overlapped);
}

}  // namespace wt
