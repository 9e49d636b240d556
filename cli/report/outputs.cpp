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

std::string JsonLine(const std::string &file, uint64_t number, std::string_view line, const LogRecord &record) {
    nlohmann::ordered_json object;
    object["file"] = file;
    object["line"] = number;
    object["kind"] = KindText(record.kind);
    const bool understood = record.kind != LineKind::kNotUnderstood;
    object["label"] = understood ? nlohmann::ordered_json(Str(record.label)) : nlohmann::ordered_json();
    object["severity"] = understood ? nlohmann::ordered_json(SeverityText(record.severity)) : nlohmann::ordered_json();
    object["function"] = record.kind == LineKind::kCall ? nlohmann::ordered_json(record.shape->function)
                                                        : nlohmann::ordered_json();
    nlohmann::ordered_json arguments = nlohmann::ordered_json::object();
    if (record.kind == LineKind::kCall) {
        for (size_t i = 0; i < record.argumentCount; ++i) {
            std::string name = i < record.shape->names.size() ? record.shape->names[i] : "arg" + std::to_string(i + 1);
            arguments[name] = Str(record.arguments[i]);
        }
    }
    object["arguments"] = arguments;
    object["result"] = record.kind == LineKind::kCall && !record.result.empty() ? nlohmann::ordered_json(Str(record.result))
                                                                                 : nlohmann::ordered_json();
    if (record.hasCode) {
        object["code"] = record.code;
        const ErrorName *name = FindErrorName(record.code);
        object["code_name"] = name != nullptr ? nlohmann::ordered_json(name->name) : nlohmann::ordered_json();
        object["code_text"] = name != nullptr ? nlohmann::ordered_json(name->text) : nlohmann::ordered_json();
    } else {
        object["code"] = nullptr;
        object["code_name"] = nullptr;
        object["code_text"] = nullptr;
    }
    object["cut"] = record.cut;
    const bool traceLine = record.kind == LineKind::kStarted || record.kind == LineKind::kStopped;
    object["thread"] = traceLine ? nlohmann::ordered_json(record.threadId) : nlohmann::ordered_json();
    object["timestamp"] = traceLine ? nlohmann::ordered_json(Str(record.timestamp)) : nlohmann::ordered_json();
    object["text"] = understood ? nlohmann::ordered_json() : nlohmann::ordered_json(Str(WithoutEnding(line)));
    return Dump(object);
}

std::string CsvHeader() {
    return "file,line,kind,label,severity,function,arguments,result,code,code_name,cut,thread,timestamp,text\r\n";
}

std::string CsvLine(const std::string &file, uint64_t number, std::string_view line, const LogRecord &record) {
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
    cell(record.kind == LineKind::kCall ? std::string_view(record.shape->function) : std::string_view(), false);
    cell(ArgumentText(record), true);
    cell(record.result, true);
    cell(record.hasCode ? std::to_string(record.code) : std::string(), false);
    cell(record.hasCode ? ErrorNameOf(record.code) : "", false);
    cell(record.cut ? "1" : "0", false);
    char thread[16] = "";
    if (traceLine) snprintf(thread, sizeof thread, "0x%X", record.threadId);
    cell(thread, false);
    cell(traceLine ? record.timestamp : std::string_view(), true);
    cell(understood ? std::string_view() : WithoutEnding(line), true);
    row += "\r\n";
    return row;
}

}  // namespace report
