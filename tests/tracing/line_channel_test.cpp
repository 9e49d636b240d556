// wiretap run's lines through wiretap.exe, seen from outside: a traced
// program ended in the middle of its calls (TerminateProcess, or kill -9 of
// its Wine process), wiretap.exe ended while the program writes, and many
// threads at once.  The program (sample_writers.cpp) records in a file
// mapped shared how many calls of each thread had returned; every one of
// those lines must be in the log, whole, once, and in order.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"
#include "windows_run_support.h"

namespace {

std::string Wiretap() { return wt::PathFromEnvironment("WIRETAP_BIN") + "\\wiretap.exe"; }
std::string Writers() { return wt::PathFromEnvironment("WIRETAP_SAMPLES") + "\\sample_writers.exe"; }

const unsigned kThreads = 8;

// The record the program keeps (sample_writers.cpp).
struct Record {
    DWORD pid = 0;
    unsigned started = 0;
    std::vector<unsigned> returned;
};

Record ReadRecord(const std::string &path) {
    Record record;
    std::string bytes = wt::ReadFile(path);
    if (bytes.size() < 4096) return record;
    const LONG *words = reinterpret_cast<const LONG *>(bytes.data());
    record.pid = static_cast<DWORD>(words[0]);
    record.started = static_cast<unsigned>(words[1]);
    for (unsigned i = 0; i < kThreads; ++i) record.returned.push_back(static_cast<unsigned>(words[16 + i]));
    return record;
}

unsigned Total(const Record &record) {
    unsigned total = 0;
    for (unsigned n : record.returned) total += n;
    return total;
}

// Waits until the program has started its threads and made calls.
Record WaitForCalls(const std::string &path, unsigned calls) {
    Record record;
    for (int i = 0; i < 6000; ++i) {
        record = ReadRecord(path);
        if (record.pid != 0 && record.started == kThreads && Total(record) >= calls) break;
        Sleep(10);
    }
    return record;
}

// The log's call lines, per thread: the calls in the order they stand.
// Lines other than the started and stopped lines, the program's WSAStartup
// and WSACleanup and the calls' lines are counted as bad (a torn or
// doubled-up line).  follow: the log of a run with -f, whose every line
// begins with its process ("[pid N] ").
struct LogCalls {
    std::map<unsigned, std::vector<unsigned>> calls;
    unsigned bad = 0;
    std::string firstBad;
};

LogCalls ReadCalls(const std::string &log, bool follow = false) {
    LogCalls out;
    std::string text = wt::ReadFile(log);
    const std::string process = follow ? "\\[pid \\d+\\] " : "";
    const std::regex call(process + "SAMPLE_WRITERS ERR: closesocket\\((\\d+)\\) returned -1 \\[10038\\]");
    const std::regex control(process + "SAMPLE_WRITERS INF: ((started|stopped) process 0x[0-9A-F]+ trace on "
                             "\\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d|"
                             "WSAStartup\\(0x202, 0x[0-9a-f]+\\) returned 0|WSACleanup\\(\\) returned 0)");
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 2;
        std::smatch match;
        if (end != std::string::npos && std::regex_match(line, match, call)) {
            unsigned long s = std::stoul(match[1]);
            out.calls[static_cast<unsigned>(s / 1000000 - 1)].push_back(static_cast<unsigned>(s % 1000000));
        } else if (end == std::string::npos || !std::regex_match(line, control)) {
            if (out.bad++ == 0) out.firstBad = line;
        }
    }
    return out;
}

// Every call that had returned is there once, in order; at most the one
// call each thread had under way when it was ended follows.
void ExpectReturnedCallsLogged(const LogCalls &log, const Record &record) {
    EXPECT_EQ(log.bad, 0u) << "first: " << log.firstBad;
    for (unsigned i = 0; i < kThreads; ++i) {
        SCOPED_TRACE("thread " + std::to_string(i));
        auto found = log.calls.find(i);
        std::vector<unsigned> calls = found != log.calls.end() ? found->second : std::vector<unsigned>();
        ASSERT_GE(calls.size(), record.returned[i]);
        EXPECT_LE(calls.size(), record.returned[i] + 1);
        for (unsigned k = 0; k < calls.size(); ++k) {
            if (calls[k] != k) {
                ADD_FAILURE() << "call " << k << " is logged as " << calls[k];
                break;
            }
        }
    }
}

