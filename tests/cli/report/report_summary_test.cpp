// The summary of a small log, and the shape of the JSON Lines and CSV rows.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "error_names.h"
#include "filter.h"
#include "line_reader.h"
#include "log_parser.h"
#include "outputs.h"
#include "summary.h"
#include "text_escape.h"

namespace {

using report::LogRecord;
using report::ParseLogLine;

const char kFixture[] =
    "APP INF: started process 0x24 trace on 12-22-2026 14:47:54\r\n"
    "APP INF: socket(2, 1, 6) returned 104\r\n"
    "APP INF: bind(104, 127.0.0.1:0, 16) returned 0\r\n"
    "APP INF: listen(104, 1) returned 0\r\n"
    "APP INF: socket(2, 1, 6) returned 132\r\n"
    "APP INF: connect(132, 127.0.0.1:43525, 16) returned 0\r\n"
    "APP INF: accept(104, 127.0.0.1:59448, 0x68f88c) returned 140\r\n"
    "APP INF: send(132, 0x430b40, 5, 0) returned 5\r\n"
    "APP INF: send(132, 0x430b40, 7, 0) returned 7\r\n"
    "APP INF: recv(140, 0x68f99c, 64, 0) returned 12\r\n"
    "APP WRN: recv(140, 0x68f99c, 64, 0) returned -1 [10035]\r\n"
    "APP ERR: connect(120, 127.0.0.1:38389, 16) returned -1 [10061]\r\n"
    "APP ERR: connect(120, 127.0.0.1:38389, 16) returned -1 [10061]\r\n"
    "APP ERR: connect(120, 127.0.0.1:38389, 16) returned -1 [10060]\r\n"
    "not a line\r\n"
    "APP INF: closesocket(132) returned 0\r\n"
    "APP INF: socket(2, 2, 17) returned 132\r\n"
    "APP INF: sendto(132, 0x430b38, 4, 0, 127.0.0.1:37197, 16) returned 4\r\n"
    "APP INF: socket(2, 2, 17) returned 140\r\n"
    "OTHER INF: started process 0x104 trace on 12-22-2026 14:47:55\r\n"
    "OTHER INF: socket(2, 1, 6) returned 104\r\n"
    "APP INF: stopped process 0x24 trace on 12-22-2026 14:47:56\r\n";

report::Summary SummaryOf(const std::string &text, const report::LineFilter &filter = report::LineFilter()) {
    report::Summary summary;
    size_t file = summary.AddFile("fixture.log");
    std::istringstream in(text);
    std::string line;
    uint64_t number = 0;
    while (std::getline(in, line)) {
        LogRecord r;
        ParseLogLine(line, &r);
        ++number;
        if (filter.Pass(r)) summary.Add(file, number, r);
    }
    return summary;
}

const report::FunctionStats &Stats(const report::Summary &s, const char *function) {
    return s.Functions()[report::ShapeIndex(report::FindLineShape(function))];
}

TEST(ReportSummary, PerFunction) {
    report::Summary s = SummaryOf(kFixture);
    EXPECT_EQ(s.Lines(), 22u);
    EXPECT_EQ(Stats(s, "connect").calls, 4u);
    EXPECT_EQ(Stats(s, "connect").errors, 3u);
    EXPECT_EQ(Stats(s, "recv").warnings, 1u);
    EXPECT_EQ(Stats(s, "socket").calls, 5u);
    EXPECT_EQ(report::Summary::TopCodes(Stats(s, "connect"), 3), "10061 WSAECONNREFUSED x2, 10060 WSAETIMEDOUT x1");
    EXPECT_EQ(report::Summary::TopCodes(Stats(s, "connect"), 1), "10061 WSAECONNREFUSED x2, and 1 more (--all-problems)");
}

// A capped list says how many it left out and how to see them all.
TEST(ReportSummary, CappedListsEndWithHowManyMoreAndHowToSeeThem) {
    std::string log;
    for (int i = 0; i < 205; ++i)
        log += "APP WRN: gethostbyname(\"h" + std::to_string(i) + ".invalid\") returned NULL [11001]\r\n";
    log += "APP WRN: gethostbyname(\"h3.invalid\") returned NULL [11001]\r\n";   // a shown one again
    for (int code : {10060, 10061, 10064, 10065, 10050})
        log += "APP ERR: connect(3, 10.0.0.1:80, 16) returned -1 [" + std::to_string(code) + "]\r\n";
    for (bool all : {false, true}) {
        SCOPED_TRACE(all ? "--all-problems" : "capped");
        report::Summary s;
        if (all) s.ShowAllProblems();
        size_t file = s.AddFile("a.log");
        std::istringstream in(log);
        uint64_t number = 0;
        for (std::string line; std::getline(in, line);) {
            LogRecord r;
            ParseLogLine(line, &r);
            s.Add(file, ++number, r);
        }
        const std::string text = s.Text();
        EXPECT_EQ(s.FailedLookups().size(), all ? 205u : 200u);
        EXPECT_EQ(s.FailedLookupsLeftOut(), all ? 0u : 5u);
        EXPECT_EQ(text.find("and 5 more failed lookups of other names (--all-problems shows them)") != std::string::npos,
                  !all) << text;
        EXPECT_EQ(text.find("failed lookup: gethostbyname \"h204.invalid\"") != std::string::npos, all);
        EXPECT_NE(text.find("failed lookup: gethostbyname \"h3.invalid\": 11001 WSAHOST_NOT_FOUND, first at line 4 "
                            "(2 times)"), std::string::npos);
        EXPECT_EQ(text.find(", and 2 more (--all-problems)") != std::string::npos, !all) << text;
        EXPECT_EQ(text.find("10065 WSAEHOSTUNREACH x1") != std::string::npos, all) << text;   // the least frequent, then the highest
    }
}

TEST(ReportSummary, PerTrace) {
    report::Summary s = SummaryOf(kFixture);
    ASSERT_EQ(s.Traces().size(), 2u);
    EXPECT_EQ(s.Traces()[0].label, "APP");
    EXPECT_EQ(s.Traces()[0].thread, 0x24u);
    EXPECT_EQ(s.Traces()[0].started, "12-22-2026 14:47:54");
    EXPECT_EQ(s.Traces()[0].stopped, "12-22-2026 14:47:56");
    EXPECT_EQ(s.Traces()[0].lines, 19u);   // its own lines from started to stopped, the garbage line left out
    EXPECT_EQ(s.Traces()[1].label, "OTHER");
    EXPECT_EQ(s.Traces()[1].stopped, "");
    EXPECT_EQ(s.Traces()[1].lines, 2u);
}

TEST(ReportSummary, PerSocket) {
    report::Summary s = SummaryOf(kFixture);
    struct Expected {
        int64_t number;
        const char *label, *origin, *bound, *connected;
        int64_t sent, received;
        uint64_t errors, warnings;
        bool closed;
    } expected[] = {
        {104, "APP", "socket(2, 1, 6)", "127.0.0.1:0", "", 0, 0, 0, 0, false},
        {132, "APP", "socket(2, 1, 6)", "", "127.0.0.1:43525", 12, 0, 0, 0, true},
        {140, "APP", "accept on 104 from 127.0.0.1:59448", "", "", 0, 12, 0, 1, false},
        {120, "APP", "before the log", "", "127.0.0.1:38389", 0, 0, 3, 0, false},
        {132, "APP", "socket(2, 2, 17)", "", "127.0.0.1:37197", 4, 0, 0, 0, false},
        {140, "APP", "socket(2, 2, 17)", "", "", 0, 0, 0, 0, false},
        {104, "OTHER", "socket(2, 1, 6)", "", "", 0, 0, 0, 0, false},
    };
    const std::vector<report::SocketEntry> sockets = s.Sockets();
    ASSERT_EQ(sockets.size(), sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < sockets.size(); ++i) {
        const report::SocketEntry &got = sockets[i];
        const Expected &e = expected[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(got.number, e.number);
        EXPECT_EQ(got.label, e.label);
        EXPECT_EQ(got.origin, e.origin);
        EXPECT_EQ(got.bound, e.bound[0] ? std::vector<std::string>{e.bound} : std::vector<std::string>{});
        EXPECT_EQ(got.connected, e.connected[0] ? std::vector<std::string>{e.connected} : std::vector<std::string>{});
        EXPECT_EQ(got.sent, e.sent);
        EXPECT_EQ(got.received, e.received);
        EXPECT_EQ(got.errors, e.errors);
        EXPECT_EQ(got.warnings, e.warnings);
        EXPECT_EQ(got.closed, e.closed);
    }
    const std::string text = s.Text();
    EXPECT_NE(text.find("never closed"), std::string::npos);
    EXPECT_NE(text.find("accept on 104 from 127.0.0.1:59448"), std::string::npos);
}

// The Winsock 2 calls (lines from a real run of the overlapped sample): the
// socket that AcceptEx connects, the peers of ConnectEx and WSASendTo, and
// the bytes behind WSASend's and WSARecv's count pointers: at once when the
// call succeeded, or from WSAGetOverlappedResult when it went on.
TEST(ReportSummary, PerSocketOfTheOverlappedCalls) {
    const char log[] =
        "SAMPLE_IO INF: socket(2, 1, 6) returned 48\r\n"
        "SAMPLE_IO INF: listen(48, 4) returned 0\r\n"
        "SAMPLE_IO INF: socket(2, 1, 6) returned 64\r\n"
        "SAMPLE_IO WRN: AcceptEx(48, 64, 0x73fc60, 0, 32, 32, 0x73fbb0 (0), 0x73fc10) returned FALSE [997]\r\n"
        "SAMPLE_IO INF: socket(2, 1, 6) returned 72\r\n"
        "SAMPLE_IO WRN: ConnectEx(72, 127.0.0.1:38287, 16, 0x0, 0, 0x0, 0x73fc24) returned FALSE [997]\r\n"
        "SAMPLE_IO WRN: WSARecv(64, 0x73fbe0, 1, 0x73fbcc (0), 0x73fbd0 (0), 0x73fc38, 0x0) returned -1 [997]\r\n"
        "SAMPLE_IO INF: WSASend(72, 0x73fbe8, 1, 0x73fbd4 (5), 0, 0x73fc4c, 0x0) returned 0\r\n"
        "SAMPLE_IO INF: WSARecv(64, 0x73fbe0, 1, 0x73fbcc (7), 0x73fbd0 (0), 0x0, 0x0) returned 0\r\n"
        "SAMPLE_IO INF: WSARecvEx(64, 0x63fa74, 16, 0x63fa60 (0)) returned 5\r\n"
        // the pending WSARecv above ends with 9 bytes; a record that was not pending adds nothing
        "SAMPLE_IO INF: WSAGetOverlappedResult(64, 0x73fc38, 0x73fbcc (9), 1, 0x73fbd0 (0)) returned TRUE\r\n"
        "SAMPLE_IO INF: WSAGetOverlappedResult(64, 0x73fc38, 0x73fbcc (9), 1, 0x73fbd0 (0)) returned TRUE\r\n"
        "SAMPLE_IO INF: WSAGetOverlappedResult(72, 0x73fc24, 0x73fbb4 (0), 1, 0x73fbb8 (0)) returned TRUE\r\n"
        "SAMPLE_IO ERR: WSASendTo(72, 0x73fbe8, 1, 0x73fbd4 (9), 0, 10.0.0.1:53, 16, 0x0, 0x0) returned -1 [10040]\r\n";
    report::Summary s = SummaryOf(log);
    const std::vector<report::SocketEntry> sockets = s.Sockets();
    ASSERT_EQ(sockets.size(), 3u);
    const report::SocketEntry &listening = sockets[0], &accepted = sockets[1], &client = sockets[2];
    EXPECT_EQ(listening.number, 48);
    EXPECT_EQ(accepted.number, 64);
    EXPECT_EQ(accepted.origin, "socket(2, 1, 6), AcceptEx on 48");
    EXPECT_EQ(accepted.received, 21);
    EXPECT_EQ(accepted.warnings, 2u);
    EXPECT_EQ(client.number, 72);
    EXPECT_EQ(client.sent, 5);
    EXPECT_EQ(client.connected, (std::vector<std::string>{"127.0.0.1:38287", "10.0.0.1:53"}));
    EXPECT_EQ(client.errors, 1u);
    EXPECT_EQ(Stats(s, "WSARecv").warnings, 1u);
    EXPECT_EQ(report::Summary::TopCodes(Stats(s, "AcceptEx"), 3), "997 WSA_IO_PENDING x1");
}

// Sockets made by WSASocketW and WSAAccept, connected with WSAConnect, over
// IPv6 (the lines of a real run of the resolver sample under Wine).
TEST(ReportSummary, PerSocketOfWsaSocketWsaAcceptAndIPv6) {
    const char kLog[] =
        "R INF: WSASocketW(23, 1, 6, 0x0, 0, 0x1) returned 48\r\n"
        "R INF: bind(48, [::1]:0, 28) returned 0\r\n"
        "R INF: WSASocketW(23, 1, 6, 0x0, 0, 0x1) returned 64\r\n"
        "R INF: WSAConnect(64, [::1]:40679, 28, 0x0, 0x0, 0x0, 0x0) returned 0\r\n"
        "R INF: WSAAccept(48, [fe80::1%3]:55556, 0x63f4b8, 0x0, 0x0) returned 72\r\n"
        "R INF: recv(72, 0x68f99c, 64, 0) returned 5\r\n"
        "R ERR: WSAAccept(48, NULL, 0x0, 0x0, 0x0) returned -1 [10038]\r\n"
        "R INF: WSASocketA(2, 2, 17, 0x0, 0, 0x0) returned 80\r\n"
        "R ERR: WSASocketW(99, 1, 0, 0x0, 0, 0x0) returned INVALID_SOCKET [10047]\r\n"
        "R ERR: WSAConnect(80, [::1]:40679, 28, 0x0, 0x0, 0x0, 0x0) returned -1 [10061]\r\n";
    report::Summary s = SummaryOf(kLog);
    ASSERT_EQ(s.Sockets().size(), 4u);
    EXPECT_EQ(s.Sockets()[0].number, 48);
    EXPECT_EQ(s.Sockets()[0].origin, "WSASocketW(23, 1, 6, 0x0, 0, 0x1)");
    EXPECT_EQ(s.Sockets()[0].bound, std::vector<std::string>{"[::1]:0"});
    EXPECT_EQ(s.Sockets()[0].errors, 1u);
    EXPECT_EQ(s.Sockets()[1].number, 64);
    EXPECT_EQ(s.Sockets()[1].connected, std::vector<std::string>{"[::1]:40679"});
    EXPECT_EQ(s.Sockets()[2].number, 72);
    EXPECT_EQ(s.Sockets()[2].origin, "accept on 48 from [fe80::1%3]:55556");
    EXPECT_EQ(s.Sockets()[2].peer, "[fe80::1%3]:55556");
    EXPECT_EQ(s.Sockets()[2].received, 5);
    EXPECT_EQ(s.Sockets()[3].number, 80);
    EXPECT_EQ(s.Sockets()[3].origin, "WSASocketA(2, 2, 17, 0x0, 0, 0x0)");
    EXPECT_EQ(s.Sockets()[3].connected, std::vector<std::string>{"[::1]:40679"});
    EXPECT_EQ(s.Sockets()[3].errors, 1u);
    // --socket 72 picks the line that made it and its own call
    report::LineFilter socket72;
    socket72.bySocket = true;
    socket72.socket = 72;
    EXPECT_EQ(SummaryOf(kLog, socket72).Lines(), 2u);
}

TEST(ReportSummary, FiltersPickLines) {
    report::LineFilter errors;
    errors.severities = {report::Severity::kError};
    EXPECT_EQ(SummaryOf(kFixture, errors).Lines(), 3u);
    report::LineFilter sends;
    sends.functions = {"send", "sendto"};
    EXPECT_EQ(SummaryOf(kFixture, sends).Lines(), 3u);
    report::LineFilter socket140;
    socket140.bySocket = true;
    socket140.socket = 140;
    EXPECT_EQ(SummaryOf(kFixture, socket140).Lines(), 4u);   // accept's result, two recv, the later socket
}

TEST(ReportOutputs, JsonLineShape) {
    LogRecord r;
    const std::string line = "APP ERR: connect(120, 127.0.0.1:38389, 16) returned -1 [10061]\r\n";
    ASSERT_TRUE(ParseLogLine(line, &r));
    nlohmann::json j = nlohmann::json::parse(report::JsonLine("a.log", 12, line, r));
    EXPECT_EQ(j["file"], "a.log");
    EXPECT_EQ(j["line"], 12);
    EXPECT_EQ(j["kind"], "call");
    EXPECT_EQ(j["label"], "APP");
    EXPECT_EQ(j["severity"], "ERR");
    EXPECT_EQ(j["function"], "connect");
    EXPECT_EQ(j["arguments"], nlohmann::json({{"s", "120"}, {"name", "127.0.0.1:38389"}, {"namelen", "16"}}));
    EXPECT_EQ(j["result"], "-1");   // the value alone
    EXPECT_EQ(j["code"], 10061);
    EXPECT_EQ(j["code_name"], "WSAECONNREFUSED");
    EXPECT_EQ(j["code_text"], "connection refused");
    EXPECT_EQ(j["cut"], false);
    EXPECT_TRUE(j["thread"].is_null());

    const std::string started = "APP INF: started process 0x24 trace on 12-22-2026 14:47:54\r\n";
    ASSERT_TRUE(ParseLogLine(started, &r));
    j = nlohmann::json::parse(report::JsonLine("a.log", 1, started, r));
    EXPECT_EQ(j["kind"], "started");
    EXPECT_EQ(j["thread"], 0x24);
    EXPECT_EQ(j["timestamp"], "12-22-2026 14:47:54");
    EXPECT_TRUE(j["code"].is_null());

    const std::string garbage = "bad \xff\x1b line\r\n";
    ParseLogLine(garbage, &r);
    j = nlohmann::json::parse(report::JsonLine("a.log", 2, garbage, r));
    EXPECT_EQ(j["kind"], "unknown");
    EXPECT_EQ(j["text"], "bad \xef\xbf\xbd\x1b line");   // invalid UTF-8 replaced, the rest as read
}

TEST(ReportOutputs, CsvRowShape) {
    EXPECT_EQ(report::CsvHeader(), "file,line,kind,label,severity,process,thread,time,duration,call_site,callers,function,"
                                   "arguments,result,code,code_name,code_text,cut,note,timestamp,text,socket_id\r\n");
    LogRecord r;
    const std::string line = "=EVIL WRN: gethostbyname(\"a,\"\"b\") returned NULL [11001]\r\n";
    ASSERT_TRUE(ParseLogLine(line, &r));
    EXPECT_EQ(report::CsvLine("a.log", 3, line, r),
              "a.log,3,call,'=EVIL,WRN,,,,,,,gethostbyname,\"\"\"a,\"\"\"\"b\"\"\",NULL,11001,WSAHOST_NOT_FOUND,host not found,"
              "false,,,,\r\n");
    const std::string closing = "APP INF: closesocket(-1) returned 0\n";
    ASSERT_TRUE(ParseLogLine(closing, &r));
    EXPECT_EQ(report::CsvLine("a.log", 4, closing, r), "a.log,4,call,APP,INF,,,,,,,closesocket,-1,0,,,,false,,,,\r\n");
}

namespace sockets {

// A server that accepts n connections; connection i gets i bytes, every
// 100th fails a send, every 250th is never closed (its number made again).
std::string ComeAndGo(int n) {
    std::string log = "SRV INF: socket(2, 1, 6) returned 100\r\n";
    for (int i = 0; i < n; ++i) {
        const std::string s = std::to_string(1000 + i % 400 * 4);
        log += "SRV INF: accept(100, 127.0.0.1:" + std::to_string(40000 + i) + ", 0x68f88c) returned " + s + "\r\n";
        log += "SRV INF: recv(" + s + ", 0x68f99c, 4096, 0) returned " + std::to_string(i) + "\r\n";
        if (i % 100 == 7) log += "SRV ERR: send(" + s + ", 0x430b40, 16, 0) returned -1 [10054]\r\n";
        if (i % 250 != 3) log += "SRV INF: closesocket(" + s + ") returned 0\r\n";
    }
    return log;
}

TEST(ReportSummary, ManySocketsShowThoseThatMatterAndCountTheRest) {
    const int n = 2000;
    report::Summary s = SummaryOf(ComeAndGo(n));
    const std::vector<report::SocketEntry> shown = s.Sockets();
    EXPECT_EQ(s.SocketCount(), n + 1u);
    EXPECT_LE(shown.size(), 3u * report::Summary::kShownSockets);
    EXPECT_EQ(s.SocketsLeftOut(), s.SocketCount() - shown.size());
    size_t withErrors = 0, neverClosed = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        if (i > 0) {
            EXPECT_LT(shown[i - 1].firstLine, shown[i].firstLine) << "in the order they were made";
        }
        withErrors += shown[i].errors > 0;
        neverClosed += !shown[i].closed;
    }
    EXPECT_EQ(withErrors, static_cast<size_t>(report::Summary::kShownSockets));   // 20 of the 20 with errors
    EXPECT_EQ(neverClosed, 9u);   // the listener and the 8 connections never closed
    bool mostBytes = false;
    for (const report::SocketEntry &e : shown) mostBytes |= e.received == n - 1;
    EXPECT_TRUE(mostBytes) << "the socket with the most bytes is shown";
    const std::string text = s.Text();
    EXPECT_NE(text.find("and " + std::to_string(s.SocketsLeftOut()) + " other sockets"), std::string::npos);
    EXPECT_NE(text.find("--all-sockets"), std::string::npos);
}

TEST(ReportSummary, AllSocketsKeepsEveryOneAsItWas) {
    const int n = 900;
    const std::string log = ComeAndGo(n);
    report::Summary all(true, true);
    const size_t file = all.AddFile("a.log");
    std::istringstream in(log);
    std::string line;
    uint64_t number = 0;
    while (std::getline(in, line)) {
        LogRecord r;
        ParseLogLine(line, &r);
        all.Add(file, ++number, r);
    }
    const std::vector<report::SocketEntry> sockets = all.Sockets();
    ASSERT_EQ(sockets.size(), n + 1u);
    EXPECT_EQ(all.SocketsLeftOut(), 0u);
    EXPECT_EQ(sockets[0].origin, "socket(2, 1, 6)");
    EXPECT_FALSE(sockets[0].closed);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        const report::SocketEntry &e = sockets[i + 1];
        EXPECT_EQ(e.number, 1000 + i % 400 * 4);
        EXPECT_EQ(e.label, "SRV");
        EXPECT_EQ(e.peer, "127.0.0.1:" + std::to_string(40000 + i));
        EXPECT_EQ(e.origin, "accept on 100 from " + e.peer);
        EXPECT_EQ(e.received, i);
        EXPECT_EQ(e.errors, i % 100 == 7 ? 1u : 0u);
        EXPECT_EQ(e.closed, i % 250 != 3);
        ASSERT_EQ(e.callList.size(), e.calls);
        EXPECT_EQ(e.callList[0].line, e.firstLine + 1);   // the recv after the accept
        if (i % 100 == 7) {
            EXPECT_TRUE(e.callList[1].hasCode);
            EXPECT_EQ(e.callList[1].code, 10054);
            EXPECT_EQ(e.callList[1].severity, report::Severity::kError);
        }
    }
}

// The searches of the tables look at one or two places a line, whatever the
// log: traces that never stop, traces stopped oldest first, a new code on
// every line.
TEST(ReportSummary, TablesCostWorkLinearInTheLog) {
    const int n = 20000;
    std::string open, oldestFirst, codes;
    for (int i = 1; i <= n; ++i) {
        char line[128];
        snprintf(line, sizeof line, "APP INF: started process 0x%X trace on 12-22-2026 14:47:54\r\n", i);
        open += line;
        oldestFirst += line;
        snprintf(line, sizeof line, "APP ERR: connect(3, 10.0.0.1:80, 16) returned -1 [%d]\r\n", 20000 + i);
        codes += line;
    }
    for (int i = 1; i <= n; ++i) {
        char line[128];
        snprintf(line, sizeof line, "APP INF: stopped process 0x%X trace on 12-22-2026 14:47:55\r\n", i);
        oldestFirst += line;
    }
    struct Case {
        const char *what;
        const std::string &log;
        uint64_t lines;
    } cases[] = {{"traces that never stop", open, n}, {"stopped oldest first", oldestFirst, 2u * n},
                 {"distinct codes", codes, n}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        report::Summary s = SummaryOf(c.log);
        EXPECT_EQ(s.Lines(), c.lines);
        EXPECT_LE(s.Work(), 2 * c.lines);
    }
    report::Summary s = SummaryOf(oldestFirst);
    for (const report::TraceEntry &t : s.Traces()) EXPECT_EQ(t.stopped, "12-22-2026 14:47:55");
    EXPECT_EQ(s.Traces()[n - 1].lines, n + 1u);   // the latest open trace: its started line and every stopped line
    EXPECT_EQ(Stats(SummaryOf(codes), "connect").codes.size(), static_cast<size_t>(n));
}

}  // namespace sockets

