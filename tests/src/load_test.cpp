// Load and fault tests: a full table of tracing threads, many threads and
// processes appending to one log, and a log path that is deleted, renamed or
// made unwritable while a client traces.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include "traces/trace_table.h"  // FindThreadTraceSlot: the static library's internals
#endif

#include "test_support.h"
#include "wiretap.h"

namespace fs = std::filesystem;

namespace {

using wt::Format;

// Counts down once per party; Wait returns when it reaches 0.
class Latch {
public:
    explicit Latch(int count) : count_(count) {}
    void CountDown() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (--count_ == 0) done_.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return count_ <= 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    int count_;
};

// The label the library gives a program: its base name without extension,
// upper case.
std::string LabelOf(const std::string &path) {
    size_t slash = path.find_last_of("/\\");
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = base.rfind('.');
    if (dot != std::string::npos) base.resize(dot);
    for (char &c : base) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return base;
}

// The numbered line that every writer here and the probe program append:
// TX_send(line, process, null, line, thread), that is
// "send(PROCESS, 0x0, LINE, THREAD) returned LINE".
struct LineKey {
    int process, thread, line;
    bool operator<(const LineKey &o) const {
        return std::tie(process, thread, line) < std::tie(o.process, o.thread, o.line);
    }
};

void WriteNumberedLine(int process, int thread, int line) {
    EXPECT_EQ(TX_send(line, static_cast<WT_SOCKET>(process), nullptr, line, thread), line);
}

std::string NumberedMessage(const LineKey &key) {
    return Format("send(%d, 0x0, %d, %d) returned %d", key.process, key.line, key.thread, key.line);
}

// One log line taken apart: a numbered line, a started or stopped line, or
// anything else (torn, merged, foreign).
struct LogCensus {
    std::map<LineKey, int> numbered;      // how often each numbered line arrived
    std::map<std::string, int> started;   // per label
    std::map<std::string, int> stopped;
    std::vector<std::string> other;
    bool endsWithLineEnd = true;
};

bool IsControlLineOf(const std::string &line, const std::string &label, const char *verb) {
    std::string head = label + " INF: " + verb + " process 0x";
    if (line.compare(0, head.size(), head) != 0) return false;
    size_t at = head.size();
    size_t digits = 0;
    while (at < line.size() && ((line[at] >= '0' && line[at] <= '9') || (line[at] >= 'A' && line[at] <= 'F'))) {
        ++at;
        ++digits;
    }
    static const char kTail[] = " trace on 00-00-0000 00:00:00";
    if (digits == 0 || digits > 8 || line.size() - at != sizeof kTail - 1) return false;
    for (size_t i = 0; i < sizeof kTail - 1; ++i) {
        char c = line[at + i];
        bool digit = c >= '0' && c <= '9';
        if (kTail[i] == '0' ? !digit : c != kTail[i]) return false;
    }
    return true;
}

LogCensus TakeCensus(const std::string &text, const std::vector<std::string> &labels) {
    LogCensus census;
    census.endsWithLineEnd = text.empty() || (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0);
    for (const std::string &line : wt::SplitLines(text)) {
        bool known = false;
        for (const std::string &label : labels) {
            if (IsControlLineOf(line, label, "started")) {
                census.started[label]++;
                known = true;
            } else if (IsControlLineOf(line, label, "stopped")) {
                census.stopped[label]++;
                known = true;
            } else if (line.compare(0, label.size() + 11, label + " INF: send(") == 0) {
                LineKey key{-1, -1, -1};
                int result = -1;
                if (sscanf(line.c_str() + label.size() + 11, "%d, 0x0, %d, %d) returned %d", &key.process, &key.line,
                           &key.thread, &result) == 4 &&
                    line == label + " INF: " + NumberedMessage(key)) {
                    census.numbered[key]++;
                    known = true;
                }
            }
            if (known) break;
        }
        if (!known) census.other.push_back(line);
    }
    return census;
}

int CountOnce(const LogCensus &census) {
    int once = 0;
    for (const auto &entry : census.numbered) once += entry.second == 1 ? 1 : 0;
    return once;
}

// ---- A full table ----

// 128 threads enable at once and write; the 129th gets 0 and writes nothing;
// when all have disabled the table is empty, and it fills again the same way.
TEST(LoadTable, HundredTwentyEightThreadsFillTheTableAndTheNextGetsZero) {
    const int kFull = 128, kLines = 16, kRounds = 2;
    wt::InstallFakeHooks();
    ASSERT_EQ(WSAGetTraceUsage(), 0);
    const std::string self = wt::SelfLabel();
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(Format("round %d", round));
        std::string log = wt::TempPath("load-table");
        std::vector<int> enabled(kFull, -1), slots(kFull, -1);
        std::vector<int> codesKept(kFull + 1, 0);
        int extraEnable = -1, usageWhenFull = -1, extraFlags = -1;
        Latch allEnabled(kFull), extraDone(1);
        wt::RunThreads(kFull + 1, [&](int t) {
            if (t == kFull) {
                allEnabled.Wait();
                usageWhenFull = WSAGetTraceUsage();
                extraEnable = WSAEnableTrace(log.c_str(), TRACE_FLAG_ALL);
                extraFlags = WSAGetTraceFlags();
                wt::SetFakeError(20000 + t);
                WriteNumberedLine(0, t, 0);  // not tracing: nothing is written
                codesKept[t] = wt::FakeError() == 20000 + t;
                extraDone.CountDown();
                return;
            }
            enabled[t] = WSAEnableTrace(log.c_str(), TRACE_FLAG_SOCKETS);
#ifndef _WIN32
            slots[t] = FindThreadTraceSlot();
#endif
            int kept = 1;
            for (int line = 0; line < kLines; ++line) {
                wt::SetFakeError(20000 + t);
                WriteNumberedLine(0, t, line);
                if (wt::FakeError() != 20000 + t) kept = 0;
            }
            codesKept[t] = kept;
            allEnabled.CountDown();
            extraDone.Wait();  // everyone stays registered until the 129th has tried
            WSADisableTrace();
        });
        EXPECT_EQ(usageWhenFull, kFull);
        EXPECT_EQ(extraEnable, 0) << "the 129th thread must not get a slot";
        EXPECT_EQ(extraFlags, 0);
        for (int t = 0; t < kFull; ++t) {
            EXPECT_EQ(enabled[t], 1) << "thread " << t;
        }
        for (int t = 0; t <= kFull; ++t) EXPECT_EQ(codesKept[t], 1) << "thread " << t;
        EXPECT_EQ(WSAGetTraceUsage(), 0) << "the table is empty once all have disabled";
#ifndef _WIN32
        std::vector<int> owners(kFull, 0);
        for (int t = 0; t < kFull; ++t) {
            ASSERT_GE(slots[t], 0);
            ASSERT_LT(slots[t], kFull);
            owners[static_cast<size_t>(slots[t])]++;
        }
        for (int s = 0; s < kFull; ++s) EXPECT_EQ(owners[static_cast<size_t>(s)], 1) << "slot " << s;
#endif

        LogCensus census = TakeCensus(wt::ReadFile(log), {self});
        EXPECT_TRUE(census.other.empty()) << census.other.size() << " foreign or torn lines, first: "
                                          << (census.other.empty() ? "" : census.other[0]);
        EXPECT_EQ(census.started[self], kFull);
        EXPECT_EQ(census.stopped[self], kFull);
        EXPECT_EQ(static_cast<int>(census.numbered.size()), kFull * kLines);
        EXPECT_EQ(CountOnce(census), kFull * kLines);
        EXPECT_EQ(census.numbered.count(LineKey{0, kFull, 0}), 0u) << "the 129th thread wrote a line";
        printf("round %d: %d threads registered, the 129th got %d; %d numbered lines, %d started, %d stopped\n", round,
               usageWhenFull, extraEnable, static_cast<int>(census.numbered.size()), census.started[self],
               census.stopped[self]);
        wt::RemoveFile(log);
    }

