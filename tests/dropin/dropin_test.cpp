// The drop-in WSOCK32.DLL seen from outside: its export and import tables
// read from the PE files, and dropin_client, an ordinary Winsock 1.1 program,
// run plainly and through the dropin, its output compared and its log read.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <stdint.h>
#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"
#include "windows_run_support.h"

namespace {

using wt::Environment;
using wt::EnvironmentBlock;
using wt::Exists;
using wt::FreshFolder;

// ---- Files and paths ----

std::string DropInDir() { return wt::PathFromEnvironment("DROPIN_DIR"); }
std::string BareDir() { return wt::PathFromEnvironment("DROPIN_BARE_DIR"); }
std::string PlainClient() { return wt::PathFromEnvironment("DROPIN_PLAIN_CLIENT"); }

// ---- Running the client ----

struct ClientRun {
    DWORD exitCode;
    std::string output;
};

ClientRun RunClient(const std::string &program, const std::string &arguments, const Environment &variables) {
    ClientRun run = {DWORD(-1), ""};
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE readEnd, writeEnd;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return run;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process = {};
    std::string commandLine = "\"" + program + "\" " + arguments;
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    std::vector<char> environment = EnvironmentBlock(variables);
    std::string folder = program.substr(0, program.find_last_of('\\'));
    BOOL started = CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, environment.data(),
                                  folder.c_str(), &startup, &process);
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        return run;
    }
    char buffer[4096];
    DWORD got;
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) run.output.append(buffer, got);
    CloseHandle(readEnd);
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 99);
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return run;
}

// The environment of a traced run: Wine takes the WSOCK32.DLL beside the
// program, and the temporary folder (WIRETAP's default log folder) is the
// run's own.
Environment DropInEnvironment(const std::string &folder) {
    return Environment{{"WINEDLLOVERRIDES", "wsock32=n,b"}, {"TMP", folder}, {"TEMP", folder}};
}

const ClientRun &PlainRun(const std::string &arguments) {
    static std::map<std::string, ClientRun> runs;
    auto found = runs.find(arguments);
    if (found == runs.end()) found = runs.emplace(arguments, RunClient(PlainClient(), arguments, {})).first;
    return found->second;
}

// ---- Expected logs ----

// A log as expected, line by line, in the tests' one pattern language
// (test_support.h): {name} a number that recurs, {#name} in hexadecimal, {p}
// a pointer, {t} a timestamp, {*} any text without quotes.
using wt::LogMatches;

std::vector<std::string> Labelled(const std::vector<std::string> &lines) {
    std::vector<std::string> out;
    for (const std::string &line : lines) out.push_back("DROPIN_CLIENT " + line);
    return out;
}

