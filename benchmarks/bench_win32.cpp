/*
 * The cost of tracing on the win32 build, as a client of WIRETAP.DLL sees it,
 * timed with QueryPerformanceCounter.  The same comparisons as the host
 * benchmark:
 *   - a tracer when no thread traces, beside an empty __stdcall export of the
 *     same shape in a second DLL (wiretap_bench_empty.dll);
 *   - a tracer whose line the thread's flags drop, beside the same empty call;
 *   - a tracer whose line is written, beside CreateFileA (FILE_APPEND_DATA,
 *     shared for reading, writing and deleting, OPEN_ALWAYS), one WriteFile of
 *     the same bytes and CloseHandle done directly;
 *   - lines per second with 1, 4 and 16 threads into separate logs and into
 *     one shared log, beside the direct append;
 *   - filtered lines per second with 1 and 8 threads;
 *   - the writer's own work for a line: the tracer into a log that cannot be
 *     opened, beside the failing CreateFileA alone.
 * As a diagnostic, the direct append is also timed with a byte-range lock
 * around its write (LockFileEx/UnlockFileEx), the guard against interleaved
 * appends under Wine that writers took before the shared lock words.
 * Each pair is measured in alternating rounds and the median round is kept;
 * the written line and its floor are also measured call by call (paired).
 * Besides the table, every figure is printed as "RESULT <name> <value>" for
 * scripts.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "empty_export.h"
#include "wiretap.h"

namespace {

/* The application's socket error code as the hooks see it. */
DWORD g_errorSlot = TLS_OUT_OF_INDEXES;
int WIRETAP_API FakeGetError(void) { return static_cast<int>(reinterpret_cast<INT_PTR>(TlsGetValue(g_errorSlot))); }
void WIRETAP_API FakeSetError(int error) { TlsSetValue(g_errorSlot, reinterpret_cast<void *>(static_cast<INT_PTR>(error))); }

std::string g_dir;
std::string g_writtenLine;
double g_ticksPerSecond;

LONGLONG Now() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

double Seconds(LONGLONG ticks) { return static_cast<double>(ticks) / g_ticksPerSecond; }

/* connect(12, 127.0.0.1:80, 16) returned 0: a successful call. */
struct Address {
    short family;
    unsigned short port;
    unsigned char addr[4];
    char zero[8];
};
const Address g_address = {2, static_cast<unsigned short>((80 >> 8) | (80 << 8)), {127, 0, 0, 1}, {0}};
const WT_SOCKADDR *SockAddr() { return reinterpret_cast<const WT_SOCKADDR *>(&g_address); }

std::string LogPath(const char *name) { return g_dir + "\\" + name; }
std::string ThreadLogPath(const char *stem, int thread) { return g_dir + "\\" + stem + "-" + std::to_string(thread) + ".log"; }

