// wiretap run -e inject=: failures made on purpose in a program's calls,
// seen from outside: sample_inject (tests/samples) prints what each step
// got, and its log shows the injected calls' lines, marked.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "windows_run_support.h"

namespace {

std::string Wiretap() { return wt::PathFromEnvironment("WIRETAP_BIN") + "\\wiretap.exe"; }
std::string Sample() { return wt::PathFromEnvironment("WIRETAP_SAMPLES") + "\\sample_inject.exe"; }

struct Outcome {
    DWORD exitCode = DWORD(-1);
    std::string output, errors;
};

// Runs wiretap.exe with arguments in folder (its temporary folder too),
// standard output and error to files, and waits up to a minute.
Outcome RunWiretap(const std::string &folder, const std::vector<std::string> &arguments) {
    std::string line = wt::Quoted(Wiretap());
    for (const std::string &argument : arguments) line += " " + wt::Quoted(argument);
    const std::string outPath = folder + "\\out.txt", errPath = folder + "\\err.txt";
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileA(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    HANDLE err = CreateFileA(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    std::vector<char> environment = wt::EnvironmentBlock({{"TEMP", folder}, {"TMP", folder}});
    std::vector<char> writable(line.begin(), line.end());
    writable.push_back('\0');
    PROCESS_INFORMATION process = {};
    Outcome outcome;
    BOOL started = CreateProcessA(Wiretap().c_str(), writable.data(), nullptr, nullptr, TRUE, 0, environment.data(),
                                  folder.c_str(), &startup, &process);
    CloseHandle(out);
    CloseHandle(err);
    if (started) {
        if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 99);
        GetExitCodeProcess(process.hProcess, &outcome.exitCode);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    outcome.output = wt::ReadFile(outPath);
    outcome.errors = wt::ReadFile(errPath);
    return outcome;
}

// The number after "key " in text.
long Value(const std::string &text, const std::string &key) {
    size_t at = text.find(key + " ");
    return at == std::string::npos ? -1 : strtol(text.c_str() + at + key.size() + 1, nullptr, 10);
}

// The log's lines, each with its CR LF, that hold part.
std::vector<std::string> LinesWith(const std::string &log, const std::string &part) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find(part) != std::string::npos) lines.push_back(line + "\n");
    return lines;
}

// What the sample prints when nothing is injected, but for its ports and sockets.
std::string Untouched(const std::string &output) {
    static const std::regex varying("(port|socket) \\d+");
    return std::regex_replace(output, varying, "$1 N");
}

const char kPlainOutput[] =
    "listening on port N\r\n"
    "connect attempt 1: socket N returned 0 error 0\r\n"
    "send: returned 100\r\n"
    "received 100 bytes, the same\r\n"
    "WSASend: returned 0 error 0 sent 20, buffers 10 10\r\n"
    "sendto byte 1: returned 1 error 0\r\n"
    "sendto byte 2: returned 1 error 0\r\n"
    "sendto byte 3: returned 1 error 0\r\n"
    "sendto byte 4: returned 1 error 0\r\n"
    "sendto byte 5: returned 1 error 0\r\n"
    "sendto byte 6: returned 1 error 0\r\n"
    "getaddrinfo: returned 0 error 0\r\n"
    "gethostbyname: found\r\n";

TEST(WiretapInject, WithoutInjectionsTheProgramGetsThroughFirstTime) {
    std::string folder = wt::FreshFolder("inject-none");
    Outcome run = RunWiretap(folder, {"run", "-q", "-o", folder + "\\trace.log", "--", Sample()});
    EXPECT_EQ(run.exitCode, 0u) << run.output << run.errors;
    EXPECT_EQ(Untouched(run.output), kPlainOutput);
    EXPECT_EQ(wt::ReadFile(folder + "\\trace.log").find("(injected)"), std::string::npos);
}

// Refused connects, short sends, lookups that fail and the when= counting,
// in one run: the program's retry and send-all loops cope, the stream stays
// whole, and every injected call's line is marked.
TEST(WiretapInject, EachActionIsWhatTheProgramSeesAndItsLineIsMarked) {
    std::string folder = wt::FreshFolder("inject-all");
    const std::string log = folder + "\\trace.log";
    Outcome run = RunWiretap(folder, {"run", "-q", "-o", log,
                               "-e", "inject=connect:error=WSAECONNREFUSED:when=1",
                               "-e", "inject=connect:error=10061:when=2",
                               "-e", "inject=send:short=30",
                               "-e", "inject=WSASend:short=15",
                               "-e", "inject=sendto:error=WSAECONNRESET:when=2+3",
                               "-e", "inject=getaddrinfo:error=WSAHOST_NOT_FOUND",
                               "-e", "inject=gethostbyname:error=WSANO_DATA",
                               "-e", "inject=recv:short=25",
                               "--", Sample()});
    EXPECT_EQ(run.exitCode, 0u) << run.output << run.errors;
    EXPECT_EQ(Untouched(run.output),
              "listening on port N\r\n"
              "connect attempt 1: socket N returned -1 error 10061\r\n"
              "connect attempt 2: socket N returned -1 error 10061\r\n"
              "connect attempt 3: socket N returned 0 error 0\r\n"
              "send: returned 30\r\n"
              "send: returned 30\r\n"
              "send: returned 30\r\n"
              "send: returned 10\r\n"
              "received 100 bytes, the same\r\n"
              "WSASend: returned 0 error 0 sent 15, buffers 10 10\r\n"
              "sendto byte 1: returned 1 error 0\r\n"
              "sendto byte 2: returned -1 error 10054\r\n"
              "sendto byte 3: returned 1 error 0\r\n"
              "sendto byte 4: returned 1 error 0\r\n"
              "sendto byte 5: returned -1 error 10054\r\n"
              "sendto byte 6: returned 1 error 0\r\n"
              "getaddrinfo: returned 11001 error 11001\r\n"
              "gethostbyname: NULL error 11004\r\n");

    const std::string text = wt::ReadFile(log);
    const long port = Value(run.output, "listening on port");
    std::vector<std::string> connects = LinesWith(text, " connect(");
    ASSERT_EQ(connects.size(), 3u) << text;
    std::istringstream attempts(run.output);
    std::vector<long> sockets;
    for (std::string line; std::getline(attempts, line);)
        if (line.rfind("connect attempt", 0) == 0) sockets.push_back(Value(line, "socket"));
    ASSERT_EQ(sockets.size(), 3u);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(connects[i], wt::Format("SAMPLE_INJECT ERR: connect(%ld, 127.0.0.1:%ld, 16) returned -1 [10061] "
                                          "(injected)\r\n", sockets[i], port));
    EXPECT_EQ(connects[2], wt::Format("SAMPLE_INJECT INF: connect(%ld, 127.0.0.1:%ld, 16) returned 0\r\n", sockets[2], port));

    // The line gives the arguments as the program passed them and the
    // result it got.
    std::vector<std::string> sends = LinesWith(text, " send(");
    ASSERT_EQ(sends.size(), 4u) << text;
    const std::regex send("SAMPLE_INJECT INF: send\\(\\d+, 0x[0-9a-f]+, (\\d+), 0\\) returned (\\d+) \\(injected\\)\r\n");
    const char *const lengths[4][2] = {{"100", "30"}, {"70", "30"}, {"40", "30"}, {"10", "10"}};
    for (size_t i = 0; i < 4; ++i) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(sends[i], parts, send)) << sends[i];
        EXPECT_EQ(parts[1].str(), lengths[i][0]);
        EXPECT_EQ(parts[2].str(), lengths[i][1]);
    }
    std::vector<std::string> wsaSends = LinesWith(text, " WSASend(");
    ASSERT_EQ(wsaSends.size(), 1u) << text;
    EXPECT_TRUE(std::regex_match(wsaSends[0], std::regex("SAMPLE_INJECT INF: WSASend\\(\\d+, 0x[0-9a-f]+, 2, 0x[0-9a-f]+ "
                                                         "\\(15\\), 0, 0x0, 0x0\\) returned 0 \\(injected\\)\r\n")))
        << wsaSends[0];
    std::vector<std::string> sendtos = LinesWith(text, " sendto(");
    ASSERT_EQ(sendtos.size(), 6u) << text;
    for (size_t i = 0; i < 6; ++i) {
        const bool injected = i == 1 || i == 4;
        const std::string end = injected ? ") returned -1 [10054] (injected)\r\n" : ") returned 1\r\n";
        ASSERT_GE(sendtos[i].size(), end.size());
        EXPECT_EQ(sendtos[i].substr(sendtos[i].size() - end.size()), end);
    }
    std::vector<std::string> lookups = LinesWith(text, " gethostbyname(");
    ASSERT_EQ(lookups.size(), 1u) << text;
    EXPECT_EQ(lookups[0], "SAMPLE_INJECT WRN: gethostbyname(\"localhost\") returned NULL [11004] (injected)\r\n");
    std::vector<std::string> resolves = LinesWith(text, " getaddrinfo(");
    ASSERT_EQ(resolves.size(), 1u) << text;
    EXPECT_TRUE(std::regex_match(resolves[0], std::regex("SAMPLE_INJECT WRN: getaddrinfo\\(\"localhost\", \"80\", "
                                                         "0x[0-9a-f]+, 0x[0-9a-f]+\\) returned 11001 \\[11001\\] "
                                                         "\\(injected\\)\r\n")))
        << resolves[0];
    // The receive loop took at most 25 bytes a call, the 100 and the 15 of
    // WSASend whole.
    std::vector<std::string> recvs = LinesWith(text, " recv(");
    const std::regex recv("SAMPLE_INJECT INF: recv\\(\\d+, 0x[0-9a-f]+, \\d+, 0\\) returned (\\d+) \\(injected\\)\r\n");
    long total = 0;
    for (const std::string &line : recvs) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(line, parts, recv)) << line;
        const long n = strtol(parts[1].str().c_str(), nullptr, 10);
        EXPECT_GE(n, 1);
        EXPECT_LE(n, 25);
        total += n;
    }
    EXPECT_EQ(total, 115);
    EXPECT_GE(recvs.size(), 5u);
    EXPECT_EQ(LinesWith(text, "(injected)").size(), 2u + 4u + 1u + 2u + 2u + recvs.size());
}

