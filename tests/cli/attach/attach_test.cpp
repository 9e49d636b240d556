// `wiretap attach` seen from outside: sample_loop (sample_loop.cpp) runs by
// itself, making socket calls in rounds and checking each; wiretap comes,
// traces it for a while and lets it go, and the sample's checks, output
// and exit code are what they are untraced.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "windows_run_support.h"

namespace {

using wt::Exists;
using wt::FreshFolder;
using wt::Quoted;

std::string Bin() { return wt::PathFromEnvironment("WIRETAP_BIN"); }
std::string Samples() { return wt::PathFromEnvironment("WIRETAP_SAMPLES"); }
std::string Wiretap() { return Bin() + "\\wiretap.exe"; }
std::string Sample(const std::string &name) { return Samples() + "\\" + name + ".exe"; }

// A program started in a folder of its own, held by a job (ended with all
// it started should the test stop early), its output and errors in files.
struct Running {
    HANDLE job = nullptr;
    PROCESS_INFORMATION process = {};
    bool started = false;
    std::string outPath, errPath;
};

struct Outcome {
    DWORD exitCode = DWORD(-1);
    std::string output, errors;
    bool finished = false;
};

Running Start(const std::string &folder, const std::string &program, const std::vector<std::string> &arguments,
              DWORD flags = 0) {
    static int count = 0;
    Running run;
    run.outPath = folder + "\\out" + std::to_string(++count) + ".txt";
    run.errPath = folder + "\\err" + std::to_string(count) + ".txt";
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileA(run.outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    HANDLE err = CreateFileA(run.errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    std::string line = Quoted(program);
    for (const std::string &argument : arguments) line += " " + Quoted(argument);
    std::vector<char> writable(line.begin(), line.end());
    writable.push_back('\0');
    std::vector<char> environment = wt::EnvironmentBlock({{"TEMP", folder}, {"TMP", folder}});
    run.job = CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(run.job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    for (int attempt = 0; attempt < 5; ++attempt) {
        run.started = CreateProcessA(program.c_str(), writable.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED | flags,
                                     environment.data(), folder.c_str(), &startup, &run.process) != FALSE;
        if (run.started || GetLastError() != ERROR_INTERNAL_ERROR) break;
        Sleep(50u << attempt);
    }
    CloseHandle(out);
    CloseHandle(err);
    if (run.started) {
        AssignProcessToJobObject(run.job, run.process.hProcess);
        ResumeThread(run.process.hThread);
    }
    return run;
}

Outcome Finish(Running run, DWORD timeoutMs = 60000) {
    Outcome outcome;
    if (run.started) {
        outcome.finished = WaitForSingleObject(run.process.hProcess, timeoutMs) == WAIT_OBJECT_0;
        if (!outcome.finished) {
            TerminateJobObject(run.job, 99);
            WaitForSingleObject(run.process.hProcess, 10000);
        }
        GetExitCodeProcess(run.process.hProcess, &outcome.exitCode);
        CloseHandle(run.process.hProcess);
        CloseHandle(run.process.hThread);
    }
    CloseHandle(run.job);
    outcome.output = wt::ReadFile(run.outPath);
    outcome.errors = wt::ReadFile(run.errPath);
    return outcome;
}

Outcome Wiretap(const std::string &folder, const std::vector<std::string> &arguments) {
    return Finish(Start(folder, Wiretap(), arguments));
}

// Waits until the file is there (true) or the process has ended (false);
// a minute at most.
bool AwaitFile(const std::string &path, HANDLE process) {
    for (int i = 0; i < 3000; ++i) {
        if (Exists(path)) return true;
        if (WaitForSingleObject(process, 20) == WAIT_OBJECT_0) return Exists(path);
    }
    return false;
}

// Waits until the file is gone (true) or the process has ended.
bool AwaitGone(const std::string &path, HANDLE process) {
    for (int i = 0; i < 3000; ++i) {
        if (!Exists(path)) return true;
        if (WaitForSingleObject(process, 20) == WAIT_OBJECT_0) return !Exists(path);
    }
    return false;
}

void Touch(const std::string &path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

// A whole round of the sample begun after this: a mark it takes away once
// the round is done.
bool AwaitRound(const std::string &folder, HANDLE process) {
    Touch(folder + "\\loop.mark");
    return AwaitGone(folder + "\\loop.mark", process);
}

// The sample, running, with its rounds under way.
struct Loop {
    Running run;
    std::string folder;
    DWORD pid = 0;
};

Loop StartLoop(const std::string &folder, const std::string &sample = "sample_loop", DWORD flags = 0) {
    Loop loop;
    loop.folder = folder;
    loop.run = Start(folder, Sample(sample), {}, flags);
    if (loop.run.started && AwaitFile(folder + "\\loop.ready", loop.run.process.hProcess)) loop.pid = loop.run.process.dwProcessId;
    return loop;
}

Outcome StopLoop(Loop *loop) {
    Touch(loop->folder + "\\loop.stop");
    return Finish(loop->run);
}

// What sample_loop's calls write, by the kind of line; the started line
// of each thread; nothing else.
const char *const kLoopLines[] = {
    R"(SAMPLE_LOOP(_LATE)? INF: started process 0x[0-9A-F]+ trace on \d\d-\d\d-\d{4} \d\d:\d\d:\d\d)",
    R"(SAMPLE_LOOP(_LATE)? INF: stopped process 0x[0-9A-F]+ trace on \d\d-\d\d-\d{4} \d\d:\d\d:\d\d)",
    R"(SAMPLE_LOOP(_LATE)? INF: socket\(2, 1, 6\) returned \d+)",
    R"(SAMPLE_LOOP(_LATE)? INF: connect\(\d+, 127\.0\.0\.1:\d+, 16\) returned 0)",
    R"(SAMPLE_LOOP(_LATE)? INF: accept\(\d+, NULL, 0x0\) returned \d+)",
    R"(SAMPLE_LOOP(_LATE)? INF: send\(\d+, 0x[0-9a-f]+, [14], 0\) returned [14])",
    R"(SAMPLE_LOOP(_LATE)? INF: recv\(\d+, 0x[0-9a-f]+, [14], 0\) returned [14])",
    R"(SAMPLE_LOOP(_LATE)? INF: closesocket\(\d+\) returned 0)",
    R"(SAMPLE_LOOP(_LATE)? ERR: closesocket\(-1\) returned -1 \[10038\])",
    // sample_loop_late's start, traced once it loads WS2_32
    R"(SAMPLE_LOOP_LATE INF: WSAStartup\(0x202, 0x[0-9a-f]+\) returned 0)",
    R"(SAMPLE_LOOP_LATE INF: bind\(\d+, 127\.0\.0\.1:0, 16\) returned 0)",
    R"(SAMPLE_LOOP_LATE INF: listen\(\d+, 4\) returned 0)",
    // its end, traced as it ends
    R"(SAMPLE_LOOP_LATE INF: recv\(\d+, 0x[0-9a-f]+, 1, 0\) returned 0)",
    R"(SAMPLE_LOOP_LATE INF: WSACleanup\(\) returned 0)",
    R"(SAMPLE_LOOP_LATE INF: getsockname\(\d+, 127\.0\.0\.1:\d+, 0x[0-9a-f]+\) returned 0)",
};

struct LogShape {
    size_t lines = 0;
    size_t started = 0;
    size_t stopped = 0;     // a thread that ended while traced
    std::string stray;      // the first line that is none of sample_loop's
    bool ended = true;      // every line ends in CR LF
};

LogShape ShapeOf(const std::string &text) {
    LogShape shape;
    std::vector<std::regex> kinds;
    for (const char *kind : kLoopLines) kinds.emplace_back(kind);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            shape.ended = false;
            end = text.size();
        }
        std::string line = text.substr(at, end - at);
        ++shape.lines;
        bool known = false;
        for (size_t k = 0; k < kinds.size() && !known; ++k) {
            known = std::regex_match(line, kinds[k]);
            if (known && k == 0) ++shape.started;
            if (known && k == 1) ++shape.stopped;
        }
        if (!known && shape.stray.empty()) shape.stray = line;
        at = end + 2;
    }
    return shape;
}

// wiretap attach's own words for a stay of --seconds, the lines it counted.
::testing::AssertionResult SaysAttachedAndDetached(const std::string &errors, DWORD pid, const std::string &log,
                                                  unsigned long long *lines) {
    std::string who = "sample_loop\\.exe \\(pid " + std::to_string(pid) + "\\)";
    std::string at = std::regex_replace(log, std::regex(R"([\\.^$|()\[\]{}*+?])"), "\\$&");
    std::regex words("wiretap: attached to " + who + ", tracing to " + at + " for 1 s\r\n" + "wiretap: detached from " +
                     who + " after \\d+\\.\\d s, (\\d+) lines? to " + at + "\r\n");
    std::smatch match;
    if (!std::regex_match(errors, match, words)) return ::testing::AssertionFailure() << "wiretap said\n" << errors;
    *lines = std::stoull(match[1].str());
    return ::testing::AssertionSuccess();
}

// Attached to twice, a second each, and let go each time: lines while
// attached (each thread's first with its started line), none after, and the
// sample's checks all pass and it ends as untraced.  One of its threads is
// inside recv whenever wiretap comes or goes.
TEST(WiretapAttach, TracesARunningProgramAndLetsItGoTwice) {
    std::string folder = FreshFolder("attach");
    std::string log = folder + "\\loop.log";
    Loop loop = StartLoop(folder);
    ASSERT_NE(loop.pid, 0u) << "sample_loop did not start";
    ASSERT_TRUE(AwaitRound(folder, loop.run.process.hProcess));
    std::string before;
    for (int time = 1; time <= 2; ++time) {
        SCOPED_TRACE("attach " + std::to_string(time));
        Outcome attach = Wiretap(folder, {"attach", "-o", log, "--seconds", "1", std::to_string(loop.pid)});
        ASSERT_TRUE(attach.finished);
        EXPECT_EQ(attach.exitCode, 0u) << attach.errors;
        unsigned long long counted = 0;
        EXPECT_TRUE(SaysAttachedAndDetached(attach.errors, loop.pid, log, &counted));
        std::string text = wt::ReadFile(log);
        ASSERT_EQ(text.compare(0, before.size(), before), 0) << "the log of the first time changed";
        LogShape shape = ShapeOf(text.substr(before.size()));
        EXPECT_TRUE(shape.ended);
        EXPECT_EQ(shape.stray, "");
        EXPECT_GT(shape.lines, 20u);
        EXPECT_EQ(shape.lines, counted);
        // Both threads, each once, its started line first; neither ended.
        EXPECT_EQ(shape.started, 2u);
        EXPECT_EQ(shape.stopped, 0u);
        const std::string started = "SAMPLE_LOOP INF: started process 0x";
        EXPECT_EQ(text.compare(before.size(), started.size(), started), 0) << text.substr(before.size(), 200);
        // Rounds after the detach write nothing.
        ASSERT_TRUE(AwaitRound(folder, loop.run.process.hProcess));
        ASSERT_TRUE(AwaitRound(folder, loop.run.process.hProcess));
        EXPECT_EQ(wt::ReadFile(log), text) << "lines after the detach";
        before = text;
    }
    Outcome ended = StopLoop(&loop);
    ASSERT_TRUE(ended.finished);
    EXPECT_EQ(ended.exitCode, 0u) << ended.output;
    EXPECT_TRUE(std::regex_match(ended.output, std::regex("rounds \\d+, every call as untraced\r\n"))) << ended.output;
    EXPECT_EQ(wt::ReadFile(log), before);
}

// A program that loads WS2_32 only after wiretap came: said at the attach,
// traced once it loads it (its functions fetched by GetProcAddress), and
// its end while attached ends wiretap, which says so and counts the lines.
TEST(WiretapAttach, ASocketDllLoadedLaterIsTracedAndTheProgramsEndIsSaid) {
    std::string folder = FreshFolder("attach-late");
    std::string log = folder + "\\late.log";
    Loop loop = StartLoop(folder, "sample_loop_late");
    ASSERT_NE(loop.pid, 0u) << "sample_loop did not start";
    std::string who = "sample_loop_late.exe (pid " + std::to_string(loop.pid) + ")";
    Running attach = Start(folder, Wiretap(), {"attach", "-o", log, std::to_string(loop.pid)});
    ASSERT_TRUE(attach.started);
    // Its first words are out once it has attached.
    std::string said;
    for (int i = 0; i < 3000 && said.find("yet") == std::string::npos; ++i) {
        if (WaitForSingleObject(attach.process.hProcess, 20) == WAIT_OBJECT_0) break;
        said = wt::ReadFile(attach.errPath);
    }
    EXPECT_EQ(said, "wiretap: attached to " + who + ", tracing to " + log + " until Ctrl-C\r\nwiretap: " + who +
                        " has no socket DLL loaded yet: attached anyway; its calls are traced once it loads one\r\n");
    Touch(folder + "\\loop.go");
    ASSERT_TRUE(AwaitRound(folder, loop.run.process.hProcess));
    ASSERT_TRUE(AwaitRound(folder, loop.run.process.hProcess));
    Outcome ended = StopLoop(&loop);
    EXPECT_EQ(ended.exitCode, 0u) << ended.output;
    EXPECT_TRUE(std::regex_match(ended.output, std::regex("rounds \\d+, every call as untraced\r\n"))) << ended.output;
    Outcome wiretap = Finish(attach);
    ASSERT_TRUE(wiretap.finished);
    EXPECT_EQ(wiretap.exitCode, 0u) << wiretap.errors;
    std::smatch match;
    std::string at = std::regex_replace(log, std::regex(R"([\\.^$|()\[\]{}*+?])"), "\\$&");
    ASSERT_TRUE(std::regex_search(wiretap.errors, match,
                                  std::regex("\r\nwiretap: sample_loop_late\\.exe \\(pid \\d+\\) exited with code 0 after \\d+\\.\\d s "
                                             "traced, (\\d+) lines to " + at + "\r\n$")))
        << wiretap.errors;
    LogShape shape = ShapeOf(wt::ReadFile(log));
    EXPECT_EQ(shape.stray, "");
    EXPECT_EQ(shape.lines, std::stoull(match[1].str()));
    // Both threads, WSAStartup and the listener's calls among the first;
    // the receiver's end, while traced, with its stopped line.
    EXPECT_EQ(shape.started, 2u);
    EXPECT_LE(shape.stopped, 2u);
    EXPECT_GE(shape.stopped, 1u);
    EXPECT_TRUE(std::regex_search(wt::ReadFile(log), std::regex("\r\nSAMPLE_LOOP_LATE INF: WSAStartup\\(0x202, 0x[0-9a-f]+\\) returned 0\r\n")));
}

// Each refusal with its message and exit code, and nothing changed in the
// program: it goes on and ends as untraced.
TEST(WiretapAttach, EachRefusalHasItsMessageAndCode) {
    std::string folder = FreshFolder("attach-refused");
    std::string log = folder + "\\refused.log";
    // A process that has ended (its handle held: its id is not reused).
    Running quick = Start(folder, Sample("sample_ws2"), {"basic"});
    ASSERT_TRUE(quick.started);
    WaitForSingleObject(quick.process.hProcess, 30000);
    std::string endedPid = std::to_string(quick.process.dwProcessId);
    struct Case {
        std::vector<std::string> arguments;
        DWORD exitCode;
        std::string errors;
    } cases[] = {
        {{"attach"}, 2, "wiretap: attach: no PID given (see wiretap attach --help)\r\n"},
        {{"attach", "12ab"}, 2, "wiretap: attach: \"12ab\" is not a process id (a decimal number above 0)\r\n"},
        {{"attach", "0"}, 2, "wiretap: attach: \"0\" is not a process id (a decimal number above 0)\r\n"},
        {{"attach", "--seconds", "0", "5"}, 2,
         "wiretap: attach: --seconds: Value 0 not in range 1 to 31536000 (see wiretap attach --help)\r\n"},
        {{"attach", "4294967280"}, 127, "wiretap: attach: there is no process 4294967280\r\n"},
        {{"attach", endedPid}, 127, "wiretap: attach: sample_ws2.exe (pid " + endedPid + ") has ended\r\n"},
    };
    for (const Case &c : cases) {
        Outcome outcome = Wiretap(folder, c.arguments);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.arguments.back();
        EXPECT_EQ(outcome.errors, c.errors);
    }
    Finish(quick);

    // Two at once: the second is refused, naming the first.
    Loop loop = StartLoop(folder);
    ASSERT_NE(loop.pid, 0u) << "sample_loop did not start";
    std::string who = "sample_loop.exe (pid " + std::to_string(loop.pid) + ")";
    Running first = Start(folder, Wiretap(), {"attach", "-q", "-o", log, std::to_string(loop.pid)});
    ASSERT_TRUE(first.started);
    for (int i = 0; i < 3000 && wt::ReadFile(log).empty(); ++i) Sleep(20);
    Outcome second = Wiretap(folder, {"attach", "-o", log, "--seconds", "1", std::to_string(loop.pid)});
    EXPECT_EQ(second.exitCode, 123u);
    EXPECT_EQ(second.errors, "wiretap: attach: " + who + " is traced already by wiretap attach (pid " +
                                 std::to_string(first.process.dwProcessId) + ")\r\n");
    Outcome ended = StopLoop(&loop);
    EXPECT_EQ(ended.exitCode, 0u) << ended.output;
    Outcome firstOutcome = Finish(first);
    EXPECT_EQ(firstOutcome.exitCode, 0u) << firstOutcome.errors;
    EXPECT_EQ(firstOutcome.errors, "");

    // A program traced from its start by wiretap run.
    std::string runFolder = FreshFolder("attach-run");
    Running run = Start(runFolder, Wiretap(), {"run", "-q", "-o", runFolder + "\\run.log", Sample("sample_loop")});
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(AwaitFile(runFolder + "\\loop.ready", run.process.hProcess));
    std::string pid = wt::ReadFile(runFolder + "\\loop.ready");
    Outcome traced = Wiretap(folder, {"attach", "-o", log, "--seconds", "1", pid});
    EXPECT_EQ(traced.exitCode, 123u);
    EXPECT_EQ(traced.errors, "wiretap: attach: sample_loop.exe (pid " + pid +
                                 ") is traced already (by wiretap run, as a traced program's child, or by a wiretap "
                                 "attach that was ended without letting it go)\r\n");
    Touch(runFolder + "\\loop.stop");
    Outcome runOutcome = Finish(run);
    EXPECT_EQ(runOutcome.exitCode, 0u) << runOutcome.errors;
}

// A program that loads no socket DLL while traced: said, and its own code.
TEST(WiretapAttach, NoSocketDllWhileTracedHasItsOwnCode) {
    std::string folder = FreshFolder("attach-nodll");
    Loop loop = StartLoop(folder, "sample_loop_late");
    ASSERT_NE(loop.pid, 0u) << "sample_loop did not start";
    std::string who = "sample_loop.exe (pid " + std::to_string(loop.pid) + ")";
    std::string log = folder + "\\nodll.log";
    Outcome attach = Wiretap(folder, {"attach", "-o", log, "--seconds", "1", std::to_string(loop.pid)});
    EXPECT_EQ(attach.exitCode, 121u);
    std::string at = std::regex_replace(log, std::regex(R"([\\.^$|()\[\]{}*+?])"), "\\$&");
    std::string name = "sample_loop_late\\.exe \\(pid \\d+\\)";
    EXPECT_TRUE(std::regex_match(
        attach.errors, std::regex("wiretap: attached to " + name + ", tracing to " + at + " for 1 s\r\n" + "wiretap: " +
                                  name + " has no socket DLL loaded yet: attached anyway; its calls are traced once it "
                                         "loads one\r\nwiretap: detached from " + name + " after \\d+\\.\\d s, 0 lines to " +
                                  at + "\r\nwiretap: " + name +
                                  " loaded no socket DLL while it was traced: there was nothing to trace\r\n")))
        << attach.errors;
    EXPECT_EQ(wt::ReadFile(log), "");
    Outcome ended = StopLoop(&loop);
    EXPECT_EQ(ended.exitCode, 0u) << ended.output;
    EXPECT_EQ(ended.output, "rounds 0, every call as untraced\r\n");
}

// ---- The options attach shares with run ----

// The rows of the table that begins with "calls per function", its title
// first, up to its last row (each row begins with a blank), without CRs.
std::vector<std::string> CallsRows(const std::string &text) {
    std::vector<std::string> rows;
    std::istringstream in(std::regex_replace(text, std::regex("\r"), ""));
    for (std::string line; std::getline(in, line);) {
        if (rows.empty() ? line != "calls per function" : line.empty() || line[0] != ' ') {
            if (!rows.empty()) break;
            continue;
        }
        rows.push_back(line);
    }
    return rows;
}

std::string CallsTable(const std::string &text) {
    std::string table;
    for (const std::string &row : CallsRows(text)) table += row + "\n";
    return table;
}

// The functions of the table's rows (the total among them).
std::set<std::string> TableFunctions(const std::string &table) {
    std::set<std::string> functions;
    std::vector<std::string> rows = CallsRows(table);
    for (size_t i = 2; i < rows.size(); ++i) {
        std::istringstream in(rows[i]);
        std::string function;
        in >> function;
        functions.insert(function);
    }
    return functions;
}

// The kinds of line of a log: the numbers before the call site masked (a
// socket, a buffer's address, a thread), the call site kept whole; every
// line is checked to end in CR LF.
std::set<std::string> LineKinds(const std::string &text, bool *ended) {
    std::set<std::string> kinds;
    *ended = true;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            *ended = false;
            end = text.size();
        }
        std::string line = text.substr(at, end - at);
        size_t site = line.find(" <- ");
        std::string call = line.substr(0, site);
        call = std::regex_replace(call, std::regex(" trace on .*"), "");
        call = std::regex_replace(call, std::regex("0x[0-9A-Fa-f]+|\\b\\d+\\b"), "N");
        kinds.insert(call + (site == std::string::npos ? "" : line.substr(site)));
        at = end + 2;
    }
    return kinds;
}

// attach with -e trace=, -k and -C or -c gives what run gives: the same
// kinds of line, each with the same call site in the program, and the same
// table of calls, which is the reader's table of the log.  -k right before
// the PID is -k alone.
TEST(WiretapAttach, TakesRunsTracingOptions) {
    const std::vector<std::string> traced = {"-e", "trace=send,recv,closesocket", "-e", "status=successful"};
    struct Case {
        const char *summary;
        bool lines;         // -C: the lines too; -c: the table alone
    } cases[] = {{"-C", true}, {"-c", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.summary);
        // The sample under wiretap run, from its start.
        std::string runFolder = FreshFolder("attach-options-run");
        std::string runLog = runFolder + "\\run.log";
        std::vector<std::string> runArguments = {"run", "-q", "-C", "-o", runLog, "-k"};
        runArguments.insert(runArguments.end(), traced.begin(), traced.end());
        runArguments.push_back(Sample("sample_loop"));
        Running run = Start(runFolder, Wiretap(), runArguments);
        ASSERT_TRUE(run.started);
        ASSERT_TRUE(AwaitFile(runFolder + "\\loop.ready", run.process.hProcess));
        ASSERT_TRUE(AwaitRound(runFolder, run.process.hProcess));
        Touch(runFolder + "\\loop.stop");
        Outcome ran = Finish(run);
        ASSERT_TRUE(ran.finished);
        ASSERT_EQ(ran.exitCode, 0u) << ran.errors;
        bool ended = false;
        std::set<std::string> runKinds = LineKinds(wt::ReadFile(runLog), &ended);
        EXPECT_TRUE(ended);
        const std::string runTable = CallsTable(ran.errors);
        ASSERT_NE(runTable, "") << ran.errors;

        // The same sample, running untraced, attached to for a second.
        std::string folder = FreshFolder("attach-options");
        std::string log = folder + "\\attach.log";
        Loop loop = StartLoop(folder);
        ASSERT_NE(loop.pid, 0u) << "sample_loop did not start";
        ASSERT_TRUE(AwaitRound(folder, loop.run.process.hProcess));
        std::vector<std::string> arguments = {"attach", c.summary, "-o", log, "--seconds", "1"};
        arguments.insert(arguments.end(), traced.begin(), traced.end());
        arguments.push_back("-k");
        arguments.push_back(std::to_string(loop.pid));
        Outcome attach = Wiretap(folder, arguments);
        ASSERT_TRUE(attach.finished);
        EXPECT_EQ(attach.exitCode, 0u) << attach.errors;
        Outcome stopped = StopLoop(&loop);
        EXPECT_EQ(stopped.exitCode, 0u) << stopped.output;

        const std::string table = CallsTable(attach.errors);
        ASSERT_NE(table, "") << attach.errors;
        EXPECT_EQ(TableFunctions(table), TableFunctions(runTable)) << table << runTable;
        EXPECT_EQ(TableFunctions(table), (std::set<std::string>{"closesocket", "recv", "send", "total"})) << table;
        // The table comes between wiretap's first words and its last.
        std::string who = "sample_loop\\.exe \\(pid " + std::to_string(loop.pid) + "\\)";
        std::string at = std::regex_replace(log, std::regex(R"([\\.^$|()\[\]{}*+?])"), "\\$&");
        std::string into = c.lines ? "tracing to " + at : std::string("counting its calls");
        std::string counted = c.lines ? " to " + at : std::string(" counted");
        std::smatch match;
        ASSERT_TRUE(std::regex_match(attach.errors, match,
                                     std::regex("wiretap: attached to " + who + ", " + into + " for 1 s\r\n"
                                                "calls per function\r\n[\\s\\S]*\r\n"
                                                "wiretap: detached from " + who + " after \\d+\\.\\d s, (\\d+) lines?" +
                                                counted + "\r\n")))
            << attach.errors;
        EXPECT_GT(std::stoull(match[1].str()), 0u);
        if (c.lines) {
            std::string text = wt::ReadFile(log);
            std::set<std::string> kinds = LineKinds(text, &ended);
            EXPECT_TRUE(ended);
            // A stay of a second sees a part of what a whole run sees.
            EXPECT_TRUE(std::includes(runKinds.begin(), runKinds.end(), kinds.begin(), kinds.end()));
            for (const char *function : {"send", "recv", "closesocket"}) {
                const std::regex traced(std::string("SAMPLE_LOOP INF: ") + function +
                                        "\\(.* <- sample_loop\\.exe\\+0x[0-9a-f]+");
                EXPECT_TRUE(std::any_of(kinds.begin(), kinds.end(),
                                        [&](const std::string &kind) { return std::regex_match(kind, traced); }))
                    << function;
            }
            for (const std::string &kind : kinds)
                EXPECT_TRUE(kind.rfind("SAMPLE_LOOP INF: started ", 0) == 0 || kind.find(" <- ") != std::string::npos)
                    << kind;
            EXPECT_NE(text.find(" <- sample_loop.exe+0x"), std::string::npos) << text.substr(0, 400);
            // The reader's table of the log is the one wiretap told.
            Outcome report = Wiretap(folder, {"report", log});
            EXPECT_EQ(report.exitCode, 0u) << report.errors;
            EXPECT_EQ(CallsTable(report.output), table);
        } else {
            EXPECT_EQ(wt::ReadFile(log), "");
        }
    }
}

// ---- Ctrl-C, Ctrl-Break ----

// Ctrl-Break on wiretap's console lets the program go as the end of
// --seconds does (both ask to stop through one function): wiretap says so,
// the program's later rounds write no line, and it ends as untraced.  The
// test gets a console of its own, wiretap a process group on it, and the
// event goes to that group alone.  (Ctrl-C cannot be sent to one group:
// it would reach every process on the console.)  Wine sends no event to a
// process group: the test is skipped there.
TEST(WiretapAttach, CtrlBreakLetsTheProgramGo) {
    FreeConsole();
    ASSERT_TRUE(AllocConsole()) << GetLastError();
    struct Case {
        const char *name;
        DWORD event;
    } cases[] = {{"Ctrl-Break", CTRL_BREAK_EVENT}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string folder = FreshFolder("attach-ctrl");
        std::string log = folder + "\\ctrl.log";
        Loop loop = StartLoop(folder, "sample_loop", CREATE_NEW_PROCESS_GROUP);
        ASSERT_NE(loop.pid, 0u) << "sample_loop did not start";
        ASSERT_TRUE(AwaitRound(folder, loop.run.process.hProcess));
        Running attach = Start(folder, Wiretap(), {"attach", "-o", log, std::to_string(loop.pid)}, CREATE_NEW_PROCESS_GROUP);
        ASSERT_TRUE(attach.started);
        std::string who = "sample_loop.exe (pid " + std::to_string(loop.pid) + ")";
        std::string first = "wiretap: attached to " + who + ", tracing to " + log + " until Ctrl-C\r\n";
        std::string said;
        for (int i = 0; i < 3000 && said != first; ++i) {
            if (WaitForSingleObject(attach.process.hProcess, 20) == WAIT_OBJECT_0) break;
            said = wt::ReadFile(attach.errPath);
        }
        ASSERT_EQ(said, first);
        ASSERT_TRUE(AwaitRound(folder, loop.run.process.hProcess));
        if (!GenerateConsoleCtrlEvent(c.event, attach.process.dwProcessId)) {
            DWORD error = GetLastError();
            TerminateJobObject(attach.job, 1);
            Finish(attach);
            StopLoop(&loop);
            GTEST_SKIP() << "the system sends no " << c.name << " to a process group (error " << error << ")";
        }
        Outcome wiretap = Finish(attach);
        ASSERT_TRUE(wiretap.finished);
        EXPECT_EQ(wiretap.exitCode, 0u) << wiretap.errors;
        std::string at = std::regex_replace(log, std::regex(R"([\\.^$|()\[\]{}*+?])"), "\\$&");
        std::smatch match;
        ASSERT_TRUE(std::regex_match(wiretap.errors, match,
                                     std::regex(std::regex_replace(first, std::regex(R"([\\.^$|()\[\]{}*+?])"), "\\$&") +
                                                "wiretap: detached from sample_loop\\.exe \\(pid \\d+\\) after "
                                                "\\d+\\.\\d s, (\\d+) lines to " + at + "\r\n")))
            << wiretap.errors;
        std::string text = wt::ReadFile(log);
        LogShape shape = ShapeOf(text);
        EXPECT_EQ(shape.stray, "");
        EXPECT_EQ(shape.lines, std::stoull(match[1].str()));
        EXPECT_GT(shape.lines, 10u);
        ASSERT_TRUE(AwaitRound(folder, loop.run.process.hProcess));
        ASSERT_TRUE(AwaitRound(folder, loop.run.process.hProcess));
        EXPECT_EQ(wt::ReadFile(log), text) << "lines after the detach";
        Outcome ended = StopLoop(&loop);
        EXPECT_EQ(ended.exitCode, 0u) << ended.output;
        EXPECT_TRUE(std::regex_match(ended.output, std::regex("rounds \\d+, every call as untraced\r\n"))) << ended.output;
    }
}

// ---- wiretap attach ended from outside ----

// wiretap attach killed while attached (TerminateProcess, nothing let go):
// the program is not held by the channel that nobody drains any more.  Its
// rounds go on and pass their checks, its lines reach the log all the
// same (the program writes them itself once wiretap is gone), and it ends
// as untraced.  A later attach is refused, saying why.
TEST(WiretapAttach, AKilledAttachLeavesTheProgramRunning) {
    std::string folder = FreshFolder("attach-killed");
    std::string log = folder + "\\killed.log";
    Loop loop = StartLoop(folder);
    ASSERT_NE(loop.pid, 0u) << "sample_loop did not start";
    ASSERT_TRUE(AwaitRound(folder, loop.run.process.hProcess));
    Running attach = Start(folder, Wiretap(), {"attach", "-q", "-o", log, std::to_string(loop.pid)});
    ASSERT_TRUE(attach.started);
    for (int i = 0; i < 3000 && wt::ReadFile(log).empty(); ++i) {
        if (WaitForSingleObject(attach.process.hProcess, 20) == WAIT_OBJECT_0) break;
    }
    ASSERT_NE(wt::ReadFile(log), "") << wt::ReadFile(attach.errPath);
    ASSERT_TRUE(TerminateProcess(attach.process.hProcess, 9));
    Outcome killed = Finish(attach);
    EXPECT_EQ(killed.exitCode, 9u);
    // Rounds after the kill: a program held by the channel would stop here,
    // and lines left in a channel that nobody drains would never reach the
    // log.
    // The program finds wiretap gone at a write after the channel's
    // heartbeat went stale: rounds are awaited until the log grows, ten at
    // least, and as many as it takes.
    const std::string before = wt::ReadFile(log);
    std::string text = before;
    for (int round = 0; round < 10 || (text.size() == before.size() && round < 20000); ++round) {
        ASSERT_TRUE(AwaitRound(folder, loop.run.process.hProcess)) << round;
        text = wt::ReadFile(log);
    }
    EXPECT_GT(text.size(), before.size());
    std::string pid = std::to_string(loop.pid);
    Outcome again = Wiretap(folder, {"attach", "-o", log, "--seconds", "1", pid});
    EXPECT_EQ(again.exitCode, 123u);
    EXPECT_EQ(again.errors, "wiretap: attach: sample_loop.exe (pid " + pid +
                                ") is traced already (by wiretap run, as a traced program's child, or by a wiretap "
                                "attach that was ended without letting it go)\r\n");
    Outcome ended = StopLoop(&loop);
    EXPECT_EQ(ended.exitCode, 0u) << ended.output;
    EXPECT_TRUE(std::regex_match(ended.output, std::regex("rounds \\d+, every call as untraced\r\n"))) << ended.output;
    // The lines of its rounds, each one of the sample's (those whole when
    // read: a line may have been under way), and after its end, traced to
    // the last, the log is whole lines and holds them.
    LogShape shape = ShapeOf(text.substr(0, text.rfind("\r\n") + 2));
    EXPECT_EQ(shape.stray, "");
    const std::string last = wt::ReadFile(log);
    EXPECT_EQ(last.compare(0, text.rfind("\r\n") + 2, text, 0, text.rfind("\r\n") + 2), 0);
    EXPECT_TRUE(ShapeOf(last).ended);
}

}  // namespace
