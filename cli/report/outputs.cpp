#include "outputs.h"

#include <string.h>

#include <vector>

#include "error_names.h"
#include "text_escape.h"

namespace report {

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
    /* The name follows the code, before a duration (" <0.000123>") and
       a call site (" <- app.exe+0x1a2b") when the line has them. */
    const std::string_view whole = WithoutEnding(line);
    std::string_view text = whole, tail;
    if (!record.callSite.empty()) {
        const size_t site = static_cast<size_t>(record.callSite.data() - whole.data()) - 4;
        if (site <= whole.size()) text = whole.substr(0, site);
    }
    if (record.hasDuration) {
        const size_t duration = text.rfind(" <");
        if (duration != std::string_view::npos) text = text.substr(0, duration);
    }
    tail = whole.substr(text.size());
    AppendTerminalText(out, text);
    if (record.hasCode) {
        const ErrorName *name = FindErrorName(record.code);
        if (name != nullptr) {
            *out += ' ';
            *out += name->name;
        }
    }
    AppendTerminalText(out, tail);
    if (coloured && out->size() > start) *out += "\x1b[0m";
}

void LifeHeadings::Note(LineFacts *facts) {
    const uint64_t life = facts->onSocket && facts->socket == number_ ? facts->life
                          : facts->made && facts->madeSocket == number_ ? facts->madeLife
                                                                         : 0;
    if (life == 0 || life == last_) return;
    facts->headingLife = life;
    last_ = life;
}

void AppendHeading(std::string *out, int64_t number, const LineFacts &facts) {
    if (facts.headingLife == 0) return;
    *out += "socket ";
    *out += SocketId(number, facts.headingLife);
    *out += '\n';
}

std::string DecodedLine(std::string_view line, const LogRecord &record, bool colour) {
    std::string out;
    AppendDecodedLine(&out, line, record, colour);
    return out;
}

namespace {

inline void AppendNumber(std::string *out, uint64_t value) {
    char digits[24];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) *out += digits[--n];
}

/* The JSON writer writes through a pointer into room made for the whole
   line at once (at most six bytes for each of the line's, \u00XX, and the
   fixed parts), then gives back what it did not use. */
inline char *Put(char *p, std::string_view text) {
    if (!text.empty()) memcpy(p, text.data(), text.size());   /* an empty view's data may be null */
    return p + text.size();
}
#define WIRETAP_PUT(p, literal) (memcpy(p, literal, sizeof literal - 1), p + (sizeof literal - 1))

inline char *PutNumber(char *p, uint64_t value) {
    char digits[24];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) *p++ = digits[--n];
    return p;
}

inline char *PutSigned(char *p, int64_t value) {
    if (value >= 0) return PutNumber(p, static_cast<uint64_t>(value));
    *p++ = '-';
    return PutNumber(p, static_cast<uint64_t>(0) - static_cast<uint64_t>(value));
}

/* Bytes that a JSON string cannot hold as they are. */
inline bool NeedsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\' || c >= 0x80; }

/* The test of NeedsEscape, written without an early return and with |
   for ||, into a byte: so written, the compiler looks at many bytes in one
   step. */
bool Plain(std::string_view text) {
    unsigned char escape = 0;
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        escape |= (u < 0x20) | (u == '"') | (u == '\\') | (u >= 0x80);
    }
    return escape == 0;
}

/* The text escaped, without quotes; at most six bytes for each of its. */
char *PutEscaped(char *p, std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    size_t from = 0;   /* the bytes from here on are copied as they are */
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!NeedsEscape(c)) {
            ++i;
            continue;
        }
        p = Put(p, text.substr(from, i - from));
        if (c >= 0x80) {
            size_t keep = 0;
            const size_t length = Utf8Length(text, i, &keep);
            if (length > 0) {
                p = Put(p, text.substr(i, length));
                i += length;
            } else {
                p = WIRETAP_PUT(p, "\xEF\xBF\xBD");
                i += keep;
            }
        } else {
            *p++ = '\\';
            switch (c) {
            case '"': *p++ = '"'; break;
            case '\\': *p++ = '\\'; break;
            case '\b': *p++ = 'b'; break;
            case '\f': *p++ = 'f'; break;
            case '\n': *p++ = 'n'; break;
            case '\r': *p++ = 'r'; break;
            case '\t': *p++ = 't'; break;
            default:
                p = WIRETAP_PUT(p, "u00");
                *p++ = kHex[c >> 4];
                *p++ = kHex[c & 0xF];
            }
            ++i;
        }
        from = i;
    }
    return Put(p, text.substr(from));
}