// delay= makes the call late by at least its milliseconds: -T's duration
// holds the delay; the mark comes after the duration and the call site.
TEST(WiretapInject, ADelayShowsInTheDurationAndTheMarkEndsTheLine) {
    std::string folder = wt::FreshFolder("inject-delay");
    const std::string log = folder + "\\trace.log";
    Outcome run = RunWiretap(folder, {"run", "-q", "-T", "-k", "-o", log, "-e", "inject=getsockname:delay=250", "--", Sample()});
    EXPECT_EQ(run.exitCode, 0u) << run.output << run.errors;
    EXPECT_EQ(Untouched(run.output), kPlainOutput);
    std::vector<std::string> lines = LinesWith(wt::ReadFile(log), " getsockname(");
    ASSERT_EQ(lines.size(), 1u);
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(lines[0], parts,
                                 std::regex("SAMPLE_INJECT INF: getsockname\\(\\d+, 127\\.0\\.0\\.1:\\d+, 0x[0-9a-f]+\\) "
                                            "returned 0 <(\\d+\\.\\d{6})> <- sample_inject\\.exe\\+0x[0-9a-f]+ "
                                            "\\(injected\\)\r\n")))
        << lines[0];
    EXPECT_GE(strtod(parts[1].str().c_str(), nullptr), 0.25) << lines[0];
}

