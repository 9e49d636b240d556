// The log parser: every expected line of the tracer case table parsed back
// with every field, the shapes against the tracers' table, and hand lines of
// each kind (started, stopped, cut, escaped, LF only, tricky texts, garbage).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "contract/traced_calls.h"
#include "error_names.h"
#include "log_parser.h"
#include "test_support.h"
#include "text_escape.h"
#include "tracer_cases.h"

namespace {

using report::LineKind;
using report::LogRecord;
using report::ParseLogLine;
using report::Severity;

Severity SeverityOf(wt::Severity s) {
    return s == wt::kErr ? Severity::kError : s == wt::kWrn ? Severity::kWarning : Severity::kInfo;
}

// The message built again from the shape's parts and the parsed fields.
std::string Render(const LogRecord &r) {
    std::string text;
    size_t field = 0;
    for (const report::ShapePart &part : r.shape->parts) {
        if (part.literal) {
            text += part.text;
        } else if (part.kind == report::FieldKind::kResult) {
            text += std::string(r.result);
        } else {
            text += field < r.argumentCount ? std::string(r.arguments[field]) : "<missing>";
            ++field;
        }
    }
    return text;
}

// An independent split for the case table's lines, whose texts hold no
// ", ": the text between the first "(" and the last ") returned", cut at
// the ", " that stand outside parentheses (a value may show what its
// pointer points to in parentheses: "0x7f0 (READ, CLOSE)").  Where the
// row names what stands in the parentheses as a field of its own (a name
// ending in "_text" or "_value": gethostname's "0x... (\"text\")",
// WSAAddressToStringA's "0x... (12)"), the piece is two arguments; quotes
// dropped.
bool EndsWith(const std::string &text, const char *tail) {
    size_t n = strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

std::vector<std::string> NaiveArguments(const std::string &message, const std::vector<std::string> &names) {
    size_t open = message.find('(');
    size_t close = message.rfind(") returned");
    if (close == std::string::npos) close = message.rfind(") ");
    std::string inside = message.substr(open + 1, close - open - 1);
    std::vector<std::string> pieces;
    if (inside.empty()) return pieces;
    size_t at = 0;
    for (;;) {
        size_t comma = at;
        for (int depth = 0; comma < inside.size(); ++comma) {
            if (inside[comma] == '(') ++depth;
            else if (inside[comma] == ')') --depth;
            else if (depth == 0 && inside.compare(comma, 2, ", ") == 0) break;
        }
        if (comma >= inside.size()) comma = std::string::npos;
        pieces.push_back(inside.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos) break;
        at = comma + 2;
    }
    std::vector<std::string> arguments;
    for (std::string piece : pieces) {
        const size_t next = arguments.size() + 1;
        const bool ownField = next < names.size() && (EndsWith(names[next], "_text") || EndsWith(names[next], "_value"));
        size_t paren = piece.compare(0, 2, "0x") == 0 ? piece.find(" (") : std::string::npos;
        if (ownField && paren != std::string::npos && piece.back() == ')') {
            arguments.push_back(piece.substr(0, paren));
            piece = piece.substr(paren + 2, piece.size() - paren - 3);
        }
        if (piece.size() >= 2 && piece.front() == '"' && piece.back() == '"') piece = piece.substr(1, piece.size() - 2);
        arguments.push_back(piece);
    }
    return arguments;
}

std::vector<std::string> Arguments(const LogRecord &r) {
    std::vector<std::string> list;
    for (size_t i = 0; i < r.argumentCount; ++i) list.emplace_back(r.arguments[i]);
    return list;
}

TEST(ReportParser, EveryLineOfTheTracerCaseTableParsesBackWithEveryField) {
    for (const wt::TracerCase &c : wt::TracerCases()) {
        SCOPED_TRACE(c.what);
        wt::Arena arena;
        const std::string message = c.run(arena).message;
        const std::string line = wt::ExpectedLine(c, message);
        const std::string lfOnly = line.substr(0, line.size() - 2) + "\n";
        for (const std::string &text : {line, lfOnly}) {
            LogRecord r;
            ASSERT_TRUE(ParseLogLine(text, &r)) << text;
            ASSERT_EQ(r.kind, LineKind::kCall);
            EXPECT_EQ(std::string(r.label), wt::SelfLabel());
            EXPECT_EQ(r.severity, SeverityOf(c.severity));
            EXPECT_EQ(r.hasCode, c.severity != wt::kInf);
            if (c.severity != wt::kInf) {
                EXPECT_EQ(r.code, c.shownCode >= 0 ? c.shownCode : c.code);
            }
            EXPECT_FALSE(r.cut);
            EXPECT_EQ(r.shape->function, message.substr(0, message.find('(')));
            EXPECT_EQ(std::string(r.result), message.substr(message.rfind(" returned") + 1));
            EXPECT_EQ(r.argumentCount, r.shape->names.size());
            EXPECT_EQ(Arguments(r), NaiveArguments(message, r.shape->names));
            EXPECT_EQ(Render(r), message);
        }
    }
}

TEST(ReportParser, EveryTracedFunctionHasItsShapeAndTracerCases) {
    const std::vector<report::LineShape> &shapes = report::TracerLineShapes();
    EXPECT_EQ(shapes.size(), kTracedCallCount);
    for (const report::LineShape &shape : shapes) {
        SCOPED_TRACE(shape.function);
        EXPECT_EQ(shape.names.size() + 1, shape.fieldCount) << "one name per field before the result";
        EXPECT_LE(shape.fieldCount, static_cast<size_t>(report::kMaxArguments) + 1);
        ASSERT_FALSE(shape.parts.empty());
        EXPECT_TRUE(shape.parts.front().literal);
        EXPECT_EQ(shape.parts.front().text.substr(0, shape.function.size() + 1), shape.function + "(");
        EXPECT_EQ(shape.parts.back().kind, report::FieldKind::kResult);
        EXPECT_EQ(report::FindLineShape(shape.function), &shape);
        bool cased = false;
        for (const wt::TracerCase &c : wt::TracerCases()) {
            wt::Arena arena;
            if (c.run(arena).message.compare(0, shape.function.size() + 1, shape.function + "(") == 0) cased = true;
        }
        EXPECT_TRUE(cased) << "no tracer case writes a line of this function";
    }
}

struct HandLine {
    const char *what;
    std::string line;
    LineKind kind;
    std::string label;
    Severity severity;
    std::string function;       // calls
    std::vector<std::string> arguments;
    std::string result;
    int32_t code;               // 0: none
    bool cut;
    uint32_t thread;            // started and stopped
    std::string timestamp;
};

const std::string kLongName(1200, 'a');

std::vector<HandLine> HandLines() {
    const std::string cutMessage = ("gethostbyname(\"" + kLongName).substr(0, report::kMaxMessage);
    std::string cutPoll;
    while (cutPoll.size() < report::kMaxMessage) cutPoll += "104 IN/0, ";
    cutPoll = cutPoll.substr(0, report::kMaxMessage - std::string("WSAPoll(0x7f0 (").size());
    return {
        {"started, CR LF", "APP INF: started process 0x24 trace on 12-22-2026 14:47:54\r\n", LineKind::kStarted, "APP",
         Severity::kInfo, "", {}, "", 0, false, 0x24, "12-22-2026 14:47:54"},
        {"stopped, LF only", "APP INF: stopped process 0xABC trace on xx-xx-xxxx xx:xx:xx\n", LineKind::kStopped, "APP",
         Severity::kInfo, "", {}, "", 0, false, 0xABC, "xx-xx-xxxx xx:xx:xx"},
        {"no line ending", "APP INF: closesocket(3) returned 0", LineKind::kCall, "APP", Severity::kInfo,
         "closesocket", {"3"}, "returned 0", 0, false, 0, ""},
        {"a label with blanks and a colon", "MY APP: 2 INF: closesocket(3) returned 0\r\n", LineKind::kCall,
         "MY APP: 2", Severity::kInfo, "closesocket", {"3"}, "returned 0", 0, false, 0, ""},
        {"a text holding \", \" and \")\"",
         "APP WRN: gethostbyname(\"a\", \"b) c\") returned NULL [11001]\r\n", LineKind::kCall, "APP",
         Severity::kWarning, "gethostbyname", {"a\", \"b) c"}, "returned NULL", 11001, false, 0, ""},
        {"a second text that looks like a result",
         "APP INF: getservbyname(\"ftp\", \"tcp\") returned NULL\") returned 21 (ftp)\r\n", LineKind::kCall, "APP",
         Severity::kInfo, "getservbyname", {"ftp", "tcp\") returned NULL"}, "returned 21 (ftp)", 0, false, 0, ""},
        {"an entry name with parentheses", "APP INF: gethostbyaddr(10.0.0.1, 4, 2) returned 10.0.0.1 (a (b) c)\r\n",
         LineKind::kCall, "APP", Severity::kInfo, "gethostbyaddr", {"10.0.0.1", "4", "2"},
         "returned 10.0.0.1 (a (b) c)", 0, false, 0, ""},
        {"escaped control characters kept as written",
         "APP WRN: gethostbyname(\"x\\r\\n\\x1b[31m\") returned NULL [11001]\r\n", LineKind::kCall, "APP",
         Severity::kWarning, "gethostbyname", {"x\\r\\n\\x1b[31m"}, "returned NULL", 11001, false, 0, ""},
        {"getaddrinfo of a name that does not resolve",
         "HTTPGET WRN: getaddrinfo(\"nosuch.invalid\", \"80\", 0x18bfeb8, 0x18bfe74) returned 11001 [11001]\r\n",
         LineKind::kCall, "HTTPGET", Severity::kWarning, "getaddrinfo",
         {"nosuch.invalid", "80", "0x18bfeb8", "0x18bfe74"}, "returned 11001", 11001, false, 0, ""},
        {"getaddrinfo's addresses, IPv6 with a scope id",
         "HTTPGET INF: getaddrinfo(\"vm\", \"18481\", 0x18bfeb8, 0x18bfe74) returned 0 ([fe80::1%3]:18481, "
         "127.0.0.1:18481, ...)\r\n",
         LineKind::kCall, "HTTPGET", Severity::kInfo, "getaddrinfo", {"vm", "18481", "0x18bfeb8", "0x18bfe74"},
         "returned 0 ([fe80::1%3]:18481, 127.0.0.1:18481, ...)", 0, false, 0, ""},
        {"an IPv6 peer", "HTTPGET WRN: connect(108, [::1]:18481, 28) returned -1 [10035]\r\n", LineKind::kCall,
         "HTTPGET", Severity::kWarning, "connect", {"108", "[::1]:18481", "28"}, "returned -1", 10035, false, 0, ""},
        {"a wide text as UTF-8, escaped", "APP ERR: GetAddrInfoW(\"m\xc3\xbc\\x01\", \"\", 0x0, 0x0) returned 10022 [10022]\r\n",
         LineKind::kCall, "APP", Severity::kError, "GetAddrInfoW", {"m\xc3\xbc\\x01", "", "0x0", "0x0"},
         "returned 10022", 10022, false, 0, ""},
        {"a function that returns nothing", "APP INF: freeaddrinfo(0x12717f0) returned void\r\n", LineKind::kCall,
         "APP", Severity::kInfo, "freeaddrinfo", {"0x12717f0"}, "returned void", 0, false, 0, ""},
        {"a pointer and the value behind it",
         "APP ERR: WSAAddressToStringA(10.0.0.1:80, 16, 0x0, 0x7f0 (\"\"), 0x7e0 (12)) returned -1 [10014]\r\n",
         LineKind::kCall, "APP", Severity::kError, "WSAAddressToStringA",
         {"10.0.0.1:80", "16", "0x0", "0x7f0", "", "0x7e0", "12"}, "returned -1", 10014, false, 0, ""},
        {"gethostname's buffer and text", "APP INF: gethostname(0x68fadc (\"v, m\"), 256) returned 0\r\n",
         LineKind::kCall, "APP", Severity::kInfo, "gethostname", {"0x68fadc", "v, m", "256"}, "returned 0", 0, false, 0,
         ""},
        {"a line cut at the length limit", "APP ERR: " + cutMessage + " [10093]\r\n", LineKind::kCall, "APP",
         Severity::kError, "gethostbyname", {kLongName.substr(0, report::kMaxMessage - 15)}, "", 10093, true, 0, ""},
        {"a negative code", "APP ERR: closesocket(3) returned -1 [-5]\r\n", LineKind::kCall, "APP", Severity::kError,
         "closesocket", {"3"}, "returned -1", -5, false, 0, ""},
        {"what a pointer points to, with blanks, commas and brackets",
         "APP ERR: WSAEnumNetworkEvents(104, 0x5c, 0x75fdc4 (READ, CLOSE [10054], 0x400)) returned 0 [10054]\r\n",
         LineKind::kCall, "APP", Severity::kError, "WSAEnumNetworkEvents",
         {"104", "0x5c", "0x75fdc4 (READ, CLOSE [10054], 0x400)"}, "returned 0", 10054, false, 0, ""},
        {"nested parentheses behind a pointer",
         "APP INF: GetAcceptExSockaddrs(0x7f0, 0, 32, 32, 0x10 ([::1]:80), 0x14 (28), 0x18, 0x0) returned void\r\n",
         LineKind::kCall, "APP", Severity::kInfo, "GetAcceptExSockaddrs",
         {"0x7f0", "0", "32", "32", "0x10 ([::1]:80)", "0x14 (28)", "0x18", "0x0"}, "returned void", 0, false, 0, ""},
        {"nine arguments and the result",
         "APP WRN: WSAIoctl(5, FIONREAD, 0x0, 0, 0x7f0, 4, 0x7f4 (0), 0x7f8, 0x0) returned -1 [997]\r\n",
         LineKind::kCall, "APP", Severity::kWarning, "WSAIoctl",
         {"5", "FIONREAD", "0x0", "0", "0x7f0", "4", "0x7f4 (0)", "0x7f8", "0x0"}, "returned -1", 997, false, 0, ""},
        {"a line cut inside the parentheses behind a pointer",
         "APP INF: WSAPoll(0x7f0 (" + cutPoll + "\r\n", LineKind::kCall, "APP", Severity::kInfo, "WSAPoll",
         {"0x7f0 (" + cutPoll}, "", 0, true, 0, ""},
        {"a 64-bit program's pointers, at their full width",
         "APP64 INF: recvfrom(120, 0x7ff6a3c41000, 512, 0, 10.0.0.1:53, 0x14fe30) returned 12\r\n", LineKind::kCall,
         "APP64", Severity::kInfo, "recvfrom", {"120", "0x7ff6a3c41000", "512", "0", "10.0.0.1:53", "0x14fe30"},
         "returned 12", 0, false, 0, ""},
        {"a 64-bit task handle as the result",
         "APP64 INF: WSAAsyncGetHostByName(0x100000000020, 0x401, \"gateway\", 0x7ff6a3c41000, 512) returned "
         "0xffffffff00000010\r\n",
         LineKind::kCall, "APP64", Severity::kInfo, "WSAAsyncGetHostByName",
         {"0x100000000020", "0x401", "gateway", "0x7ff6a3c41000", "512"}, "returned 0xffffffff00000010", 0, false, 0, ""},
        {"INVALID_SOCKET of a 64-bit program reads -1", "APP64 ERR: closesocket(-1) returned -1 [10038]\r\n",
         LineKind::kCall, "APP64", Severity::kError, "closesocket", {"-1"}, "returned -1", 10038, false, 0, ""},
    };
}

TEST(ReportParser, HandLinesOfEachKind) {
    for (const HandLine &h : HandLines()) {
        SCOPED_TRACE(h.what);
        LogRecord r;
        ASSERT_TRUE(ParseLogLine(h.line, &r));
        EXPECT_EQ(r.kind, h.kind);
        EXPECT_EQ(std::string(r.label), h.label);
        EXPECT_EQ(r.severity, h.severity);
        EXPECT_EQ(r.cut, h.cut);
        EXPECT_EQ(r.hasCode, h.code != 0);
        EXPECT_EQ(r.code, h.code);
        if (h.kind == LineKind::kCall) {
            ASSERT_NE(r.shape, nullptr);
            EXPECT_EQ(r.shape->function, h.function);
            EXPECT_EQ(Arguments(r), h.arguments);
            EXPECT_EQ(std::string(r.result), h.result);
        } else {
            EXPECT_EQ(r.threadId, h.thread);
            EXPECT_EQ(std::string(r.timestamp), h.timestamp);
        }
    }
}

// The process a line names: its stamp's (-t), or "[pid N] " before the
// label (-f without -t); anything else that begins with '[' is part of the
// label, and the line names no process.
TEST(ReportParser, TheProcessBeforeTheLabel) {
    struct ProcessCase {
        const char *what;
        std::string line;
        LineKind kind;
        std::string label;
        uint32_t process;
        bool stamped;
    };
    const ProcessCase cases[] = {
        {"a call", "[pid 1020] APP INF: closesocket(3) returned 0\r\n", LineKind::kCall, "APP", 1020, false},
        {"a started line, the largest process",
         "[pid 4294967295] APP INF: started process 0x24 trace on 12-22-2026 14:47:54\r\n", LineKind::kStarted, "APP",
         4294967295u, false},
        {"an error with its duration", "[pid 7] APP ERR: connect(5, 1.2.3.4:5, 16) returned -1 [10061] <0.000100>",
         LineKind::kCall, "APP", 7, false},
        {"a stamp's process", "2026-12-22 14:47:54.100000 [pid 7 tid 9] APP INF: closesocket(3) returned 0",
         LineKind::kCall, "APP", 7, true},
        {"no process", "APP INF: closesocket(3) returned 0", LineKind::kCall, "APP", 0, false},
        {"a process past 32 bits", "[pid 4294967296] APP INF: closesocket(3) returned 0", LineKind::kCall,
         "[pid 4294967296] APP", 0, false},
        {"no number", "[pid ] APP INF: closesocket(3) returned 0", LineKind::kCall, "[pid ] APP", 0, false},
        {"no blank after it", "[pid 12]APP INF: closesocket(3) returned 0", LineKind::kCall, "[pid 12]APP", 0, false},
        {"a label in brackets", "[APP] INF: closesocket(3) returned 0", LineKind::kCall, "[APP]", 0, false},
    };
    for (const ProcessCase &c : cases) {
        SCOPED_TRACE(c.what);
        LogRecord r;
        ASSERT_TRUE(ParseLogLine(c.line, &r));
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(std::string(r.label), c.label);
        EXPECT_EQ(r.process, c.process);
        EXPECT_EQ(r.stamped, c.stamped);
    }
}

TEST(ReportParser, LinesThatAreNotWiretapLines) {
    const std::vector<std::string> lines = {
        "",
        "\r\n",
        "hello world",
        "APP INFO: closesocket(3) returned 0",
        "APP INF: nosuchcall(3) returned 0",
        "APP INF: closesocket(3) returned",
        "APP INF: closesocket(3) returned zero",
        "APP INF: closesocket(3)",
        "APP INF: closesocket(abc) returned 0",
        "APP INF: closesocket(3, 4) returned 0",
        "APP ERR: closesocket(3) returned -1",
        "APP WRN: connect(1, 1.2.3.4:5, 16) returned -1 [abc]",
        "APP WRN: connect(1, 1.2.3.4:5, 16) returned -1 [99999999999]",
        "APP INF: gethostbyname(\"x) returned NULL",
        "APP INF: started process 0x trace on now",
        "APP ERR: started process 0x24 trace on 12-22-2026 14:47:54 [1]",
        "APP INF: gethostbyname(\"" + kLongName + "\") returned NULL",
        std::string(5000, 'x') + " INF: closesocket(3) returned 0",
        "APP INF: closesocket(3) returned 0 trailing",
        // What is no call site stays part of the line, which then ends wrong.
        "APP INF: closesocket(3) returned 0 <- app.exe+0x1A2B",
        "APP INF: closesocket(3) returned 0 <- app<x.exe+0x12",
        "APP INF: closesocket(3) returned 0 <- app.exe+0x",
        "APP INF: closesocket(3) returned 0 <- +0x10",
        "APP INF: closesocket(3) returned 0 <- app.exe+0x10000000000000000",
        "APP INF: closesocket(3) returned 0 <-app.exe+0x10",
    };
    for (const std::string &line : lines) {
        LogRecord r;
        EXPECT_FALSE(ParseLogLine(line, &r)) << line.substr(0, 80);
        EXPECT_EQ(r.kind, LineKind::kNotUnderstood);
    }
}

// The codes that functions returning their error code give (getaddrinfo,
// getnameinfo, WSAStartup), as the case table has them, each with its name;
// and those getaddrinfo's EAI_ values stand for on Windows.
TEST(ReportErrorNames, TheReturnedCodesAreNamed) {
    for (const wt::TracerCase &c : wt::TracerCases()) {
        if (c.shownCode < 0) continue;
        SCOPED_TRACE(c.what);
        EXPECT_NE(report::FindErrorName(c.shownCode), nullptr) << c.shownCode;
    }
    for (int32_t code : {8, 10022, 10044, 10047, 10109, 11001, 11002, 11003, 10091, 10092, 10093, 997})
        EXPECT_NE(report::FindErrorName(code), nullptr) << code;
}

TEST(ReportErrorNames, OneSortedTableWithTheWindowsSocketsCodes) {
    size_t count;
    const report::ErrorName *names = report::ErrorNames(&count);
    ASSERT_GT(count, 50u);
    for (size_t i = 1; i < count; ++i) EXPECT_LT(names[i - 1].code, names[i].code) << names[i].name;
    struct Expected {
        int32_t code;
        const char *name, *text;
    };
    const Expected known[] = {{10061, "WSAECONNREFUSED", "connection refused"},
                              {11001, "WSAHOST_NOT_FOUND", "host not found"},
                              {10035, "WSAEWOULDBLOCK", "resource temporarily unavailable"},
                              {10038, "WSAENOTSOCK", "socket operation on nonsocket"},
                              {10093, "WSANOTINITIALISED", "successful WSAStartup not yet performed"}};
    for (const Expected &e : known) {
        const report::ErrorName *entry = report::FindErrorName(e.code);
        ASSERT_NE(entry, nullptr) << e.code;
        EXPECT_STREQ(entry->name, e.name);
        EXPECT_STREQ(entry->text, e.text);
    }
    EXPECT_EQ(report::FindErrorName(12345), nullptr);
    EXPECT_EQ(report::CodeWithName(10061), "10061 WSAECONNREFUSED");
    EXPECT_EQ(report::CodeWithName(12345), "12345");
}

TEST(ReportEscaping, TerminalPageAndCsv) {
    EXPECT_EQ(report::TerminalText("a\x1b[31mb\r\n\t\x7f\x01"), "a\\x1b[31mb\\r\\n\\t\\x7f\\x01");
    EXPECT_EQ(report::TerminalText("\xc2\x9b" "2J caf\xc3\xa9 \\n"), "\\xc2\\x9b2J caf\xc3\xa9 \\n");
    EXPECT_EQ(report::HtmlText("<script>\"a\" & 'b'</script>"),
              "&lt;script&gt;&quot;a&quot; &amp; &#39;b&#39;&lt;/script&gt;");
    struct CsvCase {
        const char *text;
        bool logText;
        const char *cell;
    } cases[] = {
        {"plain", true, "plain"},
        {"a, b", true, "\"a, b\""},
        {"say \"hi\"", true, "\"say \"\"hi\"\"\""},
        {"=HYPERLINK(1)", true, "'=HYPERLINK(1)"},
        {"+1", true, "'+1"},
        {"-1", true, "-1"},          // a plain number stays as it is
        {"-1, 0x10", true, "\"'-1, 0x10\""},
        {"-", true, "'-"},
        {"@SUM(A1)", true, "'@SUM(A1)"},
        {"=1, 2", true, "\"'=1, 2\""},
        {"-1", false, "-1"},
        {"line\nbreak", true, "\"line\nbreak\""},
        // UTF-8 as it is, other bytes as U+FFFD, as the JSON has them
        {"caf\xc3\xa9 \xe2\x80\xae", true, "caf\xc3\xa9 \xe2\x80\xae"},
        {"a\xff" "b", true, "a\xef\xbf\xbd" "b"},
        {"\xed\xa0\x80, \xe2\x82", true, "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd, \xef\xbf\xbd\""},
        {"=\xc0\x9b", true, "'=\xef\xbf\xbd\xef\xbf\xbd"},
        {"log\xe9.txt", false, "log\xef\xbf\xbd.txt"},
        {"", true, ""},
        {"\tx", true, "'\tx"},
        {"\rx", true, "\"'\rx\""},
        {"\"", false, "\"\"\"\""},
    };
    for (const CsvCase &c : cases) EXPECT_EQ(report::CsvCell(c.text, c.logText), c.cell) << c.text;
}

// A program writes whatever it likes into a log.  On a terminal each byte
// that is not a character to show (a control of any kind, a byte that is
// not UTF-8, a character that turns the text's direction) is written as
// \xNN; on a page each such piece is U+FFFD, so that none turns the
// direction of a cell or a hover and the page stays UTF-8.  Characters of
// UTF-8 stay as they are in both.
TEST(ReportEscaping, TerminalAndPageShowOnlyCharactersAsTheyAre) {
    const std::string F = "&#xFFFD;";
    struct Case {
        const char *what;
        std::string text, terminal, page;
    } cases[] = {
        {"ASCII", "plain text ~", "plain text ~", "plain text ~"},
        {"markup", "<b a='1' b=\"2\">&amp;", "<b a='1' b=\"2\">&amp;",
         "&lt;b a=&#39;1&#39; b=&quot;2&quot;&gt;&amp;amp;"},
        {"UTF-8 of two, three and four bytes", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
         "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"the characters beside the C1 controls", "\x7e \xc2\xa0 \xc2\xbf", "\x7e \xc2\xa0 \xc2\xbf",
         "\x7e \xc2\xa0 \xc2\xbf"},
        {"the highest character", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
        {"a NUL", std::string("a\0b", 3), "a\\x00b", "a" + F + "b"},
        {"ESC, CR, LF, BEL, DEL", "\x1b[2J\r\n\x07\x7f", "\\x1b[2J\\r\\n\\x07\\x7f", F + "[2J" + F + F + F + F},
        {"TAB", "a\tb", "a\\tb", "a\tb"},
        {"CSI as one byte", "\x9b" "2J", "\\x9b2J", F + "2J"},
        {"OSC and ST as bytes", "\x9d" "0;title\x9c", "\\x9d0;title\\x9c", F + "0;title" + F},
        {"DCS, NEL, IND, RI as bytes", "\x90 \x85 \x84 \x8d", "\\x90 \\x85 \\x84 \\x8d", F + " " + F + " " + F + " " + F},
        {"C1 controls in UTF-8", "\xc2\x9b" "2J \xc2\x9d \xc2\x80", "\\xc2\\x9b2J \\xc2\\x9d \\xc2\\x80",
         F + "2J " + F + " " + F},
        {"bytes that never begin a character", "\xff\xfe \xc0\xc1 \xf5", "\\xff\\xfe \\xc0\\xc1 \\xf5",
         F + F + " " + F + F + " " + F},
        {"ESC written too long (overlong)", "\xc0\x9b[2J", "\\xc0\\x9b[2J", F + F + "[2J"},
        {"CSI written too long (overlong)", "\xe0\x82\x9b" "2J", "\\xe0\\x82\\x9b2J", F + F + F + "2J"},
        {"a four-byte overlong", "\xf0\x80\x80\xaf", "\\xf0\\x80\\x80\\xaf", F + F + F + F},
        {"a lone surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", F + F + F},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", F + F + F + F},
        {"a sequence cut by ESC", "\xe2\x80\x1b[31m", "\\xe2\\x80\\x1b[31m", F + F + "[31m"},
        {"a sequence cut by markup", "\xe2<", "\\xe2<", F + "&lt;"},
        {"a sequence cut by the end", "end \xe2\x82", "end \\xe2\\x82", "end " + F},
        {"right-to-left override and its end", "\xe2\x80\xae" "exe.txt\xe2\x80\xac",
         "\\xe2\\x80\\xaeexe.txt\\xe2\\x80\\xac", F + "exe.txt" + F},
        {"embeddings", "\xe2\x80\xaa \xe2\x80\xab \xe2\x80\xad", "\\xe2\\x80\\xaa \\xe2\\x80\\xab \\xe2\\x80\\xad",
         F + " " + F + " " + F},
        {"isolates", "\xe2\x81\xa6 \xe2\x81\xa7 \xe2\x81\xa8 \xe2\x81\xa9",
         "\\xe2\\x81\\xa6 \\xe2\\x81\\xa7 \\xe2\\x81\\xa8 \\xe2\\x81\\xa9", F + " " + F + " " + F + " " + F},
        {"direction marks", "\xe2\x80\x8e \xe2\x80\x8f \xd8\x9c", "\\xe2\\x80\\x8e \\xe2\\x80\\x8f \\xd8\\x9c",
         F + " " + F + " " + F},
        {"the characters beside the direction marks", "\xe2\x80\x8d \xe2\x80\xa9 \xe2\x81\xaa",
         "\xe2\x80\x8d \xe2\x80\xa9 \xe2\x81\xaa", "\xe2\x80\x8d \xe2\x80\xa9 \xe2\x81\xaa"},
        {"a backslash stays", "\\x1b \\n", "\\x1b \\n", "\\x1b \\n"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(report::TerminalText(c.text), c.terminal) << c.what;
        EXPECT_EQ(report::HtmlText(c.text), c.page) << c.what;
    }
}

}  // namespace

std::string Repeated(const std::string &text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// A caller's text may hold ", " and "\")" anywhere: the places where a text
// could end are each tried once, so the work of a line stays within its
// length, matched or not, whole or cut by the writer.
TEST(ReportParser, TextsFullOfSeparatorsCostTimeLinearInTheLine) {
    std::string many;
    for (int i = 0; i < 100; ++i) many += "\", \"";
    const std::string cut = ("getservbyname(\"" + many + many + many).substr(0, report::kMaxMessage);
    struct Case {
        const char *what;
        std::string line;
        bool parsed;
    } cases[] = {
        {"two texts, matched", "APP INF: getservbyname(\"" + many + "\", \"" + many + "\") returned NULL\r\n", true},
        {"two texts, no result", "APP INF: getservbyname(\"" + many + "\", \"" + many + "\") returned NULX\r\n", false},
        {"two texts and fields after them",
         "APP INF: WSAAsyncGetServByName(0x1, 0x2, \"" + many + "\", \"" + many + "\", 0x1, 3) returned 0x1x\r\n", false},
        {"one text full of \") \"", "APP WRN: gethostbyname(\"" + Repeated("\") ", 300) + "\") returned NULX [11001]\r\n", false},
        {"a line the writer cut", "APP ERR: " + cut + " [11001]\r\n", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LogRecord r;
        uint64_t work = 0;
        EXPECT_EQ(ParseLogLine(c.line, &r, &work), c.parsed);
        EXPECT_GT(work, 0u);
        EXPECT_LE(work, c.line.size());
    }
}
