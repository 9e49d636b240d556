/*
 * What stamps cost in the tracing face (the engine linked in, as the hook
 * DLL and the drop-in link it): a written line and a filtered call, each
 * with stamps (and durations) on and off, measured in one run.  The pairs
 * alternate call by call, so that both halves see the same machine and
 * file system; each reports its two costs in ns and their ratio.
 *
 *   BM_StampedLinePaired    a written line, stamps on / off
 *   BM_StampedFilteredPaired a line the flags drop, stamps on / off
 *   BM_TimedLinePaired      a written line, stamps and durations / neither
 *   BM_TimedFilteredPaired  a line the flags drop, stamps and durations / neither
 */
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "line/trace_options.h"
#include "platform/platform.h"
#include "traces/trace_table.h"
#include "wiretap.h"

namespace {

struct EngineAttached {
    EngineAttached() { AttachTraceTable(); }
    ~EngineAttached() { DetachTraceTable(); }
} g_engineAttached;

thread_local int t_socketError;
int FakeGetError() { return t_socketError; }
void FakeSetError(int error) { t_socketError = error; }

std::string Folder() {
    static std::string folder = [] {
        const char *tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/wiretap-bench-face.XXXXXX";
        char *made = mkdtemp(&pattern[0]);
        return std::string(made != nullptr ? made : "/tmp");
    }();
    return folder;
}

const WT_SOCKADDR *Address() {
    static WT_SOCKADDR_IN address = [] {
        WT_SOCKADDR_IN a;
        memset(&a, 0, sizeof a);
        a.sin_family = 2;
        a.sin_port = static_cast<unsigned short>((80 >> 8) | (80 << 8));
        return a;
    }();
    return reinterpret_cast<const WT_SOCKADDR *>(&address);
}

long FileSize(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) return -1;
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fclose(f);
    return size;
}

void Options(bool stamps, bool durations) {
    TraceOptions options = {};
    options.stamps = stamps ? 1 : 0;
    options.durations = durations ? 1 : 0;
    SetTraceOptions(&options);
}

/* One traced connect as the face's wrapper makes it (traced_wrapper.h):
   timed when durations are on and its line can be written. */
int TracedConnect(int s) {
    CallClock clock;
    StartCallClock(&clock, TRACE_FLAG_SOCKETS);
    int result = 0;
    benchmark::DoNotOptimize(result);
    StopCallClock(&clock);
    HandOverCallClock(&clock);
    return TX_connect(result, s, Address(), 16);
}

/* Alternates the two settings call by call on one log. */
void Paired(benchmark::State &state, const char *name, unsigned flags, bool onStamps, bool onDurations,
            bool expectGrowth) {
    static TraceHooks hooks = {FakeGetError, FakeSetError};
    WSASetupTrace(&hooks);
    const std::string path = Folder() + "/" + name + ".log";
    remove(path.c_str());
    double on = 0, off = 0;
    if (!WSAEnableTrace(path.c_str(), flags)) {
        state.SkipWithError("WSAEnableTrace failed");
        return;
    }
    const long before = FileSize(path);
    int s = 12;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s);
        Options(onStamps, onDurations);
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(TracedConnect(s));
        auto t1 = std::chrono::steady_clock::now();
        Options(false, false);
        auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(TracedConnect(s));
        auto t3 = std::chrono::steady_clock::now();
        on += std::chrono::duration<double>(t1 - t0).count();
        off += std::chrono::duration<double>(t3 - t2).count();
        state.SetIterationTime(std::chrono::duration<double>((t1 - t0) + (t3 - t2)).count());
    }
    const long after = FileSize(path);
    WSADisableTrace();
    Options(false, false);
    remove(path.c_str());
    const double n = static_cast<double>(state.iterations());
    state.counters["on_ns"] = on * 1e9 / n;
    state.counters["off_ns"] = off * 1e9 / n;
    state.counters["ratio"] = off > 0 ? on / off : 0;
    if (expectGrowth ? after <= before : after != before) state.SkipWithError("the log did not grow as it should");
}

void BM_StampedLinePaired(benchmark::State &state) { Paired(state, "stamped", TRACE_FLAG_ALL, true, false, true); }
BENCHMARK(BM_StampedLinePaired)->UseManualTime();

void BM_TimedLinePaired(benchmark::State &state) { Paired(state, "timed", TRACE_FLAG_ALL, true, true, true); }
BENCHMARK(BM_TimedLinePaired)->UseManualTime();

/* Warnings only: a successful connect is an ordinary line and is dropped. */
void BM_StampedFilteredPaired(benchmark::State &state) {
    Paired(state, "filtered", TRACE_FLAG_WARNINGS, true, false, false);
}
BENCHMARK(BM_StampedFilteredPaired)->UseManualTime();

/* The same with durations too: only a failure could be written, so the
   wrapper starts the call's span and reads no steady clock. */
void BM_TimedFilteredPaired(benchmark::State &state) {
    Paired(state, "timed-filtered", TRACE_FLAG_WARNINGS, true, true, false);
}
BENCHMARK(BM_TimedFilteredPaired)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