// Every call of the single-thread run, in order.
const std::vector<std::string> kSingleThreadLog = Labelled({
    "INF: started process 0x{#main} trace on {t}",
    "INF: WSAStartup(0x101, {p}) returned 0",
    "INF: gethostname({p} (\"{*}\"), 256) returned 0",
    "ERR: closesocket(-1) returned -1 [10038]",
    "INF: socket(2, 1, 6) returned {server}",
    "INF: bind({server}, 127.0.0.1:0, 16) returned 0",
    "INF: listen({server}, 1) returned 0",
    "INF: getsockname({server}, 127.0.0.1:{port}, {p}) returned 0",
    "INF: socket(2, 1, 6) returned {client}",
    "INF: connect({client}, 127.0.0.1:{port}, 16) returned 0",
    "INF: accept({server}, 127.0.0.1:{peer}, {p}) returned {accepted}",
    "INF: inet_ntoa(127.0.0.1) returned \"127.0.0.1\"",
    "INF: setsockopt({client}, 0, 7, {p}, 4) returned 0",
    "INF: getsockopt({client}, 0, 7, {p}, {p}) returned 0",
    "INF: send({client}, {p}, 5, 0) returned 5",
    "INF: recv({accepted}, {p}, 64, 0) returned 5",
    "INF: ioctlsocket({accepted}, 0x8004667e, {p}) returned 0",
    "WRN: recv({accepted}, {p}, 64, 0) returned -1 [10035]",
    "INF: select(0, {p}, 0x0, 0x0, 0:0) returned 0",
    "INF: getpeername({accepted}, 127.0.0.1:{peer}, {p}) returned 0",
    "INF: shutdown({client}, 1) returned 0",
    "INF: select(0, {p}, 0x0, 0x0, 5:0) returned 1",
    "INF: recv({accepted}, {p}, 64, 0) returned 0",
    "INF: closesocket({accepted}) returned 0",
    "INF: closesocket({client}) returned 0",
    "INF: closesocket({server}) returned 0",
    "INF: socket(2, 1, 6) returned {refused}",
    "ERR: connect({refused}, 127.0.0.1:{port}, 16) returned -1 [10061]",
    "INF: closesocket({refused}) returned 0",
    "INF: socket(2, 2, 17) returned {datagram}",
    "INF: bind({datagram}, 127.0.0.1:0, 16) returned 0",
    "INF: getsockname({datagram}, 127.0.0.1:{own}, {p}) returned 0",
    "INF: sendto({datagram}, {p}, 4, 0, 127.0.0.1:{own}, 16) returned 4",
    "INF: recvfrom({datagram}, {p}, 64, 0, 127.0.0.1:{own}, {p}) returned 4",
    "INF: inet_ntoa(127.0.0.1) returned \"127.0.0.1\"",
    "INF: closesocket({datagram}) returned 0",
    "INF: gethostbyname(\"localhost\") returned 127.0.0.1 (localhost)",
    "INF: inet_ntoa(127.0.0.1) returned \"127.0.0.1\"",
    "INF: inet_addr(\"127.0.0.1\") returned 127.0.0.1",
    "INF: inet_addr(\"vm\") returned INADDR_NONE",
    "INF: getprotobyname(\"tcp\") returned 6 (tcp)",
    "INF: getprotobynumber(17) returned 17 (udp)",
    "INF: getservbyname(\"ftp\", \"tcp\") returned 21 (ftp)",
    "INF: getservbyport(5376, \"tcp\") returned 21 (ftp)",
    "INF: WSAIsBlocking() returned FALSE",
    "INF: WSACleanup() returned 0",
    "INF: stopped process 0x{#main} trace on {t}",
});

// The same run with WIRETAP_FLAGS asking for warnings only: errors and
// warnings stay.
const std::vector<std::string> kWarningsOnlyLog = Labelled({
    "INF: started process 0x{#main} trace on {t}",
    "ERR: closesocket(-1) returned -1 [10038]",
    "WRN: recv({accepted}, {p}, 64, 0) returned -1 [10035]",
    "ERR: connect({refused}, 127.0.0.1:{port}, 16) returned -1 [10061]",
    "INF: stopped process 0x{#main} trace on {t}",
});

// ---- PE tables ----

struct PeFile {
    std::string bytes;
    bool ok = false;
    uint32_t exportRva = 0, importRva = 0;
    struct Section {
        uint32_t rva, size, offset, rawSize;
    };
    std::vector<Section> sections;

    uint32_t U32(size_t at) const {
        if (at + 4 > bytes.size()) return 0;
        return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
               uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
    }
    uint16_t U16(size_t at) const {
        if (at + 2 > bytes.size()) return 0;
        return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
    }
    // File offset of an RVA, or 0 when no section holds it.
    size_t Offset(uint32_t rva) const {
        for (const Section &s : sections)
            if (rva >= s.rva && rva < s.rva + std::max(s.size, s.rawSize) && rva - s.rva < s.rawSize)
                return s.offset + (rva - s.rva);
        return 0;
    }
    std::string Text(uint32_t rva) const {
        size_t at = Offset(rva);
        if (at == 0) return "";
        size_t end = bytes.find('\0', at);
        return end == std::string::npos ? "" : bytes.substr(at, end - at);
    }
};

PeFile ReadPe(const std::string &path) {
    PeFile pe;
    pe.bytes = wt::ReadFile(path);
    uint32_t header = pe.U32(0x3c);
    if (pe.bytes.size() < 0x40 || pe.U32(header) != 0x00004550) return pe;
    uint16_t sectionCount = pe.U16(header + 6);
    uint16_t optionalSize = pe.U16(header + 20);
    size_t optional = header + 24;
    // PE32 (32-bit) or PE32+ (64-bit), whose data directories stand 16
    // bytes further on
    size_t directories = 0;
    if (pe.U16(optional) == 0x10b) directories = optional + 96;
    else if (pe.U16(optional) == 0x20b) directories = optional + 112;
    else return pe;
    pe.exportRva = pe.U32(directories);
    pe.importRva = pe.U32(directories + 8);
    size_t table = optional + optionalSize;
    for (uint16_t i = 0; i < sectionCount; ++i) {
        size_t s = table + 40u * i;
        pe.sections.push_back({pe.U32(s + 12), pe.U32(s + 8), pe.U32(s + 20), pe.U32(s + 16)});
    }
    pe.ok = true;
    return pe;
}

