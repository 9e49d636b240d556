// Host only: the engine's text helpers (src/text/), which open its
// internals: escaping a line's outside text, copying and formatting, each
// within the size it is given.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "text/text.h"

namespace {

TEST(TextTest, EscapingNeverOverrunsNorCutsAnEscape) {
    struct Case {
        const char *in;
        size_t size;
        const char *out;
    } cases[] = {
        {"plain", 16, "plain"},
        {"a\rb\nc\td", 16, "a\\rb\\nc\\td"},
        {"\x01\x1f\x7f", 16, "\\x01\\x1f\\x7f"},
        {"ab\x01", 5, "ab"},          // "\x01" needs four characters, only two are left
        {"ab\x01", 7, "ab\\x01"},
        {"a\nb", 3, "a"},
        {"abc", 1, ""},
        {"\x80\xff\\", 8, "\x80\xff\\"},
    };
    for (const Case &c : cases) {
        char out[32];
        memset(out, '#', sizeof out);
        size_t n = EscapeLineText(out, c.size, c.in);
        EXPECT_EQ(std::string(out), c.out) << c.in;
        EXPECT_EQ(n, strlen(c.out));
        EXPECT_EQ(out[c.size], '#') << "wrote past the size";
    }
}

TEST(TextTest, CopyAndFormatStayWithinTheirSize) {
    char out[8];
    memset(out, '#', sizeof out);
    EXPECT_EQ(CopyText(out, 4, "abcdef"), 3u);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(out[4], '#');
    EXPECT_EQ(CopyText(out, 4, nullptr), 0u);
    EXPECT_STREQ(out, "");
    EXPECT_STREQ(FormatText(out, 5, "%d", 123456), "1234");
}

}  // namespace