// With -f the injections go to the children, each process counting its
// own calls: the child's first connect is refused as its parent's was.
TEST(WiretapInject, AChildFollowedGetsTheInjectionsCountedAfresh) {
    std::string folder = wt::FreshFolder("inject-child");
    const std::string log = folder + "\\trace.log";
    Outcome run = RunWiretap(folder, {"run", "-q", "-f", "-o", log, "-e", "inject=connect:error=WSAECONNREFUSED:when=1",
                                      "-e", "inject=send:short=60", "--", Sample(), "child-too"});
    EXPECT_EQ(run.exitCode, 0u) << run.output << run.errors;
    const std::string steps =
        "listening on port N\r\n"
        "connect attempt 1: socket N returned -1 error 10061\r\n"
        "connect attempt 2: socket N returned 0 error 0\r\n"
        "send: returned 60\r\n"
        "send: returned 40\r\n"
        "received 100 bytes, the same\r\n"
        "WSASend: returned 0 error 0 sent 20, buffers 10 10\r\n"
        "sendto byte 1: returned 1 error 0\r\n"
        "sendto byte 2: returned 1 error 0\r\n"
        "sendto byte 3: returned 1 error 0\r\n"
        "sendto byte 4: returned 1 error 0\r\n"
        "sendto byte 5: returned 1 error 0\r\n"
        "sendto byte 6: returned 1 error 0\r\n"
        "getaddrinfo: returned 0 error 0\r\n"
        "gethostbyname: found\r\n";
    EXPECT_EQ(Untouched(run.output), steps + "child:\r\n" + steps);
    const std::string text = wt::ReadFile(log);
    std::vector<std::string> refused = LinesWith(text, "returned -1 [10061] (injected)");
    ASSERT_EQ(refused.size(), 2u) << text;
    EXPECT_NE(refused[0].substr(0, refused[0].find(']')), refused[1].substr(0, refused[1].find(']')))
        << "one in each process";
    EXPECT_EQ(LinesWith(text, "send(").size(), 4u) << text;
}

