// The one reading of a trace-flag mask's text, case by case.
#include <gtest/gtest.h>

#include "contract/flags_text.h"

namespace {

struct FlagsCase {
    const char *text;
    bool valid;
    unsigned int value;     // when valid
};

const FlagsCase kCases[] = {
    {"0", true, 0},
    {"2", true, 2},
    {"10", true, 10},                       // decimal, not sixteen
    {"0x10", true, 16},
    {"0X10", true, 16},
    {"0x2", true, 2},
    {"0X00000002", true, 2},
    {"0xffffffff", true, 0xFFFFFFFFu},
    {"0xFFFFFFFF", true, 0xFFFFFFFFu},
    {"4294967295", true, 0xFFFFFFFFu},
    {"2147483648", true, 0x80000000u},
    {"0000000000000000000000007", true, 7}, // leading zeros are only digits
    {"0x000000000000000000000001", true, 1},
    {"", false, 0},
    {"0x", false, 0},
    {"0X", false, 0},
    {"x10", false, 0},
    {"zz", false, 0},
    {"ff", false, 0},                       // hexadecimal needs its 0x
    {"12abc", false, 0},
    {"0x1g", false, 0},
    {"0x1FFFFFFFF", false, 0},
    {"4294967296", false, 0},
    {"99999999999999999999999", false, 0},
    {"-1", false, 0},
    {"+1", false, 0},
    {" 2", false, 0},
    {"2 ", false, 0},
    {"2\n", false, 0},
    {"0x 2", false, 0},
    {"1e3", false, 0},
    {"0b101", false, 0},
};

TEST(FlagsText, EveryCase) {
    for (const FlagsCase &c : kCases) {
        unsigned int flags = 0xDEADBEEFu;
        EXPECT_EQ(ParseTraceFlags(c.text, &flags), c.valid) << '"' << c.text << '"';
        EXPECT_EQ(flags, c.valid ? c.value : 0xDEADBEEFu) << '"' << c.text << '"';
    }
}

TEST(FlagsText, NullIsMalformed) {
    unsigned int flags = 5;
    EXPECT_FALSE(ParseTraceFlags(nullptr, &flags));
    EXPECT_EQ(flags, 5u);
}

}  // namespace