    // The next enable after the table emptied takes the first slot.
    std::string log = wt::TempPath("load-table-next");
    ASSERT_EQ(WSAEnableTrace(log.c_str(), 0), 1);
    EXPECT_EQ(WSAGetTraceUsage(), 1);
#ifndef _WIN32
    EXPECT_EQ(FindThreadTraceSlot(), 0);
#endif
    EXPECT_EQ(WSADisableTrace(), 1);
    EXPECT_EQ(WSAGetTraceUsage(), 0);
    wt::RemoveFile(log);
}

// ---- One log shared by many threads and several processes ----

#ifdef _WIN32
const int kProbeLines = 80;        // per probe thread
const int kMinLinesHere = 80;      // per thread of this process, at least...
const int kMaxLinesHere = 1600;    // ...and at most, writing until the probes are done
#else
const int kProbeLines = 3000;
const int kMinLinesHere = 3000;
const int kMaxLinesHere = 30000;
#endif

TEST(LoadSharedLog, ThreadsAndProcessesAppendEveryLineExactlyOnce) {
    const char *probe = getenv("WIRETAP_PROBE");
    ASSERT_NE(probe, nullptr) << "WIRETAP_PROBE names the probe program";
    const int kThreads = 32, kProcesses = 4, kProbeThreads = 8;
    wt::InstallFakeHooks();
    std::string log = wt::TempPath("load-shared");

    std::vector<std::vector<std::string>> argLists;
    for (int p = 1; p <= kProcesses; ++p)
        argLists.push_back({"append", log, std::to_string(p), std::to_string(kProbeThreads), std::to_string(kProbeLines)});
    std::atomic<bool> probesDone{false};
    bool probesOk = false;
    std::thread children([&] {
        probesOk = wt::RunProcessesTogether(probe, argLists);
        probesDone = true;
    });
    // This process's threads write while the probes run: at least the
    // minimum, then on until the probes have all exited, never past the cap.
    std::vector<int> written(kThreads, 0);
    wt::RunThreads(kThreads, [&](int t) {
        if (!WSAEnableTrace(log.c_str(), TRACE_FLAG_SOCKETS)) return;
        int line = 0;
        while (line < kMaxLinesHere && (line < kMinLinesHere || !probesDone)) WriteNumberedLine(0, t, line++);
        written[t] = line;
        WSADisableTrace();
    });
    children.join();
    ASSERT_TRUE(probesOk) << "a probe process failed";

    const std::string self = wt::SelfLabel(), probeLabel = LabelOf(probe);
    LogCensus census = TakeCensus(wt::ReadFile(log), {self, probeLabel});
    EXPECT_TRUE(census.endsWithLineEnd);
    EXPECT_TRUE(census.other.empty()) << census.other.size() << " torn or foreign lines, first: "
                                      << (census.other.empty() ? "" : census.other[0]);
    int expectedHere = 0;
    for (int t = 0; t < kThreads; ++t) expectedHere += written[t];
    const int expectedProbes = kProcesses * kProbeThreads * kProbeLines;
    int missing = 0;
    for (int t = 0; t < kThreads; ++t) {
        for (int line = 0; line < written[t]; ++line) missing += census.numbered.count(LineKey{0, t, line}) ? 0 : 1;
    }
    for (int p = 1; p <= kProcesses; ++p) {
        for (int t = 0; t < kProbeThreads; ++t) {
            for (int line = 0; line < kProbeLines; ++line) missing += census.numbered.count(LineKey{p, t, line}) ? 0 : 1;
        }
    }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(static_cast<int>(census.numbered.size()), expectedHere + expectedProbes) << "lines nobody wrote";
    EXPECT_EQ(CountOnce(census), expectedHere + expectedProbes) << "a line arrived more than once";
    EXPECT_EQ(census.started[self], kThreads);
    EXPECT_EQ(census.stopped[self], kThreads);
    EXPECT_EQ(census.started[probeLabel], kProcesses * kProbeThreads);
    EXPECT_EQ(census.stopped[probeLabel], kProcesses * kProbeThreads);
    printf("shared log: %d threads here wrote %d lines (%d to %d each); %d processes of %d threads wrote %d; "
           "found %d numbered lines, %d started, %d stopped, %d other\n",
           kThreads, expectedHere, *std::min_element(written.begin(), written.end()),
           *std::max_element(written.begin(), written.end()), kProcesses, kProbeThreads, expectedProbes,
           static_cast<int>(census.numbered.size()), census.started[self] + census.started[probeLabel],
           census.stopped[self] + census.stopped[probeLabel], static_cast<int>(census.other.size()));
    wt::RemoveFile(log);
}

