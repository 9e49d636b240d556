#include "text_escape.h"

#include <string.h>

namespace report {

namespace {

/* Characters of UTF-8 that neither a terminal nor a page shows as they
   are (JSON and CSV carry them as data): the C1 controls
   (a terminal takes U+009B for CSI), the marks, embeddings, overrides and
   isolates of direction (U+202E shows "exe.txt" as "txt.exe"). */
struct Range {
    unsigned first, last;
};
const Range kHiddenCharacters[] = {
    {0x80, 0x9F}, {0x61C, 0x61C}, {0x200E, 0x200F}, {0x202A, 0x202E}, {0x2066, 0x2069},
};

unsigned CodePoint(std::string_view text, size_t at, size_t length) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    unsigned value = length == 2 ? c & 0x1Fu : length == 3 ? c & 0x0Fu : c & 0x07u;
    for (size_t i = 1; i < length; ++i) value = (value << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3Fu);
    return value;
}

inline bool Printable(unsigned char c) { return c >= 0x20 && c < 0x7F; }

void AppendHex(std::string *out, std::string_view bytes) {
    static const char kHex[] = "0123456789abcdef";
    for (char b : bytes) {
        const unsigned char c = static_cast<unsigned char>(b);
        *out += "\\x";
        *out += kHex[c >> 4];
        *out += kHex[c & 0xF];
    }
}

}  // namespace

TextPiece NextTextPiece(std::string_view text, size_t at, size_t *length) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    *length = 1;
    if (c < 0x80) return Printable(c) ? TextPiece::kCharacter : TextPiece::kControl;
    size_t keep = 1;
    const size_t sequence = Utf8Length(text, at, &keep);
    if (sequence == 0) {
        *length = keep;
        return TextPiece::kBroken;
    }
    *length = sequence;
    const unsigned value = CodePoint(text, at, sequence);
    for (const Range &r : kHiddenCharacters)
        if (value >= r.first && value <= r.last) return TextPiece::kHidden;
    return TextPiece::kCharacter;
}

void AppendTerminalText(std::string *out, std::string_view text) {
    size_t from = 0;   /* the bytes from here on are copied as they are */
    for (size_t i = 0; i < text.size();) {
        if (Printable(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        size_t length;
        const TextPiece piece = NextTextPiece(text, i, &length);
        if (piece == TextPiece::kCharacter) {
            i += length;
            continue;
        }
        out->append(text.data() + from, i - from);
        const char c = text[i];
        if (piece == TextPiece::kControl && c == '\r') *out += "\\r";
        else if (piece == TextPiece::kControl && c == '\n') *out += "\\n";
        else if (piece == TextPiece::kControl && c == '\t') *out += "\\t";
        else AppendHex(out, text.substr(i, length));
        i += length;
        from = i;
    }
    out->append(text.data() + from, text.size() - from);
}

std::string TerminalText(std::string_view text) {
    std::string out;
    AppendTerminalText(&out, text);
    return out;
}

void AppendHtmlText(std::string *out, std::string_view text) {
    size_t from = 0;   /* the bytes from here on are copied as they are */
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        const char *reference = nullptr;
        switch (c) {
        case '&': reference = "&amp;"; break;
        case '<': reference = "&lt;"; break;
        case '>': reference = "&gt;"; break;
        case '"': reference = "&quot;"; break;
        case '\'': reference = "&#39;"; break;
        default:
            if (Printable(static_cast<unsigned char>(c)) || c == '\t') {
                ++i;
                continue;
            }
        }
        size_t length = 1;
        if (reference == nullptr && NextTextPiece(text, i, &length) == TextPiece::kCharacter) {
            i += length;
            continue;
        }
        out->append(text.data() + from, i - from);
        /* Controls, hidden characters and broken bytes have no business in a page's text. */
        *out += reference != nullptr ? reference : "&#xFFFD;";
        i += length;
        from = i;
    }
    out->append(text.data() + from, text.size() - from);
}

std::string HtmlText(std::string_view text) {
    std::string out;
    AppendHtmlText(&out, text);
    return out;
}

namespace {

/* "-1", "12": a spreadsheet reads it as the number it is. */
bool IsPlainNumber(std::string_view text) {
    if (!text.empty() && text[0] == '-') text.remove_prefix(1);
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

char *PutCsvCell(char *p, std::string_view text, bool logText) {
    const bool formula = logText && !text.empty() && !IsPlainNumber(text) &&
                         (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' || text[0] == '\t' ||
                          text[0] == '\r');
    /* One pass over every byte, without an early return and with | for ||
       (so written, the compiler looks at many bytes in one step): whether
       the cell is quoted, and whether any byte is more than copied. */
    unsigned char quote = 0, special = 0;
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        quote |= (c == ',') | (c == '"') | (c == '\r') | (c == '\n');
        special |= (c == '"') | (c >= 0x80);
    }
    const bool quoted = quote != 0;
    if (quoted) *p++ = '"';
    if (formula) *p++ = '\'';
    /* The bytes from here on are copied as they are. */
    size_t from = 0;
    auto copy = [&](size_t to) {
        if (to > from) memcpy(p, text.data() + from, to - from);
        p += to - from;
    };
    for (size_t i = 0; special != 0 && i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"') {
            copy(i + 1);
            *p++ = '"';
            from = ++i;
            continue;
        }
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t keep = 1;
        const size_t length = Utf8Length(text, i, &keep);
        if (length > 0) {
            i += length;
            continue;
        }
        copy(i);
        memcpy(p, "\xEF\xBF\xBD", 3);
        p += 3;
        i += keep;
        from = i;
    }
    copy(text.size());
    if (quoted) *p++ = '"';
    return p;
}

void AppendCsvCell(std::string *out, std::string_view text, bool logText) {
    const size_t at = out->size();
    out->resize(at + 3 * text.size() + 3);
    char *end = PutCsvCell(&(*out)[at], text, logText);
    out->resize(static_cast<size_t>(end - out->data()));
}

std::string CsvCell(std::string_view text, bool logText) {
    std::string cell;
    AppendCsvCell(&cell, text, logText);
    return cell;
}

}  // namespace report
