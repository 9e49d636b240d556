// `wiretap run --capture` of a real program under Wine (sample_capture),
// the file read back by tshark: each TCP stream equal to the bytes sent
// both ways, the datagrams whole, IPv6, no warning of tshark's (checksums
// checked); under -f one file for the program and its child; and the file
// of a program ended by TerminateProcess midway still read without error.
// Registered only where CMake finds tshark (a Linux program, started here
// through Wine by a shell that says when it is done).
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "windows_run_support.h"

namespace {

std::string Bin() { return wt::PathFromEnvironment("WIRETAP_BIN"); }
std::string Sample() { return wt::PathFromEnvironment("WIRETAP_SAMPLES") + "\\sample_capture.exe"; }

// The bytes sample_capture sends.
const char kRequest[] = "GET /capture HTTP/1.0\r\n\r\n";
const char kReply[] = "HTTP/1.0 200 OK\r\n\r\nwiretap";
const char kRequest6[] = "over IPv6";
const char kReply6[] = "ok6";

std::string Datagram(bool second) {
    std::string data(1500, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
    if (second) data[0] = 'Z';
    return data;
}

std::string Hex(const std::string &bytes) {
    std::string hex;
    char two[3];
    for (unsigned char c : bytes) {
        snprintf(two, sizeof two, "%02x", c);
        hex += two;
    }
    return hex;
}

// A file another process may still be writing.
std::string ReadShared(const std::string &path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    std::string text;
    if (file == INVALID_HANDLE_VALUE) return text;
    char buffer[4096];
    DWORD n;
    while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
    CloseHandle(file);
    return text;
}

void WriteText(const std::string &path, const std::string &text) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    DWORD n = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
    CloseHandle(file);
}

// The path as the Linux side names it (Wine's own export).
std::string UnixPath(const std::string &path) {
    typedef char *(CDECL * ToUnix)(LPCWSTR);
    ToUnix toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (toUnix == nullptr) return "";
    std::wstring wide(path.begin(), path.end());
    char *unix = toUnix(wide.c_str());
    if (unix == nullptr) return "";
    std::string out = unix;
    HeapFree(GetProcessHeap(), 0, unix);
    return out;
}

// wiretap.exe in folder with its output in files, in a job that ends it
// and everything it started when the test is done with it.
struct Running {
    HANDLE job = nullptr;
    PROCESS_INFORMATION process = {};
    std::string outPath;
};

Running StartWiretap(const std::string &folder, const std::vector<std::string> &arguments) {
    Running run;
    std::string wiretap = Bin() + "\\wiretap.exe";
    std::string line = wt::Quoted(wiretap);
    for (const std::string &argument : arguments) line += " " + wt::Quoted(argument);
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    run.outPath = folder + "\\out.txt";
    HANDLE out = CreateFileA(run.outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             CREATE_ALWAYS, 0, nullptr);
    HANDLE err = CreateFileA((folder + "\\err.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inherit, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    std::vector<char> writable(line.begin(), line.end());
    writable.push_back('\0');
    std::vector<char> environment = wt::EnvironmentBlock({{"TEMP", folder}, {"TMP", folder}});
    run.job = CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(run.job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    bool started = false;
    // Under Wine a start fails at times with ERROR_INTERNAL_ERROR when many
    // processes start at once: it is tried again.
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        started = CreateProcessA(wiretap.c_str(), writable.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                                 environment.data(), folder.c_str(), &startup, &run.process) != FALSE;
        if (!started) Sleep(50u << attempt);
    }
    CloseHandle(out);
    CloseHandle(err);
    EXPECT_TRUE(started) << line;
    if (started) {
        AssignProcessToJobObject(run.job, run.process.hProcess);
        ResumeThread(run.process.hThread);
    }
    return run;
}

// Its exit code once it ended (within two minutes; else it is ended).
DWORD FinishWiretap(Running *run) {
    DWORD code = DWORD(-1);
    if (run->process.hProcess != nullptr) {
        EXPECT_EQ(WaitForSingleObject(run->process.hProcess, 120000), WAIT_OBJECT_0) << "wiretap did not end";
        GetExitCodeProcess(run->process.hProcess, &code);
        CloseHandle(run->process.hProcess);
        CloseHandle(run->process.hThread);
    }
    CloseHandle(run->job);
    return code;
}

struct TsharkOutcome {
    int status = -1;
    std::string out, err;
};

// tshark's notice when it runs as root, which says nothing of the file.
const char kRootNotice[] = "Running as user \"root\" and group \"root\". This could be dangerous.\n";

// tshark -r capture with each list of arguments (shell words), one after
// the other: a shell script in folder runs them and at last makes a file
// that says it is done, which the test waits for (a Linux process started
// through Wine cannot be waited for as a Windows one).
std::vector<TsharkOutcome> Tshark(const std::string &folder, const std::string &capture,
                                  const std::vector<std::string> &argumentLists) {
    std::vector<TsharkOutcome> outcomes(argumentLists.size());
    const char *tshark = getenv("WIRETAP_TSHARK");
    EXPECT_NE(tshark, nullptr) << "registered only where tshark is found";
    std::string unixFolder = UnixPath(folder), unixCapture = UnixPath(capture);
    EXPECT_NE(unixFolder, "") << "not under Wine";
    if (tshark == nullptr || unixFolder.empty()) return outcomes;
    std::string script = "cd '" + unixFolder + "' || exit 1\n";
    for (size_t i = 0; i < argumentLists.size(); ++i) {
        std::string n = std::to_string(i);
        script += "'" + std::string(tshark) + "' -r '" + unixCapture + "' " + argumentLists[i] + " >ts" + n +
                  ".out 2>ts" + n + ".err; echo $? >ts" + n + ".status\n";
    }
    script += "echo done >ts.tmp && mv ts.tmp ts.done\n";
    std::string scriptPath = folder + "\\tshark.sh";
    WriteText(scriptPath, script);
    // Wine splits the line as Windows does: double quotes.
    std::string line = "/bin/sh \"" + UnixPath(scriptPath) + "\"";
    std::vector<char> writable(line.begin(), line.end());
    writable.push_back('\0');
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    bool started = CreateProcessA("Z:\\bin\\sh", writable.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                  folder.c_str(), &startup, &process) != FALSE;
    EXPECT_TRUE(started) << "cannot start /bin/sh: " << GetLastError();
    if (!started) return outcomes;
    std::string done = folder + "\\ts.done";
    for (int i = 0; i < 1200 && !wt::Exists(done); ++i) Sleep(100);
    EXPECT_TRUE(wt::Exists(done)) << "tshark did not end within two minutes";
    for (size_t i = 0; i < argumentLists.size(); ++i) {
        std::string n = std::to_string(i);
        outcomes[i].out = ReadShared(folder + "\\ts" + n + ".out");
        outcomes[i].err = ReadShared(folder + "\\ts" + n + ".err");
        for (size_t at; (at = outcomes[i].err.find(kRootNotice)) != std::string::npos;)
            outcomes[i].err.erase(at, sizeof kRootNotice - 1);
        outcomes[i].status = atoi(ReadShared(folder + "\\ts" + n + ".status").c_str());
    }
    return outcomes;
}

// The hex of one direction of follow,tcp,raw (tshark indents the second
// node's lines with a tab).
std::string FollowedHex(const std::string &out, bool second) {
    std::string hex;
    size_t at = out.find("Node 1:");
    if (at == std::string::npos) return "(no stream)";
    at = out.find('\n', at);
    while (at != std::string::npos && at + 1 < out.size()) {
        size_t end = out.find('\n', at + 1);
        std::string line = out.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        at = end;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '=') break;
        bool indented = line[0] == '\t';
        if (indented != second) continue;
        hex += indented ? line.substr(1) : line;
    }
    return hex;
}

// Checksums checked, and every packet with an expert note of warning or
// worse (a bad checksum, a sequence gap, a malformed packet) listed.
const char kWarnings[] =
    "-o tcp.check_checksum:TRUE -o udp.check_checksum:TRUE -o ip.check_checksum:TRUE"
    " -Y '_ws.expert.severity >= \"Warning\" || _ws.malformed' -T fields -e frame.number";

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

TEST(CaptureRun, TsharkReadsTheStreamsDatagramsAndEveryProcess) {
    struct Case {
        const char *name;
        std::vector<std::string> options;
        const char *argument;
        unsigned processes;
    };
    const Case cases[] = {
        {"one process", {}, nullptr, 1},
        {"-f with a child", {"-f"}, "child", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string folder = wt::FreshFolder("capture");
        std::string capture = folder + "\\run.pcapng";
        std::vector<std::string> arguments = {"run", "-q", "-o", folder + "\\run.log", "--capture", capture};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back("--");
        arguments.push_back(Sample());
        if (c.argument != nullptr) arguments.push_back(c.argument);
        Running run = StartWiretap(folder, arguments);
        EXPECT_EQ(FinishWiretap(&run), 0u) << ReadShared(run.outPath) << ReadShared(folder + "\\err.txt");
        EXPECT_EQ(ReadShared(folder + "\\err.txt"), "");

        // Each process: an IPv4 stream, then an IPv6 one.
        std::vector<std::string> lists;
        unsigned streams = 2 * c.processes;
        for (unsigned s = 0; s < streams; ++s) lists.push_back("-q -z follow,tcp,raw," + std::to_string(s));
        lists.push_back(kWarnings);
        lists.push_back("-Y udp -T fields -e udp.length -e data.data");
        lists.push_back("-Y 'tcp.flags.syn == 1 && tcp.flags.ack == 0' -T fields -e tcp.stream -e ip.dst -e ipv6.dst");
        lists.push_back("-T fields -e frame.comment");
        std::vector<TsharkOutcome> got = Tshark(folder, capture, lists);
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].status, 0) << lists[i];
            EXPECT_EQ(got[i].err, "") << lists[i];
        }
        for (unsigned s = 0; s < streams; ++s) {
            SCOPED_TRACE("tcp stream " + std::to_string(s));
            bool v6 = s % 2 == 1;
            EXPECT_EQ(FollowedHex(got[s].out, false), Hex(v6 ? kRequest6 : kRequest)) << got[s].out;
            EXPECT_EQ(FollowedHex(got[s].out, true), Hex(v6 ? kReply6 : kReply)) << got[s].out;
        }
        EXPECT_EQ(got[streams].out, "") << "packets with warnings";
        // Every datagram once and whole, the one received with no address
        // asked for too.
        std::string datagrams;
        for (unsigned p = 0; p < c.processes; ++p)
            datagrams += "1508\t" + Hex(Datagram(false)) + "\n1508\t" + Hex(Datagram(true)) + "\n";
        EXPECT_EQ(got[streams + 1].out, datagrams);
        std::string opened;
        for (unsigned s = 0; s < streams; ++s)
            opened += std::to_string(s) + (s % 2 == 1 ? "\t\t::1\n" : "\t127.0.0.1\t\n");
        EXPECT_EQ(got[streams + 2].out, opened);
        std::set<std::string> processes;
        for (const std::string &comment : Lines(got[streams + 3].out)) {
            std::istringstream words(comment);
            std::string word, pid;
            words >> word >> pid;
            EXPECT_EQ(word, "process") << comment;
            processes.insert(pid);
        }
        EXPECT_EQ(processes.size(), c.processes) << got[streams + 3].out;
    }
}

