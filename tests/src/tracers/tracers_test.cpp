// Every tracer through its export: the exact line of every case, the
// result handed back, the caller's memory left alone, the code restored;
// nothing at all while no thread traces; tracing and non-tracing threads at
// once.
#include "tracer_cases.h"

#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "contract/traced_calls.h"
#include "test_support.h"
#include "wiretap.h"

namespace {

using wt::Arena;
using wt::TracerCase;
using wt::TracerCases;

class TracersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(WSAGetTraceUsage(), 0);
        wt::InstallFakeHooks();
        log_ = wt::TempPath("tracers");
    }
    void TearDown() override {
        while (WSADisableTrace()) {
        }
        wt::InstallNoHooks();
        wt::RemoveFile(log_);
    }
    std::string log_;
};

// The traced function that a case's message names.
std::string FunctionOf(const std::string &message) { return message.substr(0, message.find('(')); }

TEST_F(TracersTest, TheCasesCoverEveryTracer) {
    // the traced functions: the rows of the table that this face traces
    std::set<std::string> expected;
    const char *const rows[] = {
#define TRACERS_TEST_ROW(name, ...) #name,
        WIRETAP_TRACED_CALLS(TRACERS_TEST_ROW)
#undef TRACERS_TEST_ROW
    };
    for (const char *name : rows)
        if (wt::FaceTraces(name)) expected.insert(name);
    ASSERT_FALSE(expected.empty());
    std::set<std::string> covered, failing;
    for (const TracerCase &c : TracerCases()) {
        Arena arena;
        std::string function = FunctionOf(c.run(arena).message);
        std::string what = c.what;
        EXPECT_TRUE(what == function || what.compare(0, function.size() + 1, function + " ") == 0)
            << "a case's what begins with its function: " << c.what;
        covered.insert(function);
        if (c.severity != wt::kInf) failing.insert(function);
    }
    EXPECT_EQ(covered, expected);
    // every tracer that can fail has a failing case (inet_addr and inet_ntoa
    // set no error code: their "no address" is information)
    // (GetQueuedCompletionStatusEx writes a line only for an entry it removed:
    // a call that failed removed none)
    std::set<std::string> neverFailing = {"WSAIsBlocking", "WSASetBlockingHook", "freeaddrinfo", "FreeAddrInfoW",
                                          "GetAcceptExSockaddrs", "inet_addr", "inet_ntoa",
                                          "GetQueuedCompletionStatusEx"};
    for (const std::string &function : expected)
        if (neverFailing.count(function) == 0) {
            EXPECT_EQ(failing.count(function), 1u) << function;
        }
}

TEST_F(TracersTest, EveryCaseWritesItsExactLineAndLeavesItsArgumentsAlone) {
    ASSERT_EQ(WSAEnableTrace(log_.c_str(), 0), 1);
    for (const TracerCase &c : TracerCases()) {
        SCOPED_TRACE(c.what);
        Arena arena;
        wt::SetFakeError(c.code);
        wt::LogMark mark = wt::MarkLog(log_);
        wt::Outcome outcome = c.run(arena);
        EXPECT_TRUE(outcome.sameResult) << "the tracer returns the result it got";
        EXPECT_EQ(wt::NewText(mark), wt::ExpectedLine(c, outcome.message));
        EXPECT_EQ(wt::FakeError(), c.code) << "the code survives the line";
        EXPECT_TRUE(arena.Untouched()) << "the tracer wrote to memory it was given";
    }
}

// With flags that ask only for warnings, ordinary lines are dropped and the
// rest keep their exact text; the result and the code are the same either way.
TEST_F(TracersTest, LinesOfAThreadAskingOnlyForWarnings) {
    ASSERT_EQ(WSAEnableTrace(log_.c_str(), TRACE_FLAG_WARNINGS), 1);
    for (const TracerCase &c : TracerCases()) {
        SCOPED_TRACE(c.what);
        Arena arena;
        wt::SetFakeError(c.code);
        wt::LogMark mark = wt::MarkLog(log_);
        wt::Outcome outcome = c.run(arena);
        EXPECT_TRUE(outcome.sameResult);
        EXPECT_EQ(wt::NewText(mark), c.severity == wt::kInf ? std::string() : wt::ExpectedLine(c, outcome.message));
        EXPECT_EQ(wt::FakeError(), c.code);
        EXPECT_TRUE(arena.Untouched());
    }
}

