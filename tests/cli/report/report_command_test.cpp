// The wiretap report command as a user runs it: exit codes, messages on
// standard error, the outputs over a log, filters and standard input.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

struct Outcome {
    int code;
    std::string out, err;
};

std::string Quote(const std::string &text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

class ReportCommand : public ::testing::Test {
protected:
    void SetUp() override {
        const char *command = getenv("WIRETAP_COMMAND");
        ASSERT_NE(command, nullptr) << "WIRETAP_COMMAND names the wiretap program";
        command_ = command;
        dir_ = wt::TempPath("report-command");
        ASSERT_EQ(system(("mkdir -p " + Quote(dir_)).c_str()), 0);
        log_ = dir_ + "/trace.log";
        Write(log_,
              "APP INF: started process 0x24 trace on 12-22-2026 14:47:54\r\n"
              "APP INF: socket(2, 1, 6) returned 104\r\n"
              "APP ERR: connect(104, 127.0.0.1:1, 16) returned -1 [10061]\r\n"
              "junk one\r\n"
              "APP WRN: gethostbyname(\"x.invalid\") returned NULL [11001]\r\n"
              "junk two\n"
              "APP INF: closesocket(104) returned 0\r\n"
              "junk three\r\n"
              "APP INF: stopped process 0x24 trace on 12-22-2026 14:47:54\r\n");
    }
    void TearDown() override {
        if (!dir_.empty()) system(("rm -rf " + Quote(dir_)).c_str());
    }
    void Write(const std::string &path, const std::string &text) {
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    Outcome Report(const std::vector<std::string> &args, const std::string &input = "") {
        std::string line = Quote(command_) + " report";
        for (const std::string &a : args) line += " " + Quote(a);
        const std::string in = dir_ + "/stdin", out = dir_ + "/stdout", err = dir_ + "/stderr";
        Write(in, input);
        line += " <" + Quote(in) + " >" + Quote(out) + " 2>" + Quote(err);
        int status = system(line.c_str());
        Outcome run;
        run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = wt::ReadFile(out);
        run.err = wt::ReadFile(err);
        return run;
    }
    std::vector<nlohmann::json> JsonLines(const std::string &text) {
        std::vector<nlohmann::json> lines;
        size_t at = 0;
        for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(nlohmann::json::parse(text.substr(at, end - at)));
        EXPECT_EQ(at, text.size()) << "every object ends with a line feed";
        return lines;
    }
    std::string command_, dir_, log_;
};

TEST_F(ReportCommand, ExitCodesAndMessages) {
    struct Case {
        const char *what;
        std::vector<std::string> args;
        int code;
        std::string inErr;
    };
    const std::string missing = dir_ + "/missing.log";
    const Case cases[] = {
        {"a log read", {log_}, 0, "3 lines not understood, the first at " + log_ + ":4"},
        {"a missing log is named", {missing}, 1, "cannot read " + missing},
        {"one log missing among others", {log_, missing}, 1, "cannot read " + missing},
        {"a folder is not a log", {dir_}, 1, "cannot read " + dir_},
        {"no log", {}, 2, "LOG"},
        {"an unknown option", {"--frobnicate", log_}, 2, "--frobnicate"},
        {"a bad severity", {"--severity", "BAD", log_}, 2, "--severity"},
        {"an unknown function", {"--function", "connect,nosuch", log_}, 2, "--function"},
        {"a socket that is no number", {"--socket", "x", log_}, 2, "--socket"},
        {"two outputs", {"--json", "--csv", log_}, 2, "--json"},
        {"follow of two logs", {"--follow", log_, log_}, 2, "--follow"},
        {"help", {"--help"}, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Outcome run = Report(c.args);
        EXPECT_EQ(run.code, c.code) << run.err;
        EXPECT_NE(run.err.find(c.inErr), std::string::npos) << run.err;
    }
    EXPECT_NE(Report({"--help"}).out.find("--severity"), std::string::npos);
    EXPECT_EQ(Report({log_}).err, "wiretap: 3 lines not understood, the first at " + log_ + ":4\n");
}

TEST_F(ReportCommand, SummaryNamesCodesAndSockets) {
    Outcome run = Report({log_});
    ASSERT_EQ(run.code, 0);
    EXPECT_NE(run.out.find("10061 WSAECONNREFUSED x1"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("11001 WSAHOST_NOT_FOUND x1"), std::string::npos);
    EXPECT_NE(run.out.find("socket(2, 1, 6)"), std::string::npos);
    EXPECT_NE(run.out.find("closed"), std::string::npos);
}

TEST_F(ReportCommand, DecodeNamesCodesAndEscapesTheTerminal) {
    Write(log_, "APP ERR: connect(104, 127.0.0.1:1, 16) returned -1 [10061]\r\n"
                "evil \x1b]0;title\x07 line\r\n");
    Outcome run = Report({"--decode", log_});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "APP ERR: connect(104, 127.0.0.1:1, 16) returned -1 [10061] WSAECONNREFUSED\n"
                       "evil \\x1b]0;title\\x07 line\n");
}

TEST_F(ReportCommand, JsonLinesAndFilters) {
    struct Case {
        std::vector<std::string> filter;
        std::vector<int> lines;
    } cases[] = {
        {{}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {{"--severity", "WRN,ERR"}, {3, 5}},
        {{"--function", "connect,closesocket"}, {3, 7}},
        {{"--socket", "104"}, {2, 3, 7}},
        {{"--socket", "104", "--severity", "INF"}, {2, 7}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.filter;
        args.push_back("--json");
        args.push_back(log_);
        Outcome run = Report(args);
        ASSERT_EQ(run.code, 0);
        std::vector<int> got;
        for (const nlohmann::json &j : JsonLines(run.out)) got.push_back(j["line"].get<int>());
        EXPECT_EQ(got, c.lines) << run.out;
    }
    std::vector<nlohmann::json> all = JsonLines(Report({"--json", log_}).out);
    ASSERT_EQ(all.size(), 9u);
    EXPECT_EQ(all[2]["code_name"], "WSAECONNREFUSED");
    EXPECT_EQ(all[3]["kind"], "unknown");
    EXPECT_EQ(all[3]["text"], "junk one");
}

TEST_F(ReportCommand, CsvHasOneRowPerLine) {
    Outcome run = Report({"--csv", "--severity", "ERR", log_});
    ASSERT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "file,line,kind,label,severity,function,arguments,result,code,code_name,cut,thread,timestamp,"
                       "text\r\n" +
                           log_ + ",3,call,APP,ERR,connect,\"104, 127.0.0.1:1, 16\",returned -1,10061,WSAECONNREFUSED,0,,,\r\n");
}

TEST_F(ReportCommand, StandardInput) {
    Outcome run = Report({"--json", "-"}, "APP INF: listen(3, 5) returned 0\r\n");
    ASSERT_EQ(run.code, 0);
    std::vector<nlohmann::json> lines = JsonLines(run.out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["file"], "-");
    EXPECT_EQ(lines[0]["arguments"]["backlog"], "5");
}

}  // namespace