// The words of the line of text that starts with "  " and first.
std::vector<std::string> RowOf(const std::string &text, const std::string &first) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("  " + first + " ", 0) != 0) continue;
        std::istringstream words(line);
        std::vector<std::string> row;
        for (std::string word; words >> word;) row.push_back(word);
        return row;
    }
    return {};
}

// -c's table counts the injected failures apart from the real ones.
TEST(WiretapInject, TheSummaryOfMinusCCountsInjectedFailuresApart) {
    std::string folder = wt::FreshFolder("inject-summary");
    Outcome run = RunWiretap(folder, {"run", "-q", "-c", "-e", "inject=connect:error=WSAECONNREFUSED:when=1", "--",
                                      Sample()});
    EXPECT_EQ(run.exitCode, 0u) << run.output << run.errors;
    const std::vector<std::string> head = RowOf(run.errors, "function");
    ASSERT_GE(head.size(), 5u) << run.errors;
    EXPECT_EQ(head[4], "injected");
    const std::vector<std::string> connect = RowOf(run.errors, "connect");
    ASSERT_GE(connect.size(), 5u) << run.errors;
    EXPECT_EQ(std::vector<std::string>(connect.begin(), connect.begin() + 5),
              (std::vector<std::string>{"connect", "2", "0", "0", "1"}));
}

TEST(WiretapInject, AnInjectionThatCannotBeUsedStopsTheRunBeforeTheProgram) {
    struct Case {
        const char *injection, *message;
    };
    const Case cases[] = {
        {"inject=conect:error=1", "wiretap: -e inject=conect:error=1: no traced function named 'conect' (did you mean "
                                  "'connect'?)\r\n"},
        {"inject=none:error=1", "wiretap: -e inject=none:error=1: 'none' names no traced function\r\n"},
        {"inject=connect:error=WSAEWHATEVER",
         "wiretap: -e inject=connect:error=WSAEWHATEVER: no error code named 'WSAEWHATEVER' (a number above 0, or a "
         "name such as WSAECONNREFUSED)\r\n"},
        {"inject=select:short=5",
         "wiretap: -e inject=select:short=5: short= on select, a call with no length (short= takes recv, recvfrom, "
         "send, sendto, WSASend, WSASendTo, WSARecv, WSARecvFrom, WSARecvEx)\r\n"},
        {"inject=send:delay=5:when=0+",
         "wiretap: -e inject=send:delay=5:when=0+: when=: '0+' is not N, N+ or N+S (N and S from 1 to "
         "1000000000)\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.injection);
        std::string folder = wt::FreshFolder("inject-bad");
        const std::string log = folder + "\\never.log";
        Outcome run = RunWiretap(folder, {"run", "-o", log, "-e", c.injection, "--", Sample()});
        EXPECT_EQ(run.exitCode, 2u);
        EXPECT_EQ(run.output, "") << "the program ran";
        EXPECT_EQ(run.errors, c.message);
        EXPECT_FALSE(wt::Exists(log));
    }
}

}  // namespace