// ---- The log path taken away while tracing ----

// A fault done to the log path, and its undoing (null when the path needs
// none: the next line makes the file again).
struct PathFault {
    const char *name;
    bool linesLost;                  // lines written during the fault are lost
    bool oldLinesStay;               // the lines before the fault are still at the path
    void (*apply)(const std::string &path, void **state);
    void (*undo)(const std::string &path, void **state);
};

void DeleteLog(const std::string &path, void **) { fs::remove(path); }
void RenameLog(const std::string &path, void **) { fs::rename(path, path + ".old"); }
void DirectoryInPlace(const std::string &path, void **) {
    fs::remove(path);
    fs::create_directory(path);
}
void RemoveLogDirectory(const std::string &path, void **) { fs::remove(path); }
#ifdef _WIN32
// Another opener that shares nothing: every append is refused.
void HoldWithoutSharing(const std::string &path, void **state) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    *state = file;
}
void Release(const std::string &, void **state) { CloseHandle(static_cast<HANDLE>(*state)); }
#endif

const PathFault kPathFaults[] = {
    {"deleted", false, false, DeleteLog, nullptr},
    {"renamed", false, false, RenameLog, nullptr},
    {"a directory in its place", true, false, DirectoryInPlace, RemoveLogDirectory},
#ifdef _WIN32
    {"held open without sharing", true, true, HoldWithoutSharing, Release},
#endif
};

