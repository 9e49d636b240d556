/* A log's text is outside input: these make it safe for where it is shown. */
#ifndef WIRETAP_REPORT_TEXT_ESCAPE_H
#define WIRETAP_REPORT_TEXT_ESCAPE_H

#include <string>
#include <string_view>

namespace report {

/* For a terminal: control characters (C0, DEL and the C1 controls in UTF-8)
   written as \r, \n, \t, \xNN, so that no escape sequence reaches the
   terminal.  A backslash stays as it is, as in the log. */
void AppendTerminalText(std::string *out, std::string_view text);
std::string TerminalText(std::string_view text);

/* For a page: & < > " ' as character references. */
void AppendHtmlText(std::string *out, std::string_view text);
std::string HtmlText(std::string_view text);

/* One CSV cell (RFC 4180): quoted when it holds a comma, a quote, CR or LF.
   A cell of log text that begins with = + - @ (or a tab or CR) is prefixed
   with ' so that a spreadsheet does not take it for a formula, unless it
   is a plain number ("-1"). */
std::string CsvCell(std::string_view text, bool logText);
void AppendCsvCell(std::string *out, std::string_view text, bool logText);

}  // namespace report

#endif
