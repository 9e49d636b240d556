#include "outputs.h"

#include "error_names.h"
#include "text_escape.h"

namespace report {

std::string_view WithoutEnding(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

const char *KindText(LineKind kind) {
    switch (kind) {
    case LineKind::kCall: return "call";
    case LineKind::kStarted: return "started";
    case LineKind::kStopped: return "stopped";
    default: return "unknown";
    }
}

std::string_view ArgumentText(const LogRecord &record) {
    if (record.kind != LineKind::kCall || record.shape->parts.empty()) return std::string_view();
    const std::string_view message = record.message;
    size_t begin = record.shape->function.size() + 1;   /* after "name(" */
    if (begin > message.size()) return std::string_view();
    size_t end = begin;
    if (record.argumentCount > 0) {
        const std::string_view last = record.arguments[record.argumentCount - 1];
        end = static_cast<size_t>(last.data() - message.data()) + last.size();
        if (end < message.size() && message[end] == '"') ++end;
    }
    return message.substr(begin, end - begin);
}

void AppendDecodedLine(std::string *out, std::string_view line, const LogRecord &record, bool colour) {
    const bool understood = record.kind != LineKind::kNotUnderstood;
    const bool coloured = colour && understood && record.severity != Severity::kInfo;
    if (coloured) *out += record.severity == Severity::kError ? "\x1b[31m" : "\x1b[33m";
    const size_t start = out->size();
    AppendTerminalText(out, WithoutEnding(line));
    if (record.hasCode) {
        const ErrorName *name = FindErrorName(record.code);
        if (name != nullptr) {
            *out += ' ';
            *out += name->name;
        }
    }
    if (coloured && out->size() > start) *out += "\x1b[0m";
}

std::string DecodedLine(std::string_view line, const LogRecord &record, bool colour) {
    std::string out;
    AppendDecodedLine(&out, line, record, colour);
    return out;
}

namespace {

/* The length of the well-formed UTF-8 sequence at text[at], or 0; when it is
   broken, *keep says how many of its bytes go with it (the rest are read
   again): a byte that cannot begin a sequence goes alone, a sequence broken
   after its first byte goes up to the byte that broke it. */
size_t Utf8Length(std::string_view text, size_t at, size_t *keep) {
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

inline void AppendNumber(std::string *out, uint64_t value) {
    char digits[24];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) *out += digits[--n];
}

inline void AppendSigned(std::string *out, int64_t value) {
    if (value < 0) {
        *out += '-';
        AppendNumber(out, static_cast<uint64_t>(0) - static_cast<uint64_t>(value));
    } else {
        AppendNumber(out, static_cast<uint64_t>(value));
    }
}

/* "name": */
inline void Key(std::string *out, const char *name, bool first = false) {
    if (!first) *out += ',';
    *out += '"';
    *out += name;
    *out += "\":";
}

inline void StringOrNull(std::string *out, bool present, std::string_view text) {
    if (present) AppendJsonString(out, text);
    else *out += "null";
}

}  // namespace

void AppendJsonString(std::string *out, std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    *out += '"';
    size_t from = 0;   /* the bytes from here on are copied as they are */
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
            ++i;
            continue;
        }
        out->append(text.data() + from, i - from);
        if (c >= 0x80) {
            size_t keep = 0;
            const size_t length = Utf8Length(text, i, &keep);
            if (length > 0) {
                out->append(text.data() + i, length);
                i += length;
            } else {
                *out += "\xEF\xBF\xBD";
                i += keep;
            }
        } else {
            switch (c) {
            case '"': *out += "\\\""; break;
            case '\\': *out += "\\\\"; break;
            case '\b': *out += "\\b"; break;
            case '\f': *out += "\\f"; break;
            case '\n': *out += "\\n"; break;
            case '\r': *out += "\\r"; break;
            case '\t': *out += "\\t"; break;
            default:
                *out += "\\u00";
                *out += kHex[c >> 4];
                *out += kHex[c & 0xF];
            }
            ++i;
        }
        from = i;
    }
    out->append(text.data() + from, text.size() - from);
    *out += '"';
}

std::string_view ResultValue(const LogRecord &record) {
    static const char kReturned[] = "returned ";
    std::string_view result = record.result;
    if (result.size() >= sizeof kReturned - 1 && result.compare(0, sizeof kReturned - 1, kReturned) == 0)
        result.remove_prefix(sizeof kReturned - 1);
    return result;
}

namespace {

/* The thread of a line: its own on a started or stopped line, else what
   the summary knows. */
bool LineThread(const LogRecord &record, const LineFacts &facts, uint32_t *thread) {
    if (record.stamped) {
        *thread = record.thread;
        return true;
    }
    if (record.kind == LineKind::kStarted || record.kind == LineKind::kStopped) {
        *thread = record.threadId;
        return true;
    }
    *thread = facts.thread;
    return record.kind == LineKind::kCall && facts.threadKnown;
}

}  // namespace