TEST(LoadFaults, LogPathTakenAwayWhileTracing) {
    wt::InstallFakeHooks();
    const std::string self = wt::SelfLabel();
    for (const PathFault &fault : kPathFaults) {
        SCOPED_TRACE(fault.name);
        std::string log = wt::TempPath("load-fault");
        ASSERT_EQ(WSAEnableTrace(log.c_str(), TRACE_FLAG_ALL), 1);
        WriteNumberedLine(0, 0, 1);
        void *state = nullptr;
        fault.apply(log, &state);

        // During the fault the client goes on: results and codes as ever.
        const std::string refused = " ERR: connect(5, NULL, 16) returned -1 [10061]";
        for (int line = 2; line <= 3; ++line) WriteNumberedLine(0, 0, line);
        wt::SetFakeError(10061);
        EXPECT_EQ(TX_connect(-1, 5, nullptr, 16), -1);
        EXPECT_EQ(wt::FakeError(), 10061);
        EXPECT_EQ(WSAGetTraceUsage(), 1);

        if (fault.undo != nullptr) fault.undo(log, &state);
        WriteNumberedLine(0, 0, 4);
        EXPECT_EQ(WSADisableTrace(), 1);

        std::vector<std::string> lines = wt::SplitLines(wt::ReadFile(log));
        std::vector<std::string> want;
        if (fault.oldLinesStay) {
            want.push_back("(started)");
            want.push_back(self + " INF: " + NumberedMessage({0, 0, 1}));
        }
        if (!fault.linesLost) {
            want.push_back(self + " INF: " + NumberedMessage({0, 0, 2}));
            want.push_back(self + " INF: " + NumberedMessage({0, 0, 3}));
            want.push_back(self + refused);
        }
        want.push_back(self + " INF: " + NumberedMessage({0, 0, 4}));
        want.push_back("(stopped)");
        ASSERT_EQ(lines.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            if (want[i] == "(started)") EXPECT_TRUE(wt::IsStartedLine(lines[i], self)) << lines[i];
            else if (want[i] == "(stopped)") EXPECT_TRUE(wt::IsStoppedLine(lines[i], self)) << lines[i];
            else EXPECT_EQ(lines[i], want[i]);
        }
        EXPECT_EQ(wt::ReadFile(log).substr(wt::ReadFile(log).size() - 2), "\r\n");
        if (std::string(fault.name) == "renamed") {
            std::vector<std::string> old = wt::SplitLines(wt::ReadFile(log + ".old"));
            ASSERT_EQ(old.size(), 2u) << "the renamed file keeps what it had";
            EXPECT_TRUE(wt::IsStartedLine(old[0], self));
            EXPECT_EQ(old[1], self + " INF: " + NumberedMessage({0, 0, 1}));
            wt::RemoveFile(log + ".old");
        }
        wt::RemoveFile(log);
    }
}