LONGLONG FileSize(const std::string &path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    return (static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::string ReadWholeFile(const std::string &path) {
    std::string text;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return text;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
    CloseHandle(file);
    return text;
}

bool AppendDirectly(const char *path, const std::string &bytes) {
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size();
}

/* The same append with the earlier guard against interleaved appends under
   Wine: read access, and an exclusive one-byte lock far beyond the end of
   the file held around the write.  A diagnostic, not the floor. */
bool AppendLocked(const char *path, const std::string &bytes) {
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA | FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    OVERLAPPED range = {};
    range.Offset = 0xFFFFFFFEu;
    range.OffsetHigh = 0x7FFFFFFFu;
    BOOL locked = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &range);
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    if (locked) UnlockFileEx(file, 0, 1, 0, &range);
    CloseHandle(file);
    return ok && locked && written == bytes.size();
}

void RemoveLogs() {
    WIN32_FIND_DATAA found;
    std::string pattern = g_dir + "\\*.log";
    HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        DeleteFileA((g_dir + "\\" + found.cFileName).c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

bool CaptureWrittenLine() {
    std::string path = LogPath("capture.log");
    DeleteFileA(path.c_str());
    if (!WSAEnableTrace(path.c_str(), TRACE_FLAG_ALL)) return false;
    TX_connect(0, 12, SockAddr(), 16);
    WSADisableTrace();
    std::string text = ReadWholeFile(path);
    DeleteFileA(path.c_str());
    size_t first = text.find("\r\n");
    if (first == std::string::npos) return false;
    size_t second = text.find("\r\n", first + 2);
    if (second == std::string::npos) return false;
    g_writtenLine = text.substr(first + 2, second + 2 - (first + 2));
    return g_writtenLine.find("INF: connect(12, 127.0.0.1:80, 16) returned 0\r\n") != std::string::npos;
}

/* ---- the measured bodies: n calls each ---- */

volatile int g_sink;

void EmptyCalls(long n) {
    int result = 0;
    for (long i = 0; i < n; ++i) result += BenchEmptyConnect(0, 12, SockAddr(), 16);
    g_sink = result;
}

void TracerCalls(long n) {
    int result = 0;
    for (long i = 0; i < n; ++i) result += TX_connect(0, 12, SockAddr(), 16);
    g_sink = result;
}

/* A failed call: its address is read through the bounded copy. */
void FailedTracerCalls(long n) {
    int result = 0;
    for (long i = 0; i < n; ++i) result += TX_connect(-1, 12, SockAddr(), 16);
    g_sink = result;
}

std::string g_floorPath;
bool g_floorFailed;
void FloorCalls(long n) {
    for (long i = 0; i < n; ++i) {
        if (!AppendDirectly(g_floorPath.c_str(), g_writtenLine)) g_floorFailed = true;
    }
}

/* The written line and its floor call by call: each step appends one line
   through the tracer and one directly, each timed on its own. */
void TimePaired(const std::string &floorPath, const std::string &lockedPath, long n, double *tracedNs,
                double *floorNs, double *lockedNs) {
    LONGLONG traced = 0, floor = 0, locked = 0;
    int sink = 0;
    for (long i = 0; i < n; ++i) {
        LONGLONG t0 = Now();
        sink += TX_connect(0, 12, SockAddr(), 16);
        LONGLONG t1 = Now();
        if (!AppendDirectly(floorPath.c_str(), g_writtenLine)) g_floorFailed = true;
        LONGLONG t2 = Now();
        if (!AppendLocked(lockedPath.c_str(), g_writtenLine)) g_floorFailed = true;
        LONGLONG t3 = Now();
        traced += t1 - t0;
        floor += t2 - t1;
        locked += t3 - t2;
    }
    g_sink = sink;
    *tracedNs = Seconds(traced) * 1e9 / static_cast<double>(n);
    *floorNs = Seconds(floor) * 1e9 / static_cast<double>(n);
    *lockedNs = Seconds(locked) * 1e9 / static_cast<double>(n);
}

/* Nanoseconds per call of one round of about `seconds`. */
double TimeRound(void (*body)(long), long n) {
    LONGLONG start = Now();
    body(n);
    return Seconds(Now() - start) * 1e9 / static_cast<double>(n);
}

long Calibrate(void (*body)(long), double seconds) {
    long n = 16;
    for (;;) {
        LONGLONG start = Now();
        body(n);
        double elapsed = Seconds(Now() - start);
        if (elapsed >= seconds / 4 || n > (1L << 28)) {
            double perCall = elapsed / static_cast<double>(n);
            double wanted = seconds / (perCall > 0 ? perCall : 1e-9);
            return wanted < 16 ? 16 : static_cast<long>(wanted);
        }
        n *= 4;
    }
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/* Measures several bodies in alternating rounds; the median per body. */
std::vector<double> TimeAlternating(const std::vector<void (*)(long)> &bodies, double roundSeconds, int rounds) {
    std::vector<long> counts;
    for (auto body : bodies) counts.push_back(Calibrate(body, roundSeconds));
    std::vector<std::vector<double>> samples(bodies.size());
    for (int r = 0; r < rounds; ++r) {
        for (size_t i = 0; i < bodies.size(); ++i) samples[i].push_back(TimeRound(bodies[i], counts[i]));
    }
    std::vector<double> medians;
    for (auto &s : samples) medians.push_back(Median(s));
    return medians;
}

/* ---- threads ---- */

enum ThreadWork { kFilteredLines, kWrittenLines, kDirectAppends, kLockedAppends };

struct ThreadJob {
    ThreadWork work;
    std::string path;
    HANDLE startEvent;
    volatile LONG *stop;
    long count;
    double seconds;
    bool failed;
};

DWORD WINAPI RunThreadJob(void *argument) {
    ThreadJob *job = static_cast<ThreadJob *>(argument);
    bool tracing = job->work == kFilteredLines || job->work == kWrittenLines;
    if (tracing && !WSAEnableTrace(job->path.c_str(), job->work == kFilteredLines ? TRACE_FLAG_WARNINGS : TRACE_FLAG_ALL)) {
        job->failed = true;
        return 0;
    }
    LONGLONG before = job->work == kFilteredLines ? FileSize(job->path) : 0;
    WaitForSingleObject(job->startEvent, INFINITE);
    long count = 0;
    int sink = 0;
    LONGLONG start = Now();
    while (*job->stop == 0) {
        for (int i = 0; i < 64; ++i) {
            if (job->work == kDirectAppends) {
                if (!AppendDirectly(job->path.c_str(), g_writtenLine)) job->failed = true;
            } else if (job->work == kLockedAppends) {
                if (!AppendLocked(job->path.c_str(), g_writtenLine)) job->failed = true;
            } else {
                sink += TX_connect(0, 12, SockAddr(), 16);
            }
        }
        count += 64;
    }
    job->seconds = Seconds(Now() - start);
    job->count = count;
    g_sink = sink;
    if (job->work == kFilteredLines && FileSize(job->path) != before) job->failed = true;
    if (tracing) WSADisableTrace();
    return 0;
}

/* Calls per second of all threads together. */
double RunThreads(ThreadWork work, int threads, bool sharedLog, double seconds, bool *failed) {
    RemoveLogs();
    HANDLE startEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    volatile LONG stop = 0;
    std::vector<ThreadJob> jobs(threads);
    std::vector<HANDLE> handles;
    const char *stem = work == kDirectAppends   ? "floor"
                       : work == kLockedAppends ? "locked"
                       : work == kFilteredLines ? "filtered"
                                                : "lines";
    for (int i = 0; i < threads; ++i) {
        jobs[i].work = work;
        jobs[i].path = sharedLog ? LogPath((std::string(stem) + "-shared.log").c_str()) : ThreadLogPath(stem, i);
        jobs[i].startEvent = startEvent;
        jobs[i].stop = &stop;
        jobs[i].count = 0;
        jobs[i].seconds = 0;
        jobs[i].failed = false;
        handles.push_back(CreateThread(nullptr, 0, RunThreadJob, &jobs[i], 0, nullptr));
    }
    Sleep(50);      /* every thread enabled and waiting */
    SetEvent(startEvent);
    Sleep(static_cast<DWORD>(seconds * 1000));
    InterlockedExchange(const_cast<LONG *>(&stop), 1);
    WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), TRUE, INFINITE);
    double rate = 0;
    for (int i = 0; i < threads; ++i) {
        CloseHandle(handles[i]);
        if (jobs[i].failed) *failed = true;
        if (jobs[i].seconds > 0) rate += static_cast<double>(jobs[i].count) / jobs[i].seconds;
    }
    CloseHandle(startEvent);
    RemoveLogs();
    return rate;
}

void Result(const char *name, double value) { printf("RESULT %s %.6g\n", name, value); }

}  // namespace

int main(int argc, char **argv) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    g_ticksPerSecond = static_cast<double>(frequency.QuadPart);
    g_errorSlot = TlsAlloc();

    char temp[MAX_PATH];
    DWORD length = GetTempPathA(sizeof temp, temp);
    if (length == 0 || length >= sizeof temp) {
        fprintf(stderr, "no temporary directory\n");
        return 1;
    }
    g_dir = std::string(temp) + "wiretap-bench-" + std::to_string(GetCurrentProcessId());
    // A kept Wine prefix reuses process ids: a folder left by a run that
    // stopped early is taken over and emptied.
    if (!CreateDirectoryA(g_dir.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        fprintf(stderr, "cannot create %s\n", g_dir.c_str());
        return 1;
    }
    RemoveLogs();

    /* "shared ROUNDS": only 16 threads on one log, written lines and direct
       appends in alternating rounds; each round's ratio and their median. */
    if (argc == 3 && strcmp(argv[1], "shared") == 0) {
        bool failed = false;
        std::vector<double> ratios;
        for (int r = 0; r < atoi(argv[2]); ++r) {
            const double lines = RunThreads(kWrittenLines, 16, true, 0.4, &failed);
            const double floor = RunThreads(kDirectAppends, 16, true, 0.4, &failed);
            ratios.push_back(floor > 0 ? lines / floor : 0);
            printf("round %2d: lines %10.0f  direct appends %10.0f  ratio %.2f\n", r, lines, floor, ratios.back());
        }
        std::vector<double> sorted = ratios;
        std::sort(sorted.begin(), sorted.end());
        if (!sorted.empty()) Result("shared_16_median_ratio", sorted[sorted.size() / 2]);
        if (!sorted.empty()) Result("shared_16_lowest_ratio", sorted.front());
        RemoveDirectoryA(g_dir.c_str());
        return failed ? 1 : 0;
    }

    TraceHooks hooks = {FakeGetError, FakeSetError};
    WSASetupTrace(&hooks);
    if (!CaptureWrittenLine()) {
        fprintf(stderr, "the written line could not be read back from %s\n", g_dir.c_str());
        return 1;
    }
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    printf("wiretap_bench_win32: %lu processors, log directory %s\n", static_cast<unsigned long>(system.dwNumberOfProcessors),
           g_dir.c_str());
    printf("written line (%u bytes): %.*s\\r\\n\n", static_cast<unsigned>(g_writtenLine.size()),
           static_cast<int>(g_writtenLine.size() - 2), g_writtenLine.c_str());
    bool failed = false;

    /* Nobody traces: the empty call and the tracer. */
    if (WSAGetTraceUsage() != 0) failed = true;
    std::vector<double> idle = TimeAlternating({EmptyCalls, TracerCalls}, 0.1, 7);
    double emptyNs = idle[0], nobodyNs = idle[1];

    /* Filtered: this thread traces with warnings only. */
    std::string filteredPath = LogPath("filtered.log");
    WSAEnableTrace(filteredPath.c_str(), TRACE_FLAG_WARNINGS);
    LONGLONG filteredBefore = FileSize(filteredPath);
    std::vector<double> filtered = TimeAlternating({EmptyCalls, TracerCalls}, 0.1, 7);
    if (FileSize(filteredPath) != filteredBefore) failed = true;
    WSADisableTrace();
    double emptyTracingNs = filtered[0], filteredNs = filtered[1];

    /* Written: the tracer's line beside the direct append of the same bytes. */
    std::string writtenPath = LogPath("written.log");
    g_floorPath = LogPath("floor.log");
    WSAEnableTrace(writtenPath.c_str(), TRACE_FLAG_ALL);
    LONGLONG writtenBefore = FileSize(writtenPath);
    LONGLONG floorBefore = 0;
    std::vector<double> written = TimeAlternating({FloorCalls, TracerCalls}, 0.25, 5);
    LONGLONG writtenGrowth = FileSize(writtenPath) - writtenBefore;
    LONGLONG floorGrowth = FileSize(g_floorPath) - floorBefore;
    WSADisableTrace();
    if (g_floorFailed || writtenGrowth <= 0 || writtenGrowth % static_cast<LONGLONG>(g_writtenLine.size()) != 0 ||
        floorGrowth % static_cast<LONGLONG>(g_writtenLine.size()) != 0)
        failed = true;
    RemoveLogs();
    double floorNs = written[0], writtenNs = written[1];

    /* The same pair call by call. */
    std::string pairedTraced = LogPath("paired-traced.log"), pairedFloor = LogPath("paired-floor.log");
    std::string pairedLocked = LogPath("paired-locked.log");
    WSAEnableTrace(pairedTraced.c_str(), TRACE_FLAG_ALL);
    long pairs = static_cast<long>(0.8 / ((floorNs + 2 * writtenNs) * 1e-9));
    LONGLONG pairedBefore = FileSize(pairedTraced);
    double pairedWrittenNs = 0, pairedFloorNs = 0, pairedLockedNs = 0;
    TimePaired(pairedFloor, pairedLocked, pairs, &pairedWrittenNs, &pairedFloorNs, &pairedLockedNs);
    if (FileSize(pairedTraced) - pairedBefore != pairs * static_cast<LONGLONG>(g_writtenLine.size()) ||
        FileSize(pairedFloor) != pairs * static_cast<LONGLONG>(g_writtenLine.size()) ||
        FileSize(pairedLocked) != pairs * static_cast<LONGLONG>(g_writtenLine.size()))
        failed = true;
    WSADisableTrace();

    /* The writer's own work: the same line into a log that cannot be opened
       (a missing directory), beside the failing CreateFileA alone. */
    std::string unopenable = g_dir + "\\missing\\unopenable.log";
    WSAEnableTrace(unopenable.c_str(), TRACE_FLAG_ALL);
    g_floorPath = unopenable;
    std::vector<double> missing = TimeAlternating({FloorCalls, TracerCalls, FailedTracerCalls}, 0.1, 5);
    WSADisableTrace();
    g_floorFailed = false;      /* the failing opens were meant to fail */
    RemoveLogs();
    double failingOpenNs = missing[0], unopenableNs = missing[1], unopenableFailedNs = missing[2];

    printf("\n%-44s %12s\n", "call", "ns/call");
    printf("%-44s %12.1f\n", "empty exported call (nobody traces)", emptyNs);
    printf("%-44s %12.1f\n", "TX_connect, nobody traces", nobodyNs);
    printf("%-44s %12.1f\n", "empty exported call (this thread traces)", emptyTracingNs);
    printf("%-44s %12.1f\n", "TX_connect, line filtered out", filteredNs);
    printf("%-44s %12.1f\n", "CreateFileA+WriteFile+CloseHandle", floorNs);
    printf("%-44s %12.1f\n", "TX_connect, line written", writtenNs);
    printf("%-44s %12.1f\n", "paired: CreateFileA+WriteFile+CloseHandle", pairedFloorNs);
    printf("%-44s %12.1f\n", "paired: TX_connect, line written", pairedWrittenNs);
    printf("%-44s %12.1f\n", "paired: the same with LockFileEx/UnlockFileEx", pairedLockedNs);
    printf("%-44s %12.1f\n", "CreateFileA failing (missing directory)", failingOpenNs);
    printf("%-44s %12.1f\n", "TX_connect into a log that cannot be opened", unopenableNs);
    printf("%-44s %12.1f\n", "the same, failed: its address copied, bounded", unopenableFailedNs);
    Result("empty_ns", emptyNs);
    Result("nobody_traces_ns", nobodyNs);
    Result("empty_while_tracing_ns", emptyTracingNs);
    Result("filtered_ns", filteredNs);
    Result("floor_ns", floorNs);
    Result("written_ns", writtenNs);
    Result("paired_floor_ns", pairedFloorNs);
    Result("paired_written_ns", pairedWrittenNs);
    Result("paired_locked_floor_ns", pairedLockedNs);
    Result("failing_open_ns", failingOpenNs);
    Result("unopenable_ns", unopenableNs);
    Result("unopenable_failed_ns", unopenableFailedNs);

    printf("\n%-44s %12s\n", "threads", "calls/s");
    double filtered1 = RunThreads(kFilteredLines, 1, false, 0.5, &failed);
    double filtered8 = RunThreads(kFilteredLines, 8, false, 0.5, &failed);
    printf("%-44s %12.0f\n", "filtered, 1 thread", filtered1);
    printf("%-44s %12.0f\n", "filtered, 8 threads", filtered8);
    Result("filtered_rate_1", filtered1);
    Result("filtered_rate_8", filtered8);
    const int threadCounts[] = {1, 4, 16};
    for (int shared = 0; shared <= 1; ++shared) {
        for (int threads : threadCounts) {
            double lines = RunThreads(kWrittenLines, threads, shared != 0, 0.4, &failed);
            double floor = RunThreads(kDirectAppends, threads, shared != 0, 0.4, &failed);
            double locked = RunThreads(kLockedAppends, threads, shared != 0, 0.4, &failed);
            const char *where = shared ? "shared" : "separate";
            printf("lines, %-8s log(s), %2d thread(s) %10.0f   direct appends %10.0f   locked appends %10.0f\n", where,
                   threads, lines, floor, locked);
            char name[64];
            snprintf(name, sizeof name, "lines_%s_%d", where, threads);
            Result(name, lines);
            snprintf(name, sizeof name, "floor_%s_%d", where, threads);
            Result(name, floor);
            snprintf(name, sizeof name, "locked_%s_%d", where, threads);
            Result(name, locked);
        }
    }

    RemoveDirectoryA(g_dir.c_str());
    if (failed) {
        printf("RESULT failed 1\n");
        fprintf(stderr, "a check failed: a filtered line was written, an append failed or a log did not grow\n");
        return 1;
    }
    return 0;
}