bool UnderWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The Unix system's kill(2) of Linux, called directly: under Wine every
// Windows process is a Unix process, and the program's own id for it is
// what /proc lists.  A 64-bit program makes the 64-bit system call (a
// kernel without 32-bit support refuses int $0x80).
int UnixKill(long pid, int signal) {
    long result;
#if defined(__x86_64__)
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"(62L), "D"(pid), "S"(static_cast<long>(signal))
                     : "rcx", "r11", "memory");
#else
    __asm__ volatile("int $0x80" : "=a"(result) : "a"(37), "b"(pid), "c"(signal) : "memory");
#endif
    return static_cast<int>(result);
}

// The Unix pid of the Wine process that writes (mode "write") with marker
// on its command line.
long UnixPidOf(const std::string &marker) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA("Z:\\proc\\*", &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    long pid = 0;
    do {
        char *end = nullptr;
        long candidate = strtol(found.cFileName, &end, 10);
        if (candidate <= 0 || *end != '\0') continue;
        std::string line = wt::ReadFile(std::string("Z:\\proc\\") + found.cFileName + "\\cmdline");
        for (char &c : line)
            if (c == '\0') c = ' ';
        if (line.find(marker) != std::string::npos && line.find(" write ") != std::string::npos &&
            line.find("wiretap.exe") == std::string::npos) {
            pid = candidate;
            break;
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return pid;
}

struct Running {
    PROCESS_INFORMATION process = {};
    bool started = false;
};

// wiretap run and the program, their output to nul; the folder is its
// current and temporary folder.  markPauseMs: how long wiretap.exe waits
// between appending a batch and marking it taken; freePauseMs: how long in
// the middle of freeing its slots (0: not at all).
Running StartWiretap(const std::string &folder, const std::vector<std::string> &arguments, unsigned markPauseMs = 0,
                     unsigned freePauseMs = 0) {
    Running run;
    std::string line = wt::Quoted(Wiretap());
    for (const std::string &argument : arguments) line += " " + wt::Quoted(argument);
    std::vector<char> writable(line.begin(), line.end());
    writable.push_back('\0');
    wt::Environment variables = {{"TEMP", folder}, {"TMP", folder}};
    if (markPauseMs != 0) variables["WIRETAP_TEST_MARK_PAUSE_MS"] = std::to_string(markPauseMs);
    if (freePauseMs != 0) variables["WIRETAP_TEST_FREE_PAUSE_MS"] = std::to_string(freePauseMs);
    std::vector<char> environment = wt::EnvironmentBlock(variables);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    run.started = CreateProcessA(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, environment.data(),
                                 folder.c_str(), &startup, &run.process) != FALSE;
    return run;
}

DWORD Wait(HANDLE process, DWORD ms) {
    DWORD code = DWORD(-1);
    if (WaitForSingleObject(process, ms) != WAIT_OBJECT_0) {
        TerminateProcess(process, 99);
        WaitForSingleObject(process, 10000);
    }
    GetExitCodeProcess(process, &code);
    return code;
}

// wiretap run with arguments, waited for to its end (ended after 2
// minutes): whether it started, and its exit code.
struct Ended {
    bool started = false;
    DWORD exitCode = DWORD(-1);
};

Ended RunWiretapToEnd(const std::string &folder, const std::vector<std::string> &arguments) {
    Ended ended;
    Running run = StartWiretap(folder, arguments);
    ended.started = run.started;
    if (!run.started) return ended;
    ended.exitCode = Wait(run.process.hProcess, 120000);
    CloseHandle(run.process.hProcess);
    CloseHandle(run.process.hThread);
    return ended;
}

enum Ending { kTerminateProcess, kUnixKill };

struct KillCase {
    const char *what;
    bool follow;        // -f, the writer a child of the program
    Ending ending;
};

TEST(LineChannel, EveryReturnedLineOfAKilledProgramIsLoggedWhole) {
    const std::vector<KillCase> cases = {
        {"TerminateProcess", false, kTerminateProcess},
        {"TerminateProcess of a child under -f", true, kTerminateProcess},
        {"kill -9 of its Wine process", false, kUnixKill},
        {"kill -9 of a child's Wine process under -f", true, kUnixKill},
    };
    for (const KillCase &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.ending == kUnixKill && !UnderWine()) continue;
        std::string folder = wt::FreshFolder("killed");
        std::string record = folder + "\\record.bin", log = folder + "\\k.log";
        std::vector<std::string> arguments = {"run", "-q", "-o", log};
        if (c.follow) arguments.push_back("-f");
        for (const std::string &a : {Writers(), std::string(c.follow ? "spawn" : "write"), std::string("8"),
                                     std::string("200000"), record})
            arguments.push_back(a);
        Running run = StartWiretap(folder, arguments);
        ASSERT_TRUE(run.started);
        Record before = WaitForCalls(record, 4000);
        ASSERT_EQ(before.started, kThreads);
        HANDLE writer = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, before.pid);
        ASSERT_NE(writer, nullptr);
        if (c.ending == kTerminateProcess) {
            EXPECT_TRUE(TerminateProcess(writer, 9));
        } else {
            long unixPid = UnixPidOf(record);
            ASSERT_GT(unixPid, 0);
            EXPECT_EQ(UnixKill(unixPid, 9), 0);
        }
        EXPECT_EQ(WaitForSingleObject(writer, 30000), WAIT_OBJECT_0);
        CloseHandle(writer);
        Record after = ReadRecord(record);
        Wait(run.process.hProcess, 60000);
        CloseHandle(run.process.hProcess);
        CloseHandle(run.process.hThread);
        EXPECT_LT(Total(after), kThreads * 200000u) << "ended in the middle";
        std::printf("%s: %u calls had returned\n", c.what, Total(after));
        ExpectReturnedCallsLogged(ReadCalls(log, c.follow), after);
    }
}

