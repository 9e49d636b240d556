// The summary of a small log, and the shape of the JSON Lines and CSV rows.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "filter.h"
#include "log_parser.h"
#include "outputs.h"
#include "summary.h"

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
    EXPECT_EQ(report::Summary::TopCodes(Stats(s, "connect"), 1), "10061 WSAECONNREFUSED x2, ...");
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
    ASSERT_EQ(s.Sockets().size(), sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < s.Sockets().size(); ++i) {
        const report::SocketEntry &got = s.Sockets()[i];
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
    EXPECT_EQ(j["result"], "returned -1");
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
    EXPECT_EQ(report::CsvHeader(),
              "file,line,kind,label,severity,function,arguments,result,code,code_name,cut,thread,timestamp,text\r\n");
    LogRecord r;
    const std::string line = "=EVIL WRN: gethostbyname(\"a,\"\"b\") returned NULL [11001]\r\n";
    ASSERT_TRUE(ParseLogLine(line, &r));
    EXPECT_EQ(report::CsvLine("a.log", 3, line, r),
              "a.log,3,call,'=EVIL,WRN,gethostbyname,\"\"\"a,\"\"\"\"b\"\"\",returned NULL,11001,WSAHOST_NOT_FOUND,0,,,\r\n");
    const std::string closing = "APP INF: closesocket(-1) returned 0\n";
    ASSERT_TRUE(ParseLogLine(closing, &r));
    EXPECT_EQ(report::CsvLine("a.log", 4, closing, r), "a.log,4,call,APP,INF,closesocket,'-1,returned 0,,,0,,,\r\n");
}

}  // namespace