std::set<std::pair<std::string, unsigned>> ExportsByName(const PeFile &pe) {
    std::set<std::pair<std::string, unsigned>> exports;
    size_t directory = pe.Offset(pe.exportRva);
    if (directory == 0) return exports;
    uint32_t base = pe.U32(directory + 16);
    uint32_t names = pe.U32(directory + 24);
    size_t nameTable = pe.Offset(pe.U32(directory + 32));
    size_t ordinalTable = pe.Offset(pe.U32(directory + 36));
    for (uint32_t i = 0; i < names && nameTable != 0 && ordinalTable != 0; ++i)
        exports.insert({pe.Text(pe.U32(nameTable + 4 * i)), base + pe.U16(ordinalTable + 2 * i)});
    return exports;
}

std::set<std::string> ImportedDlls(const PeFile &pe) {
    std::set<std::string> dlls;
    size_t descriptor = pe.Offset(pe.importRva);
    for (; descriptor != 0 && pe.U32(descriptor + 12) != 0; descriptor += 20) {
        std::string name = pe.Text(pe.U32(descriptor + 12));
        for (char &c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        dlls.insert(name);
    }
    return dlls;
}

std::string SystemWsock32() {
    char folder[MAX_PATH];
    GetSystemDirectoryA(folder, sizeof folder);
    return std::string(folder) + "\\wsock32.dll";
}

// ---- Tests ----

TEST(DropInTables, ExportsEveryNameOfTheSystemWsock32AtItsOrdinal) {
    PeFile system = ReadPe(SystemWsock32());
    PeFile dropin = ReadPe(DropInDir() + "\\WSOCK32.DLL");
    ASSERT_TRUE(system.ok) << SystemWsock32();
    ASSERT_TRUE(dropin.ok);
    auto expected = ExportsByName(system);
    auto actual = ExportsByName(dropin);
    ASSERT_EQ(expected.size(), 66u);
    for (const auto &pair : expected) EXPECT_EQ(actual.count(pair), 1u) << pair.first << " @" << pair.second;
    for (const auto &pair : actual) EXPECT_EQ(expected.count(pair), 1u) << "extra " << pair.first << " @" << pair.second;
}

TEST(DropInTables, ImportsOnlySystemDlls) {
    PeFile dropin = ReadPe(DropInDir() + "\\WSOCK32.DLL");
    ASSERT_TRUE(dropin.ok);
    std::set<std::string> imports = ImportedDlls(dropin);
    EXPECT_EQ(imports.count("kernel32.dll"), 1u);
    const std::set<std::string> system = {"kernel32.dll", "msvcrt.dll", "ntdll.dll", "user32.dll", "advapi32.dll"};
    for (const std::string &dll : imports) EXPECT_EQ(system.count(dll), 1u) << dll;
}

std::string Lower(std::string text) {
    for (char &c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// Whether the run takes the WSOCK32.DLL beside the program, not the system's.
TEST(DropInRun, TheProgramLoadsTheWsock32BesideIt) {
    for (const std::string &folder : {DropInDir(), BareDir()}) {
        ClientRun run = RunClient(folder + "\\dropin_client.exe", "where", DropInEnvironment(FreshFolder("where")));
        EXPECT_EQ(Lower(run.output), Lower(folder + "\\WSOCK32.DLL\r\n"));
    }
    EXPECT_EQ(Lower(RunClient(PlainClient(), "where", {}).output), Lower(SystemWsock32() + "\r\n"));
}

// Loading the drop-in leaves the thread's last error as the system's
// WSOCK32 leaves it, traced or not (reading WIRETAP_* variables that are not
// set must leave no code behind).
TEST(DropInRun, LoadingLeavesTheLastErrorAsTheSystemsWsock32Does) {
    const ClientRun &plain = PlainRun("lasterror");
    ASSERT_EQ(plain.output.rfind("last error ", 0), 0u) << plain.output;
    for (const std::string &folder : {DropInDir(), BareDir()}) {
        for (bool traced : {false, true}) {
            SCOPED_TRACE(folder + (traced ? ", traced" : ", untraced"));
            std::string temp = FreshFolder("lasterror");
            Environment variables = DropInEnvironment(temp);
            if (traced) variables["WIRETAP_LOG"] = temp + "\\lasterror.log";
            ClientRun run = RunClient(folder + "\\dropin_client.exe", "lasterror", variables);
            EXPECT_EQ(run.output, plain.output);
        }
    }
}

TEST(DropInRun, TracedRunPrintsTheSameAndLogsEveryCall) {
    const ClientRun &plain = PlainRun("");
    ASSERT_EQ(plain.exitCode, 0u) << plain.output;
    ASSERT_NE(plain.output.find("WSACleanup 0"), std::string::npos) << plain.output;
    // Each thread's log held open (the default), and opened, appended and
    // closed for every line (WIRETAP_SYNC=1): the same lines.
    for (const char *sync : {"", "1", "0"}) {
        SCOPED_TRACE(std::string("WIRETAP_SYNC=") + sync);
        std::string folder = FreshFolder("single");
        Environment variables = DropInEnvironment(folder);
        variables["WIRETAP_LOG"] = folder + "\\single.log";
        if (sync[0] != '\0') variables["WIRETAP_SYNC"] = sync;
        ClientRun traced = RunClient(DropInDir() + "\\dropin_client.exe", "", variables);
        EXPECT_EQ(traced.exitCode, 0u);
        EXPECT_EQ(traced.output, plain.output);
        std::string log = wt::ReadFile(folder + "\\single.log");
        EXPECT_TRUE(LogMatches(log, kSingleThreadLog)) << log;
    }
}

TEST(DropInRun, FlagsFromTheEnvironmentFilterTheLines) {
    const ClientRun &plain = PlainRun("");
    for (const char *flags : {"0x2", "2", "0X00000002"}) {
        std::string folder = FreshFolder(std::string("flags") + flags);
        Environment variables = DropInEnvironment(folder);
        variables["WIRETAP_LOG"] = folder + "\\flags.log";
        variables["WIRETAP_FLAGS"] = flags;
        ClientRun traced = RunClient(DropInDir() + "\\dropin_client.exe", "", variables);
        EXPECT_EQ(traced.output, plain.output) << flags;
        std::string log = wt::ReadFile(folder + "\\flags.log");
        EXPECT_TRUE(LogMatches(log, kWarningsOnlyLog)) << flags << "\n" << log;
    }
}

TEST(DropInRun, AnEmptyLogNameWritesWiretapsDefaultFile) {
    std::string folder = FreshFolder("default");
    Environment variables = DropInEnvironment(folder);
    variables["WIRETAP_LOG"] = "";
    ClientRun traced = RunClient(DropInDir() + "\\dropin_client.exe", "", variables);
    EXPECT_EQ(traced.output, PlainRun("").output);
    std::string log = wt::ReadFile(folder + "\\WIRELOG.LOG");
    EXPECT_TRUE(LogMatches(log, kSingleThreadLog)) << log;
}

TEST(DropInRun, MalformedSettingsLeaveTheProgramUntraced) {
    const ClientRun &plain = PlainRun("");
    const std::string longPath(300, 'x');
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"flags", "0x"}, {"flags", "zz"}, {"flags", "12abc"}, {"flags", "0x1FFFFFFFF"},
        {"flags", "4294967296"}, {"flags", "-1"}, {"flags", " 2"}, {"log", longPath},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        std::string folder = FreshFolder("malformed" + std::to_string(i));
        Environment variables = DropInEnvironment(folder);
        if (cases[i].first == "flags") {
            variables["WIRETAP_LOG"] = folder + "\\malformed.log";
            variables["WIRETAP_FLAGS"] = cases[i].second;
        } else {
            variables["WIRETAP_LOG"] = folder + "\\" + cases[i].second;
        }
        ClientRun traced = RunClient(DropInDir() + "\\dropin_client.exe", "", variables);
        EXPECT_EQ(traced.exitCode, 0u) << cases[i].second;
        EXPECT_EQ(traced.output, plain.output) << cases[i].second;
        EXPECT_FALSE(Exists(folder + "\\malformed.log")) << cases[i].second;
        EXPECT_FALSE(Exists(folder + "\\WIRELOG.LOG")) << cases[i].second;
    }
}

// The drop-in carries the engine: alone beside its program (no WIRETAP.DLL
// there), it writes the same log.
TEST(DropInRun, AloneBesideTheProgramItTracesAlike) {
    ASSERT_FALSE(Exists(BareDir() + "\\WIRETAP.DLL"));
    ASSERT_TRUE(Exists(BareDir() + "\\WSOCK32.DLL"));
    const ClientRun &plain = PlainRun("");
    std::string folder = FreshFolder("bare");
    Environment variables = DropInEnvironment(folder);
    variables["WIRETAP_LOG"] = folder + "\\bare.log";
    ClientRun run = RunClient(BareDir() + "\\dropin_client.exe", "", variables);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.output, plain.output);
    std::string log = wt::ReadFile(folder + "\\bare.log");
    EXPECT_TRUE(LogMatches(log, kSingleThreadLog)) << log;
    EXPECT_FALSE(Exists(folder + "\\WIRELOG.LOG"));
}

