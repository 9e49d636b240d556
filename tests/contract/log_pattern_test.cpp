// A log path with %p and %t, as wiretap run and the wrapping DLLs take it:
// what it expands to, and which patterns are refused for their widest
// expansion.
#include <gtest/gtest.h>

#include <string>

#include "contract/log_pattern.h"

namespace {

struct ExpandCase {
    const char *pattern;
    const char *expanded;   // with process 123 and thread 4567
};

TEST(TraceLogPattern, ExpandsPercentPAndPercentTAndKeepsEveryOtherCharacter) {
    const ExpandCase cases[] = {
        {"C:\\logs\\w.log", "C:\\logs\\w.log"},
        {"w-%p.log", "w-123.log"},
        {"w-%t.log", "w-4567.log"},
        {"%p-%t-%p", "123-4567-123"},
        {"%x%P%T", "%x%P%T"},           // only %p and %t stand for something
        {"end%", "end%"},
        {"%%p", "%123"},                // no escape: the second % begins %p
        {"", ""},
    };
    for (const ExpandCase &c : cases) {
        char out[kTraceLogPathMax + 1];
        ASSERT_TRUE(ExpandTraceLogPattern(c.pattern, 123, 4567, out, sizeof out)) << c.pattern;
        EXPECT_STREQ(out, c.expanded) << c.pattern;
    }
}

TEST(TraceLogPattern, ExpansionThatDoesNotFitIsRefused) {
    char out[16];
    ASSERT_TRUE(ExpandTraceLogPattern("ab%p", 1234567890ul, 0, out, 13));   // 12 characters and the NUL
    EXPECT_STREQ(out, "ab1234567890");
    EXPECT_FALSE(ExpandTraceLogPattern("ab%p", 1234567890ul, 0, out, 12));
    EXPECT_FALSE(ExpandTraceLogPattern("abc", 0, 0, out, 3));
    EXPECT_TRUE(ExpandTraceLogPattern("abc", 0, 0, out, 4));
}

TEST(TraceLogPattern, APatternFitsWhenItsWidestExpansionFits) {
    const std::string plain255(kTraceLogPathMax, 'a');
    EXPECT_TRUE(TraceLogPatternFits(plain255.c_str()));
    EXPECT_FALSE(TraceLogPatternFits((plain255 + "a").c_str()));
    // %p and %t count ten digits each
    const std::string before(kTraceLogPathMax - 10, 'a');
    EXPECT_TRUE(TraceLogPatternFits((before + "%p").c_str()));
    EXPECT_TRUE(TraceLogPatternFits((before + "%t").c_str()));
    EXPECT_FALSE(TraceLogPatternFits((before + "a%p").c_str()));
    EXPECT_FALSE(TraceLogPatternFits((before + "%t%p").c_str()));
    // Whatever fits expands into a path WIRETAP keeps, with the widest ids.
    for (const std::string &pattern : {before + "%p", before + "%t", std::string("%p%t") + std::string(235, 'b')}) {
        ASSERT_TRUE(TraceLogPatternFits(pattern.c_str()));
        char out[kTraceLogPathMax + 1];
        EXPECT_TRUE(ExpandTraceLogPattern(pattern.c_str(), 4294967295ul, 4294967295ul, out, sizeof out)) << pattern;
    }
}

}  // namespace
