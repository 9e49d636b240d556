// The wiretap report command as a user runs it: exit codes, messages on
// standard error, the outputs over a log, filters and standard input.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <functional>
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
    // wiretap report with args; prefix: a command the run goes through (a
    // watchdog: "timeout 60 ").
    Outcome Report(std::vector<std::string> args, const std::string &input = "", const std::string &prefix = "") {
        args.insert(args.begin(), "report");
        return Wiretap(args, input, prefix);
    }
    Outcome Wiretap(const std::vector<std::string> &args, const std::string &input = "", const std::string &prefix = "") {
        std::string line = prefix + Quote(command_);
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
        {"an empty socket", {"--socket", "", log_}, 2, "--socket: needs the socket's number"},
        {"a socket with more after its number", {"--socket", "104x", log_}, 2, "--socket"},
        {"two outputs", {"--json", "--csv", log_}, 2, "--json"},
        {"follow of two logs", {"--follow", log_, log_}, 2, "--follow"},
        {"a page without its file", {"--html", "", log_}, 2, "--html: needs the FILE to write"},
        {"a severity in lower case", {"--severity", "wrn,Err", log_}, 0, ""},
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

// A log's name is outside input too: wherever it is printed, its control
// characters are escaped, standard error included.
TEST_F(ReportCommand, FileNamesAreEscapedOnStandardError) {
    const std::string evil = dir_ + "/\x1b]0;PWNED\x07.log";
    const std::string shown = dir_ + "/\\x1b]0;PWNED\\x07.log";
    Write(evil, "junk\r\nAPP INF: listen(3, 5) returned 0\r\nmore junk\r\n");
    Write(evil + ".txt", "junk\r\n");
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"lines not understood", {evil}, "wiretap: 2 lines not understood, the first at " + shown + ":1\n"},
        {"a file with no WIRETAP line", {evil + ".txt"}, "wiretap: " + shown + ".txt: no WIRETAP lines\n"},
        {"a log that cannot be read", {evil + ".missing"}, "wiretap: cannot read " + shown + ".missing: "},
        {"a page that cannot be written", {"--html", evil + "/page.html", log_}, "wiretap: cannot write " + shown + "/page.html: "},
        {"an option's value", {"--socket", "\x1b[2J", log_}, "\\x1b[2J"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Outcome run = Report(c.args);
        EXPECT_EQ(run.err.find_first_of("\x1b\x07"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
}

// A log that cannot be read (missing, or a folder) is named, and no empty
// summary, header row or page follows it; the logs that can be read are
// still summarised.
TEST_F(ReportCommand, AnUnreadableLogGivesItsErrorAndNoEmptyOutput) {
    const std::string page = dir_ + "/page.html", folder = dir_ + "/logs";
    ASSERT_EQ(system(("mkdir " + Quote(folder)).c_str()), 0);
    const struct {
        std::string log, reason;
    } unreadable[] = {
        {dir_ + "/nosuch.log", "No such file or directory"},
        {folder, "Is a directory"},
    };
    for (const auto &u : unreadable) {
        SCOPED_TRACE(u.log);
        for (const char *option : {"", "--csv", "--json", "--decode"}) {
            SCOPED_TRACE(option);
            std::vector<std::string> args;
            if (option[0] != '\0') args.push_back(option);
            args.push_back(u.log);
            Outcome run = Report(args);
            EXPECT_EQ(run.code, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "wiretap: cannot read " + u.log + ": " + u.reason + "\n");
        }
        Outcome run = Report({"--html", page, u.log});
        EXPECT_EQ(run.code, 1);
        EXPECT_FALSE(wt::FileExists(page));
        run = Report({u.log, log_});
        EXPECT_EQ(run.code, 1);
        EXPECT_NE(run.out.find("calls per function"), std::string::npos);
        // --follow of a folder ends at once, as a log that cannot be read
        // (the watchdog only stops a run that would wait for ever).
        if (u.reason == "Is a directory") {
            run = Report({"--follow", u.log}, "", "timeout 60 ");
            EXPECT_EQ(run.code, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "wiretap: cannot read " + u.log + ": " + u.reason + "\n");
        }
    }
}

// A file in which not one line is a WIRETAP line is not a log: exit code 1
// and its name, and no empty summary or page; an empty file is a log with no
// lines yet; a log that is mostly other text counts what it did not understand.
TEST_F(ReportCommand, AFileWithNoWiretapLineIsNotALog) {
    const std::string text = dir_ + "/notes.txt", empty = dir_ + "/empty.log", mixed = dir_ + "/mixed.log",
                      page = dir_ + "/page.html";
    Write(text, "hello\r\nworld: INF: not one\r\n\r\n");
    Write(empty, "");
    Write(mixed, "junk one\r\nAPP INF: listen(3, 5) returned 0\r\njunk two\r\n");
    Outcome run = Report({text});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "wiretap: " + text + ": no WIRETAP lines\n");
    for (const char *option : {"--json", "--csv", "--decode"}) {
        SCOPED_TRACE(option);
        run = Report({option, text});
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.err, "wiretap: " + text + ": no WIRETAP lines\n");
    }
    run = Report({"--html", page, text});
    EXPECT_EQ(run.code, 1);
    EXPECT_FALSE(wt::FileExists(page));
    run = Report({text, log_});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.out.find("calls per function"), std::string::npos);
    // its lines are not counted as lines of a log that were not understood
    EXPECT_EQ(run.err, "wiretap: " + text + ": no WIRETAP lines\nwiretap: 3 lines not understood, the first at " + log_ +
                           ":4\n");
    run = Report({empty});
    EXPECT_EQ(run.code, 0);
    EXPECT_NE(run.out.find("calls per function"), std::string::npos);
    EXPECT_EQ(run.err, "");
    run = Report({mixed});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "wiretap: 2 lines not understood, the first at " + mixed + ":1\n");
}