inline char *PutString(char *p, std::string_view text, bool plain) {
    *p++ = '"';
    p = plain ? Put(p, text) : PutEscaped(p, text);
    *p++ = '"';
    return p;
}

inline char *PutStringOrNull(char *p, bool present, std::string_view text, bool plain) {
    return present ? PutString(p, text, plain) : WIRETAP_PUT(p, "null");
}

/* The keys of a shape's arguments, each with its comma and colon:
   "\"s\":", ",\"name\":"; made once per shape. */
const std::vector<std::string> &ArgumentKeys(const LineShape &shape) {
    static const std::vector<std::vector<std::string>> keys = [] {
        std::vector<std::vector<std::string>> all;
        for (const LineShape &s : TracerLineShapes()) {
            std::vector<std::string> list;
            for (size_t i = 0; i < kMaxArguments; ++i) {
                std::string key = i > 0 ? "," : "";
                const std::string name = i < s.names.size() ? s.names[i] : "arg" + std::to_string(i + 1);
                key += '"';
                char escaped[256];
                key.append(escaped, static_cast<size_t>(PutEscaped(escaped, name.substr(0, 40)) - escaped));
                key += "\":";
                list.push_back(key);
            }
            all.push_back(list);
        }
        return all;
    }();
    return keys[ShapeIndex(&shape)];
}

}  // namespace

void AppendJsonString(std::string *out, std::string_view text) {
    const size_t at = out->size();
    out->resize(at + 2 + 6 * text.size());
    char *end = PutString(&(*out)[at], text, Plain(text));
    out->resize(static_cast<size_t>(end - out->data()));
}

std::string_view ResultValue(const LogRecord &record) {
    static const char kReturned[] = "returned ";
    std::string_view result = record.result;
    if (result.size() >= sizeof kReturned - 1 && result.compare(0, sizeof kReturned - 1, kReturned) == 0)
        result.remove_prefix(sizeof kReturned - 1);
    return result;
}

namespace {

/* Whether the line says its process: a stamp, or "[pid N] " (-f). */
bool NamesProcess(const LogRecord &record) { return record.stamped || record.process != 0; }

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

/* The line's socket_id: of the socket the call is on, else of the one it
   made; written as digits, '#' and digits. */
bool LineSocketId(const LogRecord &record, const LineFacts &facts, char *text) {
    if (record.kind != LineKind::kCall || (!facts.onSocket && !facts.made)) return false;
    const int64_t number = facts.onSocket ? facts.socket : facts.madeSocket;
    char *p = PutSigned(text, number);
    *p++ = '#';
    p = PutNumber(p, facts.onSocket ? facts.life : facts.madeLife);
    *p = '\0';
    return true;
}

}  // namespace

