/* The line outputs: --decode, --json (JSON Lines) and --csv. */
#ifndef WIRETAP_REPORT_OUTPUTS_H
#define WIRETAP_REPORT_OUTPUTS_H

#include <stdint.h>

#include <string>
#include <string_view>

#include "log_parser.h"

namespace report {

/* The line as written (without its ending), escaped for a terminal, with
   the name of its code after "[code]"; coloured (errors red, warnings
   yellow) when asked. */
std::string DecodedLine(std::string_view line, const LogRecord &record, bool colour);

/* One JSON object, without a line ending; the schema is in docs/report.md. */
std::string JsonLine(const std::string &file, uint64_t number, std::string_view line, const LogRecord &record);

/* The header row and one row, each with CR LF (RFC 4180). */
std::string CsvHeader();
std::string CsvLine(const std::string &file, uint64_t number, std::string_view line, const LogRecord &record);

/* The arguments as they stand between the parentheses of a call line. */
std::string_view ArgumentText(const LogRecord &record);
/* The line without its ending. */
std::string_view WithoutEnding(std::string_view line);

const char *KindText(LineKind kind);   /* "call", "started", "stopped", "unknown" */

}  // namespace report

#endif
