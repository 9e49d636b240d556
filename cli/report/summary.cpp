#include "summary.h"

#include <stdio.h>

#include <algorithm>

#include "error_names.h"
#include "filter.h"
#include "text_escape.h"

namespace report {

namespace {

/* The functions that tell something of a socket. */
struct SocketShapes {
    const LineShape *socket = FindLineShape("socket"), *bind = FindLineShape("bind"),
                    *connect = FindLineShape("connect"), *send = FindLineShape("send"),
                    *sendto = FindLineShape("sendto"), *recv = FindLineShape("recv"),
                    *recvfrom = FindLineShape("recvfrom"), *closesocket = FindLineShape("closesocket"),
                    *wsaConnect = FindLineShape("WSAConnect");
};

void AddAddress(std::vector<std::string> *list, std::string_view address) {
    if (address.empty() || address == "NULL" || address == "SHORT") return;
    for (const std::string &known : *list)
        if (known == address) return;
    if (list->size() < Summary::kMaxAddresses) list->emplace_back(address);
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

size_t Summary::Owner(size_t file, std::string_view label) {
    if (lastOwner_ != SIZE_MAX && owners_[lastOwner_].file == file) {
        /* Most lines have the label of the line before: compared in place. */
        const std::string &last = owners_[lastOwner_].label;
        size_t k = 0;
        if (last.size() == label.size())
            while (k < label.size() && last[k] == label[k]) ++k;
        if (last.size() == label.size() && k == label.size()) return lastOwner_;
    }
    auto key = std::make_pair(file, std::string(label));
    auto found = ownerIndex_.find(key);
    if (found == ownerIndex_.end()) {
        owners_.push_back(Owners{file, key.second, {}, {}});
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

void Summary::Add(size_t file, uint64_t lineNumber, const LogRecord &record) {
    ++lines_;
    if (record.kind == LineKind::kNotUnderstood) return;
    const size_t owner = Owner(file, record.label);
    Owners &o = owners_[owner];

    if (record.kind == LineKind::kStarted) {
        traces_.push_back(TraceEntry{file, std::string(record.label), record.threadId, std::string(record.timestamp),
                                     std::string(), lineNumber, 0});
        o.openTraces.push_back(traces_.size() - 1);
    }
    if (!o.openTraces.empty()) ++traces_[o.openTraces.back()].lines;
    if (record.kind == LineKind::kStopped) {
        for (size_t i = o.openTraces.size(); i-- > 0;) {
            TraceEntry &trace = traces_[o.openTraces[i]];
            if (trace.thread == record.threadId) {
                trace.stopped = std::string(record.timestamp);
                o.openTraces.erase(o.openTraces.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
    }
    if (record.kind != LineKind::kCall) return;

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
    }

    static const SocketShapes is;
    const LineShape *function = record.shape;
    int64_t s = 0;
    if (SocketArgument(record, &s)) {
        auto found = o.sockets.find(s);
        SocketEntry *entry;
        if (found == o.sockets.end() || sockets_[found->second].closed) {
            entry = &NewSocket(owner, file, record.label, s, lineNumber);
            entry->origin = "before the log";
        } else {
            entry = &sockets_[found->second];
        }
        ++entry->calls;
        if (record.severity == Severity::kError) ++entry->errors;
        if (record.severity == Severity::kWarning) ++entry->warnings;
        if (keepSocketCalls_) {
            if (entry->callList.size() < kMaxSocketCalls)
                entry->callList.push_back(
                    SocketCall{ShapeIndex(record.shape), record.severity, record.hasCode, record.code, lineNumber});
            else
                ++entry->callsLeftOut;
        }
        int64_t result = 0;
        bool numeric = ResultNumber(record.result, &result);
        if (record.argumentCount >= 2) {
            if (function == is.bind) AddAddress(&entry->bound, record.arguments[1]);
            if (function == is.connect || function == is.wsaConnect) AddAddress(&entry->connected, record.arguments[1]);
        }
        if (function == is.sendto && record.argumentCount >= 5) AddAddress(&entry->connected, record.arguments[4]);
        if (numeric && result > 0) {
            if (function == is.send || function == is.sendto) entry->sent += result;
            if (function == is.recv || function == is.recvfrom) entry->received += result;
        }
        if (function == is.closesocket && numeric && result == 0) entry->closed = true;
    }
    int64_t made;
    if (CreatedSocket(record, &made)) {
        SocketEntry &entry = NewSocket(owner, file, record.label, made, lineNumber);
        if (!AcceptedSocket(record)) {
            entry.origin = function->function + "(";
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
    Table functions{{"function", "calls", "errors", "warnings", "most frequent codes"},
                    {false, true, true, true, false}, {}};
    std::vector<size_t> order;
    for (size_t i = 0; i < functions_.size(); ++i)
        if (functions_[i].calls > 0) order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return functions_[a].calls > functions_[b].calls; });
    for (size_t i : order) {
        const FunctionStats &f = functions_[i];
        calls += f.calls;
        errors += f.errors;
        warnings += f.warnings;
        functions.rows.push_back({shapes[i].function, std::to_string(f.calls), std::to_string(f.errors),
                                  std::to_string(f.warnings), TopCodes(f, 3)});
    }
    functions.rows.push_back({"total", std::to_string(calls), std::to_string(errors), std::to_string(warnings), ""});
    out += "calls per function\n";
    functions.Render(&out);

    const bool manyFiles = files_.size() > 1;
    out += "\ntraces\n";
    if (traces_.empty()) {
        out += "  (no started line)\n";
    } else {
        Table traces{{"label", "thread", "started", "stopped", "lines"}, {false, true, false, false, true}, {}};
        if (manyFiles) traces.heads.insert(traces.heads.begin(), "log"), traces.right.insert(traces.right.begin(), false);
        for (const TraceEntry &t : traces_) {
            char thread[16];
            snprintf(thread, sizeof thread, "0x%X", t.thread);
            std::vector<std::string> row{TerminalText(t.label), thread, TerminalText(t.started),
                                         t.stopped.empty() ? "(not stopped)" : TerminalText(t.stopped),
                                         std::to_string(t.lines)};
            if (manyFiles) row.insert(row.begin(), TerminalText(files_[t.file]));
            traces.rows.push_back(row);
        }
        traces.Render(&out);
    }

    out += "\nsockets\n";
    if (sockets_.empty()) {
        out += "  (no socket)\n";
    } else {
        Table sockets{{"socket", "label", "from", "bound", "connected", "sent", "received", "errors", "closed"},
                      {true, false, false, false, false, true, true, true, false}, {}};
        if (manyFiles) sockets.heads.insert(sockets.heads.begin(), "log"), sockets.right.insert(sockets.right.begin(), false);
        for (const SocketEntry &s : sockets_) {
            std::vector<std::string> row{std::to_string(s.number), TerminalText(s.label), TerminalText(s.origin),
                                         TerminalText(Join(s.bound)), TerminalText(Join(s.connected)),
                                         std::to_string(s.sent), std::to_string(s.received),
                                         std::to_string(s.errors), s.closed ? "closed" : "never closed"};
            if (manyFiles) row.insert(row.begin(), TerminalText(files_[s.file]));
            sockets.rows.push_back(row);
        }
        sockets.Render(&out);
    }
    return out;
}

}  // namespace report
