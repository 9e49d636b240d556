/* wiretap run -c and -C (see call_summary.h). */
#include "call_summary.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "log_parser.h"

bool ParseCallOrder(const std::string &text, CallOrder *order) {
    if (text == "time") *order = CallOrder::kTime;
    else if (text == "calls") *order = CallOrder::kCalls;
    else if (text == "errors") *order = CallOrder::kErrors;
    else if (text == "name") *order = CallOrder::kName;
    else return false;
    return true;
}

void TakeSummaryLines(void *context, const char *path, const char *lines, size_t size) {
    CallSummary *calls = static_cast<CallSummary *>(context);
    size_t file = 0;
    while (file < calls->paths.size() && calls->paths[file] != path) ++file;
    if (file == calls->paths.size()) {
        file = calls->summary.AddFile(path);
        calls->paths.resize(file + 1);
        calls->lines.resize(file + 1);
        calls->paths[file] = path;
    }
    report::LogRecord record;
    std::string_view rest(lines, size);
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
        rest.remove_prefix(line.size());
        report::ParseLogLine(line, &record);
        calls->summary.Add(file, ++calls->lines[file], record, true, line);
    }
}

namespace {

std::string Seconds(int64_t micros) {
    char text[32];
    snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(micros / 1000000),
             static_cast<long long>(micros % 1000000));
    return text;
}

/* Columns, the first and the last left-aligned, the numbers right-aligned,
   as the reader's tables are laid out. */
void Render(const std::vector<std::vector<std::string>> &rows, std::string *out) {
    std::vector<size_t> widths(rows[0].size(), 0);
    for (const auto &row : rows)
        for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
    for (const auto &row : rows) {
        std::string text = " ";
        for (size_t i = 0; i < row.size(); ++i) {
            const bool left = i == 0 || i + 1 == row.size();
            const size_t pad = widths[i] - row[i].size();
            text += ' ';
            if (!left) text.append(pad, ' ');
            text += row[i];
            if (left && i + 1 != row.size()) text.append(pad, ' ');
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        *out += text + "\n";
    }
}

}  // namespace

std::string CallSummaryText(const report::Summary &summary, CallOrder order) {
    const std::vector<report::FunctionStats> &functions = summary.Functions();
    const std::vector<report::LineShape> &shapes = report::TracerLineShapes();
    std::vector<size_t> shown;
    for (size_t i = 0; i < functions.size(); ++i)
        if (functions[i].calls > 0) shown.push_back(i);
    /* The reader's order: the most calls, then the most time. */
    std::stable_sort(shown.begin(), shown.end(), [&](size_t a, size_t b) { return functions[a].calls > functions[b].calls; });
    switch (order) {
    case CallOrder::kTime:
        std::stable_sort(shown.begin(), shown.end(),
                         [&](size_t a, size_t b) { return functions[a].totalMicros > functions[b].totalMicros; });
        break;
    case CallOrder::kCalls:
        break;
    case CallOrder::kErrors:
        std::stable_sort(shown.begin(), shown.end(), [&](size_t a, size_t b) {
            return functions[a].errors + functions[a].warnings > functions[b].errors + functions[b].warnings;
        });
        break;
    case CallOrder::kName:
        std::sort(shown.begin(), shown.end(), [&](size_t a, size_t b) { return shapes[a].function < shapes[b].function; });
        break;
    }
    std::vector<std::vector<std::string>> rows{
        {"function", "calls", "errors", "warnings", "seconds", "usecs/call", "slowest usecs", "most frequent codes"}};
    uint64_t calls = 0, errors = 0, warnings = 0, timed = 0;
    int64_t micros = 0;
    for (size_t i : shown) {
        const report::FunctionStats &f = functions[i];
        calls += f.calls, errors += f.errors, warnings += f.warnings, timed += f.timed, micros += f.totalMicros;
        rows.push_back({shapes[i].function, std::to_string(f.calls), std::to_string(f.errors), std::to_string(f.warnings),
                        Seconds(f.totalMicros),
                        f.timed ? std::to_string(f.totalMicros / static_cast<int64_t>(f.timed)) : "-",
                        f.timed ? std::to_string(f.slowestMicros) : "-", report::Summary::TopCodes(f, 3)});
    }
    rows.push_back({"total", std::to_string(calls), std::to_string(errors), std::to_string(warnings), Seconds(micros),
                    timed ? std::to_string(micros / static_cast<int64_t>(timed)) : "-", "", ""});
    /* With injected calls (-e inject=), their failures in a column of their
       own after the real ones, as the reader's table has it. */
    if (summary.AnyInjected()) {
        uint64_t injected = 0;
        rows[0].insert(rows[0].begin() + 4, "injected");
        for (size_t r = 0; r < shown.size(); ++r) {
            injected += functions[shown[r]].injected;
            rows[r + 1].insert(rows[r + 1].begin() + 4, std::to_string(functions[shown[r]].injected));
        }
        rows.back().insert(rows.back().begin() + 4, std::to_string(injected));
    }
    std::string out = "calls per function\n";
    Render(rows, &out);
    return out;
}
