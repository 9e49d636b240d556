#include "text_escape.h"

namespace report {

void AppendTerminalText(std::string *out, std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                  static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c >= 0x20 && c != 0x7F && !c1 && c != 0x9B) {
            *out += static_cast<char>(c);
        } else if (c == '\r') {
            *out += "\\r";
        } else if (c == '\n') {
            *out += "\\n";
        } else if (c == '\t') {
            *out += "\\t";
        } else {
            *out += "\\x";
            *out += kHex[c >> 4];
            *out += kHex[c & 0xF];
            if (c1) {
                unsigned char next = static_cast<unsigned char>(text[++i]);
                *out += "\\x";
                *out += kHex[next >> 4];
                *out += kHex[next & 0xF];
            }
        }
    }
}

std::string TerminalText(std::string_view text) {
    std::string out;
    AppendTerminalText(&out, text);
    return out;
}

void AppendHtmlText(std::string *out, std::string_view text) {
    for (char c : text) {
        switch (c) {
        case '&': *out += "&amp;"; break;
        case '<': *out += "&lt;"; break;
        case '>': *out += "&gt;"; break;
        case '"': *out += "&quot;"; break;
        case '\'': *out += "&#39;"; break;
        default:
            /* Control characters have no business in a page's text. */
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t') *out += "&#xFFFD;";
            else *out += c;
        }
    }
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

void AppendCsvCell(std::string *out, std::string_view text, bool logText) {
    const bool formula = logText && !text.empty() && !IsPlainNumber(text) &&
                         (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' || text[0] == '\t' ||
                          text[0] == '\r');
    bool quoted = false;
    for (char c : text)
        if (c == ',' || c == '"' || c == '\r' || c == '\n') quoted = true;
    if (quoted) *out += '"';
    if (formula) *out += '\'';
    if (!quoted) {
        out->append(text.data(), text.size());
        return;
    }
    size_t from = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '"') continue;
        out->append(text.data() + from, i + 1 - from);
        *out += '"';
        from = i + 1;
    }
    out->append(text.data() + from, text.size() - from);
    *out += '"';
}

std::string CsvCell(std::string_view text, bool logText) {
    std::string cell;
    AppendCsvCell(&cell, text, logText);
    return cell;
}

}  // namespace report