// The page is never written over a log that it reads, under any of its
// names, nor over a log that an empty --html= would take for the page: the
// command refuses, and the log stays as it was.
TEST_F(ReportCommand, ThePageNeverOverwritesALogItReads) {
    const std::string before = wt::ReadFile(log_), other = dir_ + "/other.log";
    Write(other, "APP INF: listen(3, 5) returned 0\r\n");
    const std::string see = "\nsee wiretap report --help\n";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--html", log_, other, log_}, "--html: " + log_ + " is the log " + log_ + ": the page would overwrite it"},
        {{"--html", dir_ + "/./trace.log", other, log_},
         "--html: " + dir_ + "/./trace.log is the log " + log_ + ": the page would overwrite it"},
        {{"--html", dir_ + "/../" + dir_.substr(dir_.rfind('/') + 1) + "/trace.log", log_},
         "--html: " + dir_ + "/../" + dir_.substr(dir_.rfind('/') + 1) + "/trace.log is the log " + log_ +
             ": the page would overwrite it"},
        // CLI11 would take the next argument for the empty value.
        {{"--html=", log_, other}, "--html: the value after = is empty"},
        {{"--socket=", log_, other}, "--socket: the value after = is empty"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        Outcome run = Report(c.args);
        EXPECT_EQ(run.code, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "wiretap: report: " + c.err + see);
        EXPECT_EQ(wt::ReadFile(log_), before);
    }
}

