// The line writer: severities and filtering by flags and codes, the line's
// exact bytes, escaping, cutting, faults of the log file, timestamps.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "test_support.h"
#include "wiretap.h"

namespace {

const int kRefused = 10061;

class WriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(WSAGetTraceUsage(), 0);
        wt::InstallFakeHooks();
        log_ = wt::TempPath("writer");
    }
    void TearDown() override {
        while (WSADisableTrace()) {
        }
        wt::InstallNoHooks();
        wt::RemoveFile(log_);
    }
    // Enables with flags, then traces one connect that failed (-1) or not (0)
    // with the given code; returns what it appended to the log.
    std::string TraceConnect(unsigned flags, bool failed, int code) {
        EXPECT_EQ(WSAEnableTrace(log_.c_str(), flags), 1);
        wt::LogMark mark = wt::MarkLog(log_);
        wt::SetFakeError(code);
        int result = failed ? -1 : 0;
        EXPECT_EQ(TX_connect(result, 3, nullptr, 16), result);
        EXPECT_EQ(wt::FakeError(), code) << "the code survives the line";
        std::string text = wt::NewText(mark);
        EXPECT_EQ(WSADisableTrace(), 1);
        return text;
    }
    std::string log_;
};

struct ClassCase {
    const char *what;
    unsigned flags;
    bool failed;
    int code;
    const char *expected;   // the line after the label, or "" for none
};

TEST_F(WriterTest, SeverityAndFilterFollowFlagsAndCodes) {
    const unsigned kSockets = TRACE_FLAG_SOCKETS, kWarnings = TRACE_FLAG_WARNINGS;
    const ClassCase cases[] = {
        // the six outcomes
        {"ordinary call, category asked for", kSockets, false, 0, "INF: connect(3, NULL, 16) returned 0"},
        {"ordinary call, code is not looked at", kSockets, false, 10035, "INF: connect(3, NULL, 16) returned 0"},
        {"ordinary call, category not asked for", kWarnings, false, 0, ""},
        {"warning, warnings asked for", kWarnings, true, 10035, "WRN: connect(3, NULL, 16) returned -1 [10035]"},
        {"warning, category asked for", kSockets, true, 10035, "WRN: connect(3, NULL, 16) returned -1 [10035]"},
        {"warning, neither asked for", 0x1, true, 10035, ""},
        {"error, neither asked for", 0x1, true, kRefused, "ERR: connect(3, NULL, 16) returned -1 [10061]"},
        {"error, warnings only", kWarnings, true, kRefused, "ERR: connect(3, NULL, 16) returned -1 [10061]"},
        {"error, all", 0, true, kRefused, "ERR: connect(3, NULL, 16) returned -1 [10061]"},
        // the warning codes' boundaries
        {"10036 is an error", 0x1, true, 10036, "ERR: connect(3, NULL, 16) returned -1 [10036]"},
        {"10034 is an error", 0x1, true, 10034, "ERR: connect(3, NULL, 16) returned -1 [10034]"},
        {"11000 is an error", 0x1, true, 11000, "ERR: connect(3, NULL, 16) returned -1 [11000]"},
        {"11001 is a warning", 0x1, true, 11001, ""},
        {"11001 written as asked", kWarnings, true, 11001, "WRN: connect(3, NULL, 16) returned -1 [11001]"},
        {"11004 is a warning", kWarnings, true, 11004, "WRN: connect(3, NULL, 16) returned -1 [11004]"},
        {"12000 is a warning", kWarnings, true, 12000, "WRN: connect(3, NULL, 16) returned -1 [12000]"},
        {"12000 dropped when not asked", 0x1, true, 12000, ""},
        {"0 as a code is an error", 0x1, true, 0, "ERR: connect(3, NULL, 16) returned -1 [0]"},
        {"a negative code is an error", kWarnings, true, -5, "ERR: connect(3, NULL, 16) returned -1 [-5]"},
    };
    for (const ClassCase &c : cases) {
        std::string expected = c.expected[0] ? wt::SelfLabel() + " " + c.expected + "\r\n" : "";
        EXPECT_EQ(TraceConnect(c.flags, c.failed, c.code), expected) << c.what;
    }
}

TEST_F(WriterTest, ControlLinesPassEveryFilter) {
    for (unsigned flags : {0x1u, TRACE_FLAG_WARNINGS, TRACE_FLAG_SOCKETS}) {
        std::string log = wt::TempPath("control");
        ASSERT_EQ(WSAEnableTrace(log.c_str(), flags), 1);
        ASSERT_EQ(WSADisableTrace(), 1);
        std::vector<std::string> lines = wt::SplitLines(wt::ReadFile(log));
        ASSERT_EQ(lines.size(), 2u) << flags;
        EXPECT_TRUE(wt::IsStartedLine(lines[0], wt::SelfLabel()));
        EXPECT_TRUE(wt::IsStoppedLine(lines[1], wt::SelfLabel()));
        wt::RemoveFile(log);
    }
}

