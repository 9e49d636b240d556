// The line reader: lines as they stand in the log, whatever the size of the
// reads; a line longer than kMaxLineLength cut once, the same wherever it lies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line_reader.h"

namespace {

std::vector<std::string> ReadAll(const std::string &text, size_t readSize, size_t blockSize = 1 << 16) {
    size_t at = 0;
    report::LineReader reader(
        [&](char *buffer, size_t size) -> long {
            size_t n = std::min({size, readSize, text.size() - at});
            text.copy(buffer, n, at);
            at += n;
            return static_cast<long>(n);
        },
        blockSize);
    std::vector<std::string> lines;
    std::string_view line;
    while (reader.Next(&line)) lines.emplace_back(line);
    return lines;
}

TEST(ReportLineReader, LongLinesAreCutOnceWhereverTheyLie) {
    const size_t cap = report::kMaxLineLength;
    const std::string longLine = std::string(20000, 'x') + "\r\n";
    const std::string filler = std::string(13731, 'f') + "\r\n";
    // 20,002 + 3 x 13,733 - 1: the second long line starts after 61,200 bytes,
    // so that it crosses the first 64 KiB read.
    const std::string log = longLine + filler + filler + std::string(13730, 'f') + "\r\n" + longLine +
                            std::string(cap - 2, 'e') + "\r\n" +   // exactly the limit, ending included
                            std::string(cap - 1, 'g') + "\r\n" +   // one byte over it
                            "last line without an ending";
    ASSERT_EQ(log.find(longLine, 1), 61200u);
    const std::vector<std::string> expected = {
        std::string(cap, 'x'), filler, filler, std::string(13730, 'f') + "\r\n", std::string(cap, 'x'),
        std::string(cap - 2, 'e') + "\r\n", std::string(cap - 1, 'g') + "\r", "last line without an ending"};
    for (size_t readSize : {size_t(1), size_t(7), size_t(4096), size_t(1) << 16, size_t(1) << 20}) {
        SCOPED_TRACE(readSize);
        EXPECT_EQ(ReadAll(log, readSize), expected);
    }
    EXPECT_EQ(ReadAll(log, 1 << 20, 100), expected) << "blocks smaller than a line";
}

TEST(ReportLineReader, EndingsAndEmptyLines) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"\n", {"\n"}},
        {"a\r\nb\n\nc", {"a\r\n", "b\n", "\n", "c"}},
        {std::string(report::kMaxLineLength + 5, 'z'), {std::string(report::kMaxLineLength, 'z')}},
    };
    for (const Case &c : cases)
        for (size_t readSize : {size_t(1), size_t(3), size_t(1) << 16}) EXPECT_EQ(ReadAll(c.text, readSize), c.lines);
}

}  // namespace
