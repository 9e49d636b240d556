// The tracer tests' face: the engine linked in, as the hook DLL and the
// drop-in WSOCK32.DLL link it (their DllMain attaches it, through
// tracing/trace_client.cpp; here a static object does).  Every tracer of
// the table is here, exported by WIRETAP.DLL or not.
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

}  // namespace wt
