/* The line parser.  A shape is matched part by part; a caller's text may hold
   anything (", " and ")" included), so its end is searched among the places
   where the next literal part follows, and the first place from which the
   rest of the line also matches wins.  The result must have one of the
   shapes that the formatters write, which anchors the last text. */
#include "log_parser.h"

#include <string.h>

#include <algorithm>

#include "contract/control_lines.h"
#include "contract/traced_calls.h"

namespace report {

namespace {

struct ShapeRow {
    const char *function;
    int ordinal;
    const char *format;
    const char *names;
};

#define WIRETAP_REPORT_SHAPE_ROW(name, dlls, ordinal, bytes, Result, failure, params, format, names, ...) \
    {#name, ordinal, format, names},
const ShapeRow kShapeRows[] = {WIRETAP_TRACED_CALLS(WIRETAP_REPORT_SHAPE_ROW)};
#undef WIRETAP_REPORT_SHAPE_ROW

/* The placeholder names of the socket a line is about: "s", and where a
   function names it otherwise, AcceptEx's accept socket (the one whose
   story it goes on with) and TransmitFile's socket. */
bool IsSocketName(const std::string &name) { return name == "s" || name == "sAcceptSocket" || name == "hSocket"; }

/* Cuts a printf format into literal parts and fields.  The last field is
   the result (lastIsResult) or the rest of the line. */
LineShape MakeShape(const char *function, int ordinal, const char *format, const char *names, bool lastIsResult) {
    LineShape shape;
    shape.function = function;
    shape.ordinal = ordinal;
    shape.format = format;
    std::string literal;
    for (const char *p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            literal += *p;
            continue;
        }
        ++p;
        while (*p == 'l' || *p == 'h' || *p == 'z') ++p;
        FieldKind kind = FieldKind::kValue;
        if (*p == 'd' || *p == 'i' || *p == 'u') {
            kind = FieldKind::kNumber;
        } else if (*p == 'x' || *p == 'X') {
            /* The "0x" before the digits belongs to the value. */
            kind = FieldKind::kHex;
            if (literal.size() >= 2 && literal.compare(literal.size() - 2, 2, "0x") == 0) literal.erase(literal.size() - 2);
        } else if (*p == 's') {
            kind = !literal.empty() && literal.back() == '"' ? FieldKind::kText : FieldKind::kValue;
        } else if (*p == '%') {
            literal += '%';
            continue;
        } else if (*p == '\0') {
            break;
        }
        if (!literal.empty()) shape.parts.push_back(ShapePart{true, literal, FieldKind::kValue});
        literal.clear();
        shape.parts.push_back(ShapePart{false, std::string(), kind});
    }
    if (!literal.empty()) shape.parts.push_back(ShapePart{true, literal, FieldKind::kValue});

    /* The last field: the result text begins with "returned", which some
       formats hold in their literal part ("WSAIsBlocking() returned %s"). */
    for (size_t i = shape.parts.size(); i-- > 0;) {
        if (shape.parts[i].literal) continue;
        shape.parts[i].kind = lastIsResult ? FieldKind::kResult : FieldKind::kRest;
        static const char kReturned[] = "returned ";
        if (lastIsResult && i > 0 && shape.parts[i - 1].literal) {
            std::string &before = shape.parts[i - 1].text;
            const size_t n = sizeof kReturned - 1;
            if (before.size() >= n && before.compare(before.size() - n, n, kReturned) == 0) before.erase(before.size() - n);
        }
        break;
    }
    shape.fieldCount = 0;
    for (const ShapePart &part : shape.parts) shape.fieldCount += part.literal ? 0 : 1;
    for (size_t i = 0; i < shape.parts.size(); ++i) {
        ShapePart &part = shape.parts[i];
        const bool valueInFormat = i + 1 < shape.parts.size() && shape.parts[i + 1].literal &&
                                   shape.parts[i + 1].text.compare(0, 2, " (") == 0;
        part.valueMayFollow = !part.literal && part.kind == FieldKind::kHex && !valueInFormat;
    }

    shape.socketArgument = -1;
    std::string name;
    for (const char *p = names;; ++p) {
        if (*p == ' ' || *p == '\0') {
            if (!name.empty()) {
                if (IsSocketName(name) && shape.socketArgument < 0) shape.socketArgument = static_cast<int>(shape.names.size());
                shape.names.push_back(name);
            }
            name.clear();
            if (*p == '\0') break;
        } else {
            name += *p;
        }
    }
    return shape;
}

/* The function names hashed into a small open-addressed table: a line's
   function is found with one hash and, as a rule, one comparison. */
enum { kNameSlots = 256 };

/* Length, first, middle and last character: enough to tell the names apart
   almost always; the table probes on for the rest. */
inline uint32_t NameHash(const char *name, size_t size) {
    const unsigned char *n = reinterpret_cast<const unsigned char *>(name);
    return static_cast<uint32_t>(size * 37u + n[0] * 5u + n[size / 2] * 3u + n[size - 1]);
}

struct ShapeTables {
    std::vector<LineShape> tracers;
    uint16_t slots[kNameSlots] = {};   /* index + 1 of the shape, 0 for none */
    LineShape started, stopped;
    ShapeTables() {
        for (const ShapeRow &row : kShapeRows) tracers.push_back(MakeShape(row.function, row.ordinal, row.format, row.names, true));
        for (size_t i = 0; i < tracers.size(); ++i) {
            tracers[i].index = i;
            uint32_t slot = NameHash(tracers[i].function.data(), tracers[i].function.size()) % kNameSlots;
            while (slots[slot] != 0) slot = (slot + 1) % kNameSlots;
            slots[slot] = static_cast<uint16_t>(i + 1);
        }
        started = MakeShape("", 0, TRACE_LINE_STARTED, "thread", false);
        stopped = MakeShape("", 0, TRACE_LINE_STOPPED, "thread", false);
    }
};

const ShapeTables &Tables() {
    static const ShapeTables tables;
    return tables;
}

/* Classes of characters, one lookup per character in the scans of fields. */
enum : uint8_t { kDigit = 1, kHexDigit = 2, kValueEnd = 4 };

struct CharClasses {
    uint8_t of[256];
    constexpr CharClasses() : of() {
        for (int c = '0'; c <= '9'; ++c) of[c] |= kDigit | kHexDigit;
        for (int c = 'a'; c <= 'f'; ++c) of[c] |= kHexDigit;
        for (int c = 'A'; c <= 'F'; ++c) of[c] |= kHexDigit;
        of[static_cast<unsigned char>(',')] |= kValueEnd;
        of[static_cast<unsigned char>(')')] |= kValueEnd;
        of[static_cast<unsigned char>(' ')] |= kValueEnd;
    }
};
constexpr CharClasses kClasses;

inline bool Is(char c, uint8_t cls) { return (kClasses.of[static_cast<unsigned char>(c)] & cls) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return Is(c, kHexDigit); }

/* Inlined with a constant prefix, the compiler compares it a word at a time. */
inline bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && memcmp(text.data(), prefix.data(), prefix.size()) == 0;
}

bool IsAll(std::string_view text, bool (*accept)(char)) {
    if (text.empty()) return false;
    for (char c : text)
        if (!accept(c)) return false;
    return true;
}

bool IsDottedQuad(std::string_view text) {
    int parts = 0;
    size_t at = 0;
    while (parts < 4) {
        size_t digits = 0;
        while (at < text.size() && IsDigit(text[at]) && digits < 3) ++at, ++digits;
        if (digits == 0) return false;
        ++parts;
        if (parts < 4) {
            if (at >= text.size() || text[at] != '.') return false;
            ++at;
        }
    }
    return at == text.size();
}

bool IsSignedNumber(std::string_view text) {
    if (!text.empty() && text[0] == '-') text.remove_prefix(1);
    return IsAll(text, IsDigit);
}

/* The result shapes of the formatters: "returned" and a number, a handle,
   NULL, INVALID_SOCKET, TRUE, FALSE, INADDR_NONE, void (freeaddrinfo), an
   address or a text in quotes; or an entry, a number, an address,
   NONE (no address) or SHORT (an address shorter than four bytes) followed
   by " (name)". */
bool IsResultText(std::string_view text) {
    static const char kReturned[] = "returned ";
    if (!StartsWith(text, kReturned)) return false;
    text.remove_prefix(sizeof kReturned - 1);
    if (text == "NULL" || text == "INVALID_SOCKET" || text == "TRUE" || text == "FALSE" || text == "INADDR_NONE" ||
        text == "void")
        return true;
    if (StartsWith(text, "0x")) return IsAll(text.substr(2), IsHexDigit);
    /* a text that the call returned (inet_ntoa) */
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return true;
    size_t blank = text.find(' ');
    std::string_view head = text.substr(0, blank);
    if (blank == std::string_view::npos) return IsSignedNumber(head) || IsDottedQuad(head);
    if (!(IsSignedNumber(head) || IsDottedQuad(head) || head == "NONE" || head == "SHORT")) return false;
    std::string_view tail = text.substr(blank);
    return tail.size() >= 3 && StartsWith(tail, " (") && tail.back() == ')';
}

/* Where a field that is not a text ends: its characters from at. */
inline size_t ScanField(FieldKind kind, std::string_view text, size_t at) {
    size_t end = at;
    switch (kind) {
    case FieldKind::kNumber:
        if (end < text.size() && text[end] == '-') ++end;
        while (end < text.size() && Is(text[end], kDigit)) ++end;
        if (end == at + 1 && text[at] == '-') return at;
        break;
    case FieldKind::kHex:
        if (text.size() - at < 2 || text[at] != '0' || text[at + 1] != 'x') return at;
        end += 2;
        while (end < text.size() && Is(text[end], kHexDigit)) ++end;
        if (end == at + 2) return at;
        break;
    default:    /* a formatter's value: an address, NULL, SHORT, a time-out, or
                   the pointer's value (0x10) for memory that could not be read */
        while (end < text.size() && !Is(text[end], kValueEnd)) ++end;
        /* and what the pointer points to, in parentheses after it ("0x7f0
           (CONNECT [10061])"), which may hold blanks, commas and nested
           parentheses; one that is never closed runs to the end (a cut
           line). */
        if (end > at && text.size() - end >= 2 && text[end] == ' ' && text[end + 1] == '(') {
            size_t depth = 0;
            size_t close = end + 1;
            for (; close < text.size(); ++close) {
                if (text[close] == '(') ++depth;
                else if (text[close] == ')' && --depth == 0) break;
            }
            end = close < text.size() ? close + 1 : text.size();
        }
        break;
    }
    return end;
}

/* The end of a value that -v wrote after a pointer at end, " (...)", or end
   when none follows: the first ")" outside quoted texts (whose quotes and
   backslashes are escaped).  A value is a quoted text ("..." after it when
   it was cut), a number, a code and its name, a list of sockets, or a list
   of buffers, each a length and its quoted data ("5 \"hello\", 3"); only a
   quoted text can hold a parenthesis. */
size_t ScanValueAfter(std::string_view text, size_t end) {
    if (text.size() - end < 4 || text[end] != ' ' || text[end + 1] != '(') return end;
    for (size_t i = end + 2; i < text.size(); ++i) {
        if (text[i] == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\') ++i;
            if (i >= text.size()) return end;
        } else if (text[i] == ')') {
            return i == end + 2 ? end : i + 1;
        }
    }
    return end;
}

/* Left uninitialised on purpose: a match is made per line, and only its
   first fieldCount fields are ever read.  tried[f]: for the text that is
   field f, every place before it where the text could end has been tried,
   and the rest of the line did not match from there.  That rest does not
   depend on where the text began, so no place is tried twice, and a line
   costs time linear in its length however many ", " its texts hold. */
struct Match {
    const LineShape *shape;
    std::string_view message;
    struct {
        const char *data;
        size_t size;
    } spans[kMaxArguments + 1];
    size_t tried[kMaxArguments + 1];
    size_t fieldCount;
    uint64_t *work;   /* places tried, counted when not null */
    std::string_view Field(size_t i) const { return std::string_view(spans[i].data, spans[i].size); }
    void Set(size_t i, std::string_view text) {
        spans[i].data = text.data();
        spans[i].size = text.size();
    }
};

/* The literal parts are short: a plain loop beats a call to memcmp. */
inline bool LiteralAt(std::string_view text, size_t at, const char *b, size_t n) {
    if (at > text.size() || text.size() - at < n) return false;
    const char *a = text.data() + at;
    if (n == 2) return a[0] == b[0] && a[1] == b[1];   /* ", " and ") ", most of them */
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

inline bool LiteralAt(std::string_view text, size_t at, const std::string &literal) {
    return LiteralAt(text, at, literal.data(), literal.size());
}

/* Literal parts and fields that are not texts are matched in a loop; only
   a text, which may end at several places, tries the rest from each. */
bool MatchFrom(Match *m, size_t part, size_t at, size_t field) {
    const std::vector<ShapePart> &parts = m->shape->parts;
    const size_t count = parts.size();
    const std::string_view text = m->message;
    for (; part < count; ++part) {
        const ShapePart &p = parts[part];
        if (p.literal) {
            if (!LiteralAt(text, at, p.text)) return false;
            at += p.text.size();
            continue;
        }
        if (field > kMaxArguments) return false;
        m->fieldCount = field + 1;
        switch (p.kind) {
        case FieldKind::kResult:
            m->Set(field, text.substr(at));
            return IsResultText(m->Field(field));
        case FieldKind::kRest:
            m->Set(field, text.substr(at));
            return at < text.size();
        case FieldKind::kText: {
            if (part + 1 >= count || !parts[part + 1].literal) return false;
            const std::string &next = parts[part + 1].text;
            size_t from = std::max(at, m->tried[field]);
            for (size_t end = text.find(next[0], from); end != std::string_view::npos; end = text.find(next[0], end + 1)) {
                if (!LiteralAt(text, end, next)) continue;
                if (m->work != nullptr) ++*m->work;
                m->Set(field, text.substr(at, end - at));
                if (MatchFrom(m, part + 1, end, field + 1)) return true;
                m->tried[field] = end + 1;
            }
            m->tried[field] = text.size() + 1;
            return false;
        }
        default: {
            size_t end = ScanField(p.kind, text, at);
            if (end == at) return false;
            if (p.valueMayFollow) end = ScanValueAfter(text, end);
            m->Set(field, text.substr(at, end - at));
            at = end;
            ++field;
            break;
        }
        }
    }
    return at == text.size();
}

/* A cut message: the parts as far as the message goes; a text ends at the
   first place where its next literal follows, or at the cut. */
bool MatchCut(Match *m) {
    const std::vector<ShapePart> &parts = m->shape->parts;
    const std::string_view text = m->message;
    size_t at = 0;
    m->fieldCount = 0;
    for (size_t part = 0; part < parts.size(); ++part) {
        const ShapePart &p = parts[part];
        if (at == text.size()) return true;
        if (p.literal) {
            size_t n = std::min(p.text.size(), text.size() - at);
            if (text.compare(at, n, p.text, 0, n) != 0) return false;
            at += n;
            continue;
        }
        if (m->fieldCount > kMaxArguments) return false;
        size_t end;
        if (p.kind == FieldKind::kText && part + 1 < parts.size()) {
            end = text.find(parts[part + 1].text, at);
            if (end == std::string_view::npos) end = text.size();
        } else if (p.kind == FieldKind::kResult || p.kind == FieldKind::kRest || p.kind == FieldKind::kText) {
            end = text.size();
        } else {
            end = ScanField(p.kind, text, at);
            if (end != at && p.valueMayFollow) end = ScanValueAfter(text, end);
            if (end == at) return false;
        }
        m->Set(m->fieldCount++, text.substr(at, end - at));
        at = end;
    }
    return at == text.size();
}

/* The first c in text from at, or npos.  The labels and function names it
   looks through are short: a plain loop beats a call to memchr. */
inline size_t FindShort(std::string_view text, char c, size_t at) {
    for (; at < text.size(); ++at)
        if (text[at] == c) return at;
    return std::string_view::npos;
}

/* The label ends at the first " INF: ", " WRN: " or " ERR: ". */
bool SplitHead(std::string_view line, LogRecord *record) {
    for (size_t colon = FindShort(line, ':', 0); colon != std::string_view::npos; colon = FindShort(line, ':', colon + 1)) {
        if (colon < 4 || line[colon - 4] != ' ' || colon + 1 >= line.size() || line[colon + 1] != ' ') continue;
        Severity severity;
        if (!ParseSeverity(line.substr(colon - 3, 3), &severity)) continue;
        record->label = line.substr(0, colon - 4);
        record->severity = severity;
        record->message = line.substr(colon + 2);
        return true;
    }
    return false;
}

bool SplitCode(LogRecord *record) {
    std::string_view body = record->message;
    if (body.empty() || body.back() != ']') return false;
    size_t open = body.rfind(" [");
    if (open == std::string_view::npos) return false;
    int64_t code;
    if (!ParseDecimal(body.substr(open + 2, body.size() - open - 3), &code)) return false;
    record->hasCode = true;
    record->code = static_cast<int32_t>(code);
    record->message = body.substr(0, open);
    return true;
}

/* known: how many characters at the start of the message are known to be
   those of the shape's first literal part (the function's name and its
   "(", which found the shape), or 0. */
bool MatchShape(const LineShape &shape, LogRecord *record, Match *m, size_t known = 0) {
    m->shape = &shape;
    m->message = record->message;
    m->fieldCount = 0;
    for (size_t i = 0; i < shape.fieldCount && i <= kMaxArguments; ++i) m->tried[i] = 0;
    const ShapePart *head = shape.parts.empty() ? nullptr : &shape.parts[0];
    if (known > 0 && head != nullptr && head->literal && known <= head->text.size()) {
        if (LiteralAt(m->message, known, head->text.data() + known, head->text.size() - known) &&
            MatchFrom(m, 1, head->text.size(), 0))
            return true;
    } else if (MatchFrom(m, 0, 0, 0)) {
        return true;
    }
    if (record->message.size() >= kCutMessageLength && MatchCut(m)) {
        record->cut = true;
        return true;
    }
    return false;
}

/* Every field but the argument views, which argumentCount guards. */
void Reset(LogRecord *record) {
    record->kind = LineKind::kNotUnderstood;
    record->label = std::string_view();
    record->severity = Severity::kInfo;
    record->message = std::string_view();
    record->shape = nullptr;
    record->argumentCount = 0;
    record->result = std::string_view();
    record->hasCode = false;
    record->code = 0;
    record->cut = false;
    record->threadId = 0;
    record->timestamp = std::string_view();
    record->stamped = false;
    record->process = record->thread = 0;
    record->time = std::string_view();
    record->timeMicros = 0;
    record->hasDuration = false;
    record->durationMicros = 0;
    record->callSite = record->callers = std::string_view();
    record->injected = false;
}

/* Not understood: the label and message, if any, stay for the outputs. */
bool Fail(LogRecord *record) {
    std::string_view label = record->label, message = record->message;
    Reset(record);
    record->label = label;
    record->message = message;
    return false;
}

}  // namespace

const std::vector<LineShape> &TracerLineShapes() { return Tables().tracers; }

const LineShape *FindLineShape(std::string_view function) {
    const ShapeTables &tables = Tables();
    if (function.empty()) return nullptr;
    for (uint32_t slot = NameHash(function.data(), function.size()) % kNameSlots; tables.slots[slot] != 0;
         slot = (slot + 1) % kNameSlots) {
        const LineShape &shape = tables.tracers[tables.slots[slot] - 1];
        if (shape.function.size() != function.size()) continue;
        size_t k = 0;
        while (k < function.size() && shape.function[k] == function[k]) ++k;
        if (k == function.size()) return &shape;
    }
    return nullptr;
}

size_t ShapeIndex(const LineShape *shape) { return shape->index; }
const LineShape &StartedLineShape() { return Tables().started; }
const LineShape &StoppedLineShape() { return Tables().stopped; }

const char *SeverityText(Severity severity) {
    switch (severity) {
    case Severity::kWarning:
        return "WRN";
    case Severity::kError:
        return "ERR";
    default:
        return "INF";
    }
}

bool ParseSeverity(std::string_view text, Severity *severity) {
    if (text.size() != 3) return false;
    const char a = text[0], b = text[1], c = text[2];
    if (a == 'I' && b == 'N' && c == 'F') *severity = Severity::kInfo;
    else if (a == 'W' && b == 'R' && c == 'N') *severity = Severity::kWarning;
    else if (a == 'E' && b == 'R' && c == 'R') *severity = Severity::kError;
    else return false;
    return true;
}

bool ParseDecimal(std::string_view text, int64_t *value) {
    bool negative = !text.empty() && text[0] == '-';
    if (negative) text.remove_prefix(1);
    if (text.empty() || text.size() > 10) return false;
    int64_t v = 0;
    for (char c : text) {
        if (!IsDigit(c)) return false;
        v = v * 10 + (c - '0');
    }
    if (negative) v = -v;
    if (v < INT32_MIN || v > UINT32_MAX) return false;
    *value = v;
    return true;
}

bool ResultNumber(std::string_view result, int64_t *value) {
    static const char kReturned[] = "returned ";
    if (!StartsWith(result, kReturned)) return false;
    return ParseDecimal(result.substr(sizeof kReturned - 1), value);
}

namespace {

/* n decimal digits at text[at]; false when any is not a digit. */
bool Digits(std::string_view text, size_t at, size_t n, int64_t *value) {
    if (at + n > text.size()) return false;
    int64_t v = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (!IsDigit(text[i])) return false;
        v = v * 10 + (text[i] - '0');
    }
    *value = v;
    return true;
}

/* A decimal number from at up to the character end; at most 10 digits. */
bool NumberUpTo(std::string_view text, size_t *at, char end, uint32_t *value) {
    size_t i = *at;
    int64_t v = 0;
    while (i < text.size() && IsDigit(text[i]) && i - *at < 10) v = v * 10 + (text[i++] - '0');
    if (i == *at || i >= text.size() || text[i] != end || v > UINT32_MAX) return false;
    *value = static_cast<uint32_t>(v);
    *at = i + 1;
    return true;
}

/* Days from 1970-01-01 to a date of the proleptic Gregorian calendar. */
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

}  // namespace

