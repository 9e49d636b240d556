/* The line outputs: --decode, --json (JSON Lines) and --csv. */
#ifndef WIRETAP_REPORT_OUTPUTS_H
#define WIRETAP_REPORT_OUTPUTS_H

#include <stdint.h>

#include <string>
#include <string_view>

#include "log_parser.h"
#include "summary.h"

namespace report {

/* The line as written (without its ending), escaped for a terminal, with
   the name of its code after "[code]"; coloured (errors red, warnings
   yellow) when asked. */
std::string DecodedLine(std::string_view line, const LogRecord &record, bool colour);

/* One JSON object, without a line ending (schema 2, docs/report.md);
   facts: what Summary::Add knew of the line (its thread, a use after
   close). */
std::string JsonLine(const std::string &file, uint64_t number, std::string_view line, const LogRecord &record,
                     const LineFacts &facts = LineFacts());

/* The header row and one row, each ending with CR LF (RFC 4180): the
   columns of the JSON object in its order and forms, null an empty cell,
   the arguments as they stand between the parentheses. */
std::string CsvHeader();
std::string CsvLine(const std::string &file, uint64_t number, std::string_view line, const LogRecord &record,
                    const LineFacts &facts = LineFacts());

/* The result without its "returned ": "-1", "127.0.0.1 (localhost)". */
std::string_view ResultValue(const LogRecord &record);

/* The same, appended to out: each line's text goes straight from the
   record into the output, with nothing built for the line.  Texts that
   are not UTF-8 get U+FFFD in the JSON in place of each broken sequence. */
void AppendDecodedLine(std::string *out, std::string_view line, const LogRecord &record, bool colour);
void AppendJsonLine(std::string *out, std::string_view file, uint64_t number, std::string_view line,
                    const LogRecord &record, const LineFacts &facts = LineFacts());
void AppendCsvLine(std::string *out, std::string_view file, uint64_t number, std::string_view line,
                   const LogRecord &record, const LineFacts &facts = LineFacts());
/* A JSON string, quotes included. */
void AppendJsonString(std::string *out, std::string_view text);

/* --decode of every life of one socket number (--socket 24): each life's
   lines under a heading of their own, "socket 24#2", given again whenever
   the lines go from one life to another (two processes may use the number
   at once).  Note runs on the counted lines in log order and sets
   facts->headingLife; AppendHeading writes it (nothing when it is 0). */
class LifeHeadings {
public:
    explicit LifeHeadings(int64_t number) : number_(number) {}
    void Note(LineFacts *facts);
    int64_t Number() const { return number_; }

private:
    int64_t number_;
    uint64_t last_ = 0;
};
void AppendHeading(std::string *out, int64_t number, const LineFacts &facts);

/* The arguments as they stand between the parentheses of a call line. */
std::string_view ArgumentText(const LogRecord &record);

const char *KindText(LineKind kind);   /* "call", "started", "stopped", "unknown" */

}  // namespace report

#endif