namespace outputs {

// The JSON object as the JSON library builds it: the writer of the command
// must give the same bytes, invalid UTF-8 included.
std::string JsonByLibrary(const std::string &file, uint64_t number, std::string_view line, const LogRecord &record,
                          const report::LineFacts &facts) {
    using Json = nlohmann::ordered_json;
    auto str = [](std::string_view text) { return Json(std::string(text)); };
    Json object;
    const bool understood = record.kind != report::LineKind::kNotUnderstood;
    const bool call = record.kind == report::LineKind::kCall;
    const bool traceLine = record.kind == report::LineKind::kStarted || record.kind == report::LineKind::kStopped;
    object["file"] = file;
    object["line"] = number;
    object["kind"] = report::KindText(record.kind);
    object["label"] = understood ? str(record.label) : Json();
    object["severity"] = understood ? Json(report::SeverityText(record.severity)) : Json();
    // A stamp names the process, and so does "[pid N] " (-f).
    object["process"] = record.stamped || record.process != 0 ? Json(record.process) : Json();
    object["thread"] = record.stamped ? Json(record.thread)
                       : traceLine    ? Json(record.threadId)
                       : call && facts.threadKnown ? Json(facts.thread)
                                                   : Json();
    object["time"] = record.stamped ? str(record.time) : Json();
    object["duration"] = record.hasDuration ? Json(record.durationMicros) : Json();
    object["call_site"] = !record.callSite.empty() ? str(record.callSite) : Json();
    object["callers"] = !record.callers.empty() ? str(record.callers) : Json();
    object["function"] = call ? Json(record.shape->function) : Json();
    Json arguments = Json::object();
    for (size_t i = 0; call && i < record.argumentCount; ++i) arguments[record.shape->names[i]] = str(record.arguments[i]);
    object["arguments"] = arguments;
    object["result"] = call && !record.result.empty() ? str(report::ResultValue(record)) : Json();
    const report::ErrorName *name = record.hasCode ? report::FindErrorName(record.code) : nullptr;
    object["code"] = record.hasCode ? Json(record.code) : Json();
    object["code_name"] = name != nullptr ? Json(name->name) : Json();
    object["code_text"] = name != nullptr ? Json(name->text) : Json();
    object["cut"] = record.cut;
    const char *note = report::LineNoteText(facts.note);
    object["note"] = note != nullptr ? Json(note) : Json();
    object["timestamp"] = traceLine ? str(record.timestamp) : Json();
    object["text"] = understood ? Json() : str(report::WithoutEnding(line));
    object["socket_id"] = call && facts.onSocket ? Json(report::SocketId(facts.socket, facts.life))
                          : call && facts.made   ? Json(report::SocketId(facts.madeSocket, facts.madeLife))
                                                 : Json();
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The CSV row cell by cell, each through CsvCell.
std::string CsvByCells(const std::string &file, uint64_t number, std::string_view line, const LogRecord &record,
                       const report::LineFacts &facts) {
    const bool understood = record.kind != report::LineKind::kNotUnderstood;
    const bool call = record.kind == report::LineKind::kCall;
    const bool traceLine = record.kind == report::LineKind::kStarted || record.kind == report::LineKind::kStopped;
    std::string row;
    auto cell = [&](std::string_view text, bool logText) {
        if (!row.empty()) row += ',';
        row += report::CsvCell(text, logText);
    };
    cell(file, false);
    cell(std::to_string(number), false);
    cell(report::KindText(record.kind), false);
    cell(understood ? record.label : std::string_view(), true);
    cell(understood ? report::SeverityText(record.severity) : "", false);
    cell(record.stamped || record.process != 0 ? std::to_string(record.process) : "", false);
    cell(record.stamped ? std::to_string(record.thread)
         : traceLine    ? std::to_string(record.threadId)
         : call && facts.threadKnown ? std::to_string(facts.thread)
                                     : "",
         false);
    row += ',';
    row.append(record.stamped ? record.time : std::string_view());
    cell(record.hasDuration ? std::to_string(record.durationMicros) : "", false);
    cell(record.callSite, true);
    cell(record.callers, true);
    cell(call ? std::string_view(record.shape->function) : std::string_view(), false);
    cell(report::ArgumentText(record), true);
    cell(call ? report::ResultValue(record) : std::string_view(), true);
    const report::ErrorName *name = record.hasCode ? report::FindErrorName(record.code) : nullptr;
    cell(record.hasCode ? std::to_string(record.code) : std::string(), false);
    cell(name != nullptr ? name->name : "", false);
    cell(name != nullptr ? name->text : "", false);
    cell(record.cut ? "true" : "false", false);
    const char *note = report::LineNoteText(facts.note);
    cell(note != nullptr ? note : "", false);
    cell(traceLine ? record.timestamp : std::string_view(), true);
    cell(understood ? std::string_view() : report::WithoutEnding(line), true);
    cell(call && facts.onSocket ? report::SocketId(facts.socket, facts.life)
         : call && facts.made   ? report::SocketId(facts.madeSocket, facts.madeLife)
                                : std::string(),
         true);
    return row + "\r\n";
}

TEST(ReportOutputs, LineWritersGiveTheBytesOfTheLibraryAndOfCsvCell) {
    std::vector<std::string> lines = {
        std::string(kFixture),
        "APP WRN: gethostbyname(\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \\\" \\\\ \x7f\") returned NULL [11001]\r\n",
        "APP WRN: gethostbyname(\"\x01\x08\x0c\x1f\t\") returned NULL [99999]\r\n",
        "bad \xff\xfe \xc0\xaf \xe0\x80\xaf \xed\xa0\x80 \xf4\x90\x80\x80 \xc3 \xe2\x82 \xf0\x9f\x98 end \xe2\x82",
        "EVIL\"\\ INF: started process 0x24 trace on \xc3\x28\r\n",
        "2026-12-22 14:47:54.100200 [pid 7 tid 9] APP ERR: connect(56, 127.0.0.1:1, 16) returned -1 [10061] <1.250000>\r\n"
        "2026-12-22 14:47:54.100000 [pid 1020 tid 36] APP INF: started process 0x24 trace on 12-22-2026 14:47:54\r\n",
        "[pid 1020] APP ERR: connect(56, 127.0.0.1:1, 16) returned -1 [10061] <1.250000>\r\n"
        "[pid 4294967295] APP INF: started process 0x24 trace on 12-22-2026 14:47:54\r\n",
    };
    // the longest lines of what grows most: quotes doubled, broken bytes as U+FFFD
    lines.push_back(std::string(report::kMaxLineLength - 1, '"'));
    lines.push_back(std::string(report::kMaxLineLength - 1, '\xff'));
    lines.push_back(std::string(report::kMaxLineLength - 1, '\x01'));
    // and random bytes around a line's shape, every byte value in turn
    uint32_t seed = 12345;
    for (int n = 0; n < 300; ++n) {
        std::string junk;
        for (int i = 0; i < 24; ++i) {
            seed = seed * 1103515245u + 12345u;
            junk += static_cast<char>(seed >> 16);
        }
        lines.push_back(junk);
        lines.push_back("APP INF: gethostbyname(\"" + junk + "\") returned NULL\r\n");
    }
    size_t n = 0;
    for (const std::string &text : lines) {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            LogRecord r;
            ParseLogLine(line, &r);
            report::LineFacts facts;
            EXPECT_EQ(report::JsonLine("f\xff\".log", 7, line, r, facts), JsonByLibrary("f\xff\".log", 7, line, r, facts))
                << line;
            facts.threadKnown = true;
            facts.thread = 0x24;
            facts.note = report::LineNote::kUseAfterClose;
            // the socket it is on, or (on no socket) the one it made, negative numbers too
            facts.made = true, facts.madeSocket = -8, facts.madeLife = 3;
            if (n++ % 2 == 0) facts.onSocket = true, facts.socket = 56, facts.life = 2;
            EXPECT_EQ(report::JsonLine("a.log", 8, line, r, facts), JsonByLibrary("a.log", 8, line, r, facts)) << line;
            EXPECT_EQ(report::CsvLine("=a,.log", 8, line, r, facts), CsvByCells("=a,.log", 8, line, r, facts)) << line;
        }
    }
}

}  // namespace outputs

}  // namespace