bool SplitStamp(std::string_view *line, LogRecord *record) {
    /* "2026-12-22 14:47:54.123456 [pid " is 32 characters. */
    const std::string_view text = *line;
    if (text.size() < 40 || !IsDigit(text[0]) || text[4] != '-' || text[7] != '-' || text[10] != ' ' ||
        text[13] != ':' || text[16] != ':' || text[19] != '.' || text.compare(26, 6, " [pid ") != 0)
        return false;
    int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, micros = 0;
    if (!Digits(text, 0, 4, &year) || !Digits(text, 5, 2, &month) || !Digits(text, 8, 2, &day) ||
        !Digits(text, 11, 2, &hour) || !Digits(text, 14, 2, &minute) || !Digits(text, 17, 2, &second) ||
        !Digits(text, 20, 6, &micros) || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 60)
        return false;
    size_t at = 32;
    uint32_t process, thread;
    if (!NumberUpTo(text, &at, ' ', &process) || text.compare(at, 4, "tid ") != 0) return false;
    at += 4;
    if (!NumberUpTo(text, &at, ']', &thread) || at >= text.size() || text[at] != ' ') return false;
    record->stamped = true;
    record->process = process;
    record->thread = thread;
    record->time = text.substr(0, 26);
    record->timeMicros = ((DaysFromCivil(year, month, day) * 24 + hour) * 60 + minute) * 60000000 + second * 1000000 + micros;
    line->remove_prefix(at + 1);
    return true;
}