#ifdef _WIN32
// A writer killed while it holds the append lock (TerminateThread), its
// process alive: the other writers of that process and of every other
// process wait a bounded time for the lock, then go on, and every line
// arrives.  "range": the byte-range lock far beyond the end that an earlier
// writer took around its write; "word": the append lock that writers take
// under Wine; "claim": that lock's next turn, claimed while it was free.
TEST(LoadFaults, WriterKilledHoldingTheAppendLockStallsOthersOnlyBriefly) {
    const char *probe = getenv("WIRETAP_PROBE");
    ASSERT_NE(probe, nullptr) << "WIRETAP_PROBE names the probe program";
    const int kLines = 5;
    const DWORD kPatienceMs = 15000;    // far beyond the bound of any wait for the lock
    wt::InstallFakeHooks();
    const std::string self = wt::SelfLabel(), probeLabel = LabelOf(probe);
    struct Case {
        const char *kind;   // the probe's name of what the killed thread held
        const char *what;
        bool sameProcess;   // the writer is the killed thread's own process
    } cases[] = {{"range", "byte-range lock", false},
                 {"word", "append lock", false},
                 {"word", "append lock", true},
                 {"claim", "append lock's next turn", false},
                 {"claim", "append lock's next turn", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(Format("%s, writer in the %s process", c.what, c.sameProcess ? "same" : "other"));
        std::string log = wt::TempPath("load-held");
        std::string marker = log + ".held";
        std::string command = Format("\"%s\" hold \"%s\" %s", probe, log.c_str(), c.kind);
        if (c.sameProcess) command += Format(" %d", kLines);
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION holder = {};
        ASSERT_TRUE(CreateProcessA(probe, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &holder));
        CloseHandle(holder.hThread);
        DWORD start = GetTickCount(), elapsedMs = 0;
        bool inTime = false;
        if (c.sameProcess) {
            inTime = WaitForSingleObject(holder.hProcess, kPatienceMs) == WAIT_OBJECT_0;
            elapsedMs = GetTickCount() - start;
            DWORD code = 1;
            if (inTime) GetExitCodeProcess(holder.hProcess, &code);
            EXPECT_EQ(code, 0u) << "the probe failed";
            TerminateProcess(holder.hProcess, 0);
            WaitForSingleObject(holder.hProcess, INFINITE);
            CloseHandle(holder.hProcess);
        } else {
            for (int wait = 0; wait < 2000 && !wt::FileExists(marker); ++wait) Sleep(10);
            ASSERT_TRUE(wt::FileExists(marker)) << "the probe did not take the lock";
            HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
            std::thread writer([&] {
                DWORD begin = GetTickCount();
                if (WSAEnableTrace(log.c_str(), TRACE_FLAG_SOCKETS) == 1) {
                    for (int line = 0; line < kLines; ++line) WriteNumberedLine(0, 0, line);
                    WSADisableTrace();
                }
                elapsedMs = GetTickCount() - begin;
                SetEvent(done);
            });
            inTime = WaitForSingleObject(done, kPatienceMs) == WAIT_OBJECT_0;
            // Ending the holder's process frees whatever it held, so that a
            // writer still waiting finishes.
            TerminateProcess(holder.hProcess, 0);
            WaitForSingleObject(holder.hProcess, INFINITE);
            CloseHandle(holder.hProcess);
            writer.join();
            CloseHandle(done);
        }
        EXPECT_TRUE(inTime) << "the writer was still stalled after " << kPatienceMs << " ms";
        printf("%s held by a killed writer, writer in the %s process: %d lines and started/stopped in %lu ms%s\n",
               c.what, c.sameProcess ? "same" : "other", kLines, static_cast<unsigned long>(elapsedMs),
               inTime ? "" : " (only once the holder's process ended)");

        const std::string label = c.sameProcess ? probeLabel : self;
        LogCensus census = TakeCensus(wt::ReadFile(log), {label});
        EXPECT_TRUE(census.endsWithLineEnd);
        EXPECT_TRUE(census.other.empty()) << census.other.size() << " torn or foreign lines";
        EXPECT_EQ(census.started[label], 1);
        EXPECT_EQ(census.stopped[label], 1);
        EXPECT_EQ(CountOnce(census), kLines);
        if (c.sameProcess) {
            EXPECT_EQ(census.numbered.count(LineKey{8, 0, kLines - 1}), 1u);
        }
        wt::RemoveFile(log);
        wt::RemoveFile(marker);
    }
}

// A thread ended (TerminateThread) in the middle of writing its started or
// its stopped line, held there by the append lock: a later thread of its
// process still switches tracing on, traces and switches it off, and the
// process ends.
TEST(LoadFaults, AThreadEndedInItsStartedOrStoppedLineHoldsUpNoOther) {
    const char *probe = getenv("WIRETAP_PROBE");
    ASSERT_NE(probe, nullptr) << "WIRETAP_PROBE names the probe program";
    const DWORD kPatienceMs = 30000;    // the probe gives its new thread 15 s
    const std::string probeLabel = LabelOf(probe);
    for (const char *line : {"started", "stopped"}) {
        SCOPED_TRACE(Format("ended in its %s line", line));
        std::string log = wt::TempPath("load-ended");
        std::string next = log + ".next";
        std::string command = Format("\"%s\" end \"%s\" %s", probe, log.c_str(), line);
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION ender = {};
        ASSERT_TRUE(CreateProcessA(probe, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &ender));
        CloseHandle(ender.hThread);
        bool ended = WaitForSingleObject(ender.hProcess, kPatienceMs) == WAIT_OBJECT_0;
        DWORD code = 1;
        if (ended) GetExitCodeProcess(ender.hProcess, &code);
        else TerminateProcess(ender.hProcess, 1);
        WaitForSingleObject(ender.hProcess, INFINITE);
        CloseHandle(ender.hProcess);
        EXPECT_TRUE(ended) << "the probe did not end";
        EXPECT_EQ(code, 0u) << "8: the new thread was held up; 5, 6: the thread was not caught in its write";
        // The ended thread's lines are those it finished: its started line
        // when it was ended in its stopped line.
        std::vector<std::string> finished;
        if (strcmp(line, "stopped") == 0) finished.push_back(probeLabel + " INF: started process 0x{#id} trace on {t}");
        EXPECT_TRUE(wt::LogMatches(wt::ReadFile(log), finished)) << wt::ReadFile(log);
        EXPECT_TRUE(wt::LogMatches(wt::ReadFile(next), {probeLabel + " INF: started process 0x{#id} trace on {t}",
                                                        probeLabel + " INF: send(9, 0x0, 1, 0) returned 1",
                                                        probeLabel + " INF: stopped process 0x{#id} trace on {t}"}))
            << wt::ReadFile(next);
        wt::RemoveFile(log);
        wt::RemoveFile(next);
    }
}
#endif

// Writers keep going while the path is deleted, renamed and replaced by a
// directory over and over: no writer stops or fails, every line that
// arrived anywhere is whole and arrived once, and once the path is a
// plain writable place again (no directory there, and no writer still
// holding a file that was deleted while open) every later line arrives.
TEST(LoadFaults, WritersCarryOnWhileThePathIsTakenAwayAgainAndAgain) {
    const int kWriters = 8, kCycles = 5, kAfterLines = 200;
#ifdef _WIN32
    const int kMaxLines = 3000;
#else
    const int kMaxLines = 50000;
#endif
    wt::InstallFakeHooks();
    std::string log = wt::TempPath("load-faults");
    std::vector<std::string> renamed;
    std::atomic<bool> faultsOver{false}, restoreFailed{false};
    std::vector<int> written(kWriters, 0), kept(kWriters, 1);
    Latch writing(kWriters), paused(kWriters), resume(1);
    std::thread faults([&] {
        writing.Wait();
        for (int cycle = 0; cycle < kCycles; ++cycle) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::error_code ignored;
            std::string aside = Format("%s.%d.old", log.c_str(), cycle);
            fs::rename(log, aside, ignored);
            renamed.push_back(aside);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            fs::remove(log, ignored);
            fs::create_directory(log, ignored);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // Writers may hold the directory open for an instant: retry.
            for (int attempt = 0; attempt < 500 && fs::is_directory(log, ignored); ++attempt) {
                if (!fs::remove(log, ignored)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            if (fs::is_directory(log, ignored)) restoreFailed = true;
        }
        faultsOver = true;
        // The path is back once no writer holds the old file any more: a
        // file deleted while open stays until its last handle closes.
        paused.Wait();
        resume.CountDown();
    });
    wt::RunThreads(kWriters, [&](int t) {
        int enabled = WSAEnableTrace(log.c_str(), TRACE_FLAG_SOCKETS);
        writing.CountDown();
        EXPECT_EQ(enabled, 1);
        if (!enabled) {
            paused.CountDown();
            return;
        }
        int line = 0;
        while (line < kMaxLines && !faultsOver) {
            wt::SetFakeError(10035);
            WriteNumberedLine(0, t, line++);
            if (wt::FakeError() != 10035) kept[t] = 0;
        }
        written[t] = line;
        paused.CountDown();
        resume.Wait();
        for (int after = 0; after < kAfterLines; ++after) WriteNumberedLine(1, t, after);
        WSADisableTrace();
    });
    faults.join();
    ASSERT_FALSE(restoreFailed) << "the directory in place of the log could not be removed";

    const std::string self = wt::SelfLabel();
    std::map<LineKey, int> all;
    int other = 0, files = 0;
    std::vector<std::string> places = renamed;
    places.push_back(log);
    for (const std::string &place : places) {
        if (!fs::is_regular_file(place)) continue;
        ++files;
        LogCensus census = TakeCensus(wt::ReadFile(place), {self});
        EXPECT_TRUE(census.endsWithLineEnd) << place;
        other += static_cast<int>(census.other.size());
        for (const auto &entry : census.numbered) all[entry.first] += entry.second;
        wt::RemoveFile(place);
    }
    EXPECT_EQ(other, 0) << "torn or foreign lines";
    int duplicates = 0, during = 0, afterFound = 0, writtenDuring = 0;
    for (const auto &entry : all) {
        duplicates += entry.second > 1 ? 1 : 0;
        if (entry.first.process == 0) ++during;
    }
    for (int t = 0; t < kWriters; ++t) {
        writtenDuring += written[t];
        EXPECT_EQ(kept[t], 1) << "writer " << t << " lost its error code";
        for (int after = 0; after < kAfterLines; ++after) afterFound += all.count(LineKey{1, t, after}) ? 1 : 0;
    }
    EXPECT_EQ(duplicates, 0);
    EXPECT_EQ(afterFound, kWriters * kAfterLines) << "lines after the path came back are missing";
    EXPECT_LE(during, writtenDuring);
    EXPECT_EQ(WSAGetTraceUsage(), 0);
    printf("faults: %d writers wrote %d lines during %d cycles of rename/directory/remove, %d arrived in %d files "
           "(the rest were written while a directory stood there or into a file deleted while open); "
           "%d of %d written after the path came back arrived\n",
           kWriters, writtenDuring, kCycles, during, files, afterFound, kWriters * kAfterLines);
}

}  // namespace