// wiretap.exe ended at any moment, and ended (almost surely) between the
// append of a batch and the mark that says it was taken, or in the middle
// of freeing the batch's slots: the program takes its ring over and logs
// each line once.
TEST(LineChannel, TheProgramWritesOnWhenWiretapIsEnded) {
    struct Pause {
        unsigned markMs, freeMs;
    };
    for (Pause pause : {Pause{0, 0}, Pause{100, 0}, Pause{0, 100}}) {
        unsigned markPauseMs = pause.markMs + pause.freeMs;
        SCOPED_TRACE("pause between append and mark: " + std::to_string(pause.markMs) +
                     " ms, in the middle of the frees: " + std::to_string(pause.freeMs) + " ms");
        std::string folder = wt::FreshFolder("launcher");
        std::string record = folder + "\\record.bin", log = folder + "\\l.log";
        const unsigned kCalls = 5000;
        Running run = StartWiretap(folder, {"run", "-q", "-o", log, Writers(), "write", "8", std::to_string(kCalls), record},
                                   pause.markMs, pause.freeMs);
        ASSERT_TRUE(run.started);
        Record before = WaitForCalls(record, 2000);
        ASSERT_EQ(before.started, kThreads);
        // With a pause, wiretap.exe is ended just after calls reach the
        // log: in the pause that follows their append.
        for (int i = 0; markPauseMs != 0 && i < 6000 && ReadCalls(log).calls.empty(); ++i) Sleep(1);
        HANDLE writer = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, before.pid);
        ASSERT_NE(writer, nullptr);
        EXPECT_TRUE(TerminateProcess(run.process.hProcess, 7));
        WaitForSingleObject(run.process.hProcess, 10000);
        CloseHandle(run.process.hProcess);
        CloseHandle(run.process.hThread);
        EXPECT_EQ(Wait(writer, 120000), 0u) << "the program finishes";
        CloseHandle(writer);
        Record after = ReadRecord(record);
        EXPECT_LT(Total(before), kThreads * kCalls);
        for (unsigned n : after.returned) EXPECT_EQ(n, kCalls);
        ExpectReturnedCallsLogged(ReadCalls(log), after);
    }
}

// Every thread of the process suspended (or resumed again): it is stopped
// as by SIGSTOP.  The threads that were found.
unsigned SuspendThreadsOf(DWORD pid, bool suspend) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    unsigned found = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != pid) continue;
        HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
        if (thread == nullptr) continue;
        if ((suspend ? SuspendThread(thread) : ResumeThread(thread)) != DWORD(-1)) ++found;
        CloseHandle(thread);
    }
    CloseHandle(snapshot);
    return found;
}

