/*
 * The cost of tracing on the host build, measured through the exports of
 * libwiretap.so as a client calls them.
 *
 * Each cost is shown beside its floor, measured in the same run:
 *   - a tracer when no thread traces, beside an empty exported call of the
 *     same shape in a separate shared library (libwiretap_bench_empty.so);
 *   - a tracer whose line the thread's flags drop, beside the same empty call;
 *   - a tracer whose line is written, beside an open, one write of the same
 *     bytes and a close done directly: as two benchmarks, and call by call
 *     in one (BM_WrittenVsFloorPaired), which is the steadier figure;
 *   - lines per second with 1, 4 and 16 threads, each into its own log and
 *     all into one shared log, beside the same open/write/close done directly;
 *   - filtered lines per second with 1 and 8 threads;
 *   - the writer's own work for a line: the tracer into a log that cannot be
 *     opened, beside the failing open alone.
 *
 * The logs go to a fresh directory under $TMPDIR (or /tmp), or to
 * $WIRETAP_BENCH_DIR when set; they are removed after each benchmark.
 */
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "empty_export.h"
#include "wiretap.h"

namespace {

/* The client's socket error code, as the hooks see it. */
thread_local int t_socketError;
int FakeGetError(void) { return t_socketError; }
void FakeSetError(int error) { t_socketError = error; }

std::string g_dir;
std::string g_writtenLine;      /* the exact bytes that the written-line tracer appends */

/* connect(12, 127.0.0.1:80, 16) returned 0: a successful call, an "INF: " line. */
WT_SOCKADDR_IN MakeAddress() {
    WT_SOCKADDR_IN addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = 2;
    addr.sin_port = static_cast<unsigned short>((80 >> 8) | (80 << 8));
    addr.sin_addr.s_b[0] = 127;
    addr.sin_addr.s_b[3] = 1;
    return addr;
}
const WT_SOCKADDR_IN g_address = MakeAddress();
const WT_SOCKADDR *Address() { return reinterpret_cast<const WT_SOCKADDR *>(&g_address); }

std::string LogPath(const char *name) { return g_dir + "/" + name; }

std::string ThreadLogPath(const char *stem, int thread) {
    return g_dir + "/" + stem + "-" + std::to_string(thread) + ".log";
}

long FileSize(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

std::string ReadWholeFile(const std::string &path) {
    std::string text;
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) return text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    fclose(f);
    return text;
}

void RemoveLogs(const benchmark::State &) {
    DIR *dir = opendir(g_dir.c_str());
    if (dir == nullptr) return;
    while (struct dirent *entry = readdir(dir)) {
        size_t length = strlen(entry->d_name);
        if (length > 4 && strcmp(entry->d_name + length - 4, ".log") == 0) unlink((g_dir + "/" + entry->d_name).c_str());
    }
    closedir(dir);
}

/* The line the written-line tracer appends, read back from a log. */
bool CaptureWrittenLine() {
    std::string path = LogPath("capture.log");
    unlink(path.c_str());
    if (!WSAEnableTrace(path.c_str(), TRACE_FLAG_ALL)) return false;
    TX_connect(0, 12, Address(), 16);
    WSADisableTrace();
    std::string text = ReadWholeFile(path);
    unlink(path.c_str());
    /* started, connect, stopped */
    size_t first = text.find("\r\n");
    if (first == std::string::npos) return false;
    size_t second = text.find("\r\n", first + 2);
    if (second == std::string::npos) return false;
    g_writtenLine = text.substr(first + 2, second + 2 - (first + 2));
    return g_writtenLine.find("INF: connect(12, 127.0.0.1:80, 16) returned 0\r\n") != std::string::npos;
}

bool AppendDirectly(const char *path, const std::string &bytes) {
    /* The same open as the library's writer. */
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ssize_t written = write(fd, bytes.data(), bytes.size());
    close(fd);
    return written == static_cast<ssize_t>(bytes.size());
}

/* ---- the calls when nobody traces ---- */

void BM_EmptyExportedCall(benchmark::State &state) {
    int s = 12;
    for (auto _ : state) {
        int result = 0;
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(result = BenchEmptyConnect(result, s, Address(), 16));
    }
}
BENCHMARK(BM_EmptyExportedCall)->UseRealTime();

void BM_TracerNobodyTraces(benchmark::State &state) {
    if (WSAGetTraceUsage() != 0) {
        state.SkipWithError("a thread traces");
        return;
    }
    int s = 12;
    for (auto _ : state) {
        int result = 0;
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(result = TX_connect(result, s, Address(), 16));
    }
}
BENCHMARK(BM_TracerNobodyTraces)->UseRealTime();

/* ---- a line that the thread's flags drop ---- */

void BM_TracerFiltered(benchmark::State &state) {
    /* Warnings only: a successful connect is an ordinary line and is dropped. */
    std::string path = ThreadLogPath("filtered", state.thread_index());
    if (!WSAEnableTrace(path.c_str(), TRACE_FLAG_WARNINGS)) {
        state.SkipWithError("WSAEnableTrace failed");
        return;
    }
    long before = FileSize(path);
    int s = 12;
    for (auto _ : state) {
        int result = 0;
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(result = TX_connect(result, s, Address(), 16));
    }
    long after = FileSize(path);
    WSADisableTrace();
    state.SetItemsProcessed(state.iterations());
    if (before <= 0 || after != before) state.SkipWithError("a filtered line reached the log");
}
BENCHMARK(BM_TracerFiltered)->UseRealTime()->Threads(1)->Threads(8)->Setup(RemoveLogs)->Teardown(RemoveLogs);

/* ---- a written line and its floor ---- */

void BM_TracerWritten(benchmark::State &state) {
    std::string path = LogPath("written.log");
    if (!WSAEnableTrace(path.c_str(), TRACE_FLAG_ALL)) {
        state.SkipWithError("WSAEnableTrace failed");
        return;
    }
    long before = FileSize(path);
    int s = 12;
    for (auto _ : state) {
        int result = 0;
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(result = TX_connect(result, s, Address(), 16));
    }
    long after = FileSize(path);
    WSADisableTrace();
    state.SetItemsProcessed(state.iterations());
    if (after - before != static_cast<long>(state.iterations() * g_writtenLine.size()))
        state.SkipWithError("the log did not grow by one line per call");
}
BENCHMARK(BM_TracerWritten)->UseRealTime()->Setup(RemoveLogs)->Teardown(RemoveLogs);

void BM_OpenWriteCloseFloor(benchmark::State &state) {
    std::string path = LogPath("floor.log");
    bool ok = true;
    for (auto _ : state) {
        ok &= AppendDirectly(path.c_str(), g_writtenLine);
    }
    state.SetItemsProcessed(state.iterations());
    if (!ok) state.SkipWithError("append failed");
}
BENCHMARK(BM_OpenWriteCloseFloor)->UseRealTime()->Setup(RemoveLogs)->Teardown(RemoveLogs);

/* The same comparison call by call: each iteration appends one line through
   the tracer and one directly, each timed on its own, so that both see the
   same state of the machine and of the file system.  Reports the two costs
   and their ratio. */
void BM_WrittenVsFloorPaired(benchmark::State &state) {
    std::string tracedPath = LogPath("paired-traced.log");
    std::string floorPath = LogPath("paired-floor.log");
    if (!WSAEnableTrace(tracedPath.c_str(), TRACE_FLAG_ALL)) {
        state.SkipWithError("WSAEnableTrace failed");
        return;
    }
    long tracedBefore = FileSize(tracedPath);
    long floorBefore = FileSize(floorPath) < 0 ? 0 : FileSize(floorPath);
    double tracedSeconds = 0, floorSeconds = 0;
    bool ok = true;
    int s = 12;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        int result = 0;
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(result = TX_connect(result, s, Address(), 16));
        auto t1 = std::chrono::steady_clock::now();
        ok &= AppendDirectly(floorPath.c_str(), g_writtenLine);
        auto t2 = std::chrono::steady_clock::now();
        tracedSeconds += std::chrono::duration<double>(t1 - t0).count();
        floorSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
    }
    long expected = static_cast<long>(state.iterations() * g_writtenLine.size());
    bool grew = FileSize(tracedPath) - tracedBefore == expected && FileSize(floorPath) - floorBefore == expected;
    WSADisableTrace();
    double n = static_cast<double>(state.iterations());
    state.counters["written_ns"] = tracedSeconds * 1e9 / n;
    state.counters["floor_ns"] = floorSeconds * 1e9 / n;
    state.counters["ratio"] = floorSeconds > 0 ? tracedSeconds / floorSeconds : 0;
    if (!ok) state.SkipWithError("append failed");
    if (!grew) state.SkipWithError("the log did not grow by one line per call");
}
BENCHMARK(BM_WrittenVsFloorPaired)->UseManualTime()->Setup(RemoveLogs)->Teardown(RemoveLogs);