namespace {

/* "[pid 1020] " at the start of a line, taken off it.  No label begins so:
   a label is upper case. */
bool SplitProcess(std::string_view *line, LogRecord *record) {
    const std::string_view text = *line;
    if (text.compare(0, 5, "[pid ") != 0) return false;
    size_t at = 5;
    uint32_t process;
    if (!NumberUpTo(text, &at, ']', &process) || at >= text.size() || text[at] != ' ') return false;
    record->process = process;
    line->remove_prefix(at + 1);
    return true;
}

}  // namespace

bool SplitDuration(std::string_view *line, LogRecord *record) {
    /* " <S.UUUUUU>": the last '<' of the line, a blank before it. */
    const std::string_view text = *line;
    if (text.size() < 11 || text.back() != '>') return false;
    const size_t open = text.rfind(" <");
    if (open == std::string_view::npos || text.size() - open < 11 || text[text.size() - 8] != '.') return false;
    int64_t seconds = 0, micros = 0;
    const size_t secondsEnd = text.size() - 8;
    if (secondsEnd <= open + 2 || secondsEnd - (open + 2) > 10 || !Digits(text, open + 2, secondsEnd - (open + 2), &seconds) ||
        !Digits(text, secondsEnd + 1, 6, &micros))
        return false;
    record->hasDuration = true;
    record->durationMicros = seconds * 1000000 + micros;
    line->remove_suffix(text.size() - open);
    return true;
}

