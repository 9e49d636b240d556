/* A log's text is outside input: these make it safe for where it is shown. */
#ifndef WIRETAP_REPORT_TEXT_ESCAPE_H
#define WIRETAP_REPORT_TEXT_ESCAPE_H

#include <stddef.h>

#include <string>
#include <string_view>

namespace report {

/* The length of the well-formed UTF-8 sequence at text[at] (no overlong
   form, no surrogate, nothing past U+10FFFF), or 0; when it is broken,
   *keep says how many of its bytes go with it (the rest are read again):
   a byte that cannot begin a sequence goes alone, a sequence broken after
   its first byte goes up to the byte that broke it. */
inline size_t Utf8Length(std::string_view text, size_t at, size_t *keep) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    size_t length;
    unsigned char low = 0x80, high = 0xBF;   /* the second byte's range */
    if (c >= 0xC2 && c <= 0xDF) length = 2;
    else if (c == 0xE0) length = 3, low = 0xA0;
    else if (c == 0xED) length = 3, high = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF) length = 3;
    else if (c == 0xF0) length = 4, low = 0x90;
    else if (c == 0xF4) length = 4, high = 0x8F;
    else if (c >= 0xF1 && c <= 0xF3) length = 4;
    else {
        *keep = 1;
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if (at + i >= text.size()) {
            *keep = i;
            return 0;
        }
        const unsigned char next = static_cast<unsigned char>(text[at + i]);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) {
            *keep = i;
            return 0;
        }
    }
    return length;
}

/* What the next piece of a log's text is to an output that shows it. */
enum class TextPiece {
    kCharacter,   /* printable ASCII or a character of UTF-8: shown as it is */
    kControl,     /* one byte of C0 or DEL */
    kHidden,      /* a C1 control or a character that turns the text's
                     direction (U+202E and its kin), in UTF-8 */
    kBroken,      /* bytes that are not UTF-8 */
};
/* The piece at text[at] and its length in bytes (at least one). */
TextPiece NextTextPiece(std::string_view text, size_t at, size_t *length);

/* For a terminal: every byte of a control, a hidden character or of what
   is not UTF-8 written as \xNN (CR, LF and TAB as \r, \n, \t), so that no
   escape sequence and no turn of direction reaches the terminal; the
   characters of UTF-8 as they are.  A backslash stays as it is, as in the
   log. */
void AppendTerminalText(std::string *out, std::string_view text);
std::string TerminalText(std::string_view text);

/* For a page: & < > " ' as character references; a control (but TAB), a
   hidden character or bytes that are not UTF-8 as U+FFFD. */
void AppendHtmlText(std::string *out, std::string_view text);
std::string HtmlText(std::string_view text);

/* One CSV cell (RFC 4180): quoted when it holds a comma, a quote, CR or LF.
   A cell of log text that begins with = + - @ (or a tab or CR) is prefixed
   with ' so that a spreadsheet does not take it for a formula, unless it
   is a plain number ("-1").  Bytes that are not UTF-8 become U+FFFD, as in
   the JSON. */
std::string CsvCell(std::string_view text, bool logText);
void AppendCsvCell(std::string *out, std::string_view text, bool logText);
/* The same through a pointer, into room for 3 * text.size() + 3 bytes
   (each byte at most three, the quotes and the '); returns the end. */
char *PutCsvCell(char *p, std::string_view text, bool logText);

}  // namespace report

#endif
