// Host only: the bracket of a traced call, which opens the engine's
// internals: how the outcome, the captured code, the flags and the call's
// category decide a line, and a bracket with no trace to write to.
#include <gtest/gtest.h>

#include <cstdint>

#include "line/call_bracket.h"
#include "test_support.h"
#include "wiretap.h"

namespace {

class CallBracketTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(WSAGetTraceUsage(), 0); }
    void TearDown() override { wt::InstallNoHooks(); }
};

// The classification is a function of its inputs alone: a warning that the
// flags do not ask for passes only as an ordinary line of its category.
TEST(ClassifyLineTest, OutcomeCodeFlagsAndCategoryDecideTheLine) {
    const uint32_t kSockets = TRACE_FLAG_SOCKETS, kWarnings = TRACE_FLAG_WARNINGS;
    struct Case {
        int failed;
        int32_t code;
        uint32_t flags;
        uint32_t category;
        LineSeverity expected;
    } cases[] = {
        {0, 0, kSockets, kSockets, kLineInfo},
        {0, 10061, kSockets, kSockets, kLineInfo},          // the code of a call that did not fail is no error
        {0, 0, kWarnings, kSockets, kLineDropped},
        {0, 0, kWarnings, 0, kLineInfo},                    // category 0 passes every filter
        {1, 10035, kSockets, kSockets, kLineWarning},       // its category passes: written as a warning
        {1, 10035, kWarnings, kSockets, kLineWarning},
        {1, 10035, 0x1, kSockets, kLineDropped},
        {1, 11001, kSockets | kWarnings, kSockets, kLineWarning},
        {1, 11004, 0x1, kSockets, kLineDropped},
        {1, 12000, kWarnings, kSockets, kLineWarning},
        {1, 11000, 0x1, kSockets, kLineError},              // errors are always written
        {1, 10036, 0x1, kSockets, kLineError},
        {1, 10061, kWarnings, kSockets, kLineError},
        {1, 0, 0x1, kSockets, kLineError},
        {1, 10035, 0x1, 0, kLineWarning},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ClassifyLine(c.failed, c.code, c.flags, c.category), c.expected)
            << "failed " << c.failed << ", code " << c.code << ", flags 0x" << std::hex << c.flags << ", category 0x"
            << c.category;
    }
}

TEST_F(CallBracketTest, BracketWithoutRecordOrPathDropsTheLine) {
    wt::InstallFakeHooks();
    wt::SetFakeError(10061);
    CallBracket call;
    BeginCallTrace(&call, 1, TRACE_FLAG_SOCKETS);
    EXPECT_EQ(call.severity, kLineDropped);
    EXPECT_EQ(call.capturedCode, 10061);
    EndCallTrace(&call);
    EXPECT_EQ(wt::FakeError(), 10061);
}

}  // namespace