/* ---- the writer's own work: the same line, into a log that cannot be
   opened (a missing directory), beside the failing open alone ---- */

/* TX_connect with this result, line after line into a log that cannot be
   opened. */
void TraceIntoUnopenableLog(benchmark::State &state, int connectResult) {
    std::string path = g_dir + "/missing/unopenable.log";
    if (!WSAEnableTrace(path.c_str(), TRACE_FLAG_ALL)) {
        state.SkipWithError("WSAEnableTrace failed");
        return;
    }
    int s = 12;
    for (auto _ : state) {
        int result = connectResult;
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(result = TX_connect(result, s, Address(), 16));
    }
    WSADisableTrace();
}

void BM_TracerUnopenableLog(benchmark::State &state) { TraceIntoUnopenableLog(state, 0); }
BENCHMARK(BM_TracerUnopenableLog)->UseRealTime();

/* The same for a failed call, whose address is read through the bounded
   copy that reports unreadable memory. */
void BM_TracerUnopenableLogFailed(benchmark::State &state) { TraceIntoUnopenableLog(state, -1); }
BENCHMARK(BM_TracerUnopenableLogFailed)->UseRealTime();

void BM_FailingOpenFloor(benchmark::State &state) {
    std::string path = g_dir + "/missing/unopenable.log";
    for (auto _ : state) {
        benchmark::DoNotOptimize(AppendDirectly(path.c_str(), g_writtenLine));
    }
}
BENCHMARK(BM_FailingOpenFloor)->UseRealTime();