// --help gives the whole usage: the line, every option, the LOG operand.
TEST_F(ReportCommand, HelpShowsTheWholeUsage) {
    Outcome run = Report({"--help"});
    EXPECT_EQ(run.code, 0);
    EXPECT_NE(run.out.find("Usage: wiretap report [OPTIONS] LOG..."), std::string::npos) << run.out;
    for (const char *option : {"--decode", "--json", "--csv", "--html FILE", "--follow", "--function NAME",
                               "--severity SEV", "--socket N[#K]", "--all-sockets", "--all-problems", "schema 3",
                               "the last ten lines", "Exit code: 0"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
}

// wiretap help SUBCOMMAND is SUBCOMMAND --help; the usage names each
// subcommand and how to ask for its options.
TEST_F(ReportCommand, HelpOfTheCommandAndOfASubcommand) {
    Outcome help = Wiretap({"help", "report"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out, Report({"--help"}).out);
    for (const std::vector<std::string> &args : {std::vector<std::string>{"--help"}, {"help"}, {"-h"}}) {
        Outcome usage = Wiretap(args);
        EXPECT_EQ(usage.code, 0) << args[0];
        EXPECT_NE(usage.out.find("  report [options] LOG...\n"), std::string::npos) << usage.out;
        EXPECT_NE(usage.out.find("wiretap help SUBCOMMAND"), std::string::npos) << usage.out;
    }
    Outcome version = Report({"--version"});
    EXPECT_EQ(version.code, 0) << version.err;
    EXPECT_EQ(version.out, Wiretap({"--version"}).out);
    EXPECT_EQ(version.out.compare(0, 8, "wiretap "), 0) << version.out;
    Outcome unknown = Wiretap({"help", "bogus"});
    EXPECT_EQ(unknown.code, 2);
    EXPECT_EQ(unknown.err, "wiretap: no such subcommand: bogus (see wiretap --help)\n");
}

// Sockets that come and go: a server accepts a connection, reads, writes and
// closes it, n times, each with a new number.
std::string ComeAndGo(int n) {
    std::string log = "SRV INF: started process 0x24 trace on 12-22-2026 14:47:54\r\n"
                      "SRV INF: socket(2, 1, 6) returned 100\r\n";
    for (int i = 0; i < n; ++i) {
        const std::string s = std::to_string(104 + 4 * i);
        log += "SRV INF: accept(100, 127.0.0.1:" + std::to_string(40000 + i % 20000) + ", 0x68f88c) returned " + s +
               "\r\nSRV INF: recv(" + s + ", 0x68f99c, 4096, 0) returned 312\r\nSRV INF: send(" + s +
               ", 0x430b40, 1024, 0) returned 1024\r\nSRV INF: closesocket(" + s + ") returned 0\r\n";
    }
    return log;
}

// The peak resident memory of one run of the command, in kB.
long PeakKilobytes(const std::string &command, const std::vector<std::string> &args, const std::string &sink) {
    pid_t child = fork();
    if (child == 0) {
        /* Memory freed and held back by AddressSanitizer is not the command's. */
        const char *asan = getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS", ((asan != nullptr ? std::string(asan) + ":" : std::string()) + "quarantine_size_mb=0").c_str(), 1);
        FILE *out = freopen(sink.c_str(), "wb", stdout);
        FILE *err = freopen(sink.c_str(), "ab", stderr);
        (void)out, (void)err;
        std::vector<char *> argv{const_cast<char *>(command.c_str()), const_cast<char *>("report")};
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(command.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' shadow memory and red zones grow with what the command holds.
const long kSlackKilobytes = 8192, kInstrumentation = 5;
#else
const long kSlackKilobytes = 1024, kInstrumentation = 1;
#endif

// Memory, not time: the command's peak on a log of 100,000 sockets that come
// and go is held against its peak on a log of 100, for every output; with
// --all-sockets each closed socket may cost a few tens of bytes.
TEST_F(ReportCommand, MemoryStaysFlatWhileSocketsComeAndGo) {
    const std::string small = dir_ + "/small.log", large = dir_ + "/large.log", sink = dir_ + "/sink";
    Write(small, ComeAndGo(100));
    Write(large, ComeAndGo(100000));
    struct Case {
        const char *what;
        std::vector<std::string> args;
        long extraBytesPerSocket;   // over the peak on 100 sockets
    } cases[] = {
        {"summary", {}, 0},
        {"--json", {"--json"}, 0},
        {"--csv", {"--csv"}, 0},
        {"--decode", {"--decode"}, 0},
        {"--html", {"--html", dir_ + "/page.html"}, 0},
        {"--all-sockets", {"--all-sockets"}, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.args;
        args.push_back(small);
        const long smallPeak = PeakKilobytes(command_, args, sink);
        args.back() = large;
        const long largePeak = PeakKilobytes(command_, args, sink);
        ASSERT_GT(smallPeak, 0);
        ASSERT_GT(largePeak, 0);
        // a quarter over the small peak, and some allocator slack
        const long allowed = smallPeak + smallPeak / 4 + kSlackKilobytes +
                             c.extraBytesPerSocket * kInstrumentation * 100000 / 1024;
        EXPECT_LE(largePeak, allowed) << "peak " << largePeak << " kB against " << smallPeak << " kB";
    }
    Outcome run = Report({large});
    EXPECT_NE(run.out.find("and 99980 other sockets"), std::string::npos) << run.out.substr(run.out.find("sockets\n"), 400);
}

// The line outputs print no table: of sockets that stay open they keep the
// life and close of each number (what socket_id and note need), a few tens
// of bytes; of traces that come and go, and for --decode of sockets too,
// nothing that grows.
TEST_F(ReportCommand, LineOutputsKeepOnlyWhatTheirLinesNeed) {
    auto openSockets = [](int n) {
        std::string log = "APP INF: started process 0x24 trace on 12-22-2026 14:47:54\r\n";
        for (int i = 0; i < n; ++i) {
            const std::string s = std::to_string(100 + 4 * i);
            log += "APP INF: socket(2, 1, 6) returned " + s + "\r\nAPP INF: send(" + s + ", 0x1, 16, 0) returned 16\r\n";
        }
        return log;
    };
    auto traces = [](int n) {
        std::string log;
        for (int i = 1; i <= n; ++i) {
            char thread[16];
            snprintf(thread, sizeof thread, "0x%X", i);
            log += std::string("APP INF: started process ") + thread + " trace on 12-22-2026 14:47:54\r\n"
                   "APP INF: listen(3, 5) returned 0\r\nAPP INF: stopped process " + thread +
                   " trace on 12-22-2026 14:47:55\r\n";
        }
        return log;
    };
    const std::string sink = dir_ + "/sink";
    // The logs are made one at a time and let go before each run: the
    // command's peak counts the pages of this process that it was forked from.
    struct Case {
        const char *what;
        std::function<std::string(int)> log;
        const char *option;
        long bytesPerItem;   // over the peak on 100 of them
    } cases[] = {
        {"open sockets, --json", openSockets, "--json", 100},
        {"open sockets, --csv", openSockets, "--csv", 100},
        {"open sockets, --decode", openSockets, "--decode", 0},
        {"traces, --json", traces, "--json", 0},
        {"traces, --csv", traces, "--csv", 0},
        {"traces, --decode", traces, "--decode", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Write(dir_ + "/small.log", c.log(100));
        Write(dir_ + "/large.log", c.log(100000));
        const long smallPeak = PeakKilobytes(command_, {c.option, dir_ + "/small.log"}, sink);
        const long largePeak = PeakKilobytes(command_, {c.option, dir_ + "/large.log"}, sink);
        ASSERT_GT(smallPeak, 0);
        ASSERT_GT(largePeak, 0);
        const long allowed = smallPeak + smallPeak / 4 + kSlackKilobytes + c.bytesPerItem * kInstrumentation * 100000 / 1024;
        EXPECT_LE(largePeak, allowed) << "peak " << largePeak << " kB against " << smallPeak << " kB";
    }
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
                "evil \x1b]0;title\x07 line\r\n"
                "2026-12-22 14:47:54.100600 [pid 7 tid 9] APP ERR: connect(104, 127.0.0.1:1, 16) returned -1 [10061] "
                "<0.001200>\r\n"
                "APP ERR: connect(104, 127.0.0.1:1, 16) returned -1 [10061] <0.001200> <- app.exe+0x1a2b <- 0x10\r\n"
                "APP ERR: connect(104, 127.0.0.1:1, 16) returned -1 [10061] <- app.exe+0x1a2b\r\n");
    Outcome run = Report({"--decode", log_});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "APP ERR: connect(104, 127.0.0.1:1, 16) returned -1 [10061] WSAECONNREFUSED\n"
                       "evil \\x1b]0;title\\x07 line\n"
                       "2026-12-22 14:47:54.100600 [pid 7 tid 9] APP ERR: connect(104, 127.0.0.1:1, 16) returned -1 "
                       "[10061] WSAECONNREFUSED <0.001200>\n"
                       "APP ERR: connect(104, 127.0.0.1:1, 16) returned -1 [10061] WSAECONNREFUSED <0.001200> "
                       "<- app.exe+0x1a2b <- 0x10\n"
                       "APP ERR: connect(104, 127.0.0.1:1, 16) returned -1 [10061] WSAECONNREFUSED <- app.exe+0x1a2b\n");
}

// Labels, host names and lines that hold only hostile bytes beyond ASCII
// (C1 controls as bytes and in UTF-8, bytes that are not UTF-8, overlong
// forms, a turn of direction): every terminal output shows each as \xNN.
TEST_F(ReportCommand, TerminalOutputsShowNoHostileByte) {
    const std::string label = "A\x9d" "0;t\x9c\xe2\x80\xae";
    Write(log_, label + " INF: started process 0x24 trace on 12-22-2026 14:47:54\r\n" + label +
                    " INF: socket(2, 1, 6) returned 104\r\n" + label +
                    " WRN: gethostbyname(\"\xc0\x9b[2J\xe2\x81\xa6\") returned NULL [11001]\r\n" + label +
                    " ERR: connect(104, \xc2\x9b" "2J\xe0\x82\x9b, 16) returned -1 [10061]\r\n"
                    "junk \x90q\x9c \xff\xfe \xed\xa0\x80 \xe2\x80\x1b[31m\r\n" +
                    label + " INF: stopped process 0x24 trace on 12-22-2026 14:47:55\r\n");
    for (const char *output : {"--decode", "--follow", ""}) {
        SCOPED_TRACE(output);
        Outcome run = output[0] == '\0' ? Report({log_}) : Report({output, "-"}, wt::ReadFile(log_));
        EXPECT_EQ(run.code, 0);
        EXPECT_NE(run.out.find("A\\x9d0;t\\x9c\\xe2\\x80\\xae"), std::string::npos) << run.out;
        for (const std::string &text : {run.out, run.err})
            for (unsigned char c : text) ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << static_cast<int>(c) << text;
    }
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
    EXPECT_EQ(run.out, "file,line,kind,label,severity,process,thread,time,duration,call_site,callers,function,arguments,"
                       "result,code,code_name,code_text,cut,note,timestamp,text,socket_id\r\n" +
                           log_ + ",3,call,APP,ERR,,36,,,,,connect,\"104, 127.0.0.1:1, 16\",-1,10061,WSAECONNREFUSED,"
                                  "connection refused,false,,,,104#1\r\n");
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
