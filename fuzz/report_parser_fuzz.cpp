// The log reader over arbitrary bytes: lines read by the line reader (in
// reads and blocks of sizes the input picks), each parsed, summarised
// (every socket kept, or those that matter) and written as a decoded line,
// JSON and CSV; then the summary and the page.  Nothing may crash, read out
// of bounds or throw; a parsed call's fields must lie inside its line; the
// reader must give the lines a plain split gives, each cut at
// kMaxLineLength; a line's parsing may not try more places than its length.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "html_page.h"
#include "line_reader.h"
#include "log_parser.h"
#include "outputs.h"
#include "summary.h"

namespace {

bool Inside(std::string_view part, std::string_view line) {
    return part.empty() || (part.data() >= line.data() && part.data() + part.size() <= line.data() + line.size());
}

/* The next line as a plain split gives it, cut as the reader cuts it. */
std::string_view PlainLine(const std::string &text, size_t *at) {
    size_t end = text.find('\n', *at);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string_view line(text.data() + *at, std::min(end - *at, static_cast<size_t>(report::kMaxLineLength)));
    *at = end;
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const size_t readSize = data[0] == 0 ? (1 << 16) : data[0];
    const size_t blockSize = (data[1] & 0x7F) == 0 ? (1 << 16) : (data[1] & 0x7F) * 7;
    const bool allSockets = (data[1] & 0x80) != 0;
    const std::string text(reinterpret_cast<const char *>(data) + 2, size - 2);

    size_t read = 0;
    report::LineReader reader(
        [&](char *buffer, size_t room) -> long {
            size_t n = std::min({room, readSize, text.size() - read});
            text.copy(buffer, n, read);
            read += n;
            return static_cast<long>(n);
        },
        blockSize);
    report::Summary summary(true, allSockets);
    const size_t file = summary.AddFile("fuzz.log");
    size_t plain = 0;
    uint64_t number = 0;
    std::string out;
    std::string_view line;
    while (reader.Next(&line)) {
        if (plain >= text.size() || line != PlainLine(text, &plain)) abort();
        report::LogRecord record;
        uint64_t work = 0;
        bool parsed = report::ParseLogLine(line, &record, &work);
        if (work > line.size()) abort();
        if (parsed != (record.kind != report::LineKind::kNotUnderstood)) abort();
        if (parsed && record.kind == report::LineKind::kCall) {
            if (record.shape == nullptr || record.argumentCount > record.shape->names.size()) abort();
            for (size_t i = 0; i < record.argumentCount; ++i)
                if (!Inside(record.arguments[i], line)) abort();
            if (!Inside(record.result, line)) abort();
            if (!record.cut && record.result.empty()) abort();
        }
        ++number;
        const report::LineFacts facts = summary.Add(file, number, record, (number & 1) != 0, line);
        out.clear();
        report::AppendDecodedLine(&out, line, record, true);
        report::AppendJsonLine(&out, "fuzz.log", number, line, record, facts);
        report::AppendCsvLine(&out, "fuzz.log", number, line, record, facts);
    }
    if (plain < text.size() || reader.Failed()) abort();
    if (summary.Work() > 2 * number + 2) abort();
    (void)summary.Text();
    (void)report::HtmlPage(summary, 0);
    return 0;
}