// Each thread's calls in the log are its calls 0 to calls - 1, each once
// (in whatever order: a pass wiretap.exe was in the middle of when it
// stopped is appended when it goes on).
void ExpectEachCallOnce(const LogCalls &log, unsigned threads, unsigned calls) {
    EXPECT_EQ(log.bad, 0u) << "first: " << log.firstBad;
    EXPECT_EQ(log.calls.size(), threads);
    std::vector<unsigned> expected;
    for (unsigned k = 0; k < calls; ++k) expected.push_back(k);
    for (const auto &thread : log.calls) {
        std::vector<unsigned> found = thread.second;
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, expected) << "thread " << thread.first;
    }
}

// wiretap.exe stopped (every thread suspended) while the program writes
// more lines than its ring holds: once the ring has been full without
// moving for a while, the program writes its lines itself and ends, with
// wiretap.exe still stopped.  When wiretap.exe goes on it takes nothing
// the program wrote: every line is in the log once.
TEST(LineChannel, TheProgramWritesOnWhileWiretapIsStopped) {
    std::string folder = wt::FreshFolder("stopped");
    std::string record = folder + "\\record.bin", log = folder + "\\s.log";
    const unsigned kCalls = 3000;   // 24000 lines: the ring holds 4096
    Running run = StartWiretap(folder, {"run", "-q", "-o", log, Writers(), "write", "8", std::to_string(kCalls), record});
    ASSERT_TRUE(run.started);
    Record before = WaitForCalls(record, 1000);
    ASSERT_EQ(before.started, kThreads);
    HANDLE writer = OpenProcess(SYNCHRONIZE, FALSE, before.pid);
    ASSERT_NE(writer, nullptr);
    EXPECT_GT(SuspendThreadsOf(run.process.dwProcessId, true), 0u);
    Record stopped = ReadRecord(record);
    DWORD ended = WaitForSingleObject(writer, 60000);
    Record after = ReadRecord(record);
    EXPECT_GT(SuspendThreadsOf(run.process.dwProcessId, false), 0u);
    CloseHandle(writer);
    EXPECT_EQ(ended, WAIT_OBJECT_0) << "the program's calls stopped with wiretap.exe: " << Total(stopped)
                                    << " had returned when it stopped, " << Total(after) << " a minute later";
    EXPECT_EQ(Wait(run.process.hProcess, 60000), 0u);
    CloseHandle(run.process.hProcess);
    CloseHandle(run.process.hThread);
    for (unsigned n : after.returned) EXPECT_EQ(n, kCalls);
    ExpectEachCallOnce(ReadCalls(log), kThreads, kCalls);
}

TEST(LineChannel, TwoHundredThreadsAtOnceAreAllTraced) {
    for (bool sync : {false, true}) {
        SCOPED_TRACE(sync ? "--sync" : "through wiretap");
        std::string folder = wt::FreshFolder("threads");
        std::string log = folder + "\\t.log";
        std::vector<std::string> arguments = {"run", "-q", "-o", log};
        if (sync) arguments.push_back("--sync");
        for (const std::string &a : {Writers(), std::string("together"), std::string("200"), std::string("20")})
            arguments.push_back(a);
        Ended run = RunWiretapToEnd(folder, arguments);
        ASSERT_TRUE(run.started);
        EXPECT_EQ(run.exitCode, 0u);
        LogCalls calls = ReadCalls(log);
        EXPECT_EQ(calls.bad, 0u) << calls.firstBad;
        EXPECT_EQ(calls.calls.size(), 200u);
        unsigned total = 0;
        for (const auto &thread : calls.calls) {
            total += static_cast<unsigned>(thread.second.size());
            std::vector<unsigned> expected;
            for (unsigned k = 0; k < 20; ++k) expected.push_back(k);
            EXPECT_EQ(thread.second, expected) << "thread " << thread.first;
        }
        EXPECT_EQ(total, 4000u);
    }
}

// More processes one after another than the channel has rings: a ring
// whose writer has ended is given back and taken by a later child (which
// goes on from its tickets), or the child finds none and writes straight;
// either way every child's lines are there, whole, once.
TEST(LineChannel, MoreChildrenThanRingsLoseNoLine) {
    const unsigned kChildren = 24, kCalls = 50;
    std::string folder = wt::FreshFolder("series");
    std::string log = folder + "\\s.log";
    Ended run = RunWiretapToEnd(folder, {"run", "-q", "-f", "-o", log, "--", Writers(), "series",
                                         std::to_string(kChildren), std::to_string(kCalls)});
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 0u);
    LogCalls calls = ReadCalls(log, true);
    EXPECT_EQ(calls.bad, 0u) << calls.firstBad;
    ASSERT_EQ(calls.calls.size(), 1u);
    std::vector<unsigned> found = calls.calls.begin()->second, expected;
    for (unsigned child = 0; child < kChildren; ++child)
        for (unsigned k = 0; k < kCalls; ++k) expected.push_back(k);
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
}