// Thread k's lines: its socket's calls with its own byte count, in order.
std::vector<std::string> ThreadLines(int k) {
    std::string n = std::to_string(10 * k);
    return Labelled({
        "INF: socket(2, 2, 17) returned {s}",
        "INF: bind({s}, 127.0.0.1:0, 16) returned 0",
        "INF: getsockname({s}, 127.0.0.1:{port}, {p}) returned 0",
        "INF: sendto({s}, {p}, " + n + ", 0, 127.0.0.1:{port}, 16) returned " + n,
        "INF: recvfrom({s}, {p}, 64, 0, 127.0.0.1:{port}, {p}) returned " + n,
        "INF: closesocket({s}) returned 0",
        "ERR: closesocket({s}) returned -1 [10038]",
    });
}

TEST(DropInRun, EveryThreadGetsItsOwnLines) {
    const int kThreads = 6;
    std::string arguments = "threads " + std::to_string(kThreads);
    const ClientRun &plain = PlainRun(arguments);
    ASSERT_EQ(plain.exitCode, 0u) << plain.output;
    std::string folder = FreshFolder("threads");
    Environment variables = DropInEnvironment(folder);
    variables["WIRETAP_LOG"] = folder + "\\threads.log";
    ClientRun traced = RunClient(DropInDir() + "\\dropin_client.exe", arguments, variables);
    EXPECT_EQ(traced.output, plain.output);

    std::vector<std::string> lines;
    std::string log = wt::ReadFile(folder + "\\threads.log");
    for (size_t at = 0; at < log.size();) {
        size_t end = log.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "line without CR LF";
        lines.push_back(log.substr(at, end - at));
        at = end + 2;
    }
    // One started and one stopped line per thread, and for the main thread,
    // whose traced calls are WSAStartup and WSACleanup; 7 call lines per
    // thread.
    std::multiset<std::string> started, stopped;
    const std::regex startedLine("DROPIN_CLIENT INF: started process 0x([0-9A-F]+) trace on .*");
    const std::regex stoppedLine("DROPIN_CLIENT INF: stopped process 0x([0-9A-F]+) trace on .*");
    std::smatch match;
    for (const std::string &line : lines) {
        if (std::regex_match(line, match, startedLine)) started.insert(match[1]);
        if (std::regex_match(line, match, stoppedLine)) stopped.insert(match[1]);
    }
    EXPECT_EQ(started.size(), size_t(kThreads + 1));
    EXPECT_EQ(std::set<std::string>(started.begin(), started.end()).size(), size_t(kThreads + 1));
    EXPECT_EQ(stopped, started);
    EXPECT_EQ(lines.size(), size_t(kThreads * 9 + 4));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &line) {
                                return line.find("INF: WSAStartup(0x101, 0x") != std::string::npos ||
                                       line == "DROPIN_CLIENT INF: WSACleanup() returned 0";
                            }),
              2);

    // Each thread's lines, picked out by its socket handle, are its own calls
    // in order.
    for (int k = 1; k <= kThreads; ++k) {
        const std::regex sendtoLine("DROPIN_CLIENT INF: sendto\\((\\d+), 0x[0-9a-f]+, " + std::to_string(10 * k) +
                                    ", .*");
        std::string handle;
        for (const std::string &line : lines)
            if (std::regex_match(line, match, sendtoLine)) handle = match[1];
        ASSERT_FALSE(handle.empty()) << "thread " << k;
        std::string own;
        const std::regex ofHandle(".*(\\(" + handle + ", | returned " + handle + "$|closesocket\\(" + handle + "\\)).*");
        for (const std::string &line : lines)
            if (std::regex_match(line, ofHandle)) own += line + "\r\n";
        EXPECT_TRUE(LogMatches(own, ThreadLines(k))) << "thread " << k << "\n" << own;
    }
}

}  // namespace
