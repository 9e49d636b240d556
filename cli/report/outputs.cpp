#include "outputs.h"

#include <nlohmann/json.hpp>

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

std::string DecodedLine(std::string_view line, const LogRecord &record, bool colour) {
    std::string out;
    if (colour && record.severity == Severity::kError && record.kind != LineKind::kNotUnderstood) out += "\x1b[31m";
    if (colour && record.severity == Severity::kWarning && record.kind != LineKind::kNotUnderstood) out += "\x1b[33m";
    const size_t start = out.size();
    AppendTerminalText(&out, WithoutEnding(line));
    if (record.hasCode) {
        const ErrorName *name = FindErrorName(record.code);
        if (name != nullptr) {
            out += ' ';
            out += name->name;
        }
    }
    if (out.size() > start && start > 0) out += "\x1b[0m";
    return out;
}

namespace {

/* Invalid UTF-8 (a log holds the system's code page) becomes U+FFFD. */
std::string Dump(const nlohmann::ordered_json &value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string Str(std::string_view text) { return std::string(text.data(), text.size()); }

}  // namespace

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

std::string JsonLine(const std::string &file, uint64_t number, std::string_view line, const LogRecord &record,
                     const LineFacts &facts) {
    using Json = nlohmann::ordered_json;
    Json object;
    object["file"] = file;
    object["line"] = number;
    object["kind"] = KindText(record.kind);
    const bool understood = record.kind != LineKind::kNotUnderstood;
    object["label"] = understood ? Json(Str(record.label)) : Json();
    object["severity"] = understood ? Json(SeverityText(record.severity)) : Json();
    object["process"] = record.stamped ? Json(record.process) : Json();
    uint32_t thread = 0;
    object["thread"] = LineThread(record, facts, &thread) ? Json(thread) : Json();
    object["time"] = record.stamped ? Json(Str(record.time)) : Json();
    object["duration"] = record.hasDuration ? Json(record.durationMicros) : Json();
    object["function"] = record.kind == LineKind::kCall ? Json(record.shape->function) : Json();
    Json arguments = Json::object();
    if (record.kind == LineKind::kCall) {
        for (size_t i = 0; i < record.argumentCount; ++i) {
            std::string name = i < record.shape->names.size() ? record.shape->names[i] : "arg" + std::to_string(i + 1);
            arguments[name] = Str(record.arguments[i]);
        }
    }
    object["arguments"] = arguments;
    object["result"] = record.kind == LineKind::kCall && !record.result.empty() ? Json(Str(ResultValue(record))) : Json();
    const ErrorName *name = record.hasCode ? FindErrorName(record.code) : nullptr;
    object["code"] = record.hasCode ? Json(record.code) : Json();
    object["code_name"] = name != nullptr ? Json(name->name) : Json();
    object["code_text"] = name != nullptr ? Json(name->text) : Json();
    object["cut"] = record.cut;
    const char *note = LineNoteText(facts.note);
    object["note"] = note != nullptr ? Json(note) : Json();
    const bool traceLine = record.kind == LineKind::kStarted || record.kind == LineKind::kStopped;
    object["timestamp"] = traceLine ? Json(Str(record.timestamp)) : Json();
    object["text"] = understood ? Json() : Json(Str(WithoutEnding(line)));
    return Dump(object);
}

std::string CsvHeader() {
    return "file,line,kind,label,severity,process,thread,time,duration,function,arguments,result,code,code_name,"
           "code_text,cut,note,timestamp,text\r\n";
}

std::string CsvLine(const std::string &file, uint64_t number, std::string_view line, const LogRecord &record,
                    const LineFacts &facts) {
    const bool understood = record.kind != LineKind::kNotUnderstood;
    const bool traceLine = record.kind == LineKind::kStarted || record.kind == LineKind::kStopped;
    std::string row;
    auto cell = [&](std::string_view text, bool logText) {
        if (!row.empty()) row += ',';
        row += CsvCell(text, logText);
    };
    cell(file, false);
    cell(std::to_string(number), false);
    cell(KindText(record.kind), false);
    cell(understood ? record.label : std::string_view(), true);
    cell(understood ? SeverityText(record.severity) : "", false);
    cell(record.stamped ? std::to_string(record.process) : std::string(), false);
    uint32_t thread = 0;
    cell(LineThread(record, facts, &thread) ? std::to_string(thread) : std::string(), false);
    cell(record.stamped ? record.time : std::string_view(), false);
    cell(record.hasDuration ? std::to_string(record.durationMicros) : std::string(), false);
    cell(record.kind == LineKind::kCall ? std::string_view(record.shape->function) : std::string_view(), false);
    cell(ArgumentText(record), true);
    cell(record.kind == LineKind::kCall ? ResultValue(record) : std::string_view(), true);
    const ErrorName *name = record.hasCode ? FindErrorName(record.code) : nullptr;
    cell(record.hasCode ? std::to_string(record.code) : std::string(), false);
    cell(name != nullptr ? name->name : "", false);
    cell(name != nullptr ? name->text : "", false);
    cell(record.cut ? "true" : "false", false);
    const char *note = LineNoteText(facts.note);
    cell(note != nullptr ? note : "", false);
    cell(traceLine ? record.timestamp : std::string_view(), true);
    cell(understood ? std::string_view() : WithoutEnding(line), true);
    row += "\r\n";
    return row;
}

}  // namespace report