// The traced program ended by TerminateProcess after its first exchange:
// the capture reads without error and holds that exchange whole.
TEST(CaptureRun, AKilledProgramsCaptureReads) {
    std::string folder = wt::FreshFolder("killed");
    std::string capture = folder + "\\run.pcapng";
    Running run = StartWiretap(folder, {"run", "-q", "-o", folder + "\\run.log", "--capture", capture, "--",
                                        Sample(), "hold"});
    unsigned long pid = 0;
    for (int i = 0; i < 1200 && pid == 0; ++i) {
        std::string out = ReadShared(run.outPath);
        size_t at = out.find("pid ");
        if (at != std::string::npos && out.find(" ready", at) != std::string::npos)
            pid = strtoul(out.c_str() + at + 4, nullptr, 10);
        else
            Sleep(100);
    }
    ASSERT_NE(pid, 0ul) << "the program never said it was ready: " << ReadShared(run.outPath);
    HANDLE program = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(TerminateProcess(program, 9));
    CloseHandle(program);
    EXPECT_EQ(FinishWiretap(&run), 9u);
    std::vector<TsharkOutcome> got = Tshark(folder, capture, {"-q -z follow,tcp,raw,0", kWarnings});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].status, 0);
    EXPECT_EQ(got[0].err, "");
    EXPECT_EQ(FollowedHex(got[0].out, false), Hex(kRequest)) << got[0].out;
    EXPECT_EQ(FollowedHex(got[0].out, true), Hex(kReply)) << got[0].out;
    EXPECT_EQ(got[1].status, 0);
    EXPECT_EQ(got[1].err, "");
    EXPECT_EQ(got[1].out, "");
}

}  // namespace