// ---- A program that writes its part of the channel out of turn ----

std::string Hostile() { return wt::PathFromEnvironment("WIRETAP_SAMPLES") + "\\sample_hostile.exe"; }

struct Captured {
    bool finished = false;      // false: it did not end in time and was ended
    DWORD exitCode = DWORD(-1);
    std::string output, errors;
};

// wiretap run with arguments in folder, its output and errors into files
// there; ended after timeoutMs.
Captured RunCaptured(const std::string &folder, const std::vector<std::string> &arguments, DWORD timeoutMs) {
    Captured captured;
    std::string line = wt::Quoted(Wiretap());
    for (const std::string &argument : arguments) line += " " + wt::Quoted(argument);
    std::vector<char> writable(line.begin(), line.end());
    writable.push_back('\0');
    std::vector<char> environment = wt::EnvironmentBlock({{"TEMP", folder}, {"TMP", folder}});
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    std::string outPath = folder + "\\out.txt", errPath = folder + "\\err.txt";
    HANDLE out = CreateFileA(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    HANDLE err = CreateFileA(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    // A job holds wiretap.exe and the program, so that both are ended when
    // they do not end in time.
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    PROCESS_INFORMATION process = {};
    bool started = CreateProcessA(nullptr, writable.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                                  environment.data(), folder.c_str(), &startup, &process) != FALSE;
    CloseHandle(out);
    CloseHandle(err);
    if (started) {
        AssignProcessToJobObject(job, process.hProcess);
        ResumeThread(process.hThread);
        captured.finished = WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0;
        if (!captured.finished) {
            TerminateJobObject(job, 99);
            WaitForSingleObject(process.hProcess, 10000);
        }
        GetExitCodeProcess(process.hProcess, &captured.exitCode);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    CloseHandle(job);
    captured.output = wt::ReadFile(outPath);
    captured.errors = wt::ReadFile(errPath);
    return captured;
}

std::string PidOf(const std::string &output) {
    size_t at = output.find("pid ");
    if (at == std::string::npos) return "?";
    size_t end = output.find_first_not_of("0123456789", at + 4);
    return output.substr(at + 4, end == std::string::npos ? std::string::npos : end - at - 4);
}

std::string HostileCall(unsigned socket) {
    return "SAMPLE_HOSTILE ERR: closesocket(" + std::to_string(socket) + ") returned -1 [10038]\r\n";
}

// The log's bytes are whole lines, each ending in CR LF.
void ExpectWholeLines(const std::string &text) {
    EXPECT_TRUE(text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) << "the log ends torn";
    for (size_t i = 0; i < text.size(); ++i) {
        bool endsLine = text[i] == '\n' && i > 0 && text[i - 1] == '\r';
        bool startsEnd = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
        if (text[i] == '\0' || (text[i] == '\n' && !endsLine) || (text[i] == '\r' && !startsEnd)) {
            ADD_FAILURE() << "a byte " << static_cast<int>(text[i]) << " at " << i << " in a line";
            return;
        }
    }
}

// A ring whose words no writer leaves (a slot word that says neither free,
// claimed nor published; a ticket counter far past the mark; a mark past
// the ticket counter): wiretap.exe takes no more from it, says so, and ends
// with its program, while the rings of others are drained as ever (a child
// under -f writes more lines than its ring holds while the program waits
// for it).  The lines taken before are in the log; lines put after a broken
// mark go straight to the log.
TEST(LineChannel, ARingWrittenOutOfTurnIsRefusedAndTheRunEnds) {
    struct Case {
        const char *mode;
        bool laterLinesKept;    // false: lines put behind the bad slot are lost with it
    };
    for (Case c : {Case{"slot", false}, Case{"reserve", true}, Case{"drained", true}}) {
        SCOPED_TRACE(c.mode);
        std::string folder = wt::FreshFolder("hostile");
        std::string log = folder + "\\h.log";
        const unsigned kChildCalls = 6000;
        Captured run =
            RunCaptured(folder, {"run", "-q", "-f", "-o", log, Hostile(), c.mode, log, "3", std::to_string(kChildCalls)},
                        60000);
        ASSERT_TRUE(run.finished) << "wiretap run did not end";
        EXPECT_EQ(run.exitCode, 0u);
        std::string pid = PidOf(run.output);
        EXPECT_NE(run.errors.find("wiretap: process " + pid +
                                  " wrote its part of the line channel out of turn: its lines from there on were not "
                                  "taken"),
                  std::string::npos)
            << run.errors;
        std::string text = wt::ReadFile(log);
        EXPECT_NE(text.find(HostileCall(1000001)), std::string::npos) << text;
        if (c.laterLinesKept)
            for (unsigned socket : {1000002u, 1000003u, 1000004u})
                EXPECT_NE(text.find(HostileCall(socket)), std::string::npos) << text;
        ExpectWholeLines(text);
        LogCalls child = ReadCalls(log, true);
        EXPECT_EQ(child.calls.size(), 1u);
        EXPECT_EQ(child.calls[0].size(), kChildCalls);
    }
}

// Another traced process writes the words of a child's ring: the id of a
// process that has ended into its owner word, or its own id into its
// drainer word as if it drained the ring.  wiretap.exe goes on draining
// the ring while the child lives (it gives the ring back only once the
// child has ended), or the child finds its ring standing still and writes
// its lines itself; either way the run ends, and every line of the child
// is in the log once.
TEST(LineChannel, ARingWhoseWordsAnotherProcessWritesKeepsItsLines) {
    struct Case {
        const char *mode;
        unsigned childCalls;    // drainer: more than the ring holds (the child pauses in owner)
    };
    for (Case c : {Case{"owner", 500}, Case{"drainer", 6000}}) {
        const char *mode = c.mode;
        SCOPED_TRACE(mode);
        std::string folder = wt::FreshFolder("sibling");
        std::string log = folder + "\\w.log";
        const unsigned kChildCalls = c.childCalls;
        Captured run =
            RunCaptured(folder, {"run", "-q", "-f", "-o", log, Hostile(), mode, log, "3", std::to_string(kChildCalls)},
                        60000);
        ASSERT_TRUE(run.finished) << "wiretap run did not end";
        EXPECT_EQ(run.exitCode, 0u) << run.errors;
        EXPECT_EQ(run.output.find("given back"), std::string::npos) << run.output;
        std::string text = wt::ReadFile(log);
        for (unsigned socket : {1000001u, 1000002u, 1000003u, 1000004u})
            EXPECT_NE(text.find(HostileCall(socket)), std::string::npos) << socket;
        ExpectWholeLines(text);
        LogCalls child = ReadCalls(log, true);
        ASSERT_EQ(child.calls.size(), 1u) << text.substr(0, 600);
        std::vector<unsigned> found = child.calls[0], expected;
        for (unsigned k = 0; k < kChildCalls; ++k) expected.push_back(k);
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, expected);
    }
}

// Records for a file the program chose, or for the run's log but not one
// whole line (no line end; NUL bytes), are dropped and counted; the lines
// around them are as ever.
TEST(LineChannel, RecordsThatAreNotLinesOfTheRunsLogsAreDropped) {
    std::string folder = wt::FreshFolder("records");
    std::string log = folder + "\\r.log";
    Captured run = RunCaptured(folder, {"run", "-q", "-o", log, Hostile(), "records", log}, 60000);
    ASSERT_TRUE(run.finished) << "wiretap run did not end";
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_FALSE(wt::FileExists(folder + "\\chosen.txt"));
    std::string pid = PidOf(run.output);
    EXPECT_NE(run.errors.find("wiretap: 3 records from process " + pid +
                              " were dropped: not a whole line of this run's logs"),
              std::string::npos)
        << run.errors;
    std::string text = wt::ReadFile(log);
    for (unsigned socket : {1000001u, 1000002u, 1000003u, 1000004u})
        EXPECT_NE(text.find(HostileCall(socket)), std::string::npos) << text;
    EXPECT_EQ(text.find("NO-NEWLINE"), std::string::npos);
    EXPECT_EQ(text.find("NUL"), std::string::npos);
    EXPECT_EQ(text.find("CHOSEN"), std::string::npos);
    ExpectWholeLines(text);
}

}  // namespace
