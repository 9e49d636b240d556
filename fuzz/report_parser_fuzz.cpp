// The log reader over arbitrary bytes: lines split as the command splits
// them, each parsed, summarised and written as a decoded line, JSON and CSV.
// Nothing may crash, read out of bounds or throw; a parsed call's fields
// must lie inside its line.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <string_view>

#include "html_page.h"
#include "log_parser.h"
#include "outputs.h"
#include "summary.h"

namespace {

bool Inside(std::string_view part, std::string_view line) {
    return part.empty() || (part.data() >= line.data() && part.data() + part.size() <= line.data() + line.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    report::Summary summary(true);
    const size_t file = summary.AddFile("fuzz.log");
    size_t at = 0;
    uint64_t number = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string_view line(text.data() + at, end - at);
        at = end;
        report::LogRecord record;
        bool parsed = report::ParseLogLine(line, &record);
        if (parsed != (record.kind != report::LineKind::kNotUnderstood)) abort();
        if (parsed && record.kind == report::LineKind::kCall) {
            if (record.shape == nullptr || record.argumentCount > record.shape->names.size()) abort();
            for (size_t i = 0; i < record.argumentCount; ++i)
                if (!Inside(record.arguments[i], line)) abort();
            if (!Inside(record.result, line)) abort();
            if (!record.cut && record.result.empty()) abort();
        }
        const report::LineFacts facts = summary.Add(file, ++number, record, (number & 1) != 0, line);
        (void)report::DecodedLine(line, record, true);
        (void)report::JsonLine("fuzz.log", number, line, record, facts);
        (void)report::CsvLine("fuzz.log", number, line, record, facts);
    }
    (void)summary.Text();
    (void)report::HtmlPage(summary, 0);
    return 0;
}