namespace {

// The lines of the summary's text from "calls per function" to the blank
// line after its table.
std::string CallsTable(const report::Summary &s) {
    std::string text;
    s.WriteText([&](const std::string &piece) { text += piece; });
    size_t from = text.find("calls per function\n");
    size_t to = text.find("\n\n", from);
    return from == std::string::npos ? text : text.substr(from, to == std::string::npos ? to : to - from + 1);
}

// The lines of calls that wiretap run -e inject= made fail, short or late:
// the mark comes off first (after the call site and the duration), and
// their failures are counted apart from the real ones.
TEST(ReportSummary, InjectedFailuresAreCountedApartFromRealOnes) {
    const std::string log =
        "APP ERR: connect(120, 127.0.0.1:38389, 16) returned -1 [10061] (injected)\r\n"
        "APP ERR: connect(124, 127.0.0.1:38389, 16) returned -1 [10061] <0.000001> <- app.exe+0x1a2b (injected)\r\n"
        "APP ERR: connect(128, 127.0.0.1:38389, 16) returned -1 [10060]\r\n"
        "APP INF: connect(132, 127.0.0.1:38389, 16) returned 0\r\n"
        "APP INF: send(132, 0x430b40, 100, 0) returned 30 <0.000020> (injected)\r\n"
        "APP WRN: gethostbyname(\"localhost\") returned NULL [11004] (injected)\r\n";
    struct Case {     // one a line of the log, in order
        bool injected;
        int64_t duration;       // -1: none
        const char *callSite;
    };
    std::istringstream lines(log);
    const Case cases[] = {{true, -1, ""},  {true, 1, "app.exe+0x1a2b"}, {false, -1, ""},
                          {false, -1, ""}, {true, 20, ""},              {true, -1, ""}};
    for (const Case &c : cases) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        SCOPED_TRACE(line);
        LogRecord r;
        ASSERT_TRUE(ParseLogLine(line, &r));
        EXPECT_EQ(r.injected, c.injected);
        EXPECT_EQ(r.hasDuration ? r.durationMicros : -1, c.duration);
        EXPECT_EQ(std::string(r.callSite), c.callSite);
        nlohmann::json j = nlohmann::json::parse(report::JsonLine("a.log", 1, line, r));
        if (c.injected) EXPECT_EQ(j["injected"], true);
        else EXPECT_FALSE(j.contains("injected"));
    }