TEST_F(WriterTest, OutsideTextCannotSplitOrForgeALine) {
    ASSERT_EQ(WSAEnableTrace(log_.c_str(), 0), 1);
    wt::LogMark mark = wt::MarkLog(log_);
    wt::SetFakeError(11001);
    std::string name = "evil\r\nMYAPP ERR: forged\x1b[0m\t\x7f\\ok\xe9";
    TX_gethostbyname(nullptr, name.c_str());
    EXPECT_EQ(wt::NewText(mark),
              wt::OwnLine(wt::kWrn, "gethostbyname(\"evil\\r\\nMYAPP ERR: forged\\x1b[0m\\t\\x7f\\ok\xe9\") returned NULL", 11001));
}

TEST_F(WriterTest, OverlongMessageIsCutAndStillEndsWithItsCode) {
    ASSERT_EQ(WSAEnableTrace(log_.c_str(), 0), 1);
    wt::LogMark mark = wt::MarkLog(log_);
    wt::SetFakeError(11001);
    std::string name(5000, 'n');
    TX_gethostbyname(nullptr, name.c_str());
    std::string text = wt::NewText(mark);
    std::string head = wt::SelfLabel() + " WRN: gethostbyname(\"nnnn";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(text.substr(text.size() - 10), " [11001]\r\n");
    EXPECT_LT(text.size(), 1200u);
    EXPECT_EQ(wt::SplitLines(text).size(), 1u);

    // control characters are cut whole, never in the middle of an escape
    mark = wt::MarkLog(log_);
    std::string controls(3000, '\n');
    TX_gethostbyname(nullptr, controls.c_str());
    text = wt::NewText(mark);
    std::string body = text.substr(0, text.size() - 10);
    EXPECT_EQ(text.substr(text.size() - 10), " [11001]\r\n");
    EXPECT_EQ(body.substr(body.size() - 2), "\\n") << body.substr(body.size() - 8);
}

TEST_F(WriterTest, LogInMissingFolderLosesLinesSilently) {
    std::string missing = wt::TempPath("nofolder") + "-dir/sub/x.log";
    ASSERT_EQ(WSAEnableTrace(missing.c_str(), 0), 1);
    wt::SetFakeError(kRefused);
    EXPECT_EQ(TX_connect(-1, 3, nullptr, 16), -1);
    EXPECT_EQ(wt::FakeError(), kRefused);
    EXPECT_EQ(WSAGetTraceUsage(), 1) << "tracing stays on";
    EXPECT_FALSE(wt::FileExists(missing));
    // the next path that works gets the next line
    ASSERT_EQ(WSASetTraceFile(log_.c_str()), 1);
    EXPECT_EQ(TX_connect(-1, 3, nullptr, 16), -1);
    EXPECT_EQ(wt::ReadFile(log_), wt::OwnLine(wt::kErr, "connect(3, NULL, 16) returned -1", 10061));
}

TEST_F(WriterTest, DeletedLogIsCreatedAgainByTheNextLine) {
    ASSERT_EQ(WSAEnableTrace(log_.c_str(), 0), 1);
    ASSERT_TRUE(wt::FileExists(log_));
    wt::RemoveFile(log_);
    ASSERT_FALSE(wt::FileExists(log_));
    EXPECT_EQ(TX_connect(0, 3, nullptr, 16), 0);
    EXPECT_EQ(wt::ReadFile(log_), wt::OwnLine(wt::kInf, "connect(3, NULL, 16) returned 0"));
}

TEST_F(WriterTest, NewFlagsTakeEffectWithTheNextLine) {
    ASSERT_EQ(WSAEnableTrace(log_.c_str(), TRACE_FLAG_SOCKETS), 1);
    wt::LogMark mark = wt::MarkLog(log_);
    TX_connect(0, 3, nullptr, 16);
    EXPECT_EQ(static_cast<unsigned>(WSASetTraceFlags(TRACE_FLAG_WARNINGS)), TRACE_FLAG_SOCKETS);
    TX_connect(0, 4, nullptr, 16);
    EXPECT_EQ(static_cast<unsigned>(WSASetTraceFlags(0)), TRACE_FLAG_WARNINGS);
    EXPECT_EQ(WSAGetTraceFlags(), -1);
    TX_connect(0, 5, nullptr, 16);
    EXPECT_EQ(wt::NewText(mark), wt::OwnLine(wt::kInf, "connect(3, NULL, 16) returned 0") +
                                     wt::OwnLine(wt::kInf, "connect(5, NULL, 16) returned 0"));
}

