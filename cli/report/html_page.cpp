#include "html_page.h"

#include <stdio.h>

#include <algorithm>

#include "error_names.h"
#include "text_escape.h"

namespace report {

namespace {

const char kStyle[] =
    "body{font-family:sans-serif;margin:24px;color:#222;background:#fff}"
    "h1{font-size:22px;margin:0 0 4px}h2{font-size:17px;margin:24px 0 8px}"
    "p.meta{color:#555;margin:0 0 12px}"
    "table{border-collapse:collapse;font-size:13px}"
    "th,td{border:1px solid #ccc;padding:3px 8px;text-align:left;vertical-align:top}"
    "th{background:#eef}td.n{text-align:right;font-variant-numeric:tabular-nums}"
    "td.never,td.after-close{color:#b00;font-weight:bold}"
    "p.note{background:#fff4d6;border-left:4px solid #f0ad4e;padding:6px 10px;max-width:900px}"
    "li.finding{margin:2px 0}tr.problem-row.err td.sev{color:#b00;font-weight:bold}"
    "tr.problem-row.wrn td.sev{color:#8a6d00;font-weight:bold}"
    ".call{display:inline-block;margin:1px;padding:0 4px;border-radius:3px;background:#e4ecf4;font-size:12px}"
    ".call.wrn{background:#f7d774}.call.err{background:#e57373;color:#fff}"
    ".call.after-close{outline:2px solid #b00}"
    "code{font-size:12px}svg text{font-size:12px;font-family:sans-serif}";

std::string H(std::string_view text) { return HtmlText(text); }

std::string Cell(const std::string &text, bool number = false) {
    return std::string(number ? "<td class=\"n\">" : "<td>") + text + "</td>";
}

std::string Num(uint64_t value) { return std::to_string(value); }

std::string Addresses(const std::vector<std::string> &list) {
    std::string text;
    for (const std::string &a : list) text += (text.empty() ? "" : "<br>") + H(a);
    return text.empty() ? "-" : text;
}

void Chart(std::string *out, const Summary &summary, const std::vector<size_t> &order) {
    const std::vector<LineShape> &shapes = TracerLineShapes();
    uint64_t most = 1;
    for (size_t i : order) most = std::max(most, summary.Functions()[i].calls);
    const int left = 190, width = 520, bar = 14, gap = 8;
    const int height = static_cast<int>(order.size()) * (bar + gap) + 30;
    char buffer[512];
    snprintf(buffer, sizeof buffer,
             "<svg class=\"chart\" width=\"%d\" height=\"%d\" role=\"img\" "
             "aria-label=\"calls, errors and warnings per function\">",
             left + width + 80, height);
    *out += buffer;
    int y = 4;
    for (size_t i : order) {
        const FunctionStats &f = summary.Functions()[i];
        auto w = [&](uint64_t n) { return static_cast<int>(static_cast<double>(n) * width / static_cast<double>(most)); };
        int calls = std::max(w(f.calls), 1), errors = w(f.errors), warnings = w(f.warnings);
        snprintf(buffer, sizeof buffer,
                 "<g class=\"bar\"><text x=\"%d\" y=\"%d\" text-anchor=\"end\">%s</text>"
                 "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"#7aa6d6\"/>"
                 "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"#d9534f\"/>"
                 "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"#f0ad4e\"/>"
                 "<text x=\"%d\" y=\"%d\">%llu</text></g>",
                 left - 6, y + bar - 3, shapes[i].function.c_str(), left, y, calls, bar, left, y, errors, bar,
                 left + errors, y, warnings, bar, left + calls + 6, y + bar - 3,
                 static_cast<unsigned long long>(f.calls));
        *out += buffer;
        y += bar + gap;
    }
    snprintf(buffer, sizeof buffer,
             "<g><rect x=\"%d\" y=\"%d\" width=\"12\" height=\"12\" fill=\"#7aa6d6\"/><text x=\"%d\" y=\"%d\">calls</text>"
             "<rect x=\"%d\" y=\"%d\" width=\"12\" height=\"12\" fill=\"#d9534f\"/><text x=\"%d\" y=\"%d\">errors</text>"
             "<rect x=\"%d\" y=\"%d\" width=\"12\" height=\"12\" fill=\"#f0ad4e\"/><text x=\"%d\" y=\"%d\">warnings</text></g>",
             left, y + 2, left + 16, y + 12, left + 70, y + 2, left + 86, y + 12, left + 145, y + 2, left + 161, y + 12);
    *out += buffer;
    *out += "</svg>\n";
}

/* The timeline of stamped calls: time across, one lane per socket (and one
   for a thread's calls on no socket), the lanes grouped by thread.  Each
   call is a mark at its start, coloured by severity, with a bar as long as
   it took when it was timed; its hover is the whole line. */
void Timeline(std::string *out, const Summary &summary) {
    const std::vector<TimelineCall> &calls = summary.Timeline();
    *out += "<h2>Timeline</h2>\n";
    if (calls.empty()) {
        *out += "<p class=\"meta\">no stamped lines: trace with wiretap run -t (and -T for durations) for a "
                "timeline</p>\n";
        return;
    }
    int64_t first = calls[0].timeMicros, last = calls[0].timeMicros;
    for (const TimelineCall &c : calls) {
        first = std::min(first, c.timeMicros);
        last = std::max(last, c.timeMicros + std::max<int64_t>(c.durationMicros, 0));
    }
    const int64_t span = std::max<int64_t>(last - first, 1);

    /* Lanes in order of first sight, grouped by thread in order of first sight. */
    struct Lane {
        size_t file;
        uint32_t process, thread;
        bool onSocket;
        int64_t socket;
    };
    std::vector<Lane> lanes;
    std::vector<size_t> laneOf(calls.size());
    std::vector<std::pair<size_t, std::pair<uint32_t, uint32_t>>> threads;   /* file, (process, thread) */
    for (size_t i = 0; i < calls.size(); ++i) {
        const TimelineCall &c = calls[i];
        auto thread = std::make_pair(c.file, std::make_pair(c.process, c.thread));
        if (std::find(threads.begin(), threads.end(), thread) == threads.end()) threads.push_back(thread);
        size_t lane = 0;
        while (lane < lanes.size() &&
               !(lanes[lane].file == c.file && lanes[lane].process == c.process && lanes[lane].thread == c.thread &&
                 lanes[lane].onSocket == c.onSocket && (!c.onSocket || lanes[lane].socket == c.socket)))
            ++lane;
        if (lane == lanes.size()) lanes.push_back(Lane{c.file, c.process, c.thread, c.onSocket, c.socket});
        laneOf[i] = lane;
    }
    const int left = 230, width = 900, laneHeight = 18, groupHeight = 20, top = 26;
    std::vector<int> laneY(lanes.size());
    int y = top;
    for (const auto &thread : threads) {
        y += groupHeight;
        for (size_t l = 0; l < lanes.size(); ++l) {
            if (lanes[l].file != thread.first || lanes[l].process != thread.second.first ||
                lanes[l].thread != thread.second.second)
                continue;
            laneY[l] = y;
            y += laneHeight;
        }
    }
    char buffer[512];
    snprintf(buffer, sizeof buffer,
             "<svg class=\"timeline\" width=\"%d\" height=\"%d\" role=\"img\" aria-label=\"calls over time, per socket "
             "and thread\">",
             left + width + 20, y + 10);
    *out += buffer;
    snprintf(buffer, sizeof buffer,
             "<text x=\"%d\" y=\"14\">0</text><text x=\"%d\" y=\"14\" text-anchor=\"end\">+%lld.%06lld s</text>"
             "<line x1=\"%d\" y1=\"18\" x2=\"%d\" y2=\"18\" stroke=\"#999\"/>",
             left, left + width, static_cast<long long>(span / 1000000), static_cast<long long>(span % 1000000), left,
             left + width);
    *out += buffer;
    y = top;
    for (const auto &thread : threads) {
        std::string name = "thread " + std::to_string(thread.second.second) + " of process " +
                           std::to_string(thread.second.first);
        if (summary.Files().size() > 1) name += " (" + summary.Files()[thread.first] + ")";
        snprintf(buffer, sizeof buffer, "<text class=\"thread-label\" x=\"4\" y=\"%d\" font-weight=\"bold\">", y + 14);
        *out += buffer + H(name) + "</text>";
        y += groupHeight;
        for (size_t l = 0; l < lanes.size(); ++l) {
            if (lanes[l].file != thread.first || lanes[l].process != thread.second.first ||
                lanes[l].thread != thread.second.second)
                continue;
            const std::string label = lanes[l].onSocket ? "socket " + std::to_string(lanes[l].socket) : "other calls";
            snprintf(buffer, sizeof buffer,
                     "<g class=\"lane\"><text x=\"16\" y=\"%d\">%s</text><line x1=\"%d\" y1=\"%d\" x2=\"%d\" "
                     "y2=\"%d\" stroke=\"#e4e4e4\"/></g>",
                     laneY[l] + 12, H(label).c_str(), left, laneY[l] + 9, left + width, laneY[l] + 9);
            *out += buffer;
            y += laneHeight;
        }
    }
    for (size_t i = 0; i < calls.size(); ++i) {
        const TimelineCall &c = calls[i];
        const char *kind = c.severity == Severity::kError ? "err" : c.severity == Severity::kWarning ? "wrn" : "inf";
        const char *colour = c.severity == Severity::kError ? "#d9534f" : c.severity == Severity::kWarning ? "#f0ad4e" : "#4a7fb5";
        const double x = left + static_cast<double>(c.timeMicros - first) * width / static_cast<double>(span);
        *out += std::string("<g class=\"mark ") + kind + "\"><title>" + H(c.text) + "</title>";
        if (c.durationMicros >= 0) {
            const double w = std::max(1.0, static_cast<double>(c.durationMicros) * width / static_cast<double>(span));
            snprintf(buffer, sizeof buffer,
                     "<rect class=\"duration\" x=\"%.1f\" y=\"%d\" width=\"%.1f\" height=\"6\" fill=\"%s\" "
                     "opacity=\"0.45\"/>",
                     x, laneY[laneOf[i]] + 6, w, colour);
            *out += buffer;
        }
        snprintf(buffer, sizeof buffer, "<rect x=\"%.1f\" y=\"%d\" width=\"3\" height=\"14\" fill=\"%s\"/>", x - 1,
                 laneY[laneOf[i]] + 2, colour);
        *out += buffer;
        *out += "</g>";
    }
    *out += "</svg>\n";
    if (summary.TimelineLeftOut() > 0)
        *out += "<p class=\"meta\">the first " + Num(calls.size()) + " stamped calls are shown; " +
                Num(summary.TimelineLeftOut()) + " more are not</p>\n";
}

}  // namespace

std::string HtmlPage(const Summary &summary, uint64_t notUnderstood) {
    std::string page;
    WriteHtmlPage(summary, notUnderstood, [&](const std::string &piece) { page += piece; });
    return page;
}

void WriteHtmlPage(const Summary &summary, uint64_t notUnderstood,
                   const std::function<void(const std::string &)> &write) {
    const std::vector<LineShape> &shapes = TracerLineShapes();
    std::string out;
    out += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">"
           "<title>wiretap report</title><style>";
    out += kStyle;
    out += "</style></head><body>\n<h1>wiretap report</h1>\n<p class=\"meta\">";
    std::string files;
    for (const std::string &f : summary.Files()) files += (files.empty() ? "" : ", ") + H(f);
    out += files + ": " + Num(summary.Lines()) + " lines";
    if (notUnderstood > 0) out += ", " + Num(notUnderstood) + " not understood";
    out += "</p>\n";

    std::vector<size_t> order;
    for (size_t i = 0; i < summary.Functions().size(); ++i)
        if (summary.Functions()[i].calls > 0) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return summary.Functions()[a].calls > summary.Functions()[b].calls;
    });

    out += "<h2>Calls per function</h2>\n";
    Chart(&out, summary, order);
    const bool timed = summary.AnyDuration();
    out += std::string("<table class=\"functions\"><thead><tr><th>function</th><th>calls</th><th>errors</th>"
                       "<th>warnings</th>") +
           (timed ? "<th>seconds</th><th>usecs/call</th><th>slowest usecs</th>" : "") +
           "<th>most frequent codes</th></tr></thead><tbody>\n";
    for (size_t i : order) {
        const FunctionStats &f = summary.Functions()[i];
        std::string times;
        if (timed) {
            char total[32];
            snprintf(total, sizeof total, "%lld.%06lld", static_cast<long long>(f.totalMicros / 1000000),
                     static_cast<long long>(f.totalMicros % 1000000));
            times = Cell(total, true) +
                    Cell(f.timed ? std::to_string(f.totalMicros / static_cast<int64_t>(f.timed)) : "-", true) +
                    Cell(f.timed ? std::to_string(f.slowestMicros) : "-", true);
        }
        out += "<tr class=\"function-row\">" + Cell(H(shapes[i].function)) + Cell(Num(f.calls), true) +
               Cell(Num(f.errors), true) + Cell(Num(f.warnings), true) + times + Cell(H(Summary::TopCodes(f, 3))) +
               "</tr>\n";
    }
    out += "</tbody></table>\n";

    out += "<h2>Traces</h2>\n<table class=\"traces\"><thead><tr><th>log</th><th>label</th><th>process</th>"
           "<th>thread</th><th>started</th><th>stopped</th><th>lines</th></tr></thead><tbody>\n";
    for (const TraceEntry &t : summary.Traces()) {
        /* As the started line shows it, and in decimal as stamps and %t do. */
        char thread[32];
        snprintf(thread, sizeof thread, "0x%X (%u)", t.thread, t.thread);
        /* The process is known from a stamped started line only. */
        out += "<tr class=\"trace-row\">" + Cell(H(summary.Files()[t.file])) + Cell(H(t.label)) +
               Cell(t.process != 0 ? Num(t.process) : "-", true) + Cell(thread) +
               Cell(H(t.started)) + Cell(t.stopped.empty() ? "(not stopped)" : H(t.stopped)) +
               Cell(Num(t.lines), true) + "</tr>\n";
    }
    out += "</tbody></table>\n";
    const std::string note = summary.OverlapNote();
    if (!note.empty()) out += "<p class=\"note\">" + H(note) + "</p>\n";

    const std::vector<std::string> findings = summary.ProblemTexts();
    if (!findings.empty()) {
        out += "<h2>Problems</h2>\n<ul class=\"findings\">\n";
        for (const std::string &f : findings) out += "<li class=\"finding\">" + H(f) + "</li>\n";
        out += "</ul>\n";
    }

    Timeline(&out, summary);

    out += "<h2>Errors and warnings</h2>\n";
    if (summary.ProblemLines().empty()) {
        out += "<p class=\"meta\">none</p>\n";
    } else {
        out += "<table class=\"problems\"><thead><tr><th>log</th><th>line</th><th>severity</th><th>code</th>"
               "<th>the line</th></tr></thead><tbody>\n";
        for (const ProblemLine &p : summary.ProblemLines()) {
            const bool error = p.severity == Severity::kError;
            const char *name = ErrorNameOf(p.code);
            out += std::string("<tr class=\"problem-row ") + (error ? "err" : "wrn") + "\">" +
                   Cell(H(summary.Files()[p.file])) + Cell(Num(p.line), true) + "<td class=\"sev\">" +
                   (error ? "ERR" : "WRN") + "</td>" + Cell(std::to_string(p.code) + (name[0] ? " " : "") + name) +
                   Cell("<code>" + H(p.text) + "</code>") + "</tr>\n";
            if (out.size() >= (1 << 16)) write(out), out.clear();
        }
        out += "</tbody></table>\n";
        if (summary.ProblemLinesLeftOut() > 0)
            out += "<p class=\"meta\">and " + Num(summary.ProblemLinesLeftOut()) +
                   " more, not shown (wiretap report --severity WRN,ERR --decode lists them all)</p>\n";
    }

    out += "<h2>Sockets</h2>\n<table class=\"sockets\"><thead><tr><th>socket</th><th>label</th><th>from</th>"
           "<th>bound</th><th>connected</th><th>sent</th><th>received</th><th>errors</th><th>closed</th>"
           "<th>calls in log order</th></tr></thead><tbody>\n";
    summary.ForEachSocket([&](const SocketEntry &s) {
        std::string calls;
        for (const SocketCall &c : s.callList) {
            const char *kind = c.severity == Severity::kError ? "err" : c.severity == Severity::kWarning ? "wrn" : "inf";
            /* The hover is the whole line, as in the log. */
            calls += std::string("<span class=\"call ") + kind + (c.afterClose ? " after-close" : "") + "\" title=\"" +
                     H(c.text) + "\">" + H(shapes[c.shape].function) +
                     (c.hasCode ? " " + CodeWithName(c.code) : "") + (c.afterClose ? " (after close)" : "") +
                     "</span>";
        }
        if (s.callsLeftOut > 0) calls += " and " + Num(s.callsLeftOut) + " more";
        const std::string closed = Summary::ClosedText(s);
        const char *closedClass = !s.closed ? "never" : s.usesAfterClose > 0 ? "after-close" : "closed";
        out += "<tr class=\"socket-row\">" + Cell(std::to_string(s.number), true) + Cell(H(s.label)) +
               Cell(H(s.origin)) + Cell(Addresses(s.bound)) + Cell(Addresses(s.connected)) +
               Cell(std::to_string(s.sent), true) + Cell(std::to_string(s.received), true) +
               Cell(Num(s.errors), true) + "<td class=\"" + closedClass + "\">" + H(closed) + "</td>" + Cell(calls) +
               "</tr>\n";
        if (out.size() >= (1 << 16)) write(out), out.clear();
    });
    out += "</tbody></table>\n";
    if (summary.SocketsLeftOut() > 0)
        out += "<p class=\"meta\">and " + Num(summary.SocketsLeftOut()) +
               " other sockets, closed, without errors and with fewer bytes (--all-sockets shows them)</p>\n";
    out += "</body></html>\n";
    write(out);
}

}  // namespace report