void AppendJsonLine(std::string *out, std::string_view file, uint64_t number, std::string_view line,
                    const LogRecord &record, const LineFacts &facts) {
    /* The file's name is the same line after line: escaped once. */
    static thread_local std::string lastFile, fileJson;
    if (file != lastFile || fileJson.empty()) {
        lastFile.assign(file.data(), file.size());
        fileJson.clear();
        AppendJsonString(&fileJson, file);
    }
    const bool understood = record.kind != LineKind::kNotUnderstood;
    const bool call = record.kind == LineKind::kCall;
    const bool traceLine = record.kind == LineKind::kStarted || record.kind == LineKind::kStopped;
    const std::string_view body = WithoutEnding(line);
    /* Every text of a line lies inside it: when the line needs no escape,
       none of them does. */
    const bool plain = Plain(body);
    const size_t at = out->size();
    out->resize(at + fileJson.size() + (plain ? 2 : 6) * body.size() + 6 * (record.callSite.size() + record.callers.size()) +
                1024);
    char *p = &(*out)[at];

    p = WIRETAP_PUT(p, "{\"file\":");
    p = Put(p, fileJson);
    p = WIRETAP_PUT(p, ",\"line\":");
    p = PutNumber(p, number);
    switch (record.kind) {
    case LineKind::kCall: p = WIRETAP_PUT(p, ",\"kind\":\"call\",\"label\":"); break;
    case LineKind::kStarted: p = WIRETAP_PUT(p, ",\"kind\":\"started\",\"label\":"); break;
    case LineKind::kStopped: p = WIRETAP_PUT(p, ",\"kind\":\"stopped\",\"label\":"); break;
    default: p = WIRETAP_PUT(p, ",\"kind\":\"unknown\",\"label\":"); break;
    }
    if (!understood) {
        p = WIRETAP_PUT(p, "null,\"severity\":null");
    } else {
        p = PutString(p, record.label, plain);
        switch (record.severity) {
        case Severity::kError: p = WIRETAP_PUT(p, ",\"severity\":\"ERR\""); break;
        case Severity::kWarning: p = WIRETAP_PUT(p, ",\"severity\":\"WRN\""); break;
        default: p = WIRETAP_PUT(p, ",\"severity\":\"INF\""); break;
        }
    }
    p = WIRETAP_PUT(p, ",\"process\":");
    if (NamesProcess(record)) p = PutNumber(p, record.process);
    else p = WIRETAP_PUT(p, "null");
    p = WIRETAP_PUT(p, ",\"thread\":");
    uint32_t thread = 0;
    if (LineThread(record, facts, &thread)) p = PutNumber(p, thread);
    else p = WIRETAP_PUT(p, "null");
    p = WIRETAP_PUT(p, ",\"time\":");
    p = PutStringOrNull(p, record.stamped, record.time, Plain(record.time));
    p = WIRETAP_PUT(p, ",\"duration\":");
    if (record.hasDuration) p = PutSigned(p, record.durationMicros);
    else p = WIRETAP_PUT(p, "null");
    p = WIRETAP_PUT(p, ",\"call_site\":");
    p = PutStringOrNull(p, !record.callSite.empty(), record.callSite, Plain(record.callSite));
    p = WIRETAP_PUT(p, ",\"callers\":");
    p = PutStringOrNull(p, !record.callers.empty(), record.callers, Plain(record.callers));
    p = WIRETAP_PUT(p, ",\"function\":");
    if (call) {
        *p++ = '"';
        p = Put(p, record.shape->function);
        p = WIRETAP_PUT(p, "\",\"arguments\":{");
        const std::vector<std::string> &keys = ArgumentKeys(*record.shape);
        for (size_t i = 0; i < record.argumentCount; ++i) {
            p = Put(p, keys[i]);
            p = PutString(p, record.arguments[i], plain);
        }
        p = WIRETAP_PUT(p, "},\"result\":");
        p = PutStringOrNull(p, !record.result.empty(), ResultValue(record), plain);
    } else {
        p = WIRETAP_PUT(p, "null,\"arguments\":{},\"result\":null");
    }
    const ErrorName *name = record.hasCode ? FindErrorName(record.code) : nullptr;
    if (record.hasCode) {
        p = WIRETAP_PUT(p, ",\"code\":");
        p = PutSigned(p, record.code);
        if (name != nullptr) {
            p = WIRETAP_PUT(p, ",\"code_name\":");
            p = PutString(p, name->name, true);
            p = WIRETAP_PUT(p, ",\"code_text\":");
            p = PutString(p, name->text, true);
        } else {
            p = WIRETAP_PUT(p, ",\"code_name\":null,\"code_text\":null");
        }
    } else {
        p = WIRETAP_PUT(p, ",\"code\":null,\"code_name\":null,\"code_text\":null");
    }
    p = record.cut ? WIRETAP_PUT(p, ",\"cut\":true,\"note\":") : WIRETAP_PUT(p, ",\"cut\":false,\"note\":");
    const char *note = LineNoteText(facts.note);
    p = PutStringOrNull(p, note != nullptr, note != nullptr ? note : "", true);
    p = WIRETAP_PUT(p, ",\"timestamp\":");
    p = PutStringOrNull(p, traceLine, record.timestamp, plain);
    p = WIRETAP_PUT(p, ",\"text\":");
    p = PutStringOrNull(p, !understood, body, plain);
    p = WIRETAP_PUT(p, ",\"socket_id\":");
    char id[48];
    if (LineSocketId(record, facts, id)) p = PutString(p, id, true);
    else p = WIRETAP_PUT(p, "null");
    /* Only on the line of an injected call (wiretap run -e inject=). */
    if (record.injected) p = WIRETAP_PUT(p, ",\"injected\":true");
    *p++ = '}';
    out->resize(static_cast<size_t>(p - out->data()));
}