TEST_F(WriterTest, FlagsOfOneThreadLeaveAnotherThreadsLinesAlone) {
    std::string otherLog = wt::TempPath("writer-other");
    ASSERT_EQ(WSAEnableTrace(log_.c_str(), TRACE_FLAG_SOCKETS), 1);
    std::thread other([&] {
        ASSERT_EQ(WSAEnableTrace(otherLog.c_str(), TRACE_FLAG_SOCKETS), 1);
        EXPECT_EQ(static_cast<unsigned>(WSASetTraceFlags(TRACE_FLAG_WARNINGS)), TRACE_FLAG_SOCKETS);
        TX_connect(0, 9, nullptr, 16);   // dropped on this thread
        EXPECT_EQ(static_cast<unsigned>(WSAGetTraceFlags()), TRACE_FLAG_WARNINGS);
        WSADisableTrace();
    });
    other.join();
    EXPECT_EQ(static_cast<unsigned>(WSAGetTraceFlags()), TRACE_FLAG_SOCKETS);
    wt::LogMark mark = wt::MarkLog(log_);
    TX_connect(0, 3, nullptr, 16);
    EXPECT_EQ(wt::NewText(mark), wt::OwnLine(wt::kInf, "connect(3, NULL, 16) returned 0"));
    EXPECT_EQ(wt::ReadFile(otherLog).find("connect(9"), std::string::npos);
    wt::RemoveFile(otherLog);
}

TEST_F(WriterTest, GetTraceFileCopiesWithinTheGivenSize) {
    std::string path = wt::TempPath("getfile");
    ASSERT_EQ(WSAEnableTrace(path.c_str(), 0), 1);
    char buffer[300];
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(WSAGetTraceFile(buffer, 1), 0) << "only the NUL fits";
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], 'x');
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(WSAGetTraceFile(buffer, 6), 5);
    EXPECT_EQ(std::string(buffer), path.substr(0, 5));
    EXPECT_EQ(buffer[6], 'x') << "nothing written past the given size";
    EXPECT_EQ(WSAGetTraceFile(buffer, sizeof buffer), static_cast<int>(path.size()));
    EXPECT_EQ(std::string(buffer), path);
    EXPECT_EQ(WSAGetTraceFile(nullptr, 10), 0);
    EXPECT_EQ(WSAGetTraceFile(buffer, 0), 0);
    EXPECT_EQ(WSAGetTraceFile(buffer, -4), 0);
    ASSERT_EQ(WSADisableTrace(), 1);
    wt::RemoveFile(path);
}

TEST(VersionTest, DllGetVersionChecksItsRecord) {
    EXPECT_EQ(static_cast<unsigned>(DllGetVersion(nullptr)), 0x80000005u);
    WT_DLLVERSIONINFO info = {20, 0, 0, 0, 0};
    EXPECT_EQ(DllGetVersion(&info), 0);
    EXPECT_EQ(info.cbSize, 20u);
    EXPECT_EQ(info.dwMajorVersion, 3u);
    EXPECT_EQ(info.dwMinorVersion, 0u);
    EXPECT_EQ(info.dwBuildNumber, 3012u);
    EXPECT_EQ(info.dwPlatformID, 1u);
    struct Larger {
        WT_DLLVERSIONINFO info;
        unsigned int extra;
    } larger = {{24, 7, 7, 7, 7}, 7};
    EXPECT_EQ(static_cast<unsigned>(DllGetVersion(&larger.info)), 0x80000003u);
    EXPECT_EQ(larger.info.dwMajorVersion, 7u) << "a refused record is left alone";
    WT_DLLVERSIONINFO zero = {0, 7, 7, 7, 7};
    EXPECT_EQ(static_cast<unsigned>(DllGetVersion(&zero)), 0x80000003u);
}

// The started line's time is the local time by TZ.
TEST(TimestampTest, StartedLineShowsLocalTimeByTZ) {
    struct Case {
        const char *tz;
        int offsetHours;    // local minus UTC
    } cases[] = {{"UTC0", 0}, {"EST5", -5}, {"ABC-3", 3}};
    for (const Case &c : cases) {
        wt::SetEnvironment("TZ", c.tz);
        std::string log = wt::TempPath("tz");
        time_t before = time(nullptr);
        ASSERT_EQ(WSAEnableTrace(log.c_str(), 0), 1);
        time_t after = time(nullptr);
        ASSERT_EQ(WSADisableTrace(), 1);
        std::string line = wt::SplitLines(wt::ReadFile(log)).at(0);
        std::string stamp = line.substr(line.size() - 19);
        bool matched = false;
        // the runtime's time() may read a coarser clock than the library: a second either side
        for (time_t t = before - 1; t <= after + 1 && !matched; ++t) {
            time_t local = t + c.offsetHours * 3600;
            struct tm *tm = gmtime(&local);
            char expected[64];
            snprintf(expected, sizeof expected, "%02d-%02d-%04d %02d:%02d:%02d", tm->tm_mon + 1, tm->tm_mday,
                     tm->tm_year + 1900, tm->tm_hour, tm->tm_min, tm->tm_sec);
            matched = stamp == expected;
        }
        EXPECT_TRUE(matched) << c.tz << ": " << stamp;
        wt::RemoveFile(log);
    }
    wt::SetEnvironment("TZ", "UTC0");
}

}  // namespace
