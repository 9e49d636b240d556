/* The summary as text: its aligned tables (calls per function, traces,
   sockets), the note on overlapping traces and the problems, log texts
   escaped for a terminal. */
#include "summary.h"

#include <stdio.h>

#include <algorithm>

#include "error_names.h"
#include "text_escape.h"

namespace report {

namespace {

/* Microseconds as seconds: "0.000123". */
std::string SecondsText(int64_t micros) {
    char text[32];
    snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(micros / 1000000),
             static_cast<long long>(micros % 1000000));
    return text;
}

std::string Join(const std::vector<std::string> &list) {
    std::string text;
    for (const std::string &item : list) {
        if (!text.empty()) text += ' ';
        text += item;
    }
    return text.empty() ? "-" : text;
}

/* Columns of text, the first left-aligned, the numbers right-aligned.  Rows
   are measured, then written, so that a long table need not be held. */
struct Table {
    std::vector<std::string> heads;
    std::vector<bool> right;
    std::vector<std::vector<std::string>> rows;
    std::vector<size_t> widths;
    void Measure(const std::vector<std::string> &cells) {
        if (widths.empty())
            for (const std::string &head : heads) widths.push_back(head.size());
        for (size_t i = 0; i < cells.size(); ++i) widths[i] = std::max(widths[i], cells[i].size());
    }
    void Line(const std::vector<std::string> &cells, std::string *out) const {
        std::string text = " ";
        for (size_t i = 0; i < cells.size(); ++i) {
            bool last = i + 1 == cells.size();
            size_t pad = widths[i] - cells[i].size();
            text += ' ';
            if (right[i]) text.append(pad, ' ');
            text += cells[i];
            if (!right[i] && !last) text.append(pad, ' ');
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        *out += text;
        *out += '\n';
    }
    void Render(std::string *out) {
        Measure(heads);
        for (const auto &row : rows) Measure(row);
        Line(heads, out);
        for (const auto &row : rows) Line(row, out);
    }
};

}  // namespace

std::string Summary::OverlapNote() const {
    /* Groups of overlapping traces, by file and label, in order of first sight. */
    /* In the order the traces began: places in traces_ are reused when
       only the lines are kept. */
    std::vector<const TraceEntry *> overlapped;
    for (const TraceEntry &t : traces_)
        if (t.overlapped) overlapped.push_back(&t);
    std::sort(overlapped.begin(), overlapped.end(), [](const TraceEntry *a, const TraceEntry *b) {
        return a->file != b->file ? a->file < b->file : a->firstLine < b->firstLine;
    });
    std::vector<std::pair<size_t, std::string>> groups;
    for (const TraceEntry *trace : overlapped) {
        const TraceEntry &t = *trace;
        if (!t.estimated) continue;
        auto key = std::make_pair(t.file, t.label);
        if (std::find(groups.begin(), groups.end(), key) == groups.end()) groups.push_back(key);
    }
    if (groups.empty()) return std::string();
    std::string text = "note: traces of one label overlap in one log: ";
    bool firstGroup = true;
    for (const auto &group : groups) {
        if (!firstGroup) text += "; ";
        firstGroup = false;
        std::string threads;
        size_t count = 0;
        for (const TraceEntry *trace : overlapped) {
            const TraceEntry &t = *trace;
            if (t.file != group.first || t.label != group.second) continue;
            char thread[80];
            snprintf(thread, sizeof thread, "0x%X (%u) from line %llu", t.thread, t.thread,
                     static_cast<unsigned long long>(t.firstLine));
            if (count++ > 0) threads += ", ";
            threads += thread;
        }
        text += group.second + " in " + files_[group.first] + ", threads " + threads;
    }
    text += ".  Its lines carry no thread, so the lines per trace (and the thread of each call) are estimates: "
            "a line counts for the latest open trace of its label.";
    bool mixed = false;
    for (const Owners &o : owners_) mixed = mixed || o.mixed;
    if (mixed)
        text += "  Nor do they carry a process: the traces may be of two processes, whose sockets are then one "
                "table here, so the socket figures (bytes, errors, closes) are estimates too, and a call after a "
                "close is a possible use after close.";
    text += "  For exact ones trace with stamps (wiretap run -t) or into one log per thread (wiretap run -o LOG-%t).";
    return text;
}

std::string Summary::BeforeLogNote() const {
    if (beforeLog_ == 0) return std::string();
    std::string text = "note: " + std::to_string(beforeLog_) + (beforeLog_ == 1 ? " socket" : " sockets") +
                       " took calls that no line of the log made (from \"before the log\"), the first at line " +
                       std::to_string(beforeLogLine_) + " of " + files_[beforeLogFile_] +
                       ": made before the trace began (wiretap attach traces a program from the moment it comes) "
                       "or by a call left out of it (-e trace=, --flags).  Each is counted from its first line, "
                       "and none is taken for a problem.";
    return text;
}

std::string Summary::ClosedText(const SocketEntry &socket) {
    if (!socket.closed) return "never closed";
    if (socket.usesAfterClose == 0) return "closed";
    return "closed, then used " + std::to_string(socket.usesAfterClose) + "x";
}

namespace {

/* Where a problem was, as far as its line says: " (process 1020, thread 36)". */
std::string WhereText(uint32_t process, uint32_t thread) {
    if (process == 0) return std::string();
    return " (process " + std::to_string(process) + (thread != 0 ? ", thread " + std::to_string(thread) : "") + ")";
}

}  // namespace

std::vector<std::string> Summary::ProblemTexts() const {
    const std::vector<LineShape> &shapes = TracerLineShapes();
    std::vector<std::string> texts;
    const bool manyFiles = files_.size() > 1;
    ForEachSocket([&](const SocketEntry &s) {
        if (!s.counted || s.usesAfterClose == 0) return;
        /* Where the lines may be of two processes, the close and the call may be too. */
        std::string text = std::string(owners_[s.owner].mixed ? "possible use after close" : "use after close") +
                           ": socket " + SocketId(s.number, s.life) + " of " + s.label +
                           WhereText(owners_[s.owner].process, s.firstUseThread);
        if (manyFiles) text += " in " + files_[s.file];
        text += ", closed at line " + std::to_string(s.closedAt) + ", then " + shapes[s.firstUseFunction].function +
                " at line " + std::to_string(s.firstUseAfterClose);
        if (s.usesAfterClose > 1) text += " (" + std::to_string(s.usesAfterClose) + " calls after its close)";
        texts.push_back(text);
    });
    for (const InvalidSocketCalls &c : invalid_) {
        std::string text = "call on an invalid socket (INVALID_SOCKET, -1): " + shapes[c.shape].function + " of " +
                           c.label + WhereText(c.process, c.thread) + ", first at line " + std::to_string(c.firstLine);
        if (manyFiles) text += " of " + files_[c.file];
        if (c.calls > 1) text += " (" + std::to_string(c.calls) + " calls)";
        texts.push_back(text);
    }
    for (const FailedLookup &l : lookups_) {
        std::string text = "failed lookup: " + shapes[l.shape].function + " " + l.name + WhereText(l.process, l.thread) +
                           ": " + CodeWithName(l.code);
        text += ", first at line " + std::to_string(l.firstLine);
        if (manyFiles) text += " of " + files_[l.file];
        if (l.count > 1) text += " (" + std::to_string(l.count) + " times)";
        texts.push_back(text);
    }
    if (lookupsLeftOut_ > 0)
        texts.push_back("and " + std::to_string(lookupsLeftOut_) + " more failed lookups of other names (--all-problems "
                        "shows them)");
    return texts;
}

std::string Summary::TopCodes(const FunctionStats &stats, size_t most) {
    std::vector<std::pair<int32_t, uint64_t>> codes(stats.codes);
    std::sort(codes.begin(), codes.end());
    std::stable_sort(codes.begin(), codes.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    std::string text;
    if (most == 0) most = codes.size();
    for (size_t i = 0; i < codes.size() && i < most; ++i) {
        if (!text.empty()) text += ", ";
        text += CodeWithName(codes[i].first) + " x" + std::to_string(codes[i].second);
    }
    if (codes.size() > most) text += ", and " + std::to_string(codes.size() - most) + " more (--all-problems)";
    return text;
}

std::string Summary::Text() const {
    std::string text;
    WriteText([&](const std::string &piece) { text += piece; });
    return text;
}

void Summary::WriteText(const std::function<void(const std::string &)> &write) const {
    std::string out;
    const std::vector<LineShape> &shapes = TracerLineShapes();
    uint64_t calls = 0, errors = 0, warnings = 0, injected = 0;
    /* With durations (-T), the time in each function as strace -c gives it:
       the total in seconds, the average and the slowest call in
       microseconds (over the timed calls), the most time first. */
    const bool timed = anyDuration_;
    Table functions{{"function", "calls", "errors", "warnings", "most frequent codes"},
                    {false, true, true, true, false}, {}, {}};
    if (timed) {
        functions.heads.insert(functions.heads.begin() + 4, {"seconds", "usecs/call", "slowest usecs"});
        functions.right.insert(functions.right.begin() + 4, {true, true, true});
    }
    /* With injected calls (wiretap run -e inject=), their failures in a
       column of their own, after the real ones. */
    const bool injections = anyInjected_;
    if (injections) {
        functions.heads.insert(functions.heads.begin() + 4, "injected");
        functions.right.insert(functions.right.begin() + 4, true);
    }
    std::vector<size_t> order;
    for (size_t i = 0; i < functions_.size(); ++i)
        if (functions_[i].calls > 0) order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return functions_[a].calls > functions_[b].calls; });
    if (timed)
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return functions_[a].totalMicros > functions_[b].totalMicros; });
    int64_t totalMicros = 0;
    uint64_t totalTimed = 0;
    for (size_t i : order) {
        const FunctionStats &f = functions_[i];
        calls += f.calls;
        errors += f.errors;
        warnings += f.warnings;
        injected += f.injected;
        totalMicros += f.totalMicros;
        totalTimed += f.timed;
        std::vector<std::string> row{shapes[i].function, std::to_string(f.calls), std::to_string(f.errors),
                                     std::to_string(f.warnings), TopCodes(f, CodesShown())};
        if (timed)
            row.insert(row.begin() + 4, {SecondsText(f.totalMicros), f.timed ? std::to_string(f.totalMicros / static_cast<int64_t>(f.timed)) : "-",
                                         f.timed ? std::to_string(f.slowestMicros) : "-"});
        if (injections) row.insert(row.begin() + 4, std::to_string(f.injected));
        functions.rows.push_back(row);
    }
    std::vector<std::string> total{"total", std::to_string(calls), std::to_string(errors), std::to_string(warnings), ""};
    if (timed)
        total.insert(total.begin() + 4, {SecondsText(totalMicros),
                                         totalTimed ? std::to_string(totalMicros / static_cast<int64_t>(totalTimed)) : "-", ""});
    if (injections) total.insert(total.begin() + 4, std::to_string(injected));
    functions.rows.push_back(total);
    out += "calls per function\n";
    functions.Render(&out);

    const bool manyFiles = files_.size() > 1;
    out += "\ntraces\n";
    if (traces_.empty()) {
        out += "  (no started line)\n";
    } else {
        Table traces{{"label", "thread", "started", "stopped", "lines"}, {false, true, false, false, true}, {}, {}};
        bool anyProcess = false;
        for (const TraceEntry &t : traces_) anyProcess = anyProcess || t.process != 0;
        if (anyProcess) traces.heads.insert(traces.heads.begin() + 1, "process"), traces.right.insert(traces.right.begin() + 1, true);
        if (manyFiles) traces.heads.insert(traces.heads.begin(), "log"), traces.right.insert(traces.right.begin(), false);
        for (const TraceEntry &t : traces_) {
            /* As the started line shows it, and in decimal as stamps and %t do. */
            char thread[32];
            snprintf(thread, sizeof thread, "0x%X (%u)", t.thread, t.thread);
            std::vector<std::string> row{TerminalText(t.label), thread, TerminalText(t.started),
                                         t.stopped.empty() ? "(not stopped)" : TerminalText(t.stopped),
                                         std::to_string(t.lines)};
            if (anyProcess) row.insert(row.begin() + 1, t.process != 0 ? std::to_string(t.process) : "-");
            if (manyFiles) row.insert(row.begin(), TerminalText(files_[t.file]));
            traces.rows.push_back(row);
        }
        traces.Render(&out);
        const std::string note = OverlapNote();
        if (!note.empty()) out += "  " + TerminalText(note) + "\n";
    }

    out += "\nsockets\n";
    {
        Table sockets{{"socket", "label", "from", "bound", "connected", "sent", "received", "errors", "closed"},
                      {true, false, false, false, false, true, true, true, false}, {}, {}};
        if (manyFiles) sockets.heads.insert(sockets.heads.begin(), "log"), sockets.right.insert(sockets.right.begin(), false);
        auto row = [&](const SocketEntry &s) {
            std::vector<std::string> cells{SocketId(s.number, s.life), TerminalText(s.label), TerminalText(s.origin),
                                           TerminalText(Join(s.bound)), TerminalText(Join(s.connected)),
                                           std::to_string(s.sent), std::to_string(s.received),
                                           std::to_string(s.errors), ClosedText(s)};
            if (manyFiles) cells.insert(cells.begin(), TerminalText(files_[s.file]));
            return cells;
        };
        /* Measured, then written: the rows are not held. */
        sockets.Measure(sockets.heads);
        uint64_t shown = 0;
        ForEachSocket([&](const SocketEntry &s) { sockets.Measure(row(s)), ++shown; });
        if (shown == 0) {
            out += "  (no socket)\n";
        } else {
            sockets.Line(sockets.heads, &out);
            ForEachSocket([&](const SocketEntry &s) {
                sockets.Line(row(s), &out);
                if (out.size() >= (1 << 16)) write(out), out.clear();
            });
        }
        const uint64_t count = SocketCount();
        if (shown < count)
            out += "  and " + std::to_string(count - shown) +
                   " other sockets, closed, without errors and with fewer bytes (--all-sockets shows them)\n";
        const std::string before = BeforeLogNote();
        if (!before.empty()) out += "  " + TerminalText(before) + "\n";
    }

    callSites_.Render(files_, &out);

    const std::vector<std::string> problems = ProblemTexts();
    if (!problems.empty()) {
        out += "\nproblems\n";
        for (const std::string &p : problems) out += "  " + TerminalText(p) + "\n";
    }
    write(out);
}

}  // namespace report
