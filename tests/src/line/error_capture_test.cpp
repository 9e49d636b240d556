// Error capture and restore: the socket error code survives every traced
// line, with both hooks, with none and with only the set-error hook.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "test_support.h"
#include "wiretap.h"

namespace {

class ErrorCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(WSAGetTraceUsage(), 0);
        log_ = wt::TempPath("capture");
        wt::ResetFakeHookCalls();
    }
    void TearDown() override {
        while (WSADisableTrace()) {
        }
        wt::InstallNoHooks();
        wt::RemoveFile(log_);
    }
    std::string Line(const std::string &rest) { return wt::SelfLabel() + " " + rest + "\r\n"; }
    std::string log_;
};

TEST_F(ErrorCaptureTest, CodeSeenAfterTheLineEqualsTheCodeBefore) {
    wt::InstallFakeHooks();
    ASSERT_EQ(WSAEnableTrace(log_.c_str(), 0), 1);
    wt::LogMark mark = wt::MarkLog(log_);
    for (int code : {10061, 10035, 11001, 0, 12345}) {
        wt::SetFakeError(code);
        EXPECT_EQ(TX_connect(-1, 12, nullptr, 16), -1);
        EXPECT_EQ(wt::FakeError(), code);
        wt::SetFakeError(code);
        EXPECT_EQ(TX_connect(0, 12, nullptr, 16), 0);
        EXPECT_EQ(wt::FakeError(), code) << "restored after a successful call too";
    }
    std::vector<std::string> lines = wt::SplitLines(wt::NewText(mark));
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0] + "\r\n", Line("ERR: connect(12, NULL, 16) returned -1 [10061]"));
    EXPECT_EQ(lines[2] + "\r\n", Line("WRN: connect(12, NULL, 16) returned -1 [10035]"));
    EXPECT_EQ(lines[4] + "\r\n", Line("WRN: connect(12, NULL, 16) returned -1 [11001]"));
    EXPECT_EQ(lines[1] + "\r\n", Line("INF: connect(12, NULL, 16) returned 0"));
    wt::HookCounts calls = wt::FakeHookCalls();
    EXPECT_EQ(calls.gets, 10);
    EXPECT_EQ(calls.sets, 10);
}

TEST_F(ErrorCaptureTest, WithoutHooksAFailureIsAnErrorWithCodeZero) {
    wt::InstallNoHooks();
    ASSERT_EQ(WSAEnableTrace(log_.c_str(), 0), 1);
    wt::LogMark mark = wt::MarkLog(log_);
    wt::SetFakeError(10035);    // not seen by the library: no hook reads it
    EXPECT_EQ(TX_recv(-1, 4, nullptr, 10, 0), -1);
    EXPECT_EQ(wt::FakeError(), 10035);
    EXPECT_EQ(wt::NewText(mark), Line("ERR: recv(4, 0x0, 10, 0) returned -1 [0]"));
    EXPECT_EQ(wt::FakeHookCalls().gets, 0);
}

TEST_F(ErrorCaptureTest, OnlyASetHookSetsZeroAfterEveryTracedCall) {
    TraceHooks hooks = {nullptr, wt::FakeSetError};
    WSASetupTrace(&hooks);
    ASSERT_EQ(WSAEnableTrace(log_.c_str(), 0), 1);
    wt::SetFakeError(10061);
    EXPECT_EQ(TX_connect(-1, 12, nullptr, 16), -1);
    EXPECT_EQ(wt::FakeError(), 0);
    wt::SetFakeError(77);
    EXPECT_EQ(TX_connect(0, 12, nullptr, 16), 0);
    EXPECT_EQ(wt::FakeError(), 0);
    EXPECT_EQ(wt::FakeHookCalls().sets, 2);
}

TEST_F(ErrorCaptureTest, NullHookRecordUninstallsBothHooks) {
    wt::InstallFakeHooks();
    EXPECT_EQ(WSASetupTrace(nullptr), 1);
    ASSERT_EQ(WSAEnableTrace(log_.c_str(), 0), 1);
    wt::SetFakeError(10061);
    TX_connect(-1, 12, nullptr, 16);
    EXPECT_EQ(wt::FakeHookCalls().gets, 0);
    EXPECT_EQ(wt::FakeHookCalls().sets, 0);
}

TEST_F(ErrorCaptureTest, ThreadWithoutRecordIsBracketedButWritesNothing) {
    wt::InstallFakeHooks();
    ASSERT_EQ(WSAEnableTrace(log_.c_str(), 0), 1);
    std::string before = wt::ReadFile(log_);
    wt::HookCounts calls = {0, 0};
    int after = 0;
    std::thread untraced([&] {
        wt::SetFakeError(10061);
        EXPECT_EQ(TX_connect(-1, 5, nullptr, 16), -1);
        after = wt::FakeError();
        calls = wt::FakeHookCalls();
    });
    untraced.join();
    EXPECT_EQ(after, 10061);
    EXPECT_EQ(calls.gets, 1);
    EXPECT_EQ(calls.sets, 1);
    EXPECT_EQ(wt::ReadFile(log_), before);
}

TEST_F(ErrorCaptureTest, NobodyTracingCallsNoHook) {
    wt::InstallFakeHooks();
    wt::SetFakeError(10061);
    EXPECT_EQ(TX_connect(-1, 5, nullptr, 16), -1);
    EXPECT_EQ(wt::FakeHookCalls().gets, 0);
    EXPECT_EQ(wt::FakeHookCalls().sets, 0);
    EXPECT_EQ(wt::FakeError(), 10061);
}

// Concurrent traces on several threads never see each other's code.
TEST_F(ErrorCaptureTest, EachThreadKeepsItsOwnCode) {
    wt::InstallFakeHooks();
    const int kThreads = 8, kCalls = 200;
    std::atomic<int> wrong{0};
    std::string shared = log_;
    wt::RunThreads(kThreads, [&](int i) {
        bool tracing = i % 2 == 0;
        if (tracing) WSAEnableTrace(shared.c_str(), TRACE_FLAG_WARNINGS);
        for (int n = 0; n < kCalls; ++n) {
            int code = 10000 + i * 1000 + n;
            wt::SetFakeError(code);
            TX_connect(-1, static_cast<WT_SOCKET>(i), nullptr, code);
            if (wt::FakeError() != code) wrong++;
        }
        if (tracing) WSADisableTrace();
    });
    EXPECT_EQ(wrong.load(), 0);
    // each error line carries the code of its own call: namelen was set to the code
    int lines = 0;
    for (const std::string &line : wt::SplitLines(wt::ReadFile(log_))) {
        unsigned s = 0;
        int namelen = 0, code = 0;
        if (sscanf(line.c_str(), "%*s %*s connect(%u, NULL, %d) returned -1 [%d]", &s, &namelen, &code) == 3) {
            EXPECT_EQ(namelen, code) << line;
            EXPECT_EQ(s % 2, 0u) << "only tracing threads write";
            ++lines;
        }
    }
    // warnings are asked for, so every call of a tracing thread has its line
    EXPECT_EQ(lines, kThreads / 2 * kCalls);
}

}  // namespace
