// The tests' one pattern language for logs: what a pattern accepts and what
// it refuses, since every log check of every program relies on it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

struct PatternCase {
    const char *what;
    std::string log;
    std::vector<std::string> patterns;
    bool whole;         // LogMatches
    bool contains;      // LogHasLines
};

TEST(LogCheckPatternTest, PlaceholdersMatchWhatTheyNameAndNothingElse) {
    const PatternCase cases[] = {
        {"plain lines", "A INF: x\r\nA ERR: y [5]\r\n", {"A INF: x", "A ERR: y [5]"}, true, true},
        {"LF alone is no line end", "A INF: x\n", {"A INF: x"}, false, false},
        {"a missing last CR LF", "A INF: x", {"A INF: x"}, false, false},
        {"a number recurs", "A socket() returned 7\r\nA close(7)\r\n", {"A socket() returned {s}", "A close({s})"},
         true, true},
        {"a recurring number differs", "A socket() returned 7\r\nA close(8)\r\n",
         {"A socket() returned {s}", "A close({s})"}, false, false},
        {"negative numbers", "A returned -1\r\n", {"A returned {r}"}, true, true},
        {"upper-case hexadecimal", "A 0x1F4\r\n", {"A 0x{#id}"}, true, true},
        {"lower case is no {#id}", "A 0x1f4\r\n", {"A 0x{#id}"}, false, false},
        {"pointers", "A recv(3, 0x7f0, 64)\r\n", {"A recv(3, {p}, 64)"}, true, true},
        {"timestamps", "A on 12-22-2026 14:47:54\r\n", {"A on {t}"}, true, true},
        {"a timestamp's shape", "A on 12-22-26 14:47:54\r\n", {"A on {t}"}, false, false},
        {"a stamp's time", "2026-12-22 14:47:54.123456 A\r\n", {"{T} A"}, true, true},
        {"a stamp's time to the microsecond", "2026-12-22 14:47:54.1234 A\r\n", {"{T} A"}, false, false},
        {"a duration", "A <0.000123>\r\n", {"A <{D}>"}, true, true},
        {"a duration has six decimals", "A <0.12>\r\n", {"A <{D}>"}, false, false},
        {"any text without quotes", "A (\"vm\")\r\n", {"A (\"{*}\")"}, true, true},
        {"characters of regular expressions stand for themselves", "A f(1) [2]\r\n", {"A f.1. .2."}, false, false},
        {"lines between", "A a\r\nA b\r\nA c\r\n", {"A a", "A c"}, false, true},
        {"order counts", "A a\r\nA b\r\n", {"A b", "A a"}, false, false},
        {"more patterns than lines", "A a\r\n", {"A a", "A a"}, false, false},
    };
    for (const PatternCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(wt::LogMatches(c.log, c.patterns), c.whole);
        EXPECT_EQ(wt::LogHasLines(c.log, c.patterns), c.contains);
    }
}

TEST(LogCheckPatternTest, ExpectedLineCarriesTheCodeOnlyForWarningsAndErrors) {
    EXPECT_EQ(wt::ExpectedLine("APP", wt::kInf, "recv() returned 0", 10035), "APP INF: recv() returned 0\r\n");
    EXPECT_EQ(wt::ExpectedLine("APP", wt::kWrn, "recv() returned -1", 10035), "APP WRN: recv() returned -1 [10035]\r\n");
    EXPECT_EQ(wt::ExpectedLine("APP", wt::kErr, "f() returned -1", 0), "APP ERR: f() returned -1 [0]\r\n");
}

}  // namespace
