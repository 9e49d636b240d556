#include "summary.h"

#include <stdio.h>

#include <algorithm>

#include "error_names.h"
#include "filter.h"
#include "outputs.h"
#include "text_escape.h"

namespace report {

namespace {

/* The functions that tell something of a socket. */
struct SocketShapes {
    const LineShape *socket = FindLineShape("socket"), *bind = FindLineShape("bind"),
                    *connect = FindLineShape("connect"), *send = FindLineShape("send"),
                    *sendto = FindLineShape("sendto"), *recv = FindLineShape("recv"),
                    *recvfrom = FindLineShape("recvfrom"), *closesocket = FindLineShape("closesocket");
};

void AddAddress(std::vector<std::string> *list, std::string_view address) {
    if (address.empty() || address == "NULL" || address == "SHORT") return;
    for (const std::string &known : *list)
        if (known == address) return;
    if (list->size() < Summary::kMaxAddresses) list->emplace_back(address);
}

/* Microseconds as seconds: "0.000123". */
std::string Seconds(int64_t micros) {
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

/* Columns of text, the first left-aligned, the numbers right-aligned. */
struct Table {
    std::vector<std::string> heads;
    std::vector<bool> right;
    std::vector<std::vector<std::string>> rows;
    void Render(std::string *out) const {
        std::vector<size_t> widths(heads.size());
        for (size_t i = 0; i < heads.size(); ++i) widths[i] = heads[i].size();
        for (const auto &row : rows)
            for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
        auto line = [&](const std::vector<std::string> &cells) {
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
        };
        line(heads);
        for (const auto &row : rows) line(row);
    }
};

}  // namespace

size_t Summary::AddFile(const std::string &name) {
    files_.push_back(name);
    return files_.size() - 1;
}

size_t Summary::Owner(size_t file, std::string_view label, uint32_t process) {
    if (lastOwner_ != SIZE_MAX && owners_[lastOwner_].file == file && owners_[lastOwner_].process == process) {
        /* Most lines have the label of the line before: compared in place. */
        const std::string &last = owners_[lastOwner_].label;
        size_t k = 0;
        if (last.size() == label.size())
            while (k < label.size() && last[k] == label[k]) ++k;
        if (last.size() == label.size() && k == label.size()) return lastOwner_;
    }
    auto key = std::make_tuple(file, std::string(label), process);
    auto found = ownerIndex_.find(key);
    if (found == ownerIndex_.end()) {
        owners_.push_back(Owners{file, std::get<1>(key), process, {}, {}});
        found = ownerIndex_.emplace(key, owners_.size() - 1).first;
    }
    lastOwner_ = found->second;
    return lastOwner_;
}

SocketEntry &Summary::NewSocket(size_t owner, size_t file, std::string_view label, int64_t number, uint64_t line) {
    SocketEntry entry;
    entry.file = file;
    entry.label = std::string(label);
    entry.number = number;
    entry.firstLine = line;
    sockets_.push_back(std::move(entry));
    owners_[owner].sockets[number] = sockets_.size() - 1;
    return sockets_.back();
}

const char *LineNoteText(LineNote note) {
    switch (note) {
    case LineNote::kUseAfterClose: return "use after close";
    case LineNote::kInvalidSocket: return "invalid socket";
    default: return nullptr;
    }
}

namespace {

/* The lookups by name, address, number or port; the index of the argument
   that names what was looked up, or -1; quoted when it is a caller's text. */
int LookupArgument(const LineShape &shape, bool *quoted) {
    const std::string &f = shape.function;
    const bool lookup = (f.compare(0, 3, "get") == 0 && f.find("by") != std::string::npos) ||
                        f.compare(0, 11, "WSAAsyncGet") == 0;
    if (!lookup) return -1;
    for (size_t i = 0; i < shape.names.size(); ++i) {
        const std::string &n = shape.names[i];
        if (n != "name" && n != "addr" && n != "number" && n != "port") continue;
        size_t field = 0;
        for (const ShapePart &part : shape.parts) {
            if (part.literal) continue;
            if (field++ == i) *quoted = part.kind == FieldKind::kText;
        }
        return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

void Summary::NoteLookup(size_t file, uint64_t lineNumber, const LogRecord &record) {
    struct Lookup {
        int argument;
        bool quoted;
    };
    static const std::vector<Lookup> lookups = [] {
        std::vector<Lookup> list;
        for (const LineShape &shape : TracerLineShapes()) {
            Lookup l{-1, false};
            l.argument = LookupArgument(shape, &l.quoted);
            list.push_back(l);
        }
        return list;
    }();
    const Lookup &lookup = lookups[ShapeIndex(record.shape)];
    if (lookup.argument < 0 || static_cast<size_t>(lookup.argument) >= record.argumentCount) return;
    std::string name(record.arguments[lookup.argument]);
    if (lookup.quoted) name = "\"" + name + "\"";
    const size_t shape = ShapeIndex(record.shape);
    for (FailedLookup &known : lookups_) {
        if (known.shape == shape && known.code == record.code && known.name == name) {
            ++known.count;
            return;
        }
    }
    if (lookups_.size() >= kMaxLookups) return;
    lookups_.push_back(FailedLookup{shape, std::string(name), record.code, 1, lineNumber, file});
}

LineFacts Summary::Add(size_t file, uint64_t lineNumber, const LogRecord &record, bool counted, std::string_view line) {
    LineFacts facts;
    if (counted) ++lines_;
    if (record.kind == LineKind::kNotUnderstood) return facts;
    const size_t owner = Owner(file, record.label, record.stamped ? record.process : 0);
    Owners &o = owners_[owner];

    if (record.kind == LineKind::kStarted) {
        TraceEntry trace{file, std::string(record.label), record.threadId, std::string(record.timestamp),
                         std::string(), lineNumber};
        trace.process = record.stamped ? record.process : 0;
        if (!o.openTraces.empty()) {
            trace.overlapped = true;
            for (size_t open : o.openTraces) traces_[open].overlapped = true;
        }
        traces_.push_back(std::move(trace));
        o.openTraces.push_back(traces_.size() - 1);
    }
    /* The line's trace: by its stamp's thread exactly; without a stamp the
       latest open one, an estimate while several are open. */
    size_t trace = SIZE_MAX;
    if (record.stamped) {
        facts.threadKnown = true;
        facts.thread = record.thread;
        for (size_t i = o.openTraces.size(); i-- > 0;)
            if (traces_[o.openTraces[i]].thread == record.thread) {
                trace = o.openTraces[i];
                break;
            }
    } else if (!o.openTraces.empty()) {
        trace = o.openTraces.back();
        if (o.openTraces.size() == 1) {
            facts.threadKnown = true;
            facts.thread = traces_[trace].thread;
        } else if (counted) {
            for (size_t open : o.openTraces) traces_[open].estimated = true;
        }
    }
    if (counted && trace != SIZE_MAX) ++traces_[trace].lines;
    if (record.kind == LineKind::kStopped) {
        for (size_t i = o.openTraces.size(); i-- > 0;) {
            TraceEntry &trace = traces_[o.openTraces[i]];
            if (trace.thread == record.threadId) {
                trace.stopped = std::string(record.timestamp);
                trace.lastLine = lineNumber;
                o.openTraces.erase(o.openTraces.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
    }
    if (record.kind != LineKind::kCall) return facts;

    if (counted) {
        if (functions_.empty()) functions_.resize(TracerLineShapes().size());
        FunctionStats &stats = functions_[ShapeIndex(record.shape)];
        ++stats.calls;
        if (record.severity == Severity::kError) ++stats.errors;
        if (record.severity == Severity::kWarning) ++stats.warnings;
        if (record.hasCode) {
            auto found = std::find_if(stats.codes.begin(), stats.codes.end(),
                                      [&](const std::pair<int32_t, uint64_t> &c) { return c.first == record.code; });
            if (found != stats.codes.end()) ++found->second;
            else stats.codes.emplace_back(record.code, 1);
            NoteLookup(file, lineNumber, record);
        }
        if (record.hasDuration) {
            anyDuration_ = true;
            ++stats.timed;
            stats.totalMicros += record.durationMicros;
            if (stats.timed == 1 || record.durationMicros > stats.slowestMicros) {
                stats.slowestMicros = record.durationMicros;
                stats.slowestLine = lineNumber;
            }
        }
        if (keepSocketCalls_ && record.severity != Severity::kInfo) {
            if (problems_.size() < kMaxProblemLines)
                problems_.push_back(ProblemLine{file, lineNumber, record.severity, record.hasCode ? record.code : 0,
                                                std::string(WithoutEnding(line))});
            else
                ++problemsLeftOut_;
        }
    }

    static const SocketShapes is;
    const LineShape *function = record.shape;
    int64_t s = 0;
    if (keepSocketCalls_ && counted && record.stamped) {
        if (timeline_.size() < kMaxTimelineCalls) {
            int64_t on = 0;
            const bool onSocket = SocketArgument(record, &on) || CreatedSocket(record, &on);
            timeline_.push_back(TimelineCall{record.timeMicros, record.hasDuration ? record.durationMicros : -1,
                                             record.process, record.thread, file, onSocket, on,
                                             ShapeIndex(record.shape), record.severity,
                                             std::string(WithoutEnding(line))});
        } else {
            ++timelineLeftOut_;
        }
    }
    if (SocketArgument(record, &s) && s == -1) {
        /* INVALID_SOCKET: a call on no socket at all. */
        facts.note = LineNote::kInvalidSocket;
        if (counted) {
            const size_t shape = ShapeIndex(record.shape);
            auto found = std::find_if(invalid_.begin(), invalid_.end(),
                                      [&](const InvalidSocketCalls &c) { return c.shape == shape; });
            if (found == invalid_.end()) {
                invalid_.push_back(InvalidSocketCalls{shape, 0, lineNumber, file, std::string(record.label)});
                found = invalid_.end() - 1;
            }
            ++found->calls;
        }
    } else if (SocketArgument(record, &s)) {
        auto found = o.sockets.find(s);
        SocketEntry *entry;
        if (found == o.sockets.end()) {
            entry = &NewSocket(owner, file, record.label, s, lineNumber);
            entry->origin = "before the log";
        } else {
            entry = &sockets_[found->second];
        }
        const bool afterClose = entry->closed;
        if (afterClose) {
            facts.note = LineNote::kUseAfterClose;
            facts.closedAt = entry->closedAt;
        }
        if (counted) {
            entry->counted = true;
            ++entry->calls;
            if (record.severity == Severity::kError) ++entry->errors;
            if (record.severity == Severity::kWarning) ++entry->warnings;
            if (afterClose && entry->usesAfterClose++ == 0) {
                entry->firstUseAfterClose = lineNumber;
                entry->firstUseFunction = ShapeIndex(record.shape);
            }
            if (keepSocketCalls_) {
                if (entry->callList.size() < kMaxSocketCalls)
                    entry->callList.push_back(SocketCall{ShapeIndex(record.shape), record.severity, record.hasCode,
                                                         record.code, lineNumber, afterClose,
                                                         std::string(WithoutEnding(line))});
                else
                    ++entry->callsLeftOut;
            }
        }
        int64_t result = 0;
        bool numeric = ResultNumber(record.result, &result);
        if (counted) {
            if (record.argumentCount >= 2) {
                if (function == is.bind) AddAddress(&entry->bound, record.arguments[1]);
                if (function == is.connect) AddAddress(&entry->connected, record.arguments[1]);
            }
            if (function == is.sendto && record.argumentCount >= 5) AddAddress(&entry->connected, record.arguments[4]);
            if (numeric && result > 0) {
                if (function == is.send || function == is.sendto) entry->sent += result;
                if (function == is.recv || function == is.recvfrom) entry->received += result;
            }
        }
        if (function == is.closesocket && numeric && result == 0 && !afterClose) {
            entry->closed = true;
            entry->closedAt = lineNumber;
        }
    }
    int64_t made;
    if (CreatedSocket(record, &made)) {
        SocketEntry &entry = NewSocket(owner, file, record.label, made, lineNumber);
        entry.counted = counted;
        if (function == is.socket) {
            entry.origin = "socket(";
            for (size_t i = 0; i < record.argumentCount; ++i) {
                if (i > 0) entry.origin += ", ";
                entry.origin.append(record.arguments[i].data(), record.arguments[i].size());
            }
            entry.origin += ")";
        } else {
            entry.origin = "accept on " + std::to_string(s);
            if (record.argumentCount >= 2) {
                entry.peer = std::string(record.arguments[1]);
                entry.origin += " from " + entry.peer;
            }
        }
    }
    return facts;
}

std::string Summary::OverlapNote() const {
    /* Groups of overlapping traces, by file and label, in order of first sight. */
    std::vector<std::pair<size_t, std::string>> groups;
    for (const TraceEntry &t : traces_) {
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
        for (const TraceEntry &t : traces_) {
            if (!t.estimated || t.file != group.first || t.label != group.second) continue;
            char thread[48];
            snprintf(thread, sizeof thread, "0x%X (line %llu)", t.thread, static_cast<unsigned long long>(t.firstLine));
            if (count++ > 0) threads += ", ";
            threads += thread;
        }
        text += group.second + " in " + files_[group.first] + ", threads " + threads;
    }
    text += ".  Its lines carry no thread, so the lines per trace (and the thread of each call) are estimates: "
            "a line counts for the latest open trace of its label.  For exact ones trace with stamps "
            "(wiretap run -t) or into one log per thread (wiretap run -o LOG-%t).";
    return text;
}

std::string Summary::ClosedText(const SocketEntry &socket) {
    if (!socket.closed) return "never closed";
    if (socket.usesAfterClose == 0) return "closed";
    return "closed, then used " + std::to_string(socket.usesAfterClose) + "x";
}

std::vector<std::string> Summary::ProblemTexts() const {
    const std::vector<LineShape> &shapes = TracerLineShapes();
    std::vector<std::string> texts;
    const bool manyFiles = files_.size() > 1;
    for (const SocketEntry &s : sockets_) {
        if (!s.counted || s.usesAfterClose == 0) continue;
        std::string text = "use after close: socket " + std::to_string(s.number) + " of " + s.label;
        if (manyFiles) text += " in " + files_[s.file];
        text += ", closed at line " + std::to_string(s.closedAt) + ", then " + shapes[s.firstUseFunction].function +
                " at line " + std::to_string(s.firstUseAfterClose);
        if (s.usesAfterClose > 1) text += " (" + std::to_string(s.usesAfterClose) + " calls after its close)";
        texts.push_back(text);
    }
    for (const InvalidSocketCalls &c : invalid_) {
        std::string text = "call on an invalid socket (INVALID_SOCKET, -1): " + shapes[c.shape].function + " of " +
                           c.label + ", first at line " + std::to_string(c.firstLine);
        if (manyFiles) text += " of " + files_[c.file];
        if (c.calls > 1) text += " (" + std::to_string(c.calls) + " calls)";
        texts.push_back(text);
    }
    for (const FailedLookup &l : lookups_) {
        std::string text = "failed lookup: " + shapes[l.shape].function + " " + l.name + ": " + CodeWithName(l.code);
        text += ", first at line " + std::to_string(l.firstLine);
        if (manyFiles) text += " of " + files_[l.file];
        if (l.count > 1) text += " (" + std::to_string(l.count) + " times)";
        texts.push_back(text);
    }
    return texts;
}

std::string Summary::TopCodes(const FunctionStats &stats, size_t most) {
    std::vector<std::pair<int32_t, uint64_t>> codes(stats.codes);
    std::sort(codes.begin(), codes.end());
    std::stable_sort(codes.begin(), codes.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    std::string text;
    for (size_t i = 0; i < codes.size() && i < most; ++i) {
        if (!text.empty()) text += ", ";
        text += CodeWithName(codes[i].first) + " x" + std::to_string(codes[i].second);
    }
    if (codes.size() > most) text += ", ...";
    return text;
}

std::string Summary::Text() const {
    std::string out;
    const std::vector<LineShape> &shapes = TracerLineShapes();
    uint64_t calls = 0, errors = 0, warnings = 0;
    /* With durations (-T), the time in each function as strace -c gives it:
       the total in seconds, the average and the slowest call in
       microseconds (over the timed calls), the most time first. */
    const bool timed = anyDuration_;
    Table functions{{"function", "calls", "errors", "warnings", "most frequent codes"},
                    {false, true, true, true, false}, {}};
    if (timed) {
        functions.heads.insert(functions.heads.begin() + 4, {"seconds", "usecs/call", "slowest usecs"});
        functions.right.insert(functions.right.begin() + 4, {true, true, true});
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
        totalMicros += f.totalMicros;
        totalTimed += f.timed;
        std::vector<std::string> row{shapes[i].function, std::to_string(f.calls), std::to_string(f.errors),
                                     std::to_string(f.warnings), TopCodes(f, 3)};
        if (timed)
            row.insert(row.begin() + 4, {Seconds(f.totalMicros), f.timed ? std::to_string(f.totalMicros / static_cast<int64_t>(f.timed)) : "-",
                                         f.timed ? std::to_string(f.slowestMicros) : "-"});
        functions.rows.push_back(row);
    }
    std::vector<std::string> total{"total", std::to_string(calls), std::to_string(errors), std::to_string(warnings), ""};
    if (timed)
        total.insert(total.begin() + 4, {Seconds(totalMicros),
                                         totalTimed ? std::to_string(totalMicros / static_cast<int64_t>(totalTimed)) : "-", ""});
    functions.rows.push_back(total);
    out += "calls per function\n";
    functions.Render(&out);

    const bool manyFiles = files_.size() > 1;
    out += "\ntraces\n";
    if (traces_.empty()) {
        out += "  (no started line)\n";
    } else {
        Table traces{{"label", "thread", "started", "stopped", "lines"}, {false, true, false, false, true}, {}};
        bool anyProcess = false;
        for (const TraceEntry &t : traces_) anyProcess = anyProcess || t.process != 0;
        if (anyProcess) traces.heads.insert(traces.heads.begin() + 1, "process"), traces.right.insert(traces.right.begin() + 1, true);
        if (manyFiles) traces.heads.insert(traces.heads.begin(), "log"), traces.right.insert(traces.right.begin(), false);
        for (const TraceEntry &t : traces_) {
            char thread[16];
            snprintf(thread, sizeof thread, "0x%X", t.thread);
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
                      {true, false, false, false, false, true, true, true, false}, {}};
        if (manyFiles) sockets.heads.insert(sockets.heads.begin(), "log"), sockets.right.insert(sockets.right.begin(), false);
        for (const SocketEntry &s : sockets_) {
            if (!s.counted) continue;
            std::vector<std::string> row{std::to_string(s.number), TerminalText(s.label), TerminalText(s.origin),
                                         TerminalText(Join(s.bound)), TerminalText(Join(s.connected)),
                                         std::to_string(s.sent), std::to_string(s.received),
                                         std::to_string(s.errors), ClosedText(s)};
            if (manyFiles) row.insert(row.begin(), TerminalText(files_[s.file]));
            sockets.rows.push_back(row);
        }
        if (sockets.rows.empty()) out += "  (no socket)\n";
        else sockets.Render(&out);
    }

    const std::vector<std::string> problems = ProblemTexts();
    if (!problems.empty()) {
        out += "\nproblems\n";
        for (const std::string &p : problems) out += "  " + TerminalText(p) + "\n";
    }
    return out;
}

}  // namespace report
