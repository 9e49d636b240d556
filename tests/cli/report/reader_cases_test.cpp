// The reader's cases (reader_cases.txt, built into this program): each
// case's log goes through the summary and the JSON and CSV outputs as
// wiretap report sends it, and what comes out is held against the case.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "filter.h"
#include "log_parser.h"
#include "outputs.h"
#include "reader_cases.h"
#include "summary.h"

namespace {

using reader_cases::ReadCases;
using reader_cases::ReaderCase;

report::LineFilter FilterOf(const std::vector<std::string> &words, uint64_t *life) {
    report::LineFilter filter;
    *life = 0;
    for (size_t i = 0; i + 1 < words.size(); i += 2) {
        std::istringstream list(words[i + 1]);
        std::vector<std::string> items;
        for (std::string item; std::getline(list, item, ',');) items.push_back(item);
        if (words[i] == "--function") {
            filter.functions.insert(items.begin(), items.end());
        } else if (words[i] == "--severity") {
            for (const std::string &item : items) {
                report::Severity severity;
                EXPECT_TRUE(report::ParseSeverity(item, &severity)) << item;
                filter.severities.push_back(severity);
            }
        } else if (words[i] == "--socket") {
            filter.bySocket = true;
            EXPECT_TRUE(report::ParseSocketId(items.at(0), &filter.socket, life)) << items.at(0);
        } else {
            ADD_FAILURE() << "no such filter: " << words[i];
        }
    }
    return filter;
}

/* Runs of blanks squeezed to one, the ends trimmed. */
std::string Squeezed(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;   /* leading blanks go too */
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

/* A strict RFC 4180 row (without its CR LF): quoted cells with doubled quotes. */
std::vector<std::string> CsvCells(const std::string &row) {
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (size_t i = 0; i < row.size(); ++i) {
        const char c = row[i];
        if (quoted) {
            if (c == '"' && i + 1 < row.size() && row[i + 1] == '"') cells.back() += '"', ++i;
            else if (c == '"') quoted = false;
            else cells.back() += c;
        } else if (c == '"') {
            EXPECT_TRUE(cells.back().empty()) << "a quote inside an unquoted cell: " << row;
            quoted = true;
        } else if (c == ',') {
            cells.emplace_back();
        } else {
            EXPECT_TRUE(c != '\r' && c != '\n') << "a line end outside quotes: " << row;
            cells.back() += c;
        }
    }
    EXPECT_FALSE(quoted) << "an unterminated quote: " << row;
    return cells;
}

/* A text that a spreadsheet would run gets a leading ': one that begins
   with = + - @ and is not a plain number. */
std::string Guarded(const std::string &text) {
    if (text.empty() || std::string("=+-@").find(text[0]) == std::string::npos) return text;
    if (text.find_first_not_of("0123456789", text[0] == '-' ? 1 : 0) == std::string::npos && text.size() > 1) return text;
    return "'" + text;
}

/* The CSV form of a JSON value: null empty, booleans and numbers as JSON
   writes them, strings as they are (guarded). */
std::string CsvFormOf(const nlohmann::ordered_json &value) {
    if (value.is_null()) return "";
    if (value.is_string()) return Guarded(value.get<std::string>());
    return value.dump();
}

TEST(ReaderCases, EachCaseGivesItsSummaryRowsAndJsonObjects) {
    const std::vector<ReaderCase> cases = ReadCases(kReaderCases);
    ASSERT_GE(cases.size(), 12u);
    const std::vector<std::string> header = CsvCells(report::CsvHeader().substr(0, report::CsvHeader().size() - 2));
    for (const ReaderCase &c : cases) {
        SCOPED_TRACE("case " + c.name);
        uint64_t life = 0;
        const report::LineFilter filter = FilterOf(c.filter, &life);
        report::Summary summary(true);
        if (life != 0) summary.SelectSocketLife(filter.socket, life);
        const size_t file = summary.AddFile("case.log");
        // The line outputs keep only what their lines need: the same lines, facts and note.
        report::Summary linesOnly;
        linesOnly.LinesOnly();
        if (life != 0) linesOnly.SelectSocketLife(filter.socket, life);
        linesOnly.AddFile("case.log");
        std::vector<nlohmann::ordered_json> objects;
        // --decode as the command gives it: with --socket N, a heading over each life's lines.
        report::LifeHeadings headings(filter.socket);
        std::string decoded;
        uint64_t number = 0;
        for (const std::string &text : c.log) {
            const std::string line = text + "\r\n";
            report::LogRecord record;
            EXPECT_TRUE(report::ParseLogLine(line, &record)) << line;
            const bool pass = filter.Pass(record);
            const report::LineFacts facts = summary.Add(file, ++number, record, pass, line);
            const report::LineFacts streamed = linesOnly.Add(file, number, record, pass, line);
            EXPECT_EQ(streamed.counted, facts.counted) << "line " << number;
            EXPECT_EQ(report::JsonLine("case.log", number, line, record, streamed),
                      report::JsonLine("case.log", number, line, record, facts));
            if (!facts.counted) continue;
            report::LineFacts withHeading = streamed;
            if (filter.bySocket && life == 0) headings.Note(&withHeading);
            report::AppendHeading(&decoded, filter.socket, withHeading);
            report::AppendDecodedLine(&decoded, line, record, false);
            decoded += '\n';
            nlohmann::ordered_json object = nlohmann::ordered_json::parse(report::JsonLine("case.log", number, line, record, facts));

            // The CSV row: the JSON object's keys as its columns, each in the same form.
            const std::string row = report::CsvLine("case.log", number, line, record, facts);
            ASSERT_GE(row.size(), 2u);
            EXPECT_EQ(row.substr(row.size() - 2), "\r\n");
            EXPECT_EQ(row.find("\r\n"), row.size() - 2) << row;
            const std::vector<std::string> cells = CsvCells(row.substr(0, row.size() - 2));
            ASSERT_EQ(cells.size(), header.size()) << row;
            size_t column = 0;
            for (auto it = object.begin(); it != object.end(); ++it, ++column) {
                ASSERT_LT(column, header.size());
                EXPECT_EQ(header[column], it.key());
                if (it.key() == "arguments") {
                    EXPECT_EQ(cells[column], Guarded(std::string(report::ArgumentText(record))));
                } else {
                    EXPECT_EQ(cells[column], CsvFormOf(it.value())) << "column " << it.key() << " of line " << number;
                }
            }
            EXPECT_EQ(column, header.size());
            objects.push_back(std::move(object));
        }

        for (const std::string &want : c.json) {
            const nlohmann::ordered_json expected = nlohmann::ordered_json::parse(want);
            const nlohmann::ordered_json *got = nullptr;
            for (const nlohmann::ordered_json &o : objects)
                if (o["line"] == expected["line"]) got = &o;
            if (got == nullptr) {
                ADD_FAILURE() << "no object for " << want;
                continue;
            }
            for (auto it = expected.begin(); it != expected.end(); ++it)
                EXPECT_EQ((*got)[it.key()], it.value()) << "key " << it.key() << " of " << got->dump();
        }

        if (!c.decode.empty()) {
            std::string want;
            for (const std::string &row : c.decode) want += row + "\n";
            EXPECT_EQ(decoded, want);
        }

        EXPECT_EQ(linesOnly.OverlapNote(), summary.OverlapNote());
        EXPECT_TRUE(linesOnly.Sockets().empty());

        std::vector<std::string> rows;
        std::istringstream text(summary.Text());
        for (std::string row; std::getline(text, row);) rows.push_back(Squeezed(row));
        for (const std::string &want : c.summary) {
            bool found = false;
            for (const std::string &row : rows) found = found || row == Squeezed(want);
            EXPECT_TRUE(found) << "no summary row: " << want << "\nsummary:\n" << summary.Text();
        }
        for (const std::string &unwanted : c.absent)
            EXPECT_EQ(summary.Text().find(unwanted), std::string::npos) << unwanted << "\nsummary:\n" << summary.Text();
    }
}

}  // namespace