std::string JsonLine(const std::string &file, uint64_t number, std::string_view line, const LogRecord &record,
                     const LineFacts &facts) {
    std::string out;
    AppendJsonLine(&out, file, number, line, record, facts);
    return out;
}

std::string CsvHeader() {
    return "file,line,kind,label,severity,process,thread,time,duration,call_site,callers,function,arguments,result,code,code_name,"
           "code_text,cut,note,timestamp,text,socket_id\r\n";
}

void AppendCsvLine(std::string *out, std::string_view file, uint64_t number, std::string_view line,
                   const LogRecord &record, const LineFacts &facts) {
    static thread_local std::string lastFile, fileCell;
    if (file != lastFile || fileCell.empty()) {
        lastFile.assign(file.data(), file.size());
        fileCell = CsvCell(file, false);
    }
    const bool understood = record.kind != LineKind::kNotUnderstood;
    const bool call = record.kind == LineKind::kCall;
    const bool traceLine = record.kind == LineKind::kStarted || record.kind == LineKind::kStopped;
    const std::string_view body = WithoutEnding(line);
    const size_t at = out->size();
    out->resize(at + fileCell.size() + 3 * line.size() + 1024);
    char *p = &(*out)[at];
    p = Put(p, fileCell);
    *p++ = ',';
    p = PutNumber(p, number);
    *p++ = ',';
    p = Put(p, KindText(record.kind));
    *p++ = ',';
    if (understood) {
        p = PutCsvCell(p, record.label, true);
        *p++ = ',';
        p = Put(p, SeverityText(record.severity));
    } else {
        *p++ = ',';
    }
    *p++ = ',';
    if (NamesProcess(record)) p = PutNumber(p, record.process);
    *p++ = ',';
    uint32_t thread = 0;
    if (LineThread(record, facts, &thread)) p = PutNumber(p, thread);
    *p++ = ',';
    if (record.stamped) p = Put(p, record.time);
    *p++ = ',';
    if (record.hasDuration) p = PutSigned(p, record.durationMicros);
    *p++ = ',';
    p = PutCsvCell(p, record.callSite, true);
    *p++ = ',';
    p = PutCsvCell(p, record.callers, true);
    *p++ = ',';
    if (call) p = Put(p, record.shape->function);
    *p++ = ',';
    p = PutCsvCell(p, ArgumentText(record), true);
    *p++ = ',';
    if (call) p = PutCsvCell(p, ResultValue(record), true);
    *p++ = ',';
    const ErrorName *name = record.hasCode ? FindErrorName(record.code) : nullptr;
    if (record.hasCode) p = PutSigned(p, record.code);
    *p++ = ',';
    if (name != nullptr) p = PutCsvCell(p, name->name, false);
    *p++ = ',';
    if (name != nullptr) p = PutCsvCell(p, name->text, false);
    p = record.cut ? WIRETAP_PUT(p, ",true,") : WIRETAP_PUT(p, ",false,");
    const char *note = LineNoteText(facts.note);
    if (note != nullptr) p = PutCsvCell(p, note, false);
    *p++ = ',';
    if (traceLine) p = PutCsvCell(p, record.timestamp, true);
    *p++ = ',';
    if (!understood) p = PutCsvCell(p, body, true);
    *p++ = ',';
    char id[48];
    if (LineSocketId(record, facts, id)) p = PutCsvCell(p, id, true);
    p = WIRETAP_PUT(p, "\r\n");
    out->resize(static_cast<size_t>(p - out->data()));
}

std::string CsvLine(const std::string &file, uint64_t number, std::string_view line, const LogRecord &record,
                    const LineFacts &facts) {
    std::string row;
    AppendCsvLine(&row, file, number, line, record, facts);
    return row;
}

}  // namespace report