namespace {

/* "MODULE+0xOFFSET" or "0xADDRESS": lower-case hexadecimal digits, a
   module name without '<' and without control characters. */
bool IsFrame(std::string_view frame) {
    const size_t hex = frame.rfind("0x");
    if (hex == std::string_view::npos || hex + 2 >= frame.size() || frame.size() - hex - 2 > 16) return false;
    for (size_t i = hex + 2; i < frame.size(); ++i)
        if (!IsDigit(frame[i]) && (frame[i] < 'a' || frame[i] > 'f')) return false;
    if (hex == 0) return true;
    if (hex < 2 || frame[hex - 1] != '+') return false;
    for (size_t i = 0; i + 1 < hex; ++i)
        if (frame[i] == '<' || static_cast<unsigned char>(frame[i]) < 0x20) return false;
    return true;
}

}  // namespace

bool SplitCallSites(std::string_view *line, LogRecord *record) {
    const std::string_view text = *line;
    size_t start = text.size();
    while (true) {
        const size_t arrow = start < 4 ? std::string_view::npos : text.rfind(" <- ", start - 4);
        if (arrow == std::string_view::npos || !IsFrame(text.substr(arrow + 4, start - arrow - 4))) break;
        start = arrow;
    }
    if (start == text.size()) return false;
    const std::string_view frames = text.substr(start + 4);
    const size_t next = frames.find(" <- ");
    record->callSite = frames.substr(0, next);
    record->callers = next == std::string_view::npos ? std::string_view() : frames.substr(next + 4);
    line->remove_suffix(text.size() - start);
    return true;
}