/* ---- lines per second from several threads ---- */

void TraceLines(benchmark::State &state, const std::string &path) {
    if (!WSAEnableTrace(path.c_str(), TRACE_FLAG_ALL)) {
        state.SkipWithError("WSAEnableTrace failed");
        return;
    }
    int s = 12;
    for (auto _ : state) {
        int result = 0;
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(result = TX_connect(result, s, Address(), 16));
    }
    WSADisableTrace();
    state.SetItemsProcessed(state.iterations());
}

void AppendLines(benchmark::State &state, const std::string &path) {
    bool ok = true;
    for (auto _ : state) {
        ok &= AppendDirectly(path.c_str(), g_writtenLine);
    }
    state.SetItemsProcessed(state.iterations());
    if (!ok) state.SkipWithError("append failed");
}

void BM_LinesSeparateLogs(benchmark::State &state) { TraceLines(state, ThreadLogPath("separate", state.thread_index())); }
void BM_LinesSharedLog(benchmark::State &state) { TraceLines(state, LogPath("shared.log")); }
void BM_FloorSeparateLogs(benchmark::State &state) { AppendLines(state, ThreadLogPath("floor-separate", state.thread_index())); }
void BM_FloorSharedLog(benchmark::State &state) { AppendLines(state, LogPath("floor-shared.log")); }

#define WIRETAP_LINE_THREADS(bm) \
    BENCHMARK(bm)->UseRealTime()->Threads(1)->Threads(4)->Threads(16)->Setup(RemoveLogs)->Teardown(RemoveLogs)
WIRETAP_LINE_THREADS(BM_LinesSeparateLogs);
WIRETAP_LINE_THREADS(BM_FloorSeparateLogs);
WIRETAP_LINE_THREADS(BM_LinesSharedLog);
WIRETAP_LINE_THREADS(BM_FloorSharedLog);

}  // namespace

int main(int argc, char **argv) {
    const char *dir = getenv("WIRETAP_BENCH_DIR");
    if (dir != nullptr && dir[0] != '\0') {
        g_dir = dir;
    } else {
        const char *tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/wiretap-bench-XXXXXX";
        char *made = mkdtemp(&pattern[0]);
        if (made == nullptr) {
            perror("mkdtemp");
            return 1;
        }
        g_dir = made;
    }

    TraceHooks hooks = {FakeGetError, FakeSetError};
    WSASetupTrace(&hooks);
    if (!CaptureWrittenLine()) {
        fprintf(stderr, "the written line could not be read back from %s\n", g_dir.c_str());
        return 1;
    }
    benchmark::AddCustomContext("wiretap_log_dir", g_dir);
    std::string shown = g_writtenLine.substr(0, g_writtenLine.size() - 2) + "\\r\\n";
    benchmark::AddCustomContext("wiretap_written_line", shown);
    benchmark::AddCustomContext("wiretap_written_line_bytes", std::to_string(g_writtenLine.size()));

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (dir == nullptr || dir[0] == '\0') rmdir(g_dir.c_str());
    return 0;
}
