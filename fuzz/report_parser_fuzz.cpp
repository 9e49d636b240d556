// The log reader over arbitrary bytes: lines read by the line reader (in
// reads and blocks of sizes the input picks), each parsed, summarised
// (every socket kept, or those that matter) and written as a decoded line,
// JSON and CSV; then the summary and the page.  Nothing may crash, read out
// of bounds or throw; a parsed call's fields must lie inside its line; the
// reader must give the lines a plain split gives, each cut at
// kMaxLineLength; a line's parsing may not try more places than its length.
// What each output makes of the bytes is checked here on its own: the
// terminal's text (decoded lines, the summary) and the page hold only
// characters of UTF-8 that show as they are, each JSON line is JSON, each
// CSV row is UTF-8, has the header's cells and none a spreadsheet would
// run.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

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

/* The character of UTF-8 at text[*at] (its shortest form, no surrogate, at
   most U+10FFFF), or -1 when the bytes there are not UTF-8. */
long NextCharacter(std::string_view text, size_t *at) {
    const unsigned char c = static_cast<unsigned char>(text[*at]);
    const size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || *at + n > text.size()) return -1;
    long value = n == 1 ? c : c & (0x7F >> n);
    for (size_t i = 1; i < n; ++i) {
        const unsigned char next = static_cast<unsigned char>(text[*at + i]);
        if ((next & 0xC0) != 0x80) return -1;
        value = value << 6 | (next & 0x3F);
    }
    static const long kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kLeast[n] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return -1;
    *at += n;
    return value;
}

/* Characters only, none a control (but those allowed), a C1 control or a
   turn of direction. */
bool Shown(std::string_view text, const char *allowed) {
    for (size_t at = 0; at < text.size();) {
        const long c = NextCharacter(text, &at);
        if (c < 0 || (c < 0x20 && (c == 0 || strchr(allowed, static_cast<int>(c)) == nullptr)) ||
            (c >= 0x7F && c <= 0x9F) || c == 0x61C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
            (c >= 0x2066 && c <= 0x2069))
            return false;
    }
    return true;
}

/* The decoded line without the colour around it. */
std::string_view WithoutColour(std::string_view text) {
    if (text.substr(0, 5) == "\x1b[31m" || text.substr(0, 5) == "\x1b[33m") text.remove_prefix(5);
    if (text.size() >= 4 && text.substr(text.size() - 4) == "\x1b[0m") text.remove_suffix(4);
    return text;
}

/* A CSV row (RFC 4180) of UTF-8 and exactly cells cells, ending with one
   CR LF, no cell beginning with = + - @ TAB or CR but a plain number ("-1"). */
bool GoodCsvRow(std::string_view row, size_t cells) {
    if (row.size() < 2 || row.substr(row.size() - 2) != "\r\n") return false;
    for (size_t at = 0; at < row.size();)
        if (NextCharacter(row, &at) < 0) return false;
    row.remove_suffix(2);
    size_t count = 0, at = 0;
    for (;;) {
        std::string cell;
        if (at < row.size() && row[at] == '"') {
            for (++at;; ++at) {
                if (at >= row.size()) return false;
                if (row[at] != '"') cell += row[at];
                else if (at + 1 < row.size() && row[at + 1] == '"') cell += '"', ++at;
                else break;
            }
            ++at;
            if (at < row.size() && row[at] != ',') return false;
        } else {
            while (at < row.size() && row[at] != ',') {
                if (row[at] == '"' || row[at] == '\r' || row[at] == '\n') return false;
                cell += row[at++];
            }
        }
        ++count;
        if (!cell.empty() && cell[0] != '\0' && strchr("=+-@\t\r", cell[0]) != nullptr) {
            const size_t digits = cell.find_first_not_of("0123456789", 1);
            if (cell[0] != '-' || cell.size() < 2 || digits != std::string::npos) return false;
        }
        if (at >= row.size()) break;
        ++at;   /* the comma */
    }
    return count == cells;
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
    std::string decoded, json, csv;
    const std::string header = report::CsvHeader();
    const size_t columns = static_cast<size_t>(std::count(header.begin(), header.end(), ',')) + 1;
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
        decoded.clear(), json.clear(), csv.clear();
        report::AppendDecodedLine(&decoded, line, record, true);
        report::AppendJsonLine(&json, "fuzz.log", number, line, record, facts);
        report::AppendCsvLine(&csv, "fuzz.log", number, line, record, facts);
        if (!Shown(WithoutColour(decoded), "")) abort();
        if (!nlohmann::json::accept(json)) abort();
        if (!GoodCsvRow(csv, columns)) abort();
    }
    if (plain < text.size() || reader.Failed()) abort();
    if (summary.Work() > 2 * number + 2) abort();
    if (!Shown(summary.Text(), "\n")) abort();
    const std::string page = report::HtmlPage(summary, 0);
    /* The one script a page may carry is its own. */
    const size_t script = page.find("<script");
    if (script != std::string::npos &&
        (page.compare(script, 8, "<script>") != 0 || page.compare(script + 8, strlen(report::HtmlPageScript()),
                                                                   report::HtmlPageScript()) != 0 ||
         page.find("<script", script + 1) != std::string::npos))
        abort();
    if (!Shown(page, "\n\t") || page.find("<!--") != std::string::npos) abort();
    return 0;
}