// No thread traces: the tracers only hand the result back.  The log that
// this thread used before gets nothing, and neither hook is called.
TEST_F(TracersTest, WithoutTracingThreadsNoHookIsCalledAndNothingIsWritten) {
    ASSERT_EQ(WSAEnableTrace(log_.c_str(), 0), 1);
    ASSERT_EQ(WSADisableTrace(), 1);
    ASSERT_EQ(WSAGetTraceUsage(), 0);
    wt::LogMark mark = wt::MarkLog(log_);
    wt::ResetFakeHookCalls();
    for (const TracerCase &c : TracerCases()) {
        SCOPED_TRACE(c.what);
        Arena arena;
        wt::SetFakeError(c.code);
        wt::Outcome outcome = c.run(arena);
        EXPECT_TRUE(outcome.sameResult);
        EXPECT_EQ(wt::FakeError(), c.code);
        EXPECT_TRUE(arena.Untouched());
    }
    wt::HookCounts calls = wt::FakeHookCalls();
    EXPECT_EQ(calls.gets, 0);
    EXPECT_EQ(calls.sets, 0);
    EXPECT_EQ(wt::NewText(mark), "");
}

// One thread traces and one does not, both calling every tracer at once with
// codes of their own: only the first writes, and each gets its own code back.
TEST_F(TracersTest, ATracingAndANonTracingThreadAtOnce) {
    const int kRounds = 20;
    std::atomic<bool> tracingStarted{false};
    std::atomic<bool> otherDone{false};
    std::atomic<int> failures{0};
    std::vector<std::string> expected;
    wt::LogMark mark{log_, 0};
    wt::RunThreads(2, [&](int index) {
        bool tracing = index == 0;
        if (tracing) {
            if (WSAEnableTrace(log_.c_str(), 0) != 1) ++failures;
            tracingStarted = true;
        } else {
            while (!tracingStarted) {
            }
        }
        if (tracing) mark = wt::MarkLog(log_);
        wt::ResetFakeHookCalls();
        int calls = 0;
        for (int round = 0; round < kRounds; ++round) {
            for (const TracerCase &c : TracerCases()) {
                Arena arena;
                int code = tracing ? c.code : 20000 + calls;
                wt::SetFakeError(code);
                wt::Outcome outcome = c.run(arena);
                ++calls;
                if (!outcome.sameResult || wt::FakeError() != code || !arena.Untouched()) ++failures;
                if (tracing) expected.push_back(wt::ExpectedLine(c, outcome.message));
            }
        }
        // Usage was above 0 throughout, so both threads bracketed every call.
        wt::HookCounts hooks = wt::FakeHookCalls();
        if (hooks.gets != calls || hooks.sets != calls) ++failures;
        if (!tracing) {
            otherDone = true;
        } else {
            while (!otherDone) {
            }
            if (WSADisableTrace() != 1) ++failures;
        }
    });
    EXPECT_EQ(failures.load(), 0);
    std::string text = wt::NewText(mark);
    std::string all;
    for (const std::string &line : expected) all += line;
    // The tracing thread's lines and the stopped line; nothing of the other.
    ASSERT_GT(text.size(), all.size());
    EXPECT_EQ(text.substr(0, all.size()), all);
    std::vector<std::string> rest = wt::SplitLines(text.substr(all.size()));
    ASSERT_EQ(rest.size(), 1u);
    // the worker's stopped line (IsStoppedLine matches the main thread's identifier)
    EXPECT_EQ(rest[0].rfind(wt::SelfLabel() + " INF: stopped process 0x", 0), 0u) << rest[0];
}

}  // namespace