    report::Summary s = SummaryOf(log);
    EXPECT_EQ(Stats(s, "connect").calls, 4u);
    EXPECT_EQ(Stats(s, "connect").errors, 1u);
    EXPECT_EQ(Stats(s, "connect").injected, 2u);
    EXPECT_EQ(Stats(s, "send").injected, 0u) << "a short send is no failure";
    EXPECT_EQ(Stats(s, "gethostbyname").warnings, 0u);
    EXPECT_EQ(Stats(s, "gethostbyname").injected, 1u);
    EXPECT_EQ(CallsTable(s),
              "calls per function\n"
              "  function      calls errors warnings injected  seconds usecs/call slowest usecs most frequent codes\n"
              "  send              1      0        0        0 0.000020         20            20\n"
              "  connect           4      1        0        2 0.000001          1             1 10061 WSAECONNREFUSED x2, "
              "10060 WSAETIMEDOUT x1\n"
              "  gethostbyname     1      0        0        1 0.000000          -             - 11004 WSANO_DATA x1\n"
              "  total             6      1        0        3 0.000021         10\n");
    // Without injected lines the table has no such column.
    EXPECT_EQ(CallsTable(SummaryOf("APP ERR: connect(128, 127.0.0.1:38389, 16) returned -1 [10060]\r\n")).find("injected"),
              std::string::npos);
}

}  // namespace