bool SplitInjected(std::string_view *line, LogRecord *record) {
    static const std::string_view kMark = " (injected)";
    if (line->size() < kMark.size() || line->substr(line->size() - kMark.size()) != kMark) return false;
    line->remove_suffix(kMark.size());
    record->injected = true;
    return true;
}

std::string_view WithoutEnding(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

bool ParseLogLine(std::string_view line, LogRecord *record, uint64_t *work) {
    Reset(record);
    line = WithoutEnding(line);
    if (!line.empty() && IsDigit(line[0])) SplitStamp(&line, record);
    else if (!line.empty() && line[0] == '[') SplitProcess(&line, record);
    if (!line.empty() && line.back() == ')') SplitInjected(&line, record);
    SplitCallSites(&line, record);
    if (!line.empty() && line.back() == '>') SplitDuration(&line, record);
    if (!SplitHead(line, record)) return Fail(record);
    if (record->severity != Severity::kInfo && !SplitCode(record)) return Fail(record);
    if (record->message.size() > kMaxMessage || record->label.size() > kMaxLabel) return Fail(record);

    Match m;
    m.work = work;
    const ShapeTables &tables = Tables();
    if (StartsWith(record->message, "started ") || StartsWith(record->message, "stopped ")) {
        const bool started = record->message[2] == 'a';
        if (record->severity != Severity::kInfo) return Fail(record);
        if (!MatchShape(started ? tables.started : tables.stopped, record, &m) || m.fieldCount < 1) return Fail(record);
        int64_t thread = 0;
        if (m.Field(0).size() > 10) return Fail(record);
        for (char c : m.Field(0).substr(2)) thread = thread * 16 + (IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
        record->kind = started ? LineKind::kStarted : LineKind::kStopped;
        record->threadId = static_cast<uint32_t>(thread);
        if (m.fieldCount > 1) record->timestamp = m.Field(1);
        return true;
    }

    size_t open = FindShort(record->message, '(', 0);
    if (open == std::string_view::npos) return Fail(record);
    const LineShape *shape = FindLineShape(record->message.substr(0, open));
    if (shape == nullptr || !MatchShape(*shape, record, &m, open + 1)) return Fail(record);
    record->kind = LineKind::kCall;
    record->shape = shape;
    const size_t arguments = shape->fieldCount - 1;
    record->argumentCount = m.fieldCount < arguments ? m.fieldCount : arguments;
    for (size_t i = 0; i < record->argumentCount; ++i) record->arguments[i] = m.Field(i);
    if (m.fieldCount == shape->fieldCount) record->result = m.Field(arguments);
    return true;
}

}  // namespace report
