// `wiretap run` and the hook DLL seen from outside: the sample programs
// (sample_client.cpp) run plainly, through wiretap.exe and through the
// drop-in, their output, exit codes and logs compared line by line.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "contract/call_facts.h"
#include "contract/traced_calls.h"
#include "test_support.h"
#include "windows_run_support.h"

namespace {

using wt::Environment;
using wt::EnvironmentBlock;
using wt::Exists;
using wt::FreshFolder;
using wt::Quoted;
using wt::FilesIn;

// ---- Files and folders ----

std::string Bin() { return wt::PathFromEnvironment("WIRETAP_BIN"); }
std::string Samples() { return wt::PathFromEnvironment("WIRETAP_SAMPLES"); }
std::string DropIn() { return wt::PathFromEnvironment("WIRETAP_DROPIN"); }
std::string Wiretap() { return Bin() + "\\wiretap.exe"; }
std::string Sample(const std::string &name) { return Samples() + "\\" + name + ".exe"; }

// ---- Running programs ----

struct Outcome {
    DWORD exitCode = DWORD(-1);
    std::string output;     // standard output
    std::string errors;     // standard error
    bool finished = false;  // false: it did not end in time and was ended
};

// A program started by Start: it runs in a job that holds it and every
// process it starts, its output and errors going to files.
struct Running {
    HANDLE job = nullptr;
    PROCESS_INFORMATION process = {};
    bool started = false;
    std::string outPath, errPath;
};

// UTF-8 text as UTF-16.
std::wstring Wide(const std::string &text) {
    int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

// Starts program with the command line line (UTF-8) in folder (the
// temporary folder too); flags: more creation flags; input: a file for its
// standard input (the test's own when empty).
Running StartLine(const std::string &folder, const std::string &program, const std::string &line,
                  Environment variables = {}, DWORD flags = 0, const std::string &input = "") {
    Running run;
    variables["TEMP"] = folder;
    variables["TMP"] = folder;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    static int count = 0;
    run.outPath = folder + "\\out" + std::to_string(++count) + ".txt";
    run.errPath = folder + "\\err" + std::to_string(count) + ".txt";
    HANDLE out = CreateFileA(run.outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    HANDLE err = CreateFileA(run.errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    HANDLE in = input.empty() ? nullptr
                              : CreateFileA(input.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.empty() ? GetStdHandle(STD_INPUT_HANDLE) : in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    std::wstring wide = Wide(line);
    std::vector<wchar_t> writable(wide.begin(), wide.end());
    writable.push_back(L'\0');
    std::vector<char> environment = EnvironmentBlock(variables);
    run.job = CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(run.job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    // Under Wine a start fails at times with ERROR_INTERNAL_ERROR when many
    // processes start at once, with nothing started: it is tried again, as
    // wiretap run does.
    for (int attempt = 0; attempt < 5; ++attempt) {
        run.started = CreateProcessW(Wide(program).c_str(), writable.data(), nullptr, nullptr, TRUE,
                                     CREATE_SUSPENDED | flags, environment.data(), Wide(folder).c_str(), &startup,
                                     &run.process) != FALSE;
        if (run.started || GetLastError() != ERROR_INTERNAL_ERROR) break;
        Sleep(50u << attempt);
    }
    CloseHandle(out);
    CloseHandle(err);
    if (in != nullptr && in != INVALID_HANDLE_VALUE) CloseHandle(in);
    if (run.started) {
        AssignProcessToJobObject(run.job, run.process.hProcess);
        ResumeThread(run.process.hThread);
    }
    return run;
}

// Starts program with arguments, each quoted as it needs (see StartLine).
Running Start(const std::string &folder, const std::string &program, const std::vector<std::string> &arguments,
              Environment variables = {}, DWORD flags = 0) {
    std::string line = Quoted(program);
    for (const std::string &argument : arguments) line += " " + Quoted(argument);
    return StartLine(folder, program, line, variables, flags);
}

// Waits up to timeoutMs for the program; then ends it and all it started.
Outcome Finish(Running run, DWORD timeoutMs) {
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
    DeleteFileA(run.outPath.c_str());
    DeleteFileA(run.errPath.c_str());
    return outcome;
}

// Runs program with arguments in folder and waits for it (see Start); after
// timeoutMs it and every process it started are ended.
Outcome RunIn(const std::string &folder, const std::string &program, const std::vector<std::string> &arguments,
          Environment variables = {}, DWORD timeoutMs = 60000) {
    return Finish(Start(folder, program, arguments, variables), timeoutMs);
}

// Output with the values that differ from run to run (thread and process
// ids, socket handles, ports) replaced by N.
std::string Normal(const std::string &output) {
    static const std::regex varying("(thread|socket|port|process|child|server|client|accepted|gone|refused) \\d+");
    return std::regex_replace(output, varying, "$1 N");
}

std::vector<std::string> Then(std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- Values the program printed, and the lines they give ----

// The number after "key " on the line that starts with prefix (decimal, or
// hexadecimal after 0x).
// 64 bits: an address of a 64-bit sample is wider than long.
unsigned long long Value(const std::string &output, const std::string &key, size_t from = 0) {
    size_t at = output.find(key + " ", from);
    if (at == std::string::npos) return ~0ull;
    return strtoull(output.c_str() + at + key.size() + 1, nullptr, 0);
}

std::string Hex(unsigned long long value) {
    char text[24];
    snprintf(text, sizeof text, "0x%llx", value);
    return text;
}

std::string HexUpper(unsigned long value) {
    char text[16];
    snprintf(text, sizeof text, "0x%lX", value);
    return text;
}

std::string Label(const std::string &sample) {
    std::string label = sample;
    for (char &c : label) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return label;
}

const char kTimestampTail[] = " trace on ";

std::string Started(const std::string &label, unsigned long thread) {
    return label + " INF: started process " + HexUpper(thread) + kTimestampTail;
}
std::string Stopped(const std::string &label, unsigned long thread) {
    return label + " INF: stopped process " + HexUpper(thread) + kTimestampTail;
}

// The lines of "sample basic" from what it printed (from: where its output starts).
std::vector<std::string> BasicLines(const std::string &label, const std::string &output, size_t from = 0,
                                    bool warningsOnly = false) {
    std::string s = std::to_string(Value(output, "socket", from));
    std::string option = std::to_string(Value(output, "ttl option", from));
    std::string value = Hex(Value(output, "value at", from));
    unsigned long thread = Value(output, "thread", from);
    if (warningsOnly)
        return {Started(label, thread), label + " ERR: closesocket(-1) returned -1 [10038]", Stopped(label, thread)};
    return {
        Started(label, thread),
        label + " INF: WSAStartup(0x101, {p}) returned 0",
        label + " INF: socket(2, 1, 6) returned " + s,
        label + " INF: bind(" + s + ", 127.0.0.1:0, 16) returned 0",
        label + " INF: getsockname(" + s + ", 127.0.0.1:" + std::to_string(Value(output, "port", from)) + ", " +
            Hex(Value(output, "length at", from)) + ") returned 0",
        label + " INF: setsockopt(" + s + ", 0, " + option + ", " + value + ", 4) returned 0",
        label + " INF: getsockopt(" + s + ", 0, " + option + ", " + value + ", " +
            Hex(Value(output, "length at", output.find("getsockopt", from))) + ") returned 0",
        label + " ERR: closesocket(-1) returned -1 [10038]",
        label + " INF: gethostbyname(\"localhost\") returned 127.0.0.1 (localhost)",
        label + " INF: inet_ntoa(127.0.0.1) returned \"127.0.0.1\"",
        label + " INF: closesocket(" + s + ") returned 0",
        label + " INF: WSACleanup() returned 0",
        Stopped(label, thread),
    };
}

// Whether the log holds exactly the lines, each ended by CR LF; a line
// ending in " trace on " is followed by a timestamp.
::testing::AssertionResult LogIs(const std::string &path, const std::vector<std::string> &lines) {
    std::string log = wt::ReadFile(path);
    std::vector<std::string> patterns;
    for (const std::string &expected : lines) {
        bool timed = expected.size() > strlen(kTimestampTail) &&
                     expected.compare(expected.size() - strlen(kTimestampTail), std::string::npos, kTimestampTail) == 0;
        patterns.push_back(timed ? expected + "{t}" : expected);
    }
    bool same = wt::LogMatches(log, patterns);
    if (same) return ::testing::AssertionSuccess();
    std::string want;
    for (const std::string &line : lines) want += line + "<timestamp if trace on>\r\n";
    return ::testing::AssertionFailure() << path << " holds\n" << log << "expected\n" << want;
}

// The lines as a run with -f (and without -t) writes them: each begins
// with its process, "[pid P] ".
std::vector<std::string> InProcess(const std::vector<std::string> &lines, unsigned long process) {
    std::vector<std::string> out;
    for (const std::string &line : lines) out.push_back("[pid " + std::to_string(process) + "] " + line);
    return out;
}

// ---- Traced and untraced: the same behaviour, the exact lines ----

struct SameRunCase {
    const char *sample;
    std::vector<std::string> arguments;
    std::vector<std::string> options;   // of wiretap run, before -o
    DWORD exitCode;
    bool warningsOnly;                  // the flags keep errors and warnings only
    bool traced;                        // the run makes traced calls
    bool besideDropIn = false;          // the copy beside the drop-in: traced once, by the drop-in
};

TEST(WiretapRun, TracesEverySampleWithItsBehaviourUnchanged) {
    const SameRunCase cases[] = {
        {"sample_ws2", {"basic"}, {}, 0, false, true},
        {"sample_wsock", {"basic"}, {}, 0, false, true},
        {"sample_ordinal", {"basic"}, {}, 0, false, true},
        {"sample_dynamic", {"basic"}, {}, 0, false, true},
        {"sample_ws2", {"basic", "42"}, {}, 42, false, true},
        {"sample_wsock", {"basic"}, {"--flags", "0x2"}, 0, true, true},
        {"sample_ws2", {"basic"}, {"--flags", "2"}, 0, true, true},
        {"sample_dynamic", {"plugin"}, {}, 0, false, true},
        {"sample_wsock", {"basic"}, {}, 0, false, true, true},
        {"sample_ws2", {"args", "a b", "", "\"quoted\"", "back\\slash\\", "tail\\\\\"", "-o", "--", "%p"}, {}, 0, false, false},
    };
    for (const SameRunCase &c : cases) {
        SCOPED_TRACE(std::string(c.sample) + " " + c.arguments[0] + (c.besideDropIn ? " beside the drop-in" : ""));
        std::string folder = FreshFolder(c.sample);
        std::string program = c.besideDropIn ? DropIn() + "\\" + c.sample + ".exe" : Sample(c.sample);
        Outcome plain = RunIn(folder, Sample(c.sample), c.arguments);
        ASSERT_TRUE(plain.finished);
        EXPECT_EQ(plain.exitCode, c.exitCode) << plain.output;
        ASSERT_TRUE(FilesIn(folder, "*.log").empty()) << "the plain run wrote a log";
        if (c.arguments[0] == "basic") {
            // The option took (WSOCK32's own setsockopt reads 7 as IP_TTL) and the code is the call's.
            EXPECT_NE(plain.output.find("getsockopt 0 ttl 33 "), std::string::npos) << plain.output;
            EXPECT_NE(plain.output.find("closesocket invalid -1 error 10038"), std::string::npos) << plain.output;
        }
        std::string log = folder + "\\trace.log";
        Outcome traced = RunIn(folder, Wiretap(),
                           Then(Then(Then({"run", "-q"}, c.options), {"-o", log, "--", program}), c.arguments),
                           c.besideDropIn ? Environment{{"WIRETAP_LOG", log}} : Environment{});
        ASSERT_TRUE(traced.finished);
        EXPECT_EQ(traced.exitCode, plain.exitCode);
        EXPECT_EQ(Normal(traced.output), Normal(plain.output));
        EXPECT_EQ(traced.errors, "");
        if (c.arguments[0] == "plugin") {
            // The DLL loaded after the start: its WS2_32 import traced, in
            // the program's log, under the program's label.
            EXPECT_NE(plain.output.find("plugin call error 10038"), std::string::npos) << plain.output;
            unsigned long thread = Value(traced.output, "thread");
            EXPECT_TRUE(LogIs(log, {Started("SAMPLE_DYNAMIC", thread), "SAMPLE_DYNAMIC INF: WSAStartup(0x101, {p}) returned 0",
                                    "SAMPLE_DYNAMIC ERR: closesocket(-1) returned -1 [10038]",
                                    "SAMPLE_DYNAMIC INF: WSACleanup() returned 0", Stopped("SAMPLE_DYNAMIC", thread)}));
        } else if (c.traced) {
            EXPECT_TRUE(LogIs(log, BasicLines(Label(c.sample), traced.output, 0, c.warningsOnly)));
        }
        else EXPECT_TRUE(Exists(log) && wt::ReadFile(log).empty()) << "the log is not there, empty, for the first line";
        // The default log of WIRETAP is the temporary folder's, here the run's own.
        EXPECT_FALSE(Exists(folder + "\\WIRELOG.LOG"));
    }
}

// A log that wiretap run wrote reads back whole with wiretap report: every
// line understood, the codes named, the page drawn.
TEST(WiretapRun, ItsLogReadsBackWithReport) {
    std::string folder = FreshFolder("report");
    std::string log = folder + "\\trace.log";
    Outcome traced = RunIn(folder, Wiretap(), {"run", "-q", "-o", log, "--", Sample("sample_ws2"), "basic"});
    ASSERT_TRUE(traced.finished);
    ASSERT_EQ(traced.exitCode, 0u) << traced.errors;
    std::vector<std::string> lines = wt::SplitLines(wt::ReadFile(log));
    ASSERT_GT(lines.size(), 2u);

    Outcome json = RunIn(folder, Wiretap(), {"report", "--json", log});
    EXPECT_EQ(json.exitCode, 0u) << json.errors;
    EXPECT_EQ(json.errors, "") << "a line of the log was not understood";
    std::vector<std::string> objects = wt::SplitLines(json.output);
    ASSERT_EQ(objects.size(), lines.size()) << json.output;
    for (const std::string &object : objects) {
        EXPECT_EQ(object.compare(0, 1, "{"), 0) << object;
        EXPECT_NE(object.find("\"function\":"), std::string::npos) << object;
    }

    Outcome summary = RunIn(folder, Wiretap(), {"report", log});
    EXPECT_EQ(summary.exitCode, 0u) << summary.errors;
    EXPECT_NE(summary.output.find("10038 WSAENOTSOCK"), std::string::npos) << summary.output;

    std::string page = folder + "\\trace.html";
    Outcome html = RunIn(folder, Wiretap(), {"report", "--html", page, log});
    EXPECT_EQ(html.exitCode, 0u) << html.errors;
    EXPECT_NE(wt::ReadFile(page).find("closesocket"), std::string::npos);
}

TEST(WiretapRun, WithoutALogWritesWiretapsDefaultOne) {
    std::string folder = FreshFolder("default");
    Outcome traced = RunIn(folder, Wiretap(), {"run", "-q", Sample("sample_ws2"), "basic"});
    EXPECT_EQ(traced.exitCode, 0u) << traced.errors;
    EXPECT_TRUE(LogIs(folder + "\\WIRELOG.LOG", BasicLines("SAMPLE_WS2", traced.output)));
}

TEST(WiretapRun, SaysWhatItTracesAndHowTheProgramEnded) {
    std::string folder = FreshFolder("messages");
    std::string log = folder + "\\messages.log";
    std::string program = Sample("sample_ws2");
    Outcome traced = RunIn(folder, Wiretap(), {"run", "-o", log, program, "basic", "5"});
    EXPECT_EQ(traced.exitCode, 5u);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(traced.errors, match, std::regex("\\(pid (\\d+)\\)"))) << traced.errors;
    EXPECT_EQ(traced.errors, "wiretap: tracing " + program + " (pid " + match[1].str() + ") to " + log +
                                 "\r\nwiretap: " + program + " exited with code 5\r\n");
}

// ---- Ctrl-C on the console ----

// Runs program with arguments ("sample interrupt" at the end) on a console
// of its own, without a window; once the sample listens, Ctrl-C is pressed
// on that console (the sample's "ctrlc" mode).  *pressed: the exit code of
// that mode, 0 when the event went out.  (Not a new process group: it
// starts with Ctrl-C ignored, and wiretap's own handler would go unused.)
Outcome InterruptedRun(const std::string &folder, const std::string &program, const std::vector<std::string> &arguments,
                       DWORD *pressed) {
    const std::string ready = folder + "\\interrupt.ready";
    DeleteFileA(ready.c_str());
    Running run = Start(folder, program, arguments, {}, CREATE_NO_WINDOW);
    bool listening = false;
    for (DWORD waited = 0; run.started && waited < 10000; waited += 20) {
        if ((listening = Exists(ready))) break;
        if (WaitForSingleObject(run.process.hProcess, 20) == WAIT_OBJECT_0) break;
    }
    *pressed = DWORD(-1);
    if (listening)
        *pressed = RunIn(folder, Sample("sample_ws2"), {"ctrlc", std::to_string(run.process.dwProcessId)}, {}, 10000).exitCode;
    return Finish(run, 10000);
}

// The program gets Ctrl-C as it does without wiretap and ends as it
// chooses; wiretap, on the same console, outlives it and returns its code.
// (Wine sends no Ctrl-Break: GenerateConsoleCtrlEvent fails for it.)
TEST(WiretapRun, CtrlCReachesTheProgramAndWiretapOutlivesIt) {
    std::string folder = FreshFolder("ctrlc");
    std::string program = Sample("sample_ws2");
    std::string log = folder + "\\ctrlc.log";
    DWORD pressed = 0;
    Outcome plain = InterruptedRun(folder, program, {"interrupt"}, &pressed);
    EXPECT_EQ(pressed, 0u) << "5: no console to attach to, 6: the event was not sent, -1: the program never listened";
    ASSERT_TRUE(plain.finished);
    EXPECT_EQ(plain.exitCode, 58u) << plain.output;
    EXPECT_EQ(plain.output, "interrupted by Ctrl-C\r\nWSACleanup 0\r\n");

    Outcome traced = InterruptedRun(folder, Wiretap(), {"run", "-o", log, program, "interrupt"}, &pressed);
    EXPECT_EQ(pressed, 0u) << traced.errors;
    ASSERT_TRUE(traced.finished);
    EXPECT_EQ(traced.exitCode, plain.exitCode) << traced.errors;
    EXPECT_EQ(traced.output, plain.output);
    // Its last words come after the program's end.
    std::smatch match;
    ASSERT_TRUE(std::regex_search(traced.errors, match, std::regex("\\(pid (\\d+)\\)"))) << traced.errors;
    EXPECT_EQ(traced.errors, "wiretap: tracing " + program + " (pid " + match[1].str() + ") to " + log +
                                 "\r\nwiretap: " + program + " exited with code 58\r\n");
}

TEST(WiretapRun, PercentPAndPercentTSplitTheLogs) {
    std::string folder = FreshFolder("split");
    Outcome plain = RunIn(folder, Sample("sample_ws2"), {"thread"});
    ASSERT_EQ(plain.exitCode, 0u);

    Outcome perThread = RunIn(folder, Wiretap(), {"run", "-q", "-o", folder + "\\t-%p-%t.log", Sample("sample_ws2"), "thread"});
    EXPECT_EQ(perThread.exitCode, 0u);
    EXPECT_EQ(Normal(perThread.output), Normal(plain.output));
    std::string pid = std::to_string(Value(perThread.output, "process"));
    unsigned long mainThread = Value(perThread.output, "main thread");
    unsigned long second = Value(perThread.output, "second thread");
    std::string mainSocket = std::to_string(Value(perThread.output, "main socket"));
    std::string secondSocket = std::to_string(Value(perThread.output, "socket", perThread.output.find("second thread")));
    std::vector<std::string> mainLines = {
        Started("SAMPLE_WS2", mainThread),
        "SAMPLE_WS2 INF: WSAStartup(0x101, {p}) returned 0",
        "SAMPLE_WS2 INF: socket(2, 1, 6) returned " + mainSocket,
        "SAMPLE_WS2 INF: closesocket(" + mainSocket + ") returned 0",
        "SAMPLE_WS2 INF: WSACleanup() returned 0",
        Stopped("SAMPLE_WS2", mainThread),
    };
    std::vector<std::string> secondLines = {
        Started("SAMPLE_WS2", second),
        "SAMPLE_WS2 INF: socket(2, 2, 17) returned " + secondSocket,
        "SAMPLE_WS2 INF: closesocket(" + secondSocket + ") returned 0",
        Stopped("SAMPLE_WS2", second),
    };
    std::vector<std::string> expectedFiles = {"t-" + pid + "-" + std::to_string(mainThread) + ".log",
                                              "t-" + pid + "-" + std::to_string(second) + ".log"};
    std::sort(expectedFiles.begin(), expectedFiles.end());
    EXPECT_EQ(FilesIn(folder, "t-*.log"), expectedFiles);
    EXPECT_TRUE(LogIs(folder + "\\t-" + pid + "-" + std::to_string(mainThread) + ".log", mainLines));
    EXPECT_TRUE(LogIs(folder + "\\t-" + pid + "-" + std::to_string(second) + ".log", secondLines));

    Outcome perProcess = RunIn(folder, Wiretap(), {"run", "-q", "-o", folder + "\\p-%p.log", Sample("sample_ws2"), "thread"});
    EXPECT_EQ(perProcess.exitCode, 0u);
    pid = std::to_string(Value(perProcess.output, "process"));
    EXPECT_EQ(FilesIn(folder, "p-*.log"), std::vector<std::string>{"p-" + pid + ".log"});
    // The second thread runs while the main thread waits: its four lines
    // stand between the main thread's socket and closesocket lines.
    mainThread = Value(perProcess.output, "main thread");
    second = Value(perProcess.output, "second thread");
    mainSocket = std::to_string(Value(perProcess.output, "main socket"));
    secondSocket = std::to_string(Value(perProcess.output, "socket", perProcess.output.find("second thread")));
    EXPECT_TRUE(LogIs(folder + "\\p-" + pid + ".log",
                      {Started("SAMPLE_WS2", mainThread), "SAMPLE_WS2 INF: WSAStartup(0x101, {p}) returned 0",
                       "SAMPLE_WS2 INF: socket(2, 1, 6) returned " + mainSocket,
                       Started("SAMPLE_WS2", second), "SAMPLE_WS2 INF: socket(2, 2, 17) returned " + secondSocket,
                       "SAMPLE_WS2 INF: closesocket(" + secondSocket + ") returned 0", Stopped("SAMPLE_WS2", second),
                       "SAMPLE_WS2 INF: closesocket(" + mainSocket + ") returned 0",
                       "SAMPLE_WS2 INF: WSACleanup() returned 0", Stopped("SAMPLE_WS2", mainThread)}));
}

TEST(WiretapRun, FollowsChildrenOnlyWhenAsked) {
    const std::pair<bool, const char *> cases[] = {
        {true, "child"},     {true, "childw"},     {true, "childexec"},  {true, "childuser"}, {true, "childuserw"},
        {false, "child"},    {false, "childw"},    {false, "childexec"}, {false, "childuser"},
    };
    for (const auto &c : cases) {
        bool follow = c.first;
        SCOPED_TRACE(std::string(follow ? "-f, " : "without -f, ") + c.second);
        std::string folder = FreshFolder(follow ? "follow" : "nofollow");
        std::vector<std::string> arguments = {"run", "-q", "-o", folder + "\\c-%p.log"};
        if (follow) arguments.push_back("-f");
        Outcome traced = RunIn(folder, Wiretap(), Then(arguments, {Sample("sample_ws2"), c.second}));
        EXPECT_EQ(traced.exitCode, 0u) << traced.output << traced.errors;
        EXPECT_EQ(traced.errors, "");
        unsigned long parent = Value(traced.output, "process");
        unsigned long child = Value(traced.output, "child");
        EXPECT_NE(traced.output.find("exited 7"), std::string::npos) << traced.output;
        unsigned long parentThread = 0;
        {
            // The parent's calls; its thread is the one that started the trace.
            std::string log = wt::ReadFile(folder + "\\c-" + std::to_string(parent) + ".log");
            std::smatch match;
            ASSERT_TRUE(std::regex_search(log, match, std::regex("started process 0x([0-9A-F]+)"))) << log;
            parentThread = strtoul(match[1].str().c_str(), nullptr, 16);
        }
        const std::vector<std::string> parentLines = {
            Started("SAMPLE_WS2", parentThread), "SAMPLE_WS2 INF: WSAStartup(0x101, {p}) returned 0",
            "SAMPLE_WS2 ERR: closesocket(-1) returned -1 [10038]", "SAMPLE_WS2 INF: WSACleanup() returned 0",
            Stopped("SAMPLE_WS2", parentThread)};
        EXPECT_TRUE(LogIs(folder + "\\c-" + std::to_string(parent) + ".log",
                          follow ? InProcess(parentLines, parent) : parentLines));
        std::string childLog = folder + "\\c-" + std::to_string(child) + ".log";
        if (follow)
            EXPECT_TRUE(LogIs(childLog, InProcess(BasicLines("SAMPLE_WS2", traced.output, traced.output.find("thread ")), child)));
        else
            EXPECT_FALSE(Exists(childLog));
        EXPECT_EQ(FilesIn(folder, "c-*.log").size(), follow ? 2u : 1u);
    }
}

// A program that frees WS2_32 until it unloads and loads it again at
// another base: its calls after that are traced as those before.
TEST(WiretapRun, ASocketDllLoadedAgainElsewhereStaysTraced) {
    std::string folder = FreshFolder("reload");
    Outcome plain = RunIn(folder, Sample("sample_dynamic"), {"reload"});
    ASSERT_EQ(plain.exitCode, 0u) << plain.output;
    ASSERT_EQ(plain.output, "ws2_32 again at another base: yes\r\nWSACleanup 0\r\n");
    std::string log = folder + "\\reload.log";
    Outcome traced = RunIn(folder, Wiretap(), {"run", "-q", "-o", log, Sample("sample_dynamic"), "reload"});
    EXPECT_EQ(traced.exitCode, 0u) << traced.errors;
    EXPECT_EQ(traced.output, plain.output);
    EXPECT_EQ(traced.errors, "");
    std::vector<std::string> lines = {"SAMPLE_DYNAMIC INF: started process 0x{#main} trace on {t}"};
    for (int round = 0; round < 2; ++round) {
        lines.push_back("SAMPLE_DYNAMIC INF: WSAStartup(0x101, {p}) returned 0");
        for (int i = 0; i < 5; ++i) lines.push_back("SAMPLE_DYNAMIC ERR: closesocket(-1) returned -1 [10038]");
        lines.push_back("SAMPLE_DYNAMIC INF: WSACleanup() returned 0");
    }
    lines.push_back("SAMPLE_DYNAMIC INF: stopped process 0x{#main} trace on {t}");
    std::string text = wt::ReadFile(log);
    EXPECT_TRUE(wt::LogMatches(text, lines)) << text;
}

// A log whose name, or whose folder's, is outside the ANSI code page (which
// WIRETAP's API takes): written under the name given.
TEST(WiretapRun, ALogNamedOutsideTheAnsiCodePageIsWritten) {
    const std::string zhe = "\xD0\x96";     // U+0416, in UTF-8
    const struct {
        std::string log;        // in the case's folder
        std::string files;      // the pattern of the log's name in its folder
        DWORD exitCode;
    } cases[] = {
        {zhe + ".log", zhe + ".log", 0},
        {zhe + "\\trace.log", "trace.log", 0},
        {zhe + "\\" + zhe + ".log", zhe + ".log", 0},
        {zhe + "\\t-%p.log", "t-*.log", 0},
        {zhe + "-%p.log", "", 125},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.log);
        std::string folder = FreshFolder("zhe");
        ASSERT_TRUE(CreateDirectoryW(Wide(folder + "\\" + zhe).c_str(), nullptr));
        Outcome traced = RunIn(folder, Wiretap(), {"run", "-q", "-o", folder + "\\" + c.log, Sample("sample_ws2"), "basic"});
        ASSERT_TRUE(traced.finished);
        EXPECT_EQ(traced.exitCode, c.exitCode) << traced.errors;
        if (c.exitCode != 0) {
            EXPECT_NE(traced.errors.find("cannot open the log"), std::string::npos) << traced.errors;
            EXPECT_EQ(traced.output, "") << "the program ran";
            continue;
        }
        EXPECT_EQ(traced.errors, "");
        std::string logFolder = folder + (c.log.find('\\') != std::string::npos ? "\\" + zhe : "");
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW(Wide(logFolder + "\\" + c.files).c_str(), &found);
        ASSERT_NE(search, INVALID_HANDLE_VALUE) << "no log named " << c.files;
        std::wstring name = Wide(logFolder) + L"\\" + found.cFileName;
        EXPECT_FALSE(FindNextFileW(search, &found)) << "more than one log";
        FindClose(search);
        // Read back by its short name, which the test's ANSI helpers take.
        wchar_t shortName[MAX_PATH];
        DWORD n = GetShortPathNameW(name.c_str(), shortName, MAX_PATH);
        ASSERT_TRUE(n > 0 && n < MAX_PATH);
        char ansi[MAX_PATH];
        ASSERT_GT(WideCharToMultiByte(CP_ACP, 0, shortName, -1, ansi, sizeof ansi, nullptr, nullptr), 0);
        EXPECT_TRUE(LogIs(ansi, BasicLines("SAMPLE_WS2", traced.output)));
        // wiretap report reads it by its own name, which its JSON gives in UTF-8.
        int length = WideCharToMultiByte(CP_UTF8, 0, name.c_str(), -1, nullptr, 0, nullptr, nullptr);
        std::string utf8(static_cast<size_t>(length), '\0');
        WideCharToMultiByte(CP_UTF8, 0, name.c_str(), -1, &utf8[0], length, nullptr, nullptr);
        utf8.resize(strlen(utf8.c_str()));
        Outcome json = RunIn(folder, Wiretap(), {"report", "--json", utf8});
        EXPECT_EQ(json.exitCode, 0u) << json.errors;
        EXPECT_EQ(json.errors, "");
        std::string escaped = std::regex_replace(utf8, std::regex("\\\\"), "\\\\");
        EXPECT_EQ(json.output.compare(0, 10 + escaped.size(), "{\"file\":\"" + escaped + "\""), 0) << json.output;
    }
}

// ---- The resolver client: name resolution, IPv6, WSASocketW ----

// The text of one address that sample_resolver printed as "<family> <hex
// bytes> <port>": a dotted quad, or for IPv6 the loopback (the only IPv6
// address the sample meets); anything else is named as unexpected.
std::string PrintedAddress(const std::string &family, const std::string &hex, const std::string &port) {
    if (family == "2" && hex.size() == 8) {
        std::string text;
        for (size_t i = 0; i < 8; i += 2) text += (i > 0 ? "." : "") + std::to_string(std::stoul(hex.substr(i, 2), nullptr, 16));
        return text + ":" + port;
    }
    if (family == "23" && hex == "00000000000000000000000000000001") return "[::1]:" + port;
    return "<unexpected address " + family + " " + hex + ">";
}

// "(a, b)": the addresses of the list that the line starting with
// "<what> entries" introduces.
std::string PrintedList(const std::string &output, const std::string &what) {
    size_t at = output.find(what + " entries ");
    if (at == std::string::npos) return "<no " + what + ">";
    std::istringstream lines(output.substr(at));
    std::string line;
    std::getline(lines, line);
    unsigned long count = Value(line, "entries");
    std::string list;
    for (unsigned long i = 0; i < count && std::getline(lines, line); ++i) {
        std::istringstream words(line);
        std::string entry, family, hex, port;
        words >> entry >> family >> hex >> port;
        list += (i > 0 ? ", " : "") + PrintedAddress(family, hex, port);
    }
    return "(" + list + ")";
}

TEST(WiretapRun, TracesTheResolverClient) {
    std::string folder = FreshFolder("resolver");
    Outcome plain = RunIn(folder, Sample("sample_resolver"), {});
    ASSERT_TRUE(plain.finished);
    // Every step went as it should under Wine too: IPv6 loopback connects,
    // the .invalid name does not resolve, no name gives both families.
    EXPECT_EQ(plain.exitCode, 0u) << plain.output;
    std::string log = folder + "\\resolver.log";
    Outcome traced = RunIn(folder, Wiretap(), {"run", "-q", "-o", log, Sample("sample_resolver")});
    ASSERT_TRUE(traced.finished);
    EXPECT_EQ(traced.exitCode, plain.exitCode);
    EXPECT_EQ(traced.errors, "");
    // Heap addresses and socket handles may differ with the hook DLL
    // loaded (it opens the log); all else is the same.
    static const std::regex varying("(at 0x[0-9a-f]+|(listener|client|accepted|refused) \\d+)");
    EXPECT_EQ(std::regex_replace(Normal(traced.output), varying, "V"),
              std::regex_replace(Normal(plain.output), varying, "V"));

    const std::string &out = traced.output;
    auto at = [&](const std::string &key, const std::string &after) { return Hex(Value(out, key, out.find(after))); };
    auto number = [&](const std::string &key, const std::string &after) {
        return std::to_string(Value(out, key, out.find(after)));
    };
    const std::string L = "SAMPLE_RESOLVER ";
    std::string missing = number("nosuch.invalid", "");
    std::string listener = number("listener", ""), client = number("client", ""), accepted = number("accepted", "");
    std::string refused = number("refused", ""), port = number("port", "listener "), peer = number("peer port", "");
    std::vector<std::string> lines = {
        L + "INF: started process 0x{#main} trace on {t}",
        L + "INF: WSAStartup(0x202, " + at("data at", "") + ") returned 0",
        L + "INF: getaddrinfo(\"localhost\", \"18481\", " + at("hints at", "") + ", " + at("result at", "") +
            ") returned 0 " + PrintedList(out, "list"),
        L + "INF: freeaddrinfo(" + at("list at", "") + ") returned void",
        L + "INF: getaddrinfo(\"\", \"18481\", " + at("hints at", "") + ", " + at("result at", "getaddrinfo null") +
            ") returned 0 " + PrintedList(out, "loopbacks"),
        L + "INF: freeaddrinfo(" + at("list at", "getaddrinfo null") + ") returned void",
        L + "WRN: getaddrinfo(\"nosuch.invalid\", \"80\", " + at("hints at", "") + ", " +
            at("result at", "getaddrinfo nosuch") + ") returned " + missing + " [" + missing + "]",
        L + "INF: GetAddrInfoW(\"::1\", \"18481\", " + at("hints at", "GetAddrInfoW") + ", " +
            at("result at", "GetAddrInfoW") + ") returned 0 ([::1]:18481)",
        L + "INF: FreeAddrInfoW(" + at("list at", "GetAddrInfoW") + ") returned void",
        L + "INF: getnameinfo([::1]:18481, 28, " + at("host at", "") + " (\"::1\"), 1025, " + at("service at", "") +
            " (\"18481\"), 32, 10) returned 0",
        L + "INF: inet_pton(23, \"fe80::1\", " + at("buffer at", "inet_pton 1") + ") returned 1 (fe80::1)",
        L + "INF: inet_ntop(23, fe80::1, " + at("buffer at", "inet_ntop") + " (\"fe80::1\"), " +
            number("size", "inet_ntop") + ") returned " + at("buffer at", "inet_ntop"),
        // inet_pton and inet_addr set no code of their own: "no address" is information, without a code
        L + "INF: inet_pton(2, \"vm\", " + at("buffer at", "inet_pton vm") + ") returned 0",
        L + "INF: inet_addr(\"127.0.0.1\") returned 127.0.0.1",
        L + "INF: inet_addr(\"vm\") returned INADDR_NONE",
        L + "INF: inet_ntoa(127.0.0.1) returned \"127.0.0.1\"",
        L + "INF: WSAStringToAddressA(\"[::1]:18481\", 23, 0x0, [::1]:18481, " +
            at("length at", "WSAStringToAddressA") + ") returned 0",
        L + "INF: WSAAddressToStringA([::1]:18481, 28, 0x0, " + at("buffer at", "WSAAddressToStringA") +
            " (\"[::1]:18481\"), " + at("length at", "WSAAddressToStringA") + " (12)) returned 0",
        L + "INF: WSASocketW(23, 1, 6, 0x0, 0, 0x1) returned " + listener,
        L + "INF: bind(" + listener + ", [::1]:0, 28) returned 0",
        L + "INF: listen(" + listener + ", 1) returned 0",
        L + "INF: getsockname(" + listener + ", [::1]:" + port + ", " + at("length at", "listener ") + ") returned 0",
        L + "INF: WSASocketW(23, 1, 6, 0x0, 0, 0x1) returned " + client,
        L + "INF: WSAConnect(" + client + ", [::1]:" + port + ", 28, 0x0, 0x0, 0x0, 0x0) returned 0",
        L + "INF: WSAAccept(" + listener + ", [::1]:" + peer + ", " + at("length at", "accepted ") + ", 0x0, 0x0) returned " +
            accepted,
        L + "INF: WSADuplicateSocketW(" + accepted + ", " + number("process", "WSADuplicateSocketW") + ", " +
            at("info at", "") + ") returned 0",
        L + "INF: closesocket(" + accepted + ") returned 0",
        L + "INF: closesocket(" + client + ") returned 0",
        L + "INF: closesocket(" + listener + ") returned 0",
        L + "INF: WSASocketW(23, 1, 6, 0x0, 0, 0x0) returned " + refused,
        L + "ERR: WSAConnect(" + refused + ", [::1]:" + port + ", 28, 0x0, 0x0, 0x0, 0x0) returned -1 [10061]",
        L + "INF: closesocket(" + refused + ") returned 0",
        L + "INF: WSACleanup() returned 0",
        L + "INF: stopped process 0x{#main} trace on {t}",
    };
    std::string text = wt::ReadFile(log);
    std::string want;
    for (const std::string &line : lines) want += line + "\n";
    EXPECT_TRUE(wt::LogMatches(text, lines)) << text << "expected\n" << want << "from\n" << out;
}

// ---- Errors: one line each, and the code ----

// A PE header and nothing more: what a program's file starts with, for a
// machine (0x14c x86, 0x8664 x64, 0xAA64 ARM64) and an optional header's
// magic (0x10b PE32, 0x20b PE32+).  Not a program that runs.
void WriteMinimalPe(const std::string &path, unsigned machine, unsigned magic) {
    std::string bytes(0x200, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    bytes[0x3c] = 0x40;
    memcpy(&bytes[0x40], "PE\0\0", 4);
    bytes[0x44] = static_cast<char>(machine & 0xFF);
    bytes[0x45] = static_cast<char>(machine >> 8);
    bytes[0x46] = 1;            // one section
    bytes[0x54] = magic == 0x20b ? '\xf0' : '\xe0';       // optional header size
    bytes[0x56] = 0x22;         // executable, large addresses
    bytes[0x58] = static_cast<char>(magic & 0xFF);
    bytes[0x59] = static_cast<char>(magic >> 8);
    std::ofstream(path, std::ios::binary) << bytes;
}

#ifdef _WIN64
const unsigned kOwnMachine = 0x8664, kOwnMagic = 0x20b, kOtherMachine = 0x14c, kOtherMagic = 0x10b;
const char kOtherWidth[] = "32";
#else
const unsigned kOwnMachine = 0x14c, kOwnMagic = 0x10b, kOtherMachine = 0x8664, kOtherMagic = 0x20b;
const char kOtherWidth[] = "64";
#endif

struct ErrorCase {
    const char *what;
    std::vector<std::string> arguments;     // after "run"; {F} is the case's folder
    DWORD exitCode;
    std::string message;                    // the whole of stderr; {F} the folder; ends "..." : a prefix
};

std::string Filled(std::string text, const std::string &folder) {
    for (size_t at; (at = text.find("{F}")) != std::string::npos;) text.replace(at, 3, folder);
    return text;
}

TEST(WiretapRun, EveryErrorHasItsLineAndCode) {
    const std::string longLog(250, 'x');
    const std::string program = Sample("sample_ws2");
    const std::vector<ErrorCase> cases = {
        {"not found", {"--", "{F}\\nothing.exe"}, 127, "wiretap: {F}\\nothing.exe: program not found\r\n"},
        {"not found on the path", {"wiretap-no-such-program"}, 127, "wiretap: wiretap-no-such-program: program not found\r\n"},
        {"a text file", {"{F}\\text.exe"}, 126, "wiretap: {F}\\text.exe is not a 32-bit or 64-bit Windows program\r\n"},
        {"a DLL", {Bin() + "\\WIRETAP.DLL"}, 126,
         "wiretap: " + Bin() + "\\WIRETAP.DLL is not a 32-bit or 64-bit Windows program\r\n"},
        {"an ARM64 program", {"{F}\\arm.exe"}, 126,
         "wiretap: {F}\\arm.exe is an ARM64 program; WIRETAP traces 32-bit and 64-bit x86 Windows programs\r\n"},
        {"a program of this width that Windows refuses", {"{F}\\broken.exe"}, 126,
         "wiretap: {F}\\broken.exe could not be started (error 193)\r\n"},
        {"a folder", {"{F}\\folder.exe"}, 126, "wiretap: {F}\\folder.exe is a folder, not a program\r\n"},
        {"a folder by its bare name", {"folder.exe"}, 126, "wiretap: folder.exe is a folder, not a program\r\n"},
        {"a batch file", {"{F}\\script.bat"}, 126,
         "wiretap: {F}\\script.bat is a batch file, not a program: cmd.exe runs it "
         "(wiretap run -f cmd /c SCRIPT traces what it starts)\r\n"},
        {"an empty name", {"--", ""}, 2, "wiretap: run: the PROGRAM given is empty (see wiretap run --help)\r\n"},
        {"bad flags", {"--flags", "zz", program}, 2,
         "wiretap: run: --flags: \"zz\" is not a mask (decimal, or hexadecimal after 0x; 32 bits)\r\n"},
        {"flags too wide", {"--flags", "0x100000000", program}, 2,
         "wiretap: run: --flags: \"0x100000000\" is not a mask (decimal, or hexadecimal after 0x; 32 bits)\r\n"},
        {"unknown option", {"--bogus", program}, 2, "wiretap: run: unknown option --bogus (see wiretap run --help)\r\n"},
        {"no program", {"-q"}, 2, "wiretap: run: no PROGRAM given (see wiretap run --help)\r\n"},
        {"no log value", {"-o"}, 2, "wiretap: run: --log: 1 required LOG missing (see wiretap run --help)\r\n"},
        {"empty log", {"-o", "", program}, 2, "wiretap: run: --log: the log path is empty\r\n"},
        // CLI11 would take the program for the log, and trace the next argument.
        {"empty log after =", {"--log=", "{F}\\victim.exe", program, "basic"}, 2,
         "wiretap: run: --log: the value after = is empty (see wiretap run --help)\r\n"},
        {"empty flags after =", {"--flags=", "2", program, "basic"}, 2,
         "wiretap: run: --flags: the value after = is empty (see wiretap run --help)\r\n"},
        {"log too long", {"-o", "{F}\\" + longLog, program}, 2, "wiretap: run: --log: the log path {F}\\" + longLog + " is longer..."},
        {"log too long once expanded", {"-o", "{F}\\" + std::string(200, 'y') + "%p%t%p%t%p", program}, 2,
         "wiretap: run: --log: the log path {F}\\" + std::string(200, 'y') + "%p%t%p%t%p is longer..."},
        {"log cannot be opened", {"-o", "{F}\\missing\\x.log", program, "basic"}, 125,
         "wiretap: cannot open the log {F}\\missing\\x.log: ..."},
        {"log is a folder", {"-o", "{F}\\folder.exe", program, "basic"}, 125,
         "wiretap: cannot open the log {F}\\folder.exe: it is a folder\r\n"},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::string folder = FreshFolder("error");
        std::ofstream(folder + "\\text.exe") << "not a program\n";
        WriteMinimalPe(folder + "\\arm.exe", 0xAA64, 0x20b);
        WriteMinimalPe(folder + "\\broken.exe", kOwnMachine, kOwnMagic);
        ASSERT_TRUE(CreateDirectoryA((folder + "\\folder.exe").c_str(), nullptr));
        std::ofstream(folder + "\\script.bat") << "@echo off\r\necho not traced\r\n";
        std::vector<std::string> arguments = {"run"};
        for (const std::string &argument : c.arguments) arguments.push_back(Filled(argument, folder));
        Outcome run = RunIn(folder, Wiretap(), arguments);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.errors;
        std::string message = Filled(c.message, folder);
        if (message.size() > 3 && message.compare(message.size() - 3, 3, "...") == 0) {
            message.resize(message.size() - 3);
            EXPECT_EQ(run.errors.compare(0, message.size(), message), 0) << run.errors;
            EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        } else {
            EXPECT_EQ(run.errors, message);
        }
        EXPECT_EQ(run.output, "");
        EXPECT_TRUE(FilesIn(folder, "*.log").empty());
    }
}

// What stands beside wiretap.exe: {file in bin/, name beside it}.
struct BesideCase {
    const char *what;
    std::vector<std::pair<std::string, std::string>> files;
    std::string message;                    // {F} the folder, {P} the program
};

TEST(WiretapRun, NeedsItsHookDllBesideIt) {
    const std::string program = Sample("sample_ws2");
    const BesideCase cases[] = {
        {"no hook DLL", {{"wiretap.exe", "wiretap.exe"}},
         "wiretap: WIRETAP_HOOK.DLL is missing beside wiretap.exe (in {F}\\); it is needed to trace\r\n"},
        {"another DLL as the hook", {{"wiretap.exe", "wiretap.exe"}, {"WIRETAP.DLL", "WIRETAP_HOOK.DLL"}},
         "wiretap: {F}\\WIRETAP_HOOK.DLL is not WIRETAP's hook DLL\r\n"},
    };
    for (const BesideCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::string folder = FreshFolder("beside");
        for (const auto &file : c.files)
            ASSERT_TRUE(CopyFileA((Bin() + "\\" + file.first).c_str(), (folder + "\\" + file.second).c_str(), FALSE));
        Outcome run = RunIn(folder, folder + "\\wiretap.exe", {"run", "-o", folder + "\\x.log", program, "basic"});
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 125u);
        std::string message = Filled(c.message, folder);
        size_t at = message.find("{P}");
        if (at != std::string::npos) message.replace(at, 3, program);
        EXPECT_EQ(run.errors, message);
        EXPECT_EQ(run.output, "") << "the program ran";
        EXPECT_FALSE(Exists(folder + "\\x.log"));
    }
}

// The hook DLL carries the engine: wiretap.exe and the hook alone trace,
// with or without a WIRETAP.DLL (of any kind) beside them.
TEST(WiretapRun, TracesWithTheHookDllAloneBesideIt) {
    const std::string program = Sample("sample_ws2");
    const std::vector<std::pair<std::string, std::string>> besides[] = {
        {{"wiretap.exe", "wiretap.exe"}, {"WIRETAP_HOOK.DLL", "WIRETAP_HOOK.DLL"}},
        {{"wiretap.exe", "wiretap.exe"}, {"WIRETAP_HOOK.DLL", "WIRETAP_HOOK.DLL"}, {"WIRETAP_HOOK.DLL", "WIRETAP.DLL"}},
    };
    for (const auto &files : besides) {
        SCOPED_TRACE(files.size() == 2 ? "no WIRETAP.DLL" : "another DLL as WIRETAP.DLL");
        std::string folder = FreshFolder("alone");
        for (const auto &file : files)
            ASSERT_TRUE(CopyFileA((Bin() + "\\" + file.first).c_str(), (folder + "\\" + file.second).c_str(), FALSE));
        std::string log = folder + "\\x.log";
        Outcome plain = RunIn(folder, program, {"basic"});
        Outcome run = RunIn(folder, folder + "\\wiretap.exe", {"run", "-q", "-o", log, program, "basic"});
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0u) << run.errors;
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(Normal(run.output), Normal(plain.output));
        EXPECT_TRUE(LogIs(log, BasicLines("SAMPLE_WS2", run.output)));
    }
}

// A program of the other width goes to that width's wiretap.exe; where it
// cannot be found, wiretap says so and runs nothing.
TEST(WiretapRun, AProgramOfTheOtherWidthNeedsThatWidthsWiretap) {
    std::string folder = FreshFolder("nowidth");
    for (const char *file : {"wiretap.exe", "WIRETAP_HOOK.DLL"})
        ASSERT_TRUE(CopyFileA((Bin() + "\\" + file).c_str(), (folder + "\\" + file).c_str(), FALSE));
    WriteMinimalPe(folder + "\\other.exe", kOtherMachine, kOtherMagic);
    Outcome run = RunIn(folder, folder + "\\wiretap.exe", {"run", "-o", folder + "\\x.log", folder + "\\other.exe"});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 125u);
    std::string width = kOtherWidth;
#ifdef _WIN64
    std::string where = " beside this one";
#else
    std::string where = " (looked in " + folder + "\\x64\\)";
#endif
    EXPECT_EQ(run.errors, "wiretap: " + folder + "\\other.exe is a " + width + "-bit program, and the " + width +
                              "-bit wiretap.exe and WIRETAP_HOOK.DLL that trace it are not found" + where + "\r\n");
    EXPECT_EQ(run.output, "");
    EXPECT_FALSE(Exists(folder + "\\x.log"));
}

// ---- The other width (the win64 build's tests, beside the win32 build) ----

// The other width's build: its wiretap.exe and hook DLL, and its samples.
std::string OtherBin() { return wt::PathFromEnvironment("WIRETAP_OTHER_BIN"); }
std::string OtherSample(const std::string &name) { return wt::PathFromEnvironment("WIRETAP_OTHER_SAMPLES") + "\\" + name + ".exe"; }

void ExpectOtherBuild() {
    ASSERT_FALSE(OtherBin().empty()) << "WIRETAP_OTHER_BIN is not set";
    ASSERT_TRUE(Exists(OtherBin() + "\\wiretap.exe") && Exists(OtherBin() + "\\WIRETAP_HOOK.DLL"))
        << "the other width's build is missing in " << OtherBin() << ": build its preset first (scripts/test.sh does)";
    ASSERT_TRUE(Exists(OtherSample("sample_ws2"))) << OtherSample("sample_ws2");
}

// Either wiretap.exe traces a program of either width with one command:
// the same output and exit code as untraced, the same lines.
TEST(CrossWidth, EitherWiretapTracesEitherWidth) {
    ExpectOtherBuild();
    struct Case {
        const char *what;
        std::string wiretap, program;
        std::vector<std::string> arguments;
        DWORD exitCode;
    };
    const Case cases[] = {
        {"this width's wiretap, this width's program", Wiretap(), Sample("sample_ws2"), {"basic"}, 0},
        {"this width's wiretap, the other width's program", Wiretap(), OtherSample("sample_ws2"), {"basic", "3"}, 3},
        {"the other width's wiretap, this width's program", OtherBin() + "\\wiretap.exe", Sample("sample_ws2"), {"basic", "4"}, 4},
        {"the other width's wiretap, its own width's program", OtherBin() + "\\wiretap.exe", OtherSample("sample_wsock"),
         {"basic"}, 0},
        {"this width's wiretap, the other width's WSOCK32 program", Wiretap(), OtherSample("sample_wsock"), {"basic"}, 0},
        {"the other width's wiretap, this width's late-loading program", OtherBin() + "\\wiretap.exe",
         Sample("sample_dynamic"), {"basic"}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string folder = FreshFolder("width");
        std::string log = folder + "\\trace.log";
        Outcome plain = RunIn(folder, c.program, c.arguments);
        Outcome traced = RunIn(folder, c.wiretap, Then({"run", "-q", "-o", log, c.program}, c.arguments));
        ASSERT_TRUE(traced.finished);
        EXPECT_EQ(plain.exitCode, c.exitCode);
        EXPECT_EQ(traced.exitCode, plain.exitCode) << traced.errors;
        EXPECT_EQ(traced.errors, "");
        EXPECT_EQ(Normal(traced.output), Normal(plain.output));
        std::string name = c.program.substr(c.program.find_last_of('\\') + 1);
        EXPECT_TRUE(LogIs(log, BasicLines(Label(name.substr(0, name.size() - 4)), traced.output)));
    }
}

// With -f, a parent of one width and its child of the other: both traced,
// the child by the other width's hook, with the same options.
TEST(CrossWidth, FollowsAChildOfTheOtherWidth) {
    ExpectOtherBuild();
    struct Case {
        const char *what;
        std::string parent, child;
        const char *mode;
    };
    const Case cases[] = {
        {"this width's parent, the other width's child", Sample("sample_ws2"), OtherSample("sample_ws2"), "child"},
        {"the other width's parent, this width's child", OtherSample("sample_ws2"), Sample("sample_ws2"), "childw"},
        {"this width's parent, the other width's WSOCK32 child", Sample("sample_ws2"), OtherSample("sample_wsock"), "childw"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string folder = FreshFolder("crossfollow");
        Outcome plain = RunIn(folder, c.parent, {c.mode, c.child});
        Outcome traced = RunIn(folder, Wiretap(), {"run", "-q", "-f", "-o", folder + "\\c-%p.log", c.parent, c.mode, c.child});
        ASSERT_TRUE(traced.finished);
        EXPECT_EQ(traced.exitCode, 0u) << traced.output << traced.errors;
        EXPECT_EQ(traced.exitCode, plain.exitCode);
        EXPECT_EQ(traced.errors, "");
        EXPECT_EQ(Normal(traced.output), Normal(plain.output));
        EXPECT_NE(traced.output.find("exited 7"), std::string::npos) << traced.output;
        std::string parentName = c.parent.substr(c.parent.find_last_of('\\') + 1);
        std::string childName = c.child.substr(c.child.find_last_of('\\') + 1);
        const unsigned long parent = Value(traced.output, "process"), child = Value(traced.output, "child");
        std::string parentLog = wt::ReadFile(folder + "\\c-" + std::to_string(parent) + ".log");
        EXPECT_NE(parentLog.find("\n[pid " + std::to_string(parent) + "] " + Label(parentName.substr(0, parentName.size() - 4)) +
                                 " ERR: closesocket(-1) returned -1 [10038]\r\n"),
                  std::string::npos)
            << parentLog;
        std::string childLog = folder + "\\c-" + std::to_string(child) + ".log";
        EXPECT_TRUE(LogIs(childLog, InProcess(BasicLines(Label(childName.substr(0, childName.size() - 4)), traced.output,
                                                         traced.output.find("thread ")),
                                              child)));
        EXPECT_EQ(FilesIn(folder, "c-*.log").size(), 2u);
    }
}

// The hook DLL exports what wiretap_hook.def says and nothing of the engine
// linked into it (no tracer, no control function).
TEST(HookDll, ExportsOnlyItsStartRoutine) {
    HMODULE hook = LoadLibraryExA((Bin() + "\\WIRETAP_HOOK.DLL").c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(hook, nullptr);
    const BYTE *base = reinterpret_cast<const BYTE *>(hook);
    // PE32 or PE32+, as this build's width has it
    const IMAGE_NT_HEADERS *nt =
        reinterpret_cast<const IMAGE_NT_HEADERS *>(base + reinterpret_cast<const IMAGE_DOS_HEADER *>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY &dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    ASSERT_NE(dir.VirtualAddress, 0u);
    const IMAGE_EXPORT_DIRECTORY *exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(base + dir.VirtualAddress);
    const DWORD *names = reinterpret_cast<const DWORD *>(base + exports->AddressOfNames);
    const WORD *ordinals = reinterpret_cast<const WORD *>(base + exports->AddressOfNameOrdinals);
    std::set<std::pair<std::string, unsigned>> actual;
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        actual.insert({reinterpret_cast<const char *>(base + names[i]), exports->Base + ordinals[i]});
    const std::set<std::pair<std::string, unsigned>> expected = {{"WiretapHookStart", 1}};
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(exports->NumberOfFunctions, 1u);
    FreeLibrary(hook);
}

TEST(WiretapRun, HelpAndVersion) {
    std::string folder = FreshFolder("help");
    for (const char *option : {"--help", "-h"}) {
        Outcome help = RunIn(folder, Wiretap(), {"run", option});
        EXPECT_EQ(help.exitCode, 0u);
        EXPECT_NE(help.output.find("--follow-children"), std::string::npos) << help.output;
        EXPECT_NE(help.output.find("\r\nUsage: wiretap run [OPTIONS] [--] PROGRAM [ARGUMENTS...]\r\n"), std::string::npos)
            << help.output;
        EXPECT_EQ(help.errors, "");
    }
    // wiretap help run is wiretap run --help; the top usage's line of run
    // names every option that run --help lists.
    Outcome help = RunIn(folder, Wiretap(), {"run", "--help"});
    Outcome asked = RunIn(folder, Wiretap(), {"help", "run"});
    EXPECT_EQ(asked.exitCode, 0u);
    EXPECT_EQ(asked.output, help.output);
    Outcome usage = RunIn(folder, Wiretap(), {"--help"});
    size_t runLine = usage.output.find("  run ");
    ASSERT_NE(runLine, std::string::npos) << usage.output;
    // The run line and the line that goes on with its PROGRAM.
    std::string runUsage = usage.output.substr(runLine, usage.output.find("PROGRAM", runLine) - runLine);
    std::istringstream lines(help.output);
    int listed = 0;
    for (std::string line; std::getline(lines, line);) {
        std::smatch option;
        if (!std::regex_search(line, option, std::regex("^  (-[a-zA-Z]|--[a-z-]+)[ ,]"))) continue;
        if (option[1] == "-h" || option[1] == "--version") continue;
        ++listed;
        const std::string name = "[" + option[1].str();
        EXPECT_TRUE(runUsage.find(name + "]") != std::string::npos || runUsage.find(name + " ") != std::string::npos)
            << option[1] << " is not in " << runUsage;
    }
    EXPECT_EQ(listed, 15) << help.output;
    Outcome version = RunIn(folder, Wiretap(), {"run", "--version"});
    Outcome top = RunIn(folder, Wiretap(), {"--version"});
    EXPECT_EQ(version.exitCode, 0u);
    EXPECT_EQ(version.output.compare(0, 8, "wiretap "), 0) << version.output;
    EXPECT_EQ(version.output, top.output);
}

// ---- What a line shows beyond WIRETAP.DLL's: stamps, durations ----

// A line of BasicLines as it reads with stamps (-t: "{T} [pid P tid T] "
// before it) and durations (-T: " <{D}>" after a call's line).
std::vector<std::string> Shown(const std::vector<std::string> &lines, unsigned long thread, bool stamps,
                               bool durations) {
    std::vector<std::string> shown;
    for (const std::string &line : lines) {
        const bool control = line.find(kTimestampTail) != std::string::npos;
        std::string text = stamps ? "{T} [pid {pid} tid " + std::to_string(thread) + "] " + line : line;
        if (durations && !control) text += " <{D}>";
        shown.push_back(text);
    }
    return shown;
}

struct ShownCase {
    const char *what;
    const char *sample;
    std::vector<std::string> options;   // of wiretap run; empty with variables: the drop-in alone
    Environment variables;              // of the drop-in
    bool stamps, durations;
};

TEST(WiretapRun, StampsAndDurationsOnEveryLineWithTheProgramUnchanged) {
    const ShownCase cases[] = {
        {"-t", "sample_ws2", {"-t"}, {}, true, false},
        {"-T", "sample_wsock", {"-T"}, {}, false, true},
        {"-t -T", "sample_ordinal", {"-t", "-T"}, {}, true, true},
        {"--stamps --durations", "sample_dynamic", {"--stamps", "--durations"}, {}, true, true},
        {"the drop-in's WIRETAP_STAMPS and WIRETAP_DURATIONS", "sample_wsock", {},
         {{"WIRETAP_STAMPS", "1"}, {"WIRETAP_DURATIONS", "1"}}, true, true},
        {"the drop-in's WIRETAP_STAMPS=0", "sample_wsock", {}, {{"WIRETAP_STAMPS", "0"}}, false, false},
    };
    for (const ShownCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::string folder = FreshFolder(c.sample);
        Outcome plain = RunIn(folder, Sample(c.sample), {"basic"});
        ASSERT_TRUE(plain.finished);
        ASSERT_EQ(plain.exitCode, 0u) << plain.output;
        std::string log = folder + "\\trace.log";
        Outcome traced;
        if (c.options.empty()) {
            Environment variables = c.variables;
            variables["WIRETAP_LOG"] = log;
            traced = RunIn(folder, DropIn() + "\\" + c.sample + ".exe", {"basic"}, variables);
        } else {
            traced = RunIn(folder, Wiretap(), Then(Then({"run", "-q"}, c.options), {"-o", log, "--", Sample(c.sample), "basic"}));
        }
        ASSERT_TRUE(traced.finished);
        EXPECT_EQ(traced.exitCode, 0u);
        EXPECT_EQ(Normal(traced.output), Normal(plain.output));
        EXPECT_EQ(traced.errors, "");
        EXPECT_TRUE(LogIs(log, Shown(BasicLines(Label(c.sample), traced.output), Value(traced.output, "thread"), c.stamps,
                                     c.durations)));
    }
}

// ---- Values behind pointers: -v and -s N ----

// The first shown bytes of text as a line shows them with -v.
std::string DataValue(const std::string &text, size_t shown) {
    std::string value = " (\"";
    for (size_t i = 0; i < text.size() && i < shown; ++i) {
        const char c = text[i];
        if (c == '"' || c == '\\') value += std::string("\\") + c;
        else if (c == '\r') value += "\\r";
        else if (c == '\n') value += "\\n";
        else value += c;
    }
    return value + (text.size() > shown ? "\"...)" : "\")");
}

// The lines of "sample data" from what it printed; shown: bytes of data
// with -v, 0 without it (the lines as WIRETAP.DLL writes them).
std::vector<std::string> DataLines(const std::string &label, const std::string &output, size_t shown) {
    const std::string request = "GET /index.html HTTP/1.0\r\nUser-Agent: \"sample\\1\"\r\nAccept: */*\r\n"
                                "X-Padding: 0123456789\r\n\r\n";
    auto n = [&](const char *key) { return std::to_string(Value(output, key)); };
    auto v = [&](const std::string &value) { return shown > 0 ? value : std::string(); };
    const std::string server = n("server"), client = n("client"), accepted = n("accepted"), refused = n("refused");
    const std::string gone = n("gone"), length = v(" (16)"), four = v(" (4)"), one = v(" (1)");
    const std::string size = std::to_string(request.size());
    const std::string L = label + " INF: ", W = label + " WRN: ";
    return {
        Started(label, Value(output, "thread")),
        L + "WSAStartup(0x101, {p}) returned 0",
        L + "socket(2, 1, 6) returned " + server,
        L + "bind(" + server + ", 127.0.0.1:0, 16) returned 0",
        L + "getsockname(" + server + ", 127.0.0.1:" + n("port") + ", {p}" + length + ") returned 0",
        L + "listen(" + server + ", 1) returned 0",
        L + "socket(2, 1, 6) returned " + client,
        L + "connect(" + client + ", 127.0.0.1:" + n("port") + ", 16) returned 0",
        L + "accept(" + server + ", 127.0.0.1:" + n("peer port") + ", {p}" + length + ") returned " + accepted,
        L + "send(" + client + ", {p}" + v(DataValue(request, shown)) + ", " + size + ", 0) returned " + size,
        L + "recv(" + accepted + ", {p}" + v(DataValue(request, shown)) + ", 256, 0) returned " + size,
        L + "send(" + client + ", {p}" + v(DataValue("hello", shown)) + ", 5, 0) returned 5",
        L + "select(0, {p}" + v(" ([" + accepted + "])") + ", 0x0, 0x0, 0:0) returned 1",
        L + "ioctlsocket(" + accepted + ", 0x8004667e, {p}" + one + ") returned 0",
        L + "getsockopt(" + accepted + ", 65535, 4098, {p}" + v(" (" + n("rcvbuf") + ")") + ", {p}" + four + ") returned 0",
        L + "socket(2, 1, 6) returned " + gone,
        L + "bind(" + gone + ", 127.0.0.1:0, 16) returned 0",
        L + "getsockname(" + gone + ", 127.0.0.1:" + n("free port") + ", {p}" + length + ") returned 0",
        L + "closesocket(" + gone + ") returned 0",
        L + "socket(2, 1, 6) returned " + refused,
        L + "ioctlsocket(" + refused + ", 0x8004667e, {p}" + one + ") returned 0",
        W + "connect(" + refused + ", 127.0.0.1:" + n("free port") + ", 16) returned -1 [10035]",
        L + "select(0, 0x0, 0x0, {p}" + v(" ([" + refused + "])") + ", 5:0) returned 1",
        L + "getsockopt(" + refused + ", 65535, 4103, {p}" + v(" (10061 WSAECONNREFUSED)") + ", {p}" + four + ") returned 0",
        L + "closesocket(" + refused + ") returned 0",
        L + "closesocket(" + accepted + ") returned 0",
        L + "closesocket(" + client + ") returned 0",
        L + "closesocket(" + server + ") returned 0",
        L + "WSACleanup() returned 0",
        Stopped(label, Value(output, "thread")),
    };
}

struct ValuesCase {
    const char *what;
    const char *sample;
    std::vector<std::string> options;   // of wiretap run; empty with variables: the drop-in alone
    Environment variables;              // of the drop-in
    size_t shown;                       // bytes of data shown; 0: no values
};

TEST(WiretapRun, ValuesBehindPointersWithTheProgramUnchanged) {
    const ValuesCase cases[] = {
        {"no option: the lines as ever", "sample_ws2", {}, {}, 0},
        {"-v -s 64", "sample_ws2", {"-v", "-s", "64"}, {}, 64},
        {"-v: 32 bytes", "sample_wsock", {"-v"}, {}, 32},
        {"-s 16 alone", "sample_ordinal", {"-s", "16"}, {}, 16},
        {"--values --strsize 200: all of it", "sample_dynamic", {"--values", "--strsize", "200"}, {}, 200},
        {"the drop-in's WIRETAP_VALUES and WIRETAP_STRSIZE", "sample_wsock", {},
         {{"WIRETAP_VALUES", "1"}, {"WIRETAP_STRSIZE", "20"}}, 20},
    };
    for (const ValuesCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::string folder = FreshFolder(c.sample);
        Outcome plain = RunIn(folder, Sample(c.sample), {"data"});
        ASSERT_TRUE(plain.finished);
        ASSERT_EQ(plain.exitCode, 0u) << plain.output;
        EXPECT_NE(plain.output.find("so_error 10061"), std::string::npos) << plain.output;
        std::string log = folder + "\\trace.log";
        Outcome traced;
        if (c.options.empty() && !c.variables.empty()) {
            Environment variables = c.variables;
            variables["WIRETAP_LOG"] = log;
            traced = RunIn(folder, DropIn() + "\\" + c.sample + ".exe", {"data"}, variables);
        } else {
            traced = RunIn(folder, Wiretap(), Then(Then({"run", "-q"}, c.options), {"-o", log, "--", Sample(c.sample), "data"}));
        }
        ASSERT_TRUE(traced.finished);
        EXPECT_EQ(traced.exitCode, 0u);
        EXPECT_EQ(Normal(traced.output), Normal(plain.output));
        EXPECT_EQ(traced.errors, "");
        EXPECT_TRUE(LogIs(log, DataLines(Label(c.sample), traced.output, c.shown)));
    }
}

// ---- The options of a child of either width (the win64 build's tests) ----

// The lines of the parent of "sample child PROGRAM MODE" (its own calls).
std::vector<std::string> ChildParentLines(const std::string &label, unsigned long thread) {
    return {Started(label, thread), label + " INF: WSAStartup(0x101, {p}) returned 0",
            label + " ERR: closesocket(-1) returned -1 [10038]", label + " INF: WSACleanup() returned 0",
            Stopped(label, thread)};
}

// Only the lines that flags of errors and warnings keep.
std::vector<std::string> WarningsOnly(const std::vector<std::string> &lines) {
    std::vector<std::string> kept;
    for (const std::string &line : lines)
        if (line.find(" INF: ") == std::string::npos || line.find(kTimestampTail) != std::string::npos) kept.push_back(line);
    return kept;
}

// With -f a child shows what the options say, whichever width it and its
// parent are: every option reaches a child of the other width, in either
// direction, as it reaches one of the parent's own width.
TEST(CrossWidth, EveryOptionReachesAChildOfEitherWidth) {
    ExpectOtherBuild();
    struct Widths {
        const char *what;
        std::string parent, child;
    };
    const Widths widths[] = {
        {"this width's parent, the other width's child", Sample("sample_ws2"), OtherSample("sample_ws2")},
        {"the other width's parent, this width's child", OtherSample("sample_ws2"), Sample("sample_ws2")},
        {"this width's parent and child", Sample("sample_ws2"), Sample("sample_ws2")},
        {"the other width's parent and child", OtherSample("sample_ws2"), OtherSample("sample_ws2")},
    };
    struct Options {
        std::vector<std::string> options;   // of wiretap run, besides -q -f -o
        bool stamps, durations, warningsOnly;
        size_t shown;                       // bytes of data shown; 0: no values
    };
    const Options optionSets[] = {
        {{"-t", "-T", "-v", "-s", "8"}, true, true, false, 8},
        {{"--flags", "2", "-t", "-v"}, true, false, true, 32},
        {{"--sync", "-T", "-s", "100"}, false, true, false, 100},
        {{"--stamps", "--sync"}, true, false, false, 0},
    };
    for (const Widths &w : widths) {
        for (const Options &o : optionSets) {
            std::string shownOptions;
            for (const std::string &option : o.options) shownOptions += " " + option;
            SCOPED_TRACE(std::string(w.what) + "," + shownOptions);
            std::string folder = FreshFolder("crossoptions");
            Outcome traced = RunIn(folder, Wiretap(),
                                   Then(Then({"run", "-q", "-f"}, o.options),
                                        {"-o", folder + "\\c-%p.log", "--", w.parent, "child", w.child, "data"}));
            EXPECT_TRUE(traced.finished);
            EXPECT_EQ(traced.exitCode, 0u) << traced.output << traced.errors;
            EXPECT_EQ(traced.errors, "");
            EXPECT_NE(traced.output.find("exited 0"), std::string::npos) << traced.output;
            std::string parentLog = folder + "\\c-" + std::to_string(Value(traced.output, "process")) + ".log";
            std::string childLog = folder + "\\c-" + std::to_string(Value(traced.output, "child")) + ".log";
            std::smatch started;
            std::string parentText = wt::ReadFile(parentLog);
            // The parent's thread is the one that started its trace.
            if (!std::regex_search(parentText, started, std::regex("started process 0x([0-9A-F]+)"))) {
                ADD_FAILURE() << parentLog << " holds no started line:\n" << parentText;
                continue;
            }
            unsigned long parentThread = strtoul(started[1].str().c_str(), nullptr, 16);
            std::vector<std::string> parentLines = ChildParentLines("SAMPLE_WS2", parentThread);
            std::vector<std::string> childLines = DataLines("SAMPLE_WS2", traced.output, o.shown);
            if (o.warningsOnly) {
                parentLines = WarningsOnly(parentLines);
                childLines = WarningsOnly(childLines);
            }
            parentLines = Shown(parentLines, parentThread, o.stamps, o.durations);
            childLines = Shown(childLines, Value(traced.output, "thread"), o.stamps, o.durations);
            // A stamp names the process; without one, "[pid P] " does.
            EXPECT_TRUE(LogIs(parentLog, o.stamps ? parentLines : InProcess(parentLines, Value(traced.output, "process"))));
            EXPECT_TRUE(LogIs(childLog, o.stamps ? childLines : InProcess(childLines, Value(traced.output, "child"))));
            EXPECT_EQ(FilesIn(folder, "c-*.log").size(), 2u);
        }
    }
}

// ---- Which calls: -e trace=SET and -e status= ----

// The function that a call's line names ("" for a started or stopped line).
std::string FunctionOf(const std::string &line) {
    if (line.find(kTimestampTail) != std::string::npos) return "";
    size_t at = line.find(": ");
    return line.substr(at + 2, line.find('(', at) - at - 2);
}

// The lines kept: the started and stopped ones, and the calls of the
// functions named (every one when names is empty) whose status is kept.
std::vector<std::string> Kept(const std::vector<std::string> &lines, const std::set<std::string> &names, bool all,
                              const char *status) {
    std::vector<std::string> kept;
    for (const std::string &line : lines) {
        const std::string function = FunctionOf(line);
        const bool failed = line.find(" INF: ") == std::string::npos;
        const bool named = all ? names.count(function) == 0 : names.count(function) != 0;
        const bool statusKept = std::string(status) == "all" || (std::string(status) == "failed") == failed;
        if (function.empty() || (named && statusKept)) kept.push_back(line);
    }
    return kept;
}

struct FilterCase {
    const char *what;
    const char *sample;
    std::vector<std::string> options;   // of wiretap run; empty: the drop-in with variables
    Environment variables;
    std::set<std::string> names;        // the functions traced, or with allBut those not traced
    bool allBut;
    const char *status;                 // all, failed or successful
};

TEST(WiretapRun, TraceSetAndStatusKeepOnlyTheirLines) {
    const std::set<std::string> control{"WSAStartup", "setsockopt", "getsockopt", "WSACleanup"};
    const FilterCase cases[] = {
        {"one function", "sample_ws2", {"-e", "trace=closesocket"}, {}, {"closesocket"}, false, "all"},
        {"two functions", "sample_ws2", {"-e", "trace=bind,getsockname"}, {}, {"bind", "getsockname"}, false, "all"},
        {"a class", "sample_ws2", {"-e", "trace=%control"}, {}, control, false, "all"},
        {"a class and a function", "sample_ws2", {"-e", "trace=%resolve,socket"}, {},
         {"gethostbyname", "inet_ntoa", "socket"}, false, "all"},
        {"all but the set", "sample_ws2", {"-e", "trace=!closesocket,getsockopt"}, {}, {"closesocket", "getsockopt"},
         true, "all"},
        {"all but a class", "sample_ws2", {"-e", "trace=!%socket"}, {},
         {"socket", "bind", "getsockname", "closesocket"}, true, "all"},
        {"a later trace= in place of an earlier", "sample_ws2", {"-e", "trace=bind", "-e", "trace=socket"}, {},
         {"socket"}, false, "all"},
        {"without trace=", "sample_ws2", {"-e", "getsockopt"}, {}, {"getsockopt"}, false, "all"},
        {"failed", "sample_ws2", {"-e", "status=failed"}, {}, {}, true, "failed"},
        {"successful", "sample_ws2", {"-e", "status=successful"}, {}, {}, true, "successful"},
        {"a set and a status", "sample_ws2", {"-e", "status=successful", "-e", "trace=closesocket"}, {},
         {"closesocket"}, false, "successful"},
        {"a set and failed, with -T", "sample_ws2", {"-T", "-e", "trace=%socket", "-e", "status=failed"}, {},
         {"socket", "bind", "getsockname", "closesocket"}, false, "failed"},
        {"the drop-in's WIRETAP_TRACE", "sample_wsock", {}, {{"WIRETAP_TRACE", "%resolve"}},
         {"gethostbyname", "inet_ntoa"}, false, "all"},
        {"the drop-in's WIRETAP_TRACE=!...", "sample_wsock", {}, {{"WIRETAP_TRACE", "!WSAStartup,WSACleanup"}},
         {"WSAStartup", "WSACleanup"}, true, "all"},
        {"the drop-in's WIRETAP_STATUS", "sample_wsock", {}, {{"WIRETAP_STATUS", "failed"}}, {}, true, "failed"},
        {"the drop-in's both", "sample_wsock", {}, {{"WIRETAP_TRACE", "closesocket"}, {"WIRETAP_STATUS", "successful"}},
         {"closesocket"}, false, "successful"},
    };
    for (const FilterCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::string folder = FreshFolder(c.sample);
        Outcome plain = RunIn(folder, Sample(c.sample), {"basic"});
        ASSERT_TRUE(plain.finished);
        std::string log = folder + "\\trace.log";
        Outcome traced;
        if (c.options.empty()) {
            Environment variables = c.variables;
            variables["WIRETAP_LOG"] = log;
            traced = RunIn(folder, DropIn() + "\\" + c.sample + ".exe", {"basic"}, variables);
        } else {
            traced = RunIn(folder, Wiretap(), Then(Then({"run", "-q"}, c.options), {"-o", log, "--", Sample(c.sample), "basic"}));
        }
        ASSERT_TRUE(traced.finished);
        EXPECT_EQ(traced.exitCode, 0u);
        EXPECT_EQ(Normal(traced.output), Normal(plain.output));
        EXPECT_EQ(traced.errors, "");
        const bool durations = std::find(c.options.begin(), c.options.end(), "-T") != c.options.end();
        EXPECT_TRUE(LogIs(log, Shown(Kept(BasicLines(Label(c.sample), traced.output), c.names, c.allBut, c.status),
                                     Value(traced.output, "thread"), false, durations)));
    }
}

// With -f a child keeps the parent's call filters.
TEST(WiretapRun, AFollowedChildKeepsTheCallFilters) {
    std::string folder = FreshFolder("followfilters");
    Outcome traced = RunIn(folder, Wiretap(), {"run", "-q", "-f", "-e", "status=failed", "-e", "trace=%socket", "-o",
                                               folder + "\\c-%p.log", "--", Sample("sample_ws2"), "child",
                                               Sample("sample_ws2"), "data"});
    ASSERT_TRUE(traced.finished);
    EXPECT_EQ(traced.exitCode, 0u) << traced.errors;
    std::set<std::string> sockets;
    for (const CallFacts &facts : kCallFacts)
        if (facts.callClass == kClassSocket) sockets.insert(facts.name);
    std::string parentLog = folder + "\\c-" + std::to_string(Value(traced.output, "process")) + ".log";
    std::string childLog = folder + "\\c-" + std::to_string(Value(traced.output, "child")) + ".log";
    std::smatch started;
    std::string parentText = wt::ReadFile(parentLog);
    ASSERT_TRUE(std::regex_search(parentText, started, std::regex("started process 0x([0-9A-F]+)"))) << parentText;
    unsigned long parentThread = strtoul(started[1].str().c_str(), nullptr, 16);
    EXPECT_TRUE(LogIs(parentLog, InProcess(Kept(ChildParentLines("SAMPLE_WS2", parentThread), sockets, false, "failed"),
                                           Value(traced.output, "process"))));
    std::vector<std::string> childLines = Kept(DataLines("SAMPLE_WS2", traced.output, 0), sockets, false, "failed");
    EXPECT_GT(childLines.size(), 2u);
    EXPECT_TRUE(LogIs(childLog, InProcess(childLines, Value(traced.output, "child"))));
}

TEST(WiretapRun, BadCallFiltersAndSummaryOptionsAreRefused) {
    struct Case {
        std::vector<std::string> options;
        const char *message;
    };
    const Case cases[] = {
        {{"-e", "trace=conect"}, "wiretap: -e trace: no traced function named 'conect' (did you mean 'connect'?)"},
        {{"-e", "trace=connect", "-e", "trace=bogus_name"}, "wiretap: -e trace: no traced function named 'bogus_name'"},
        {{"-e", "trace=%files"},
         "wiretap: -e trace: no class named '%files' (the classes: %resolve, %socket, %data, %wait, %control)"},
        {{"-e", "trace=connect,"}, "wiretap: -e trace: an empty name in 'connect,'"},
        {{"-e", "status=fail"}, "wiretap: -e status: 'fail' is not failed or successful"},
        {{"-e", "verbose=all"}, "wiretap: -e: 'verbose' is not trace, status or inject (-e trace=SET, -e status=failed, -e inject=SET:error=CODE)"},
        {{"-c", "--sync"}, "wiretap: -c needs the line channel; it cannot be used with --sync"},
        {{"-C", "--sync"}, "wiretap: -C needs the line channel; it cannot be used with --sync"},
        {{"-c", "-C"}, "wiretap: -c and -C cannot be used together: -c gives the table alone, -C the lines and the table"},
        {{"-c", "-S", "size"}, "wiretap: -S: 'size' is not time, calls, errors or name"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        std::string folder = FreshFolder("filters");
        std::string log = folder + "\\never.log";
        Outcome run = RunIn(folder, Wiretap(), Then(Then({"run"}, c.options), {"-o", log, "--", Sample("sample_ws2"), "basic"}));
        EXPECT_EQ(run.exitCode, 2u);
        EXPECT_EQ(run.output, "") << "the program ran";
        EXPECT_EQ(run.errors, std::string(c.message) + "\r\n");
        EXPECT_FALSE(Exists(log));
    }
}

// ---- -c and -C: the table of calls per function ----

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

// The table's rows by function, with the cells that do not depend on time:
// calls, errors, warnings and the codes.
std::map<std::string, std::string> CountsOf(const std::string &table) {
    std::map<std::string, std::string> counts;
    std::vector<std::string> rows = CallsRows(table);
    for (size_t i = 2; i < rows.size(); ++i) {
        std::istringstream in(rows[i]);
        std::string function, calls, errors, warnings, seconds, perCall, slowest, codes;
        in >> function >> calls >> errors >> warnings >> seconds >> perCall >> slowest;
        std::getline(in, codes);
        counts[function] = calls + " " + errors + " " + warnings + codes;
    }
    return counts;
}

TEST(WiretapRun, SummaryTellsWhatReportTellsOfTheLog) {
    std::string folder = FreshFolder("summary");
    std::string log = folder + "\\both.log";
    // -C: the lines and, at the end, the table; the reader's table of the
    // same lines is the same text.
    Outcome both = RunIn(folder, Wiretap(), {"run", "-C", "-o", log, "--", Sample("sample_ws2"), "basic"});
    ASSERT_TRUE(both.finished);
    EXPECT_EQ(both.exitCode, 0u) << both.errors;
    const std::string table = CallsTable(both.errors);
    ASSERT_NE(table, "") << both.errors;
    EXPECT_NE(table.find(" closesocket "), std::string::npos) << table;
    EXPECT_NE(table.find("10038 WSAENOTSOCK x1"), std::string::npos) << table;
    // After the program's end, before wiretap says how it exited.
    EXPECT_LT(both.errors.find("calls per function"), both.errors.find("exited with code 0"));
    // -C shows durations: the lines are those of -T.
    EXPECT_TRUE(LogIs(log, Shown(BasicLines("SAMPLE_WS2", both.output), Value(both.output, "thread"), false, true)));
    Outcome report = RunIn(folder, Wiretap(), {"report", log});
    EXPECT_EQ(report.exitCode, 0u) << report.errors;
    EXPECT_EQ(table, CallsTable(report.output));

    // -c: no lines at all, and the same counts.
    std::string countedLog = folder + "\\counted.log";
    Outcome counted = RunIn(folder, Wiretap(), {"run", "-q", "-c", "-o", countedLog, "--", Sample("sample_ws2"), "basic"});
    ASSERT_TRUE(counted.finished);
    EXPECT_EQ(counted.exitCode, 0u) << counted.errors;
    EXPECT_EQ(Normal(counted.output), Normal(both.output));
    EXPECT_EQ(wt::ReadFile(countedLog), "");
    const std::string countedTable = CallsTable(counted.errors);
    // With -q the table is all there is on standard error.
    EXPECT_EQ(CallsTable(counted.errors), std::regex_replace(counted.errors, std::regex("\r"), ""));
    EXPECT_EQ(CountsOf(countedTable), CountsOf(table));
    EXPECT_EQ(CountsOf(countedTable).size(), 11u) << countedTable;   // ten functions and the total
}

TEST(WiretapRun, SummarySortsAsAsked) {
    // sample_ws2 basic: closesocket twice (one error), the other nine functions once.
    struct Case {
        std::vector<std::string> options;
        const char *first;      // the first function of the table
        bool byName;
    };
    const Case cases[] = {
        {{"-S", "calls"}, "closesocket", false},
        {{"-S", "errors"}, "closesocket", false},
        {{"-S", "name"}, "WSACleanup", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options[1]);
        std::string folder = FreshFolder("sorted");
        Outcome run = RunIn(folder, Wiretap(), Then(Then({"run", "-q", "-c"}, c.options),
                                                    {"-o", folder + "\\s.log", "--", Sample("sample_ws2"), "basic"}));
        EXPECT_EQ(run.exitCode, 0u) << run.errors;
        std::vector<std::string> rows = CallsRows(run.errors);
        ASSERT_EQ(rows.size(), 13u) << run.errors;   // the title, the heads, ten functions and the total
        std::vector<std::string> functions;
        for (size_t i = 2; i + 1 < rows.size(); ++i) {
            std::istringstream in(rows[i]);
            std::string function;
            in >> function;
            functions.push_back(function);
        }
        EXPECT_EQ(functions[0], c.first) << run.errors;
        if (c.byName) {
            EXPECT_TRUE(std::is_sorted(functions.begin(), functions.end())) << run.errors;
        }
        EXPECT_EQ(rows.back().substr(0, 7), "  total");
    }
}

TEST(WiretapRun, BadValuesOfTheLineOptionsAreRefused) {
    std::string folder = FreshFolder("line-options");
    for (const std::vector<std::string> &options : std::vector<std::vector<std::string>>{
             {"-s", "0"}, {"-s", "1025"}, {"-s", "x"}, {"--strsize"}}) {
        Outcome run = RunIn(folder, Wiretap(), Then(Then({"run"}, options), {"--", Sample("sample_ws2"), "basic"}));
        EXPECT_EQ(run.exitCode, 2u) << options[0] << " " << run.errors;
        EXPECT_NE(run.errors.find("--strsize"), std::string::npos) << run.errors;
    }
}

// ---- Where a call was made from: -k and WIRETAP_STACK ----

// The offsets from the module's base that a function of sample_callsite
// runs over, from the line "key 0xFROM 0xTO" it printed.
struct CodeRange {
    unsigned long long from = 0, to = 0;
};
CodeRange RangeOf(const std::string &output, const std::string &key) {
    CodeRange range;
    size_t at = output.find("\n" + key + " ");
    if (at == std::string::npos) return range;
    char *end = nullptr;
    range.from = strtoull(output.c_str() + at + key.size() + 2, &end, 16);
    range.to = strtoull(end, nullptr, 16);
    return range;
}

// The offsets of the frames " <- module+0xOFFSET" that end the log's line
// that begins with start (the line's text after its label); empty when a
// frame is of another module.
std::vector<unsigned long long> FrameOffsets(const std::string &log, const std::string &start, const std::string &module) {
    std::vector<unsigned long long> offsets;
    size_t at = log.find(start);
    if (at == std::string::npos) return offsets;
    const std::string line = log.substr(at, log.find("\r\n", at) - at);
    const std::string arrow = " <- " + module + "+0x";
    for (size_t frame = line.find(" <- "); frame != std::string::npos; frame = line.find(" <- ", frame + 1)) {
        if (line.compare(frame, arrow.size(), arrow) != 0) return {};
        offsets.push_back(strtoull(line.c_str() + frame + arrow.size(), nullptr, 16));
    }
    return offsets;
}

struct CallSiteCase {
    const char *what;
    const char *sample;
    std::vector<std::string> options;   // of wiretap run; empty with variables: the drop-in alone
    Environment variables;              // of the drop-in
    size_t frames;                      // the call site and its callers shown; 0: none
    bool durations;
};

TEST(WiretapRun, CallSitesEndTheLinesWithTheProgramUnchanged) {
    const CallSiteCase cases[] = {
        {"no -k: the lines as ever", "sample_callsite", {}, {}, 0, false},
        {"-k: the call site", "sample_callsite", {"-k"}, {}, 1, false},
        {"-k 2: the call site and two callers", "sample_callsite", {"-k", "2"}, {}, 3, false},
        {"--stack-trace 1 after -T's duration", "sample_callsite", {"-T", "--stack-trace", "1"}, {}, 2, true},
        {"the drop-in's WIRETAP_STACK=2", "sample_callsite_wsock", {}, {{"WIRETAP_STACK", "2"}}, 2, false},
        {"the drop-in's WIRETAP_STACK=0", "sample_callsite_wsock", {}, {{"WIRETAP_STACK", "0"}}, 0, false},
    };
    for (const CallSiteCase &c : cases) {
        SCOPED_TRACE(c.what);
        const bool dropIn = c.options.empty() && !c.variables.empty();
        const std::string folder = FreshFolder(c.sample);
        const std::string program = dropIn ? DropIn() + "\\" + c.sample + ".exe" : Sample(c.sample);
        Outcome plain = RunIn(folder, program, {});
        ASSERT_TRUE(plain.finished);
        ASSERT_EQ(plain.exitCode, 0u) << plain.output;
        EXPECT_NE(plain.output.find("connect -1 10061"), std::string::npos) << plain.output;
        const std::string log = folder + "\\trace.log";
        Outcome traced;
        if (dropIn) {
            Environment variables = c.variables;
            variables["WIRETAP_LOG"] = log;
            traced = RunIn(folder, program, {}, variables);
        } else {
            traced = RunIn(folder, Wiretap(), Then(Then({"run", "-q"}, c.options), {"-o", log, "--", program}));
        }
        ASSERT_TRUE(traced.finished);
        EXPECT_EQ(traced.exitCode, 0u);
        EXPECT_EQ(Normal(traced.output), Normal(plain.output));
        EXPECT_EQ(traced.errors, "");

        // Every call's line ends with its frames, all in the program here
        // (the callers of main as far as they go); connect's exactly so.
        const std::string module = c.sample + std::string(".exe");
        ASSERT_NE(traced.output.find("module " + module + "\r\n"), std::string::npos) << traced.output;
        const std::string duration = c.durations ? " <{D}>" : "";
        std::string any, exact;
        for (size_t i = 0; i < c.frames; ++i) exact += " <- " + module + "+{p}";
        if (c.frames > 0) any = " <- " + module + "+{p}{*}";
        const std::string L = Label(c.sample) + " INF: ", s = std::to_string(Value(traced.output, "socket"));
        const std::string port = std::to_string(Value(traced.output, "port"));
        std::vector<std::string> lines = {
            Label(c.sample) + " INF: started process 0x{#tid}" + kTimestampTail,
            L + "WSAStartup(0x101, {p}) returned 0" + duration + any,
            L + "socket(2, 1, 6) returned {gone}" + duration + any,
            L + "bind({gone}, 127.0.0.1:0, 16) returned 0" + duration + any,
            L + "getsockname({gone}, 127.0.0.1:" + port + ", {p}) returned 0" + duration + any,
            L + "closesocket({gone}) returned 0" + duration + any,
            L + "socket(2, 1, 6) returned " + s + duration + any,
        };
        const bool ioctl = !dropIn;
        if (ioctl) lines.push_back(L + "WSAIoctl(" + s + ", FIONBIO, {p} (0), 4, 0x0, 0, {p} (0), 0x0, 0x0) returned 0" + duration + any);
        lines.push_back(Label(c.sample) + " ERR: connect(" + s + ", 127.0.0.1:" + port + ", 16) returned -1 [10061]" + duration + exact);
        lines.push_back(L + "closesocket(" + s + ") returned 0" + duration + any);
        lines.push_back(L + "WSACleanup() returned 0" + duration + any);
        lines.push_back(Label(c.sample) + " INF: stopped process 0x{#tid}" + kTimestampTail);
        EXPECT_TRUE(LogIs(log, lines));
        if (c.frames == 0) continue;

        // The call site lies in the function that made the call, and its
        // first caller in the function that called that one.
        const std::string text = wt::ReadFile(log);
        std::vector<unsigned long long> frames = FrameOffsets(text, "ERR: connect(", module);
        ASSERT_EQ(frames.size(), c.frames) << text;
        const CodeRange connect = RangeOf(traced.output, "connect"), outer = RangeOf(traced.output, "outer");
        ASSERT_LT(connect.from, connect.to) << traced.output;
        EXPECT_GT(frames[0], connect.from) << text << traced.output;
        EXPECT_LT(frames[0], connect.to) << text << traced.output;
        if (c.frames > 1) {
            EXPECT_GT(frames[1], outer.from) << text << traced.output;
            EXPECT_LT(frames[1], outer.to) << text << traced.output;
        }
        if (ioctl) {
            // WSAIoctl passes through a second function of the hook DLL:
            // its frames are not shown, the call site is the program's.
            const CodeRange range = RangeOf(traced.output, "ioctl");
            std::vector<unsigned long long> site = FrameOffsets(text, "INF: WSAIoctl(", module);
            ASSERT_FALSE(site.empty()) << text;
            EXPECT_GT(site[0], range.from) << text << traced.output;
            EXPECT_LT(site[0], range.to) << text << traced.output;
        }
    }
}

TEST(WiretapRun, StackTraceTakesItsCountOnlyFromItsOwnArguments) {
    std::string folder = FreshFolder("stack-option");
    const std::string log = folder + "\\trace.log";
    // -k alone before the program; the program's own -k and 2 are its.
    Outcome run = RunIn(folder, Wiretap(), {"run", "-q", "-k", "-o", log, Sample("sample_ws2"), "args", "-k", "2"});
    EXPECT_EQ(run.exitCode, 0u) << run.errors;
    EXPECT_EQ(run.output, "[-k]\r\n[2]\r\n");
    Outcome bare = RunIn(folder, Wiretap(), {"run", "-q", "-o", log, "--stack-trace", Sample("sample_ws2"), "basic"});
    EXPECT_EQ(bare.exitCode, 0u) << bare.errors;
    EXPECT_NE(wt::ReadFile(log).find(" <- sample_ws2.exe+0x"), std::string::npos);
    for (const std::vector<std::string> &options :
         std::vector<std::vector<std::string>>{{"-k", "17"}, {"--stack-trace=x"}, {"-k", "99"}}) {
        Outcome refused = RunIn(folder, Wiretap(), Then(Then({"run"}, options), {"--", Sample("sample_ws2"), "basic"}));
        EXPECT_EQ(refused.exitCode, 2u) << options[0] << " " << refused.errors;
        EXPECT_NE(refused.errors.find("--stack-trace"), std::string::npos) << refused.errors;
    }
}

// ---- WIRETAP_DEBUG: whether and where, once on stderr ----

struct DebugCase {
    const char *what;
    std::string program;                // a WSOCK32 program beside the drop-in
    Environment variables;              // {F} the case's folder
    std::string message;                // ends "..." : a prefix; {F} the folder
};

TEST(DropIn, WiretapDebugSaysWhetherItTraces) {
    const std::string dropIn = DropIn() + "\\sample_wsock.exe";
    // dropin-bare: the drop-in alone beside its program; it carries the engine.
    const std::string bare = wt::PathFromEnvironment("WIRETAP_DROPIN_BARE") + "\\dropin_client.exe";
    const std::vector<DebugCase> cases = {
        {"the drop-in alone", bare, {{"WIRETAP_LOG", "{F}\\b.log"}},
         "WIRETAP drop-in WSOCK32.DLL: tracing process ... to {F}\\b.log with flags 0xFFFFFFFF\r\n"},
        {"traced", dropIn, {{"WIRETAP_LOG", "{F}\\d.log"}},
         "WIRETAP drop-in WSOCK32.DLL: tracing process ... to {F}\\d.log with flags 0xFFFFFFFF\r\n"},
        {"flags", dropIn, {{"WIRETAP_LOG", "{F}\\d.log"}, {"WIRETAP_FLAGS", "0x10"}},
         "WIRETAP drop-in WSOCK32.DLL: tracing process ... to {F}\\d.log with flags 0x00000010\r\n"},
        {"malformed flags", dropIn, {{"WIRETAP_FLAGS", "zz"}},
         "WIRETAP drop-in WSOCK32.DLL: not tracing: WIRETAP_FLAGS \"zz\" is not a mask (decimal, or hexadecimal after "
         "0x; 32 bits)\r\n"},
        {"a new log", dropIn, {{"WIRETAP_LOG", "{F}\\d-%p.log"}},
         "WIRETAP drop-in WSOCK32.DLL: created the log {F}\\d-....log (empty until its first line)\r\n"
         "WIRETAP drop-in WSOCK32.DLL: tracing process ... to {F}\\d-....log with flags 0xFFFFFFFF\r\n"},
        {"log cannot be opened", dropIn, {{"WIRETAP_LOG", "{F}\\missing\\d.log"}},
         "WIRETAP drop-in WSOCK32.DLL: not tracing: the log {F}\\missing\\d.log cannot be opened\r\n"},
        {"an unknown function traced", dropIn, {{"WIRETAP_TRACE", "connect,sedn"}},
         "WIRETAP drop-in WSOCK32.DLL: not tracing: WIRETAP_TRACE: no traced function named 'sedn' (did you mean "
         "'send'?)\r\n"},
        {"an unknown status", dropIn, {{"WIRETAP_STATUS", "fail"}},
         "WIRETAP drop-in WSOCK32.DLL: not tracing: WIRETAP_STATUS \"fail\" is not failed or successful\r\n"},
        {"log too long", dropIn, {{"WIRETAP_LOG", "{F}\\" + std::string(260, 'z')}},
         "WIRETAP drop-in WSOCK32.DLL: not tracing: the log path is longer than 255 characters (WIRETAP would write "
         "to a shorter name)\r\n"},
    };
    for (const DebugCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::string folder = FreshFolder("debug");
        Environment variables;
        for (const auto &variable : c.variables) variables[variable.first] = Filled(variable.second, folder);
        Outcome quiet = RunIn(folder, c.program, {"basic"}, variables);
        EXPECT_EQ(quiet.exitCode, 0u);
        EXPECT_EQ(quiet.errors, "");
        variables["WIRETAP_DEBUG"] = "1";
        Outcome said = RunIn(folder, c.program, {"basic"}, variables);
        EXPECT_EQ(said.exitCode, 0u);
        EXPECT_EQ(Normal(said.output), Normal(quiet.output));
        std::string message = Filled(c.message, folder);
        if (message.find("...") != std::string::npos) {
            // Each "..." stands for the process id.
            std::string pattern;
            for (size_t at = 0;;) {
                size_t dots = message.find("...", at);
                pattern += std::regex_replace(message.substr(at, dots - at), std::regex("[\\\\.()]"), "\\$&");
                if (dots == std::string::npos) break;
                pattern += "\\d+";
                at = dots + 3;
            }
            EXPECT_TRUE(std::regex_match(said.errors, std::regex(pattern))) << said.errors;
        } else {
            EXPECT_EQ(said.errors, message);
        }
    }
}

TEST(WiretapRun, WiretapDebugReachesTheHook) {
    std::string folder = FreshFolder("hookdebug");
    std::string log = folder + "\\h.log";
    Outcome run = RunIn(folder, Wiretap(), {"run", "-q", "--flags", "0x80000002", "-o", log, Sample("sample_ws2"), "basic"},
                    {{"WIRETAP_DEBUG", "1"}});
    EXPECT_EQ(run.exitCode, 0u);
    // Then, once, the socket functions the program imports that are not
    // traced: none that has a row in the table.
    std::smatch match;
    ASSERT_TRUE(std::regex_match(run.errors, match,
                                 std::regex("WIRETAP hook: created the log " + std::regex_replace(log, std::regex("[\\\\.]"), "\\$&") +
                                            " \\(empty until its first line\\)\r\n"
                                            "WIRETAP hook: tracing process (\\d+) to " + std::regex_replace(log, std::regex("[\\\\.]"), "\\$&") +
                                            " with flags 0x80000002\r\n"
                                            "(WIRETAP hook: sample_ws2\\.exe imports socket functions that are not traced: "
                                            "([^\r\n]+)\r\n)?")))
        << run.errors;
    const std::set<std::string> traced = {
#define WIRETAP_ROW_NAME(name, ...) #name,
        WIRETAP_TRACED_CALLS(WIRETAP_ROW_NAME)
#undef WIRETAP_ROW_NAME
    };
    std::stringstream untraced(match[3].str());
    for (std::string name; std::getline(untraced, name, ',');) {
        if (!name.empty() && name[0] == ' ') name.erase(0, 1);
        EXPECT_EQ(traced.count(name), 0u) << name << " has a row but is said to be untraced";
    }
}

// ---- The program's command line, as it stands in wiretap's ----

// Arguments written as they stand on a command line, and a program that
// prints its raw command line: traced, it reads what it reads untraced.
TEST(WiretapRun, TheProgramGetsItsPartOfTheCommandLineCharacterForCharacter) {
    std::string manyQuotes;
    for (int i = 0; i < 8000; ++i) manyQuotes += i == 0 ? "\\\"" : " \\\"";
    const struct {
        const char *what;
        std::string raw;        // after the program's name
        int argc;               // the program's argument count
    } cases[] = {
        {"quotes inside an argument", "a\"b c\"d", 3},
        {"escaped quotes and backslashes", "\"a b\" c\\\"d e\\\\\" f\\\\\\\\\" g", 6},
        {"doubled quotes", "\"\" \"a\"\"b\" \"\"\"\"", 5},
        {"blanks kept as they are", "x\t\ty   z   ", 5},
        {"no arguments", "", 2},
        {"8,000 escaped quotes", manyQuotes, 8002},
        {"outside the ANSI code page, and empty", "\xC3\xBC \"\xD0\x96 \xE2\x82\xAC\" \"\" \xF0\x9F\x98\x80", 6},
    };
    std::string folder = FreshFolder("rawline");
    std::string program = Sample("sample_ws2");
    // wiretap's own arguments, read as its runtime reads them, are skipped.
    const std::string wiretapParts[] = {
        Quoted(Wiretap()) + " run -q -o " + Quoted(folder + "\\raw.log") + " -- ",
        Quoted(Wiretap()) + "\trun  -q --flags \"\"0x80000002\"\" -o\"" + folder + "\\raw log\".log ",
    };
    for (const std::string &wiretapPart : wiretapParts)
    for (const auto &c : cases) {
        SCOPED_TRACE(wiretapPart);
        SCOPED_TRACE(c.what);
        std::string own = Quoted(program) + " rawline" + (c.raw.empty() ? "" : " " + c.raw);
        Outcome plain = Finish(StartLine(folder, program, own), 60000);
        ASSERT_TRUE(plain.finished);
        EXPECT_EQ(plain.output.compare(0, 5, "argc "), 0) << plain.output.substr(0, 200);
        EXPECT_EQ(Value(plain.output, "argc"), static_cast<unsigned long>(c.argc));
        EXPECT_EQ(plain.output.find("line [" + own + "]"), plain.output.find('\n') + 1);
        Outcome traced = Finish(StartLine(folder, Wiretap(), wiretapPart + own), 60000);
        ASSERT_TRUE(traced.finished);
        EXPECT_EQ(traced.exitCode, 0u) << traced.errors;
        EXPECT_EQ(traced.output, plain.output);
        EXPECT_EQ(traced.errors, "");
    }
}

// cmd reads its own command line: the same text echoed traced as untraced.
TEST(WiretapRun, CmdEchoesTheSameTextTracedAsUntraced) {
    char system[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryA(system, sizeof system), 0u);
    std::string cmd = std::string(system) + "\\cmd.exe";
    const char *const texts[] = {
        "a\"b c\"d",
        "\"quoted  text\"   and  spaces",
        "back\\slash\\\" \\\\\"end",
        "x ^& echo y",
    };
    std::string folder = FreshFolder("cmd");
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        std::string own = Quoted(cmd) + " /c echo " + text;
        Outcome plain = Finish(StartLine(folder, cmd, own), 60000);
        ASSERT_TRUE(plain.finished);
        EXPECT_EQ(plain.exitCode, 0u);
        Outcome traced = Finish(StartLine(folder, Wiretap(), Quoted(Wiretap()) + " run -q -o " + Quoted(folder + "\\cmd.log") + " " + own), 60000);
        ASSERT_TRUE(traced.finished);
        EXPECT_EQ(traced.exitCode, 0u) << traced.errors;
        EXPECT_EQ(traced.output, plain.output);
        EXPECT_EQ(traced.errors, "");
    }
}

// The program's exit code is wiretap's, whole: the small ones, those past
// 255 and those of a crash (cmd /c exit sets any 32-bit code).
TEST(WiretapRun, TheProgramsExitCodeIsWiretaps) {
    char system[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryA(system, sizeof system), 0u);
    const std::string cmd = std::string(system) + "\\cmd.exe";
    const struct {
        DWORD code;
        const char *shown;      // in the last message
    } cases[] = {
        {0, "0"}, {1, "1"}, {255, "255"}, {256, "256 (0x00000100)"},
        {0xC0000005, "3221225477 (0xC0000005)"}, {0xFFFFFFFF, "4294967295 (0xFFFFFFFF)"},
    };
    std::string folder = FreshFolder("exitcode");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown);
        const std::string code = std::to_string(static_cast<int>(c.code));
        Outcome plain = RunIn(folder, cmd, {"/c", "exit", code});
        ASSERT_EQ(plain.exitCode, c.code);
        Outcome traced = RunIn(folder, Wiretap(), {"run", "-o", folder + "\\exit.log", cmd, "/c", "exit", code});
        ASSERT_TRUE(traced.finished);
        EXPECT_EQ(traced.exitCode, c.code) << traced.errors;
        const std::string last = "wiretap: " + cmd + " exited with code " + c.shown + "\r\n";
        EXPECT_GE(traced.errors.size(), last.size());
        EXPECT_EQ(traced.errors.substr(traced.errors.size() - std::min(traced.errors.size(), last.size())), last);
    }
}

// The program reads wiretap's standard input and writes to its standard
// output and error, as untraced.
TEST(WiretapRun, TheProgramsStandardHandlesAreWiretaps) {
    char system[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryA(system, sizeof system), 0u);
    const std::string cmd = std::string(system) + "\\cmd.exe";
    std::string folder = FreshFolder("handles");
    const std::string input = folder + "\\input.txt";
    std::ofstream(input, std::ios::binary) << "first line\r\nsecond \xD0\x96 line\r\n";
    const std::string own = Quoted(cmd) + " /c more & echo to error 1>&2";
    Outcome plain = Finish(StartLine(folder, cmd, own, {}, 0, input), 60000);
    ASSERT_TRUE(plain.finished);
    ASSERT_NE(plain.output.find("second \xD0\x96 line"), std::string::npos) << plain.output;
    ASSERT_EQ(plain.errors, "to error \r\n");
    Outcome traced = Finish(
        StartLine(folder, Wiretap(), Quoted(Wiretap()) + " run -q -o " + Quoted(folder + "\\h.log") + " " + own, {}, 0, input),
        60000);
    ASSERT_TRUE(traced.finished);
    EXPECT_EQ(traced.exitCode, plain.exitCode);
    EXPECT_EQ(traced.output, plain.output);
    EXPECT_EQ(traced.errors, plain.errors);
}

// ---- Which program runs ----

// A program is found as cmd finds it: the current folder first, then PATH;
// never a program of the same name beside wiretap.exe.
TEST(WiretapRun, FindsTheProgramAsTheCommandLineDoes) {
    std::string root = FreshFolder("find");
    std::string own = root + "\\tools", current = root + "\\work", onPath = root + "\\path";
    for (const std::string &folder : {own, current, onPath, current + "\\sub"})
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << folder;
    for (const char *file : {"wiretap.exe", "WIRETAP_HOOK.DLL", "WIRETAP.DLL"})
        ASSERT_TRUE(CopyFileA((Bin() + "\\" + file).c_str(), (own + "\\" + file).c_str(), FALSE));
    // "same" beside wiretap.exe says "yes; 0x1234"; every other copy prints its arguments.
    const std::pair<std::string, std::string> files[] = {
        {Sample("sample_tls"), own + "\\same.exe"},       {Samples() + "\\sample_tls_dll.dll", own + "\\sample_tls_dll.dll"},
        {Sample("sample_tls"), own + "\\onlybeside.exe"},  {Sample("sample_ws2"), current + "\\same.exe"},
        {Sample("sample_ws2"), onPath + "\\onpath.exe"},   {Sample("sample_ws2"), current + "\\sub\\deeper.exe"},
        {Sample("sample_ws2"), onPath + "\\same.exe"},
    };
    for (const auto &file : files) ASSERT_TRUE(CopyFileA(file.first.c_str(), file.second.c_str(), FALSE)) << file.second;
    char path[32768];
    DWORD n = GetEnvironmentVariableA("PATH", path, sizeof path);
    Environment variables = {{"PATH", "\"" + onPath + "\";" + std::string(path, n < sizeof path ? n : 0)}};
    const struct {
        const char *name;
        DWORD exitCode;
        std::string output;
    } cases[] = {
        {"same", 0, "[x]\r\n"},
        {"same.exe", 0, "[x]\r\n"},
        {"SAME", 0, "[x]\r\n"},
        {"onpath", 0, "[x]\r\n"},
        {"sub\\deeper", 0, "[x]\r\n"},
        {"onlybeside", 127, ""},
        {"sub\\same", 127, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome traced = RunIn(current, own + "\\wiretap.exe", {"run", "-q", "-o", root + "\\find.log", c.name, "args", "x"},
                               variables);
        ASSERT_TRUE(traced.finished);
        EXPECT_EQ(traced.exitCode, c.exitCode) << traced.errors;
        EXPECT_EQ(traced.output, c.output);
        if (c.exitCode == 0) {
            EXPECT_EQ(traced.errors, "");
            // cmd, in the same folder with the same PATH, runs the same program.
            char system[MAX_PATH];
            ASSERT_GT(GetSystemDirectoryA(system, sizeof system), 0u);
            Outcome shell = RunIn(current, std::string(system) + "\\cmd.exe", {"/c", std::string(c.name) + " args x"}, variables);
            EXPECT_EQ(shell.output, traced.output);
        } else {
            EXPECT_EQ(traced.errors, std::string("wiretap: ") + c.name + ": program not found\r\n");
        }
    }
}

// ---- The program's DLLs initialise on its main thread ----

// A DLL keeps a value in the TLS slot of the thread that initialises it:
// the program's main thread finds it there, traced as untraced.
TEST(WiretapRun, DllsInitialiseOnTheProgramsMainThread) {
    std::string folder = FreshFolder("tls");
    Outcome plain = RunIn(folder, Sample("sample_tls"), {});
    EXPECT_EQ(plain.exitCode, 0u);
    EXPECT_EQ(plain.output, "yes; 0x1234\r\n");
    for (const char *follow : {"-q", "-f"}) {
        SCOPED_TRACE(follow);
        Outcome traced = RunIn(folder, Wiretap(), {"run", "-q", follow, "-o", folder + "\\tls.log", Sample("sample_tls")});
        EXPECT_EQ(traced.exitCode, plain.exitCode) << traced.errors;
        EXPECT_EQ(traced.output, plain.output);
        EXPECT_EQ(traced.errors, "");
    }
    // A traced program's child, followed with -f, the same.
    Outcome parent = RunIn(folder, Wiretap(), {"run", "-q", "-f", "-o", folder + "\\tls-%p.log", Sample("sample_ws2"), "start",
                                               "sample_tls"});
    EXPECT_EQ(parent.exitCode, 0u) << parent.errors;
    EXPECT_EQ(parent.output, "yes; 0x1234\r\nsample_tls exited 0\r\n");
    EXPECT_EQ(parent.errors, "");
    EXPECT_EQ(FilesIn(folder, "tls-*.log").size(), 2u) << "the child was not traced";
}

// ---- First calls at once on a new log: every line kept ----

// Whether log holds, for each of threads threads, its started line, calls
// closesocket(-1) lines and its stopped line, every line whole.
::testing::AssertionResult BurstLogWhole(const std::string &log, const std::string &label, size_t threads, size_t calls) {
    static const std::regex marker(" INF: (started|stopped) process 0x([0-9A-F]+) trace on .+");
    std::string text = wt::ReadFile(log);
    if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0)
        return ::testing::AssertionFailure() << log << " does not end with CR LF (" << text.size() << " bytes)";
    std::map<std::string, size_t> started, stopped, closes;
    size_t others = 0, lines = 0;
    std::string first;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        std::string line = text.substr(at, end - at);
        at = end + 2;
        ++lines;
        std::smatch match;
        if (line.compare(0, label.size() + 1, label + " ") == 0 &&
            std::regex_match(line.cbegin() + label.size(), line.cend(), match, marker))
            ++(match[1] == "started" ? started : stopped)[match[2]];
        else if (line == label + " ERR: closesocket(-1) returned -1 [10093]")
            ++closes[line];
        else if (others++ == 0)
            first = line;
    }
    size_t closeLines = closes.empty() ? 0 : closes.begin()->second;
    if (started.size() == threads && stopped.size() == threads && closeLines == threads * calls && others == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << log << ": " << lines << " lines, " << started.size() << " threads started, "
                                         << stopped.size() << " stopped, " << closeLines << " of " << threads * calls
                                         << " calls, " << others << " other lines (the first: " << first << ")";
}

// 16 threads whose first socket calls come at once: each thread's first
// call checks the log, and no check may cost another thread a line.
TEST(DropIn, FirstCallsAtOnceOnANewLogKeepEveryLine) {
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string folder = FreshFolder("burst");
        std::string log = folder + "\\burst.log";
        Outcome run = RunIn(folder, DropIn() + "\\sample_wsock.exe", {"burst", "16", "200"}, {{"WIRETAP_LOG", log}});
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_EQ(run.output, "burst of 16 threads done\r\n");
        EXPECT_TRUE(BurstLogWhole(log, "SAMPLE_WSOCK", 16, 200));
    }
}

// Several wiretap run at once on one new log: the launchers' and the
// hooks' checks cost no program a line.
TEST(WiretapRun, SeveralAtOnceOnANewLogKeepEveryLine) {
    const size_t kRuns = 8;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string folder = FreshFolder("together");
        std::string log = folder + "\\together.log";
        std::vector<Running> runs;
        for (size_t i = 0; i < kRuns; ++i)
            runs.push_back(Start(folder, Wiretap(), {"run", "-q", "-o", log, Sample("sample_ws2"), "burst", "2", "1000"}));
        for (Running &running : runs) {
            Outcome run = Finish(running, 60000);
            ASSERT_TRUE(run.finished);
            EXPECT_EQ(run.exitCode, 0u) << run.errors;
            EXPECT_EQ(run.output, "burst of 2 threads done\r\n");
        }
        EXPECT_TRUE(BurstLogWhole(log, "SAMPLE_WS2", 2 * kRuns, 1000));
    }
}

// ---- Threads that start and end while making socket calls ----

struct ChurnCase {
    const char *what;
    bool dropIn;                        // through the drop-in; otherwise through wiretap run
    std::vector<std::string> arguments;
    const char *output;
};

TEST(ThreadChurn, ProgramsWhoseThreadsComeAndGoFinish) {
    const ChurnCase cases[] = {
        {"drop-in, churn", true, {"churn", "2000"}, "churn finished: workers ran\r\nWSACleanup 0\r\n"},
        {"wiretap run, churn", false, {"churn", "2000"}, "churn finished: workers ran\r\nWSACleanup 0\r\n"},
        {"drop-in, main returns", true, {"leave"}, "main returns while workers run\r\n"},
        {"wiretap run, main returns", false, {"leave"}, "main returns while workers run\r\n"},
    };
    for (const ChurnCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::string folder = FreshFolder("churn");
        std::string log = folder + "\\churn.log";
        Outcome run = c.dropIn ? RunIn(folder, DropIn() + "\\sample_wsock.exe", c.arguments, {{"WIRETAP_LOG", log}}, 20000)
                           : RunIn(folder, Wiretap(), Then({"run", "-q", "-o", log, Sample("sample_wsock")}, c.arguments),
                                   {}, 20000);
        EXPECT_TRUE(run.finished) << "still running after 20 s: ended";
        if (!run.finished) continue;
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_EQ(run.output, c.output);
        // Every worker's trace started and stopped.
        std::string text = wt::ReadFile(log);
        size_t started = 0, stopped = 0;
        for (size_t at = 0; (at = text.find(" INF: started process ", at)) != std::string::npos; ++at) ++started;
        for (size_t at = 0; (at = text.find(" INF: stopped process ", at)) != std::string::npos; ++at) ++stopped;
        EXPECT_GT(started, 0u);
        if (c.arguments[0] == std::string("churn")) {
            EXPECT_EQ(started, stopped);
        }
    }
}

// ---- The Winsock 2 samples: data, events and the extension functions ----

struct IoRunCase {
    const char *what;
    std::string program;                // run plainly and traced
    std::string mode;
    bool dropIn;                        // traced by the drop-in beside it, else by wiretap run
    DWORD exitCode;
    std::vector<std::string> lines;     // patterns of the log's lines, in order (wt::LogHasLines)
};

// The lines a program writes that run_test expects of each sample, each
// exact: {name} a number that recurs, {p} a pointer or handle.  Other lines
// may stand between them (WSAStartup and WSACleanup, once traced).
std::vector<std::string> Labelled(const std::string &label, const std::vector<std::string> &lines) {
    std::vector<std::string> out;
    for (const std::string &line : lines) out.push_back(label + " " + line);
    return out;
}

TEST(WiretapRun, TracesTheWinsock2SamplesWithTheirBehaviourUnchanged) {
    const std::string ioLabel = "SAMPLE_IO", wsockLabel = "SAMPLE_IO_WSOCK";
    const std::vector<std::string> extensions = {
        "INF: socket(2, 1, 6) returned {l}",
        "INF: bind({l}, 127.0.0.1:0, 16) returned 0",
        "INF: getsockname({l}, 127.0.0.1:{port}, {p}) returned 0",
        "INF: listen({l}, 4) returned 0",
        "INF: socket(2, 1, 6) returned {a}",
        "WRN: AcceptEx({l}, {a}, {p}, 0, 32, 32, {p} (0), {p}) returned FALSE [997]",
        "INF: socket(2, 1, 6) returned {c}",
        "INF: connect({c}, 127.0.0.1:{port}, 16) returned 0",
        "INF: GetAcceptExSockaddrs({p}, 0, 32, 32, {p} (127.0.0.1:{port}), {p} (16), {p} (127.0.0.1:{cport}), {p} (16)) "
        "returned void",
        "INF: TransmitFile({c}, {p}, 0, 0, 0x0, 0x0, 0x0) returned TRUE",
        "INF: WSARecvEx({a}, {p}, 16, {p} (0)) returned 5",
        "INF: closesocket({c}) returned 0",
        "INF: closesocket({a}) returned 0",
        "INF: closesocket({l}) returned 0",
    };
    // The overlapped sample; with AcceptEx and GetAcceptExSockaddrs
    // imported from MSWSOCK, the same without their WSAIoctl lines.
    // A function pointer takes 4 or 8 bytes, as the sample's width has it.
    const std::string fn = std::to_string(sizeof(void *));
    const std::vector<std::string> overlapped = {
        "INF: socket(2, 1, 6) returned {l}",
        "INF: bind({l}, 127.0.0.1:0, 16) returned 0",
        "INF: getsockname({l}, 127.0.0.1:{port}, {p}) returned 0",
        "INF: listen({l}, 4) returned 0",
        "INF: WSAIoctl({l}, SIO_GET_EXTENSION_FUNCTION_POINTER, {p} (ACCEPTEX), 16, {p} ({p}), " + fn + ", {p} (" + fn + "), 0x0, 0x0) "
        "returned 0",
        "INF: WSAIoctl({l}, SIO_GET_EXTENSION_FUNCTION_POINTER, {p} (GETACCEPTEXSOCKADDRS), 16, {p} ({p}), " + fn + ", {p} (" + fn + "), "
        "0x0, 0x0) returned 0",
        "INF: socket(2, 1, 6) returned {a}",
        "INF: WSACreateEvent() returned {p}",
        "WRN: AcceptEx({l}, {a}, {p}, 0, 32, 32, {p} (0), {p}) returned FALSE [997]",
        "INF: socket(2, 1, 6) returned {c}",
        "INF: bind({c}, 127.0.0.1:0, 16) returned 0",
        "INF: WSAIoctl({c}, SIO_GET_EXTENSION_FUNCTION_POINTER, {p} (CONNECTEX), 16, {p} ({p}), " + fn + ", {p} (" + fn + "), 0x0, 0x0) "
        "returned 0",
        "INF: WSAIoctl({c}, SIO_GET_EXTENSION_FUNCTION_POINTER, {p} (DISCONNECTEX), 16, {p} ({p}), " + fn + ", {p} (" + fn + "), 0x0, "
        "0x0) returned 0",
        "INF: WSACreateEvent() returned {p}",
        "WRN: ConnectEx({c}, 127.0.0.1:{port}, 16, 0x0, 0, 0x0, {p}) returned FALSE [997]",
        "INF: WSAGetOverlappedResult({c}, {p}, {p} (0), 1, {p} (0)) returned TRUE",
        "INF: WSAGetOverlappedResult({l}, {p}, {p} (0), 1, {p} (0)) returned TRUE",
        "INF: GetAcceptExSockaddrs({p}, 0, 32, 32, {p} (127.0.0.1:{port}), {p} (16), {p} (127.0.0.1:{cport}), {p} "
        "(16)) returned void",
        "INF: WSACreateEvent() returned {p}",
        "WRN: WSARecv({a}, {p}, 1, {p} (0), {p} (0), {p}, 0x0) returned -1 [997]",
        "WRN: WSAGetOverlappedResult({a}, {p}, {p} (0), 0, {p} (0)) returned FALSE [996]",
        "INF: WSACreateEvent() returned {p}",
        "INF: WSASend({c}, {p}, 1, {p} (5), 0, {p}, 0x0) returned 0",
        "INF: WSAGetOverlappedResult({a}, {p}, {p} (5), 1, {p} (0)) returned TRUE",
        "INF: DisconnectEx({c}, 0x0, 0x0, 0) returned TRUE",
        "INF: closesocket({c}) returned 0",
        "INF: closesocket({a}) returned 0",
        "INF: closesocket({l}) returned 0",
        "INF: WSACloseEvent({p}) returned TRUE",
    };
    std::vector<std::string> imported;
    for (const std::string &line : overlapped)
        if (line.find("(ACCEPTEX)") == std::string::npos && line.find("(GETACCEPTEXSOCKADDRS)") == std::string::npos)
            imported.push_back(line);
    const IoRunCase cases[] = {
        {"an event-driven client refused", Sample("sample_io"), "events", false, 2,
         Labelled(ioLabel, {
                               "INF: socket(2, 1, 6) returned {probe}",
                               "INF: bind({probe}, 127.0.0.1:0, 16) returned 0",
                               "INF: getsockname({probe}, 127.0.0.1:{port}, {p}) returned 0",
                               "INF: closesocket({probe}) returned 0",
                               "INF: socket(2, 1, 6) returned {s}",
                               "INF: WSACreateEvent() returned {p}",
                               "INF: WSAEventSelect({s}, {p}, CONNECT|CLOSE) returned 0",
                               "WRN: connect({s}, 127.0.0.1:{port}, 16) returned -1 [10035]",
                               "INF: WSAWaitForMultipleEvents(1, {p} ({p}), 0, 5000, 0) returned 0",
                               "ERR: WSAEnumNetworkEvents({s}, {p}, {p} (CONNECT [10061])) returned 0 [10061]",
                               "INF: WSAWaitForMultipleEvents(1, {p} ({p}), 0, 50, 0) returned 258",
                               "INF: closesocket({s}) returned 0",
                               "INF: WSACloseEvent({p}) returned TRUE",
                           })},
        {"an overlapped server and client", Sample("sample_io"), "overlapped", false, 0, Labelled(ioLabel, overlapped)},
        {"the same with AcceptEx imported from MSWSOCK", Sample("sample_io"), "imported", false, 0,
         Labelled(ioLabel, imported)},
        {"a WSAPoll loop", Sample("sample_io"), "poll", false, 0,
         Labelled(ioLabel, {
                               "INF: socket(2, 1, 6) returned {l}",
                               "INF: listen({l}, 4) returned 0",
                               "INF: socket(2, 1, 6) returned {c}",
                               "INF: connect({c}, 127.0.0.1:{port}, 16) returned 0",
                               "INF: accept({l}, NULL, 0x0) returned {a}",
                               "INF: WSAPoll({p} ({a} RDNORM/0), 1, 50) returned 0",
                               "INF: send({c}, {p}, 4, 0) returned 4",
                               "INF: WSAPoll({p} ({a} RDNORM/RDNORM), 1, 50) returned 1",
                               "INF: recv({a}, {p}, 16, 0) returned 4",
                           })},
        {"WSOCK32's extension functions, wiretap run", Sample("sample_io_wsock"), "extensions", false, 0,
         Labelled(wsockLabel, extensions)},
        {"WSOCK32's extension functions, the drop-in", DropIn() + "\\sample_io_wsock.exe", "extensions", true, 0,
         Labelled(wsockLabel, extensions)},
    };
    for (const IoRunCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::string folder = FreshFolder("io");
        Outcome plain = RunIn(folder, Sample(c.program.find("sample_io_wsock") != std::string::npos ? "sample_io_wsock" : "sample_io"),
                              {c.mode});
        ASSERT_TRUE(plain.finished);
        EXPECT_EQ(plain.exitCode, c.exitCode) << plain.output;
        std::string log = folder + "\\io.log";
        Outcome traced = c.dropIn ? RunIn(folder, c.program, {c.mode}, {{"WIRETAP_LOG", log}})
                                  : RunIn(folder, Wiretap(), {"run", "-q", "-o", log, c.program, c.mode});
        ASSERT_TRUE(traced.finished);
        EXPECT_EQ(traced.exitCode, plain.exitCode);
        EXPECT_EQ(Normal(traced.output), Normal(plain.output));
        std::string text = wt::ReadFile(log);
        std::string missing;
        EXPECT_TRUE(wt::LogHasLines(text, c.lines, &missing)) << "missing " << missing << " in\n" << text;
        // An error line exactly where the program reports a failure.
        EXPECT_EQ(text.find(" ERR: ") == std::string::npos, c.exitCode == 0) << text;
    }
}

// WIRETAP_DEBUG names, once, the socket functions a program imports that
// are not traced: for sample_io those that have no row (the byte-order
// helpers and WSAGetLastError aside), wherever they stand among its imports
// and whatever the program's width.
TEST(WiretapRun, WiretapDebugNamesTheUntracedImports) {
    std::string folder = FreshFolder("untraced");
    std::string log = folder + "\\u.log";
    Outcome run = RunIn(folder, Wiretap(), {"run", "-q", "-o", log, Sample("sample_io"), "poll"}, {{"WIRETAP_DEBUG", "1"}});
    EXPECT_EQ(run.exitCode, 0u);
    const std::set<std::string> traced = {
#define WIRETAP_ROW_NAME(name, ...) #name,
        WIRETAP_TRACED_CALLS(WIRETAP_ROW_NAME)
#undef WIRETAP_ROW_NAME
    };
    // What sample_io imports from WS2_32 and MSWSOCK, by name.
    const char *const imports[] = {"WSAStartup", "WSACleanup", "WSAGetLastError", "socket", "bind", "getsockname",
                                   "listen", "connect", "accept", "send", "recv", "closesocket", "htons", "htonl",
                                   "ntohs", "WSAIoctl", "WSACreateEvent", "WSACloseEvent", "WSAEventSelect",
                                   "WSAWaitForMultipleEvents", "WSAEnumNetworkEvents", "WSARecv", "WSASend",
                                   "WSAGetOverlappedResult", "WSAPoll", "AcceptEx", "GetAcceptExSockaddrs",
                                   "WSAEnumProtocolsA", "WSAEnumNameSpaceProvidersA"};
    const std::set<std::string> onPurpose = {"WSAGetLastError", "htons", "htonl", "ntohs"};
    std::set<std::string> expected;
    for (const char *name : imports)
        if (traced.count(name) == 0 && onPurpose.count(name) == 0) expected.insert(name);
    ASSERT_EQ(expected.count("WSAEnumProtocolsA"), 1u) << "the sample must import a function without a row";
    std::smatch match;
    ASSERT_TRUE(std::regex_match(run.errors, match,
                                 std::regex("WIRETAP hook: created the log [^\r\n]+ \\(empty until its first line\\)\r\n"
                                            "WIRETAP hook: tracing process \\d+ to [^\r\n]+\r\n"
                                            "(WIRETAP hook: sample_io\\.exe imports socket functions that are not traced: "
                                            "([^\r\n]+)\r\n)?")))
        << run.errors;
    std::set<std::string> said;
    std::stringstream list(match[2].str());
    for (std::string name; std::getline(list, name, ',');) said.insert(name[0] == ' ' ? name.substr(1) : name);
    EXPECT_EQ(said, expected) << run.errors;
}

// ---- A program that is slow to start ----

// Its DLL takes longer to initialise than the 30 s that the launcher once
// gave the hook to load: the launcher waits for as long as it takes.
TEST(SlowStart, ADllThatInitialisesForLongerThanHalfAMinuteIsWaitedFor) {
    std::string folder = FreshFolder("slow");
    Outcome traced = RunIn(folder, Wiretap(), {"run", "-q", "-o", folder + "\\slow.log", Sample("sample_tls")},
                           {{"SAMPLE_INIT_DELAY_MS", "31000"}}, 120000);
    ASSERT_TRUE(traced.finished);
    EXPECT_EQ(traced.exitCode, 0u) << traced.errors;
    EXPECT_EQ(traced.output, "yes; 0x1234\r\n");
    EXPECT_EQ(traced.errors, "");
}

// An event-driven loop in the manner of a real HTTP client: it resets its
// event after each wait, another thread wakes it with WSASetEvent, and a
// set of the closed event fails.  Every call it makes stands in the log, in
// order, the failure with its code; WIRETAP_DEBUG finds nothing untraced.
TEST(WiretapRun, TracesAnEventLoopThatResetsAndSetsItsEvent) {
    std::string folder = FreshFolder("wakeup");
    Outcome plain = RunIn(folder, Sample("sample_wakeup"), {});
    ASSERT_TRUE(plain.finished);
    EXPECT_EQ(plain.exitCode, 0u);
    EXPECT_EQ(plain.output, "connected: yes\r\nwoken: yes\r\nsecond wait timed out\r\n"
                            "cannot set the closed event: error 6\r\n");
    std::string log = folder + "\\wakeup.log";
    Outcome traced = RunIn(folder, Wiretap(), {"run", "-q", "-o", log, Sample("sample_wakeup")}, {{"WIRETAP_DEBUG", "1"}});
    ASSERT_TRUE(traced.finished);
    EXPECT_EQ(traced.exitCode, plain.exitCode);
    EXPECT_EQ(Normal(traced.output), Normal(plain.output));
    EXPECT_EQ(traced.errors.find("not traced"), std::string::npos) << traced.errors;
    const std::vector<std::string> calls = Labelled("SAMPLE_WAKEUP", {
        "INF: WSAStartup(0x202, {p}) returned 0",
        "INF: socket(2, 1, 6) returned {l}",
        "INF: bind({l}, 127.0.0.1:0, 16) returned 0",
        "INF: getsockname({l}, 127.0.0.1:{port}, {p}) returned 0",
        "INF: listen({l}, 4) returned 0",
        "INF: socket(2, 1, 6) returned {s}",
        "INF: WSACreateEvent() returned {p}",
        "INF: WSAEventSelect({s}, {p}, CONNECT|CLOSE) returned 0",
        "WRN: connect({s}, 127.0.0.1:{port}, 16) returned -1 [10035]",
        "INF: WSAWaitForMultipleEvents(1, {p} ({p}), 0, 5000, 0) returned 0",
        "INF: WSAEnumNetworkEvents({s}, 0x0, {p} (CONNECT)) returned 0",
        "INF: WSAResetEvent({p}) returned TRUE",
        "INF: accept({l}, NULL, 0x0) returned {a}",
        "INF: WSASetEvent({p}) returned TRUE",
        "INF: WSAWaitForMultipleEvents(1, {p} ({p}), 0, 5000, 0) returned 0",
        "INF: WSAResetEvent({p}) returned TRUE",
        "INF: WSAWaitForMultipleEvents(1, {p} ({p}), 0, 50, 0) returned 258",
        "INF: closesocket({a}) returned 0",
        "INF: closesocket({s}) returned 0",
        "INF: closesocket({l}) returned 0",
        "INF: WSACloseEvent({p}) returned TRUE",
        "ERR: WSASetEvent({p}) returned FALSE [6]",
        "INF: WSACleanup() returned 0",
    });
    std::string text = wt::ReadFile(log);
    std::string missing;
    EXPECT_TRUE(wt::LogHasLines(text, calls, &missing)) << "missing " << missing << " in\n" << text;
    // and nothing else but the traces' start and stop lines
    size_t lines = 0, traceLines = 0;
    for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
    for (size_t at = 0; (at = text.find(" trace on ", at)) != std::string::npos; ++at) ++traceLines;
    EXPECT_EQ(lines - traceLines, calls.size()) << text;
}

// A program that the loader ends before it runs (a DLL it imports is
// nowhere) ends the same under wiretap run: its own exit code, and a
// message that says why rather than a failure of the trace's setup.
// ---- What a traced call leaves its caller (sample_face.cpp) ----

struct FaceCase {
    const char *mode;
    std::vector<std::string> options;   // of wiretap run; with dropIn: unused
    bool dropIn;                        // sample_face_wsock beside the drop-in
    Environment variables;              // of the drop-in
    DWORD exitCode;
};

size_t Count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The results and error codes the program sees, its output and its exit,
// are those of the untraced program, whichever way the lines go; every
// thread's trace that starts also stops.
TEST(WiretapRun, WhatACallLeavesItsCallerIsAsUntraced) {
    const Environment held = {}, sync = {{"WIRETAP_SYNC", "1"}};
    const Environment everything = {{"WIRETAP_VALUES", "1"}, {"WIRETAP_STRSIZE", "1024"}, {"WIRETAP_STAMPS", "1"},
                                    {"WIRETAP_DURATIONS", "1"}};
    const Environment callers = {{"WIRETAP_STACK", "17"}, {"WIRETAP_DURATIONS", "1"}};
    const FaceCase cases[] = {
        {"errors", {}, false, {}, 0},
        {"errors", {"--sync"}, false, {}, 0},
        {"errors", {"-v", "-s", "1024", "-t", "-T"}, false, {}, 0},
        {"errors", {"-k", "16", "-T"}, false, {}, 0},
        {"errors", {}, true, callers, 0},
        {"errors", {}, true, held, 0},
        {"errors", {}, true, sync, 0},
        {"errors", {}, true, everything, 0},
        {"lookups", {}, false, {}, 0},
        {"lookups", {"--sync", "-T"}, false, {}, 0},
        {"lookups", {}, true, held, 0},
        {"stack", {"-v", "-s", "1024"}, false, {}, 0},
        {"stack", {"--sync", "-v", "-s", "1024", "-t", "-T"}, false, {}, 0},
        {"stack", {}, true, everything, 0},
        {"stack", {"--sync", "-k", "16"}, false, {}, 0},
        // Traced calls from a TLS callback as a thread ends, after the C
        // runtime and the thread's slot have seen it end.
        {"tls", {}, false, {}, 0},
        {"tls", {"--sync", "-t"}, false, {}, 0},
        {"tls", {"-k", "2"}, false, {}, 0},
        {"tls", {}, true, held, 0},
        {"tls", {}, true, sync, 0},
        {"exit", {}, false, {}, 7},
        {"exit", {"--sync"}, false, {}, 7},
        {"exit", {}, true, held, 7},
    };
    for (const FaceCase &c : cases) {
        std::string what = std::string(c.mode) + (c.dropIn ? " beside the drop-in" : " through wiretap run");
        for (const std::string &option : c.options) what += " " + option;
        for (const auto &variable : c.variables) what += " " + variable.first + "=" + variable.second;
        SCOPED_TRACE(what);
        std::string folder = FreshFolder("face");
        const std::string sample = c.dropIn ? "sample_face_wsock" : "sample_face";
        Outcome plain = RunIn(folder, Sample(sample), {c.mode}, {}, 30000);
        ASSERT_TRUE(plain.finished);
        ASSERT_EQ(plain.exitCode, c.exitCode) << plain.output;
        std::string log = folder + "\\face.log";
        Outcome traced;
        if (c.dropIn) {
            Environment variables = c.variables;
            variables["WIRETAP_LOG"] = log;
            traced = RunIn(folder, DropIn() + "\\" + sample + ".exe", {c.mode}, variables, 30000);
        } else {
            traced = RunIn(folder, Wiretap(), Then(Then({"run", "-q"}, c.options), {"-o", log, "--", Sample(sample), c.mode}),
                           {}, 30000);
        }
        ASSERT_TRUE(traced.finished) << traced.output;
        EXPECT_EQ(traced.exitCode, plain.exitCode);
        EXPECT_EQ(traced.output, plain.output);
        EXPECT_EQ(traced.errors, "");
        std::string text = wt::ReadFile(log);
        EXPECT_NE(Count(text, " INF: started process "), 0u) << text;
        // ExitProcess ends the other threads without their stopped lines.
        if (c.exitCode == 0) {
            EXPECT_EQ(Count(text, " INF: started process "), Count(text, " INF: stopped process ")) << text;
        }
    }
}

TEST(WiretapRun, AProgramThatCannotStartEndsWithItsOwnCode) {
    std::string folder = FreshFolder("absent");
    Outcome plain = RunIn(folder, Sample("sample_absent_dll"), {});
    ASSERT_TRUE(plain.finished);
    EXPECT_EQ(plain.exitCode, 0xC0000135u);
    EXPECT_EQ(plain.output, "");
    Outcome traced = RunIn(folder, Wiretap(), {"run", "-o", folder + "\\absent.log", Sample("sample_absent_dll")});
    ASSERT_TRUE(traced.finished);
    EXPECT_EQ(traced.exitCode, plain.exitCode);
    EXPECT_EQ(traced.output, "");
    EXPECT_NE(traced.errors.find("sample_absent_dll.exe ended before it could be traced, with code 3221225781 "
                                 "(0xC0000135): a DLL that it imports was not found"),
              std::string::npos)
        << traced.errors;
    EXPECT_EQ(traced.errors.find("cannot prepare"), std::string::npos) << traced.errors;
}

// The completions of overlapped receives, each where the program learns
// of it, with their sockets, operations and bytes; a file's completion on
// the same port writes nothing; the reader counts the bytes that came in
// on the socket that received them.
TEST(WiretapRun, TracesTheCompletionsOfOverlappedSocketCalls) {
    const std::string label = "SAMPLE_COMPLETIONS ";
    struct CompletionRun {
        const char *what;
        std::vector<std::string> options;
        std::string port, routine, result, entries;   // the data that -v shows, or ""
    };
    const CompletionRun runs[] = {
        {"plain", {}, "", "", "", ""},
        {"with values", {"-v"}, " (16 \"hello\")", " (16 \"abc\")", " (16 \"xy\")", " (16 \"ex!\")"},
    };
    for (const CompletionRun &run : runs) {
        SCOPED_TRACE(run.what);
        std::string folder = FreshFolder("completions");
        std::string log = folder + "\\c.log";
        std::string file = folder + "\\data.bin";
        Outcome plain = RunIn(folder, Sample("sample_completions"), {file});
        ASSERT_TRUE(plain.finished);
        ASSERT_EQ(plain.exitCode, 0u) << plain.output;
        std::vector<std::string> arguments = {"run", "-q", "-o", log};
        arguments.insert(arguments.end(), run.options.begin(), run.options.end());
        arguments.insert(arguments.end(), {"--", Sample("sample_completions"), file});
        Outcome traced = RunIn(folder, Wiretap(), arguments);
        ASSERT_TRUE(traced.finished);
        EXPECT_EQ(traced.exitCode, 0u) << traced.errors;
        EXPECT_EQ(Normal(traced.output), Normal(plain.output));
        std::string text = wt::ReadFile(log);
        const std::string buffers = run.options.empty() ? "{p}" : "{p} (16)";
        const std::vector<std::string> lines = {
            "INF: accept({l}, NULL, 0x0) returned {a}",
            "WRN: WSARecv({a}, " + buffers + ", 1, 0x0, {p} (0), {p}, 0x0) returned -1 [997]",
            "INF: GetQueuedCompletionStatus({p}, {p} (5), {p}, {p} ({p} WSARecv on {a}" + run.port +
                "), 10000) returned TRUE",
            "WRN: WSARecv({c}, " + buffers + ", 1, 0x0, {p} (0), {p}, 0x0) returned -1 [997]",
            "INF: WSAGetOverlappedResult({c}, {p}, {p} (6), 1, {p} (0)) returned TRUE",
            "WRN: WSARecv({c}, " + buffers + ", 1, 0x0, {p} (0), {p}, {p}) returned -1 [997]",
            "INF: CompletionRoutine(0, 3, {p} (WSARecv on {c}" + run.routine + "), 0x0) returned void",
            "WRN: WSARecv({c}, " + buffers + ", 1, 0x0, {p} (0), {p}, 0x0) returned -1 [997]",
            "INF: GetOverlappedResult({p}, {p} (WSARecv on {c}" + run.result + "), {p} (2), 1) returned TRUE",
            "WRN: WSARecv({a}, " + buffers + ", 1, 0x0, {p} (0), {p}, 0x0) returned -1 [997]",
            "INF: GetQueuedCompletionStatusEx({p}, {p} ({p} WSARecv on {a}, 3 bytes" + run.entries +
                "), 4, {p} ({n}), 10000, 0) returned TRUE",
            "INF: closesocket({c}) returned 0",
            "INF: closesocket({a}) returned 0",
        };
        std::string missing;
        EXPECT_TRUE(wt::LogHasLines(text, Labelled(label.substr(0, label.size() - 1), lines), &missing))
            << "missing " << missing << " in\n" << text;
        // Each completion names the OVERLAPPED that its WSARecv was given;
        // the file's read and write (dequeued and waited for with the same
        // functions) have no line.
        std::smatch m;
        std::vector<std::string> started, completed;
        static const std::regex start("WSARecv\\(\\d+, [^,]*, 1, 0x0, 0x[0-9a-f]+ \\(0\\), (0x[0-9a-f]+), ");
        static const std::regex wsaResult("WSAGetOverlappedResult\\(\\d+, (0x[0-9a-f]+)");
        static const std::regex inner("(0x[0-9a-f]+) \\((?:(0x[0-9a-f]+) )?WSARecv on ");
        for (const std::string &line : wt::SplitLines(text)) {
            if (std::regex_search(line, m, start)) started.push_back(m[1]);
            if (std::regex_search(line, m, wsaResult))
                completed.push_back(m[1]);
            else if (std::regex_search(line, m, inner))
                completed.push_back(m[2].matched ? std::string(m[2]) : std::string(m[1]));
        }
        EXPECT_EQ(started.size(), 5u) << text;
        EXPECT_EQ(completed, started) << text;
        auto count = [&](const std::string &what) {
            size_t n = 0;
            for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
            return n;
        };
        EXPECT_EQ(count("GetQueuedCompletionStatus("), 1u) << text;
        EXPECT_EQ(count("GetQueuedCompletionStatusEx("), 1u) << text;
        EXPECT_EQ(count(" GetOverlappedResult("), 1u) << text;
        EXPECT_EQ(text.find(" ERR: "), std::string::npos) << text;

        // The reader: the server's socket received "hello" and "ex!" (8)
        // and sent 6 + 3 + 2; the client's received those 11 and sent 8.
        Outcome report = RunIn(folder, Wiretap(), {"report", log});
        EXPECT_EQ(report.exitCode, 0u) << report.errors;
        std::map<std::string, std::pair<std::string, std::string>> bytes;
        static const std::regex row(" +(\\d+)#\\d+ SAMPLE_COMPLETIONS .* (\\d+) +(\\d+) +(\\d+) closed\\r?");
        for (const std::string &line : wt::SplitLines(report.output))
            if (std::regex_match(line, m, row)) bytes[m[1]] = {m[2], m[3]};
        static const std::regex accepted("accept\\(\\d+, NULL, 0x0\\) returned (\\d+)");
        static const std::regex connected("connect\\((\\d+), ");
        std::smatch a, c;
        ASSERT_TRUE(std::regex_search(text, a, accepted)) << text;
        ASSERT_TRUE(std::regex_search(text, c, connected)) << text;
        EXPECT_EQ(bytes[a[1]], std::make_pair(std::string("11"), std::string("8"))) << report.output;
        EXPECT_EQ(bytes[c[1]], std::make_pair(std::string("8"), std::string("11"))) << report.output;
    }
}

}  // namespace