void AppendJsonLine(std::string *out, std::string_view file, uint64_t number, std::string_view line,
                    const LogRecord &record, const LineFacts &facts) {
    const bool understood = record.kind != LineKind::kNotUnderstood;
    const bool call = record.kind == LineKind::kCall;
    const bool traceLine = record.kind == LineKind::kStarted || record.kind == LineKind::kStopped;
    *out += '{';
    Key(out, "file", true);
    AppendJsonString(out, file);
    Key(out, "line");
    AppendNumber(out, number);
    Key(out, "kind");
    *out += '"';
    *out += KindText(record.kind);
    *out += '"';
    Key(out, "label");
    StringOrNull(out, understood, record.label);
    Key(out, "severity");
    StringOrNull(out, understood, SeverityText(record.severity));
    Key(out, "process");
    if (record.stamped) AppendNumber(out, record.process);
    else *out += "null";
    Key(out, "thread");
    uint32_t thread = 0;
    if (LineThread(record, facts, &thread)) AppendNumber(out, thread);
    else *out += "null";
    Key(out, "time");
    StringOrNull(out, record.stamped, record.time);
    Key(out, "duration");
    if (record.hasDuration) AppendSigned(out, record.durationMicros);
    else *out += "null";
    Key(out, "function");
    StringOrNull(out, call, call ? std::string_view(record.shape->function) : std::string_view());
    Key(out, "arguments");
    *out += '{';
    if (call) {
        for (size_t i = 0; i < record.argumentCount; ++i) {
            if (i > 0) *out += ',';
            if (i < record.shape->names.size()) {
                AppendJsonString(out, record.shape->names[i]);
            } else {
                *out += "\"arg";
                AppendNumber(out, i + 1);
                *out += '"';
            }
            *out += ':';
            AppendJsonString(out, record.arguments[i]);
        }
    }
    *out += '}';
    Key(out, "result");
    StringOrNull(out, call && !record.result.empty(), ResultValue(record));
    const ErrorName *name = record.hasCode ? FindErrorName(record.code) : nullptr;
    Key(out, "code");
    if (record.hasCode) AppendSigned(out, record.code);
    else *out += "null";
    Key(out, "code_name");
    StringOrNull(out, name != nullptr, name != nullptr ? name->name : "");
    Key(out, "code_text");
    StringOrNull(out, name != nullptr, name != nullptr ? name->text : "");
    Key(out, "cut");
    *out += record.cut ? "true" : "false";
    Key(out, "note");
    const char *note = LineNoteText(facts.note);
    StringOrNull(out, note != nullptr, note != nullptr ? note : "");
    Key(out, "timestamp");
    StringOrNull(out, traceLine, record.timestamp);
    Key(out, "text");
    StringOrNull(out, !understood, WithoutEnding(line));
    *out += '}';
}

std::string JsonLine(const std::string &file, uint64_t number, std::string_view line, const LogRecord &record,
                     const LineFacts &facts) {
    std::string out;
    AppendJsonLine(&out, file, number, line, record, facts);
    return out;
}

std::string CsvHeader() {
    return "file,line,kind,label,severity,process,thread,time,duration,function,arguments,result,code,code_name,"
           "code_text,cut,note,timestamp,text\r\n";
}

void AppendCsvLine(std::string *out, std::string_view file, uint64_t number, std::string_view line,
                   const LogRecord &record, const LineFacts &facts) {
    const bool understood = record.kind != LineKind::kNotUnderstood;
    const bool call = record.kind == LineKind::kCall;
    const bool traceLine = record.kind == LineKind::kStarted || record.kind == LineKind::kStopped;
    AppendCsvCell(out, file, false);
    *out += ',';
    AppendNumber(out, number);
    *out += ',';
    *out += KindText(record.kind);
    *out += ',';
    AppendCsvCell(out, understood ? record.label : std::string_view(), true);
    *out += ',';
    if (understood) *out += SeverityText(record.severity);
    *out += ',';
    if (record.stamped) AppendNumber(out, record.process);
    *out += ',';
    uint32_t thread = 0;
    if (LineThread(record, facts, &thread)) AppendNumber(out, thread);
    *out += ',';
    if (record.stamped) out->append(record.time.data(), record.time.size());
    *out += ',';
    if (record.hasDuration) AppendSigned(out, record.durationMicros);
    *out += ',';
    if (call) *out += record.shape->function;
    *out += ',';
    AppendCsvCell(out, ArgumentText(record), true);
    *out += ',';
    AppendCsvCell(out, call ? ResultValue(record) : std::string_view(), true);
    *out += ',';
    const ErrorName *name = record.hasCode ? FindErrorName(record.code) : nullptr;
    if (record.hasCode) AppendSigned(out, record.code);
    *out += ',';
    if (name != nullptr) AppendCsvCell(out, name->name, false);
    *out += ',';
    if (name != nullptr) AppendCsvCell(out, name->text, false);
    *out += ',';
    *out += record.cut ? "true" : "false";
    *out += ',';
    const char *note = LineNoteText(facts.note);
    if (note != nullptr) AppendCsvCell(out, note, false);
    *out += ',';
    AppendCsvCell(out, traceLine ? record.timestamp : std::string_view(), true);
    *out += ',';
    AppendCsvCell(out, understood ? std::string_view() : WithoutEnding(line), true);
    *out += "\r\n";
}

std::string CsvLine(const std::string &file, uint64_t number, std::string_view line, const LogRecord &record,
                    const LineFacts &facts) {
    std::string row;
    AppendCsvLine(&row, file, number, line, record, facts);
    return row;
}

}  // namespace report
