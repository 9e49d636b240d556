#include "summary.h"

#include <stdio.h>

#include <algorithm>

#include "error_names.h"
#include "filter.h"
#include "outputs.h"
#include "socket_roles.h"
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

/* The argument of a line by its placeholder name. */
bool Argument(const LogRecord &record, const char *name, std::string_view *value) {
    const std::vector<std::string> &names = record.shape->names;
    for (size_t i = 0; i < names.size() && i < record.argumentCount; ++i)
        if (names[i] == name) {
            *value = record.arguments[i];
            return true;
        }
    return false;
}

/* The number in the parentheses after a pointer: "0x7f0 (5)". */
bool CountBehind(std::string_view value, int64_t *count) {
    size_t open = value.find(" (");
    if (open == std::string_view::npos || value.back() != ')') return false;
    return ParseDecimal(value.substr(open + 2, value.size() - open - 3), count);
}

/* An overlapped transfer that goes on (WSA_IO_PENDING): the key of its
   socket and overlapped record, and its way.  WSAGetOverlappedResult tells
   its count when it is done. */
bool PendingTransfer(const LogRecord &record, int64_t s, std::string *key, bool *sent) {
    const ByteCount *row = RoleOf(record.shape).bytes;
    std::string_view overlapped;
    if (row == nullptr || row->count == nullptr) return false;
    if (record.severity != Severity::kWarning || record.code != 997 || !Argument(record, "lpOverlapped", &overlapped) ||
        overlapped == "0x0")
        return false;
    *key = std::to_string(s) + " " + std::string(overlapped);
    *sent = row->sent;
    return true;
}

/* How many bytes the line's call moved, and which way. */
bool BytesMoved(const LogRecord &record, int64_t *bytes, bool *sent) {
    const ByteCount *row = RoleOf(record.shape).bytes;
    if (row == nullptr) return false;
    *sent = row->sent;
    if (row->count == nullptr) return ResultNumber(record.result, bytes) && *bytes > 0;
    std::string_view value;
    return record.severity == Severity::kInfo && Argument(record, row->count, &value) && CountBehind(value, bytes) &&
           *bytes > 0;
}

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
        owners_.push_back(Owners{file, std::get<1>(key), process, {}, 0, {}, SIZE_MAX, {}, {}, 0, {}});
        found = ownerIndex_.emplace(key, owners_.size() - 1).first;
    }
    lastOwner_ = found->second;
    return lastOwner_;
}

namespace {

const uint64_t kLive = uint64_t(1) << 63;
const uint64_t kDropped = ~uint64_t(0);

bool Better(Summary::PickKind kind, const SocketEntry &a, const SocketEntry &b) {
    switch (kind) {
    case Summary::kWithErrors:
        if (a.errors != b.errors) return a.errors > b.errors;
        break;
    case Summary::kUsedAfterClose:
        if (a.usesAfterClose != b.usesAfterClose) return a.usesAfterClose > b.usesAfterClose;
        break;
    case Summary::kMostBytes:
        if (a.sent + a.received != b.sent + b.received) return a.sent + a.received > b.sent + b.received;
        break;
    default:
        break;
    }
    return a.sequence < b.sequence;
}

/* The packed form: numbers as LEB128 (signed ones zigzagged), texts with
   their length before them. */
void PutNumber(std::string *out, uint64_t v) {
    while (v >= 0x80) {
        *out += static_cast<char>((v & 0x7F) | 0x80);
        v >>= 7;
    }
    *out += static_cast<char>(v);
}
void PutSigned(std::string *out, int64_t v) {
    PutNumber(out, (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63));
}
void PutText(std::string *out, std::string_view text) {
    PutNumber(out, text.size());
    out->append(text.data(), text.size());
}

struct Unpacker {
    const std::string &in;
    size_t at;
    uint64_t Number() {
        uint64_t v = 0;
        for (int shift = 0;; shift += 7) {
            unsigned char c = static_cast<unsigned char>(in[at++]);
            v |= static_cast<uint64_t>(c & 0x7F) << shift;
            if ((c & 0x80) == 0) return v;
        }
    }
    int64_t Signed() {
        uint64_t v = Number();
        return static_cast<int64_t>((v >> 1) ^ (~(v & 1) + 1));
    }
    std::string Text() {
        size_t n = static_cast<size_t>(Number());
        std::string text = in.substr(at, n);
        at += n;
        return text;
    }
};

}  // namespace

void Summary::SocketPick::Offer(const SocketEntry &entry) {
    if (kind == kWithErrors && entry.errors == 0) return;
    if (kind == kNeverClosed && entry.closed) return;
    if (kind == kUsedAfterClose && entry.usesAfterClose == 0) return;
    auto worse = [this](const SocketEntry &a, const SocketEntry &b) { return Better(kind, a, b); };
    if (kept.size() < kShownSockets) {
        kept.push_back(entry);
        std::push_heap(kept.begin(), kept.end(), worse);
    } else if (Better(kind, entry, kept.front())) {
        std::pop_heap(kept.begin(), kept.end(), worse);
        kept.back() = entry;
        std::push_heap(kept.begin(), kept.end(), worse);
    }
}

SocketEntry &Summary::NewSocket(size_t owner, size_t file, std::string_view label, int64_t number, uint64_t line) {
    std::unordered_map<int64_t, size_t> &numbers = owners_[owner].sockets;
    auto found = numbers.find(number);
    if (found != numbers.end()) {
        Retire(found->second);
        numbers.erase(found);
    }
    size_t slot;
    if (!freeLive_.empty()) {
        slot = freeLive_.back();
        freeLive_.pop_back();
    } else {
        slot = live_.size();
        live_.emplace_back();
    }
    SocketEntry &entry = live_[slot];
    entry.file = file;
    entry.label = std::string(label);
    entry.number = number;
    entry.firstLine = line;
    entry.owner = owner;
    entry.sequence = socketCount_++;
    if (allSockets_) packedAt_.push_back(kLive | slot);
    numbers[number] = slot;
    return entry;
}

void Summary::Retire(size_t slot) {
    SocketEntry &entry = live_[slot];
    if (!entry.counted) {
        /* No line of it passed the filters: it is not shown. */
        if (allSockets_) packedAt_[entry.sequence] = kDropped;
    } else if (allSockets_) {
        ++retiredCounted_;
        packedAt_[entry.sequence] = packed_.size();
        Pack(entry);
    } else {
        ++retiredCounted_;
        for (SocketPick &pick : picks_) pick.Offer(entry);
    }
    entry = SocketEntry();
    freeLive_.push_back(slot);
}

void Summary::Pack(const SocketEntry &e) {
    std::string *out = &packed_;
    PutNumber(out, e.owner);
    PutSigned(out, e.number);
    /* An accepted socket's origin ends with its peer: kept once. */
    const bool peerInOrigin = !e.peer.empty() && e.origin.size() > e.peer.size() &&
                              e.origin.compare(e.origin.size() - e.peer.size(), e.peer.size(), e.peer) == 0;
    PutNumber(out, (e.closed ? 1u : 0u) | (peerInOrigin ? 2u : 0u));
    PutText(out, peerInOrigin ? std::string_view(e.origin).substr(0, e.origin.size() - e.peer.size())
                              : std::string_view(e.origin));
    PutText(out, e.peer);
    PutNumber(out, e.bound.size());
    for (const std::string &a : e.bound) PutText(out, a);
    PutNumber(out, e.connected.size());
    for (const std::string &a : e.connected) PutText(out, a);
    PutSigned(out, e.sent);
    PutSigned(out, e.received);
    PutNumber(out, e.calls);
    PutNumber(out, e.errors);
    PutNumber(out, e.warnings);
    PutNumber(out, e.firstLine);
    PutNumber(out, e.closedAt);
    PutNumber(out, e.usesAfterClose);
    if (e.usesAfterClose > 0) {
        PutNumber(out, e.firstUseAfterClose);
        PutNumber(out, e.firstUseFunction);
    }
    PutNumber(out, e.callList.size());
    for (const SocketCall &c : e.callList) {
        PutNumber(out, c.shape);
        PutNumber(out, static_cast<uint64_t>(c.severity) | (c.hasCode ? 4u : 0u) | (c.afterClose ? 8u : 0u));
        PutSigned(out, c.code);
        PutNumber(out, c.line - e.firstLine);
        PutText(out, c.text);
    }
    PutNumber(out, e.callsLeftOut);
}

SocketEntry Summary::Unpack(uint64_t at) const {
    Unpacker in{packed_, static_cast<size_t>(at)};
    SocketEntry e;
    e.owner = static_cast<size_t>(in.Number());
    e.file = owners_[e.owner].file;
    e.label = owners_[e.owner].label;
    e.number = in.Signed();
    const uint64_t flags = in.Number();
    e.closed = (flags & 1) != 0;
    e.origin = in.Text();
    e.peer = in.Text();
    if ((flags & 2) != 0) e.origin += e.peer;
    for (uint64_t n = in.Number(); n > 0; --n) e.bound.push_back(in.Text());
    for (uint64_t n = in.Number(); n > 0; --n) e.connected.push_back(in.Text());
    e.sent = in.Signed();
    e.received = in.Signed();
    e.calls = in.Number();
    e.errors = in.Number();
    e.warnings = in.Number();
    e.firstLine = in.Number();
    e.closedAt = in.Number();
    e.usesAfterClose = in.Number();
    if (e.usesAfterClose > 0) {
        e.firstUseAfterClose = in.Number();
        e.firstUseFunction = static_cast<size_t>(in.Number());
    }
    e.counted = true;
    for (uint64_t n = in.Number(); n > 0; --n) {
        SocketCall c;
        c.shape = static_cast<size_t>(in.Number());
        const uint64_t kind = in.Number();
        c.severity = static_cast<Severity>(kind & 3);
        c.hasCode = (kind & 4) != 0;
        c.afterClose = (kind & 8) != 0;
        c.code = static_cast<int32_t>(in.Signed());
        c.line = e.firstLine + in.Number();
        c.text = in.Text();
        e.callList.push_back(std::move(c));
    }
    e.callsLeftOut = in.Number();
    return e;
}

void Summary::ForEachSocket(const std::function<void(const SocketEntry &)> &visit) const {
    if (allSockets_) {
        for (size_t i = 0; i < packedAt_.size(); ++i) {
            if (packedAt_[i] == kDropped) continue;
            if ((packedAt_[i] & kLive) == 0) {
                visit(Unpack(packedAt_[i]));
                continue;
            }
            const SocketEntry &e = live_[static_cast<size_t>(packedAt_[i] & ~kLive)];
            if (e.counted) visit(e);
        }
        return;
    }
    /* The picks of the retired sockets, and the live ones offered to them now. */
    SocketPick picks[4] = {picks_[0], picks_[1], picks_[2], picks_[3]};
    for (const Owners &o : owners_)
        for (const auto &number : o.sockets)
            if (live_[number.second].counted)
                for (SocketPick &pick : picks) pick.Offer(live_[number.second]);
    std::vector<const SocketEntry *> shown;
    for (const SocketPick &pick : picks)
        for (const SocketEntry &e : pick.kept) shown.push_back(&e);
    std::sort(shown.begin(), shown.end(), [](const SocketEntry *a, const SocketEntry *b) { return a->sequence < b->sequence; });
    for (size_t i = 0; i < shown.size(); ++i)
        if (i == 0 || shown[i]->sequence != shown[i - 1]->sequence) visit(*shown[i]);
}

std::vector<SocketEntry> Summary::Sockets() const {
    std::vector<SocketEntry> list;
    ForEachSocket([&](const SocketEntry &e) { list.push_back(e); });
    return list;
}

uint64_t Summary::SocketCount() const {
    uint64_t count = retiredCounted_;
    for (const Owners &o : owners_)
        for (const auto &number : o.sockets) count += live_[number.second].counted ? 1 : 0;
    return count;
}

uint64_t Summary::SocketsLeftOut() const {
    uint64_t shown = 0;
    ForEachSocket([&](const SocketEntry &) { ++shown; });
    return SocketCount() - shown;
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
        if (o.openCount > 0) {
            /* Every open trace but the one that was alone is overlapped already. */
            trace.overlapped = true;
            if (o.alone != SIZE_MAX) traces_[o.alone].overlapped = true;
            o.alone = SIZE_MAX;
        } else {
            o.alone = traces_.size();
        }
        traces_.push_back(std::move(trace));
        o.openTraces.push_back(traces_.size() - 1);
        o.openByThread[record.threadId].push_back(traces_.size() - 1);
        ++o.openCount;
    }
    /* The line's trace: by its stamp's thread exactly; without a stamp the
       latest open one, an estimate while several are open. */
    size_t trace = SIZE_MAX;
    if (record.stamped) {
        facts.threadKnown = true;
        facts.thread = record.thread;
        auto mine = o.openByThread.find(record.thread);
        if (mine != o.openByThread.end()) trace = mine->second.back();
    } else if (o.openCount > 0) {
        trace = o.openTraces.back();
        if (o.openCount == 1) {
            facts.threadKnown = true;
            facts.thread = traces_[trace].thread;
        } else if (counted) {
            /* The note names every overlapped trace of a label that has one. */
            traces_[trace].estimated = true;
        }
    }
    if (counted && trace != SIZE_MAX) ++traces_[trace].lines;
    if (record.kind == LineKind::kStopped) {
        /* The thread's latest open trace stops; the traces stopped at the
           top of the stack leave it. */
        ++work_;
        auto thread = o.openByThread.find(record.threadId);
        if (thread != o.openByThread.end()) {
            const size_t stopped = thread->second.back();
            traces_[stopped].stopped = std::string(record.timestamp);
            traces_[stopped].lastLine = lineNumber;
            thread->second.pop_back();
            if (thread->second.empty()) o.openByThread.erase(thread);
            if (o.alone == stopped) o.alone = SIZE_MAX;
            --o.openCount;
            while (!o.openTraces.empty() && traces_[o.openTraces.back()].lastLine != 0) {
                ++work_;
                o.openTraces.pop_back();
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
            ++work_;
            auto found = stats.codeIndex.emplace(record.code, stats.codes.size());
            if (found.second) stats.codes.emplace_back(record.code, 1);
            else ++stats.codes[found.first->second].second;
            NoteLookup(file, lineNumber, record);
        }
        callSites_.Add(record, lineNumber, file);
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
            entry = &live_[found->second];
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
                if (function == is.connect || function == is.wsaConnect) AddAddress(&entry->connected, record.arguments[1]);
            }
            if (function == is.sendto && record.argumentCount >= 5) AddAddress(&entry->connected, record.arguments[4]);
            int64_t bytes = 0;
            bool sent = false;
            if (BytesMoved(record, &bytes, &sent)) (sent ? entry->sent : entry->received) += bytes;
            std::string key;
            if (PendingTransfer(record, s, &key, &sent)) o.pendingTransfers[key] = sent;
            const ShapeRole &role = RoleOf(function);
            std::string_view overlapped, transferred;
            if (role.overlappedResult && record.result == "returned TRUE" &&
                Argument(record, "lpOverlapped", &overlapped) && Argument(record, "lpcbTransfer", &transferred)) {
                auto pending = o.pendingTransfers.find(std::to_string(s) + " " + std::string(overlapped));
                if (pending != o.pendingTransfers.end()) {
                    if (CountBehind(transferred, &bytes) && bytes > 0) (pending->second ? entry->sent : entry->received) += bytes;
                    o.pendingTransfers.erase(pending);
                }
            }
            std::string_view address;
            if (role.peer != nullptr && Argument(record, role.peer->address, &address))
                AddAddress(&entry->connected, address);
            /* An accept that succeeded or goes on (WSA_IO_PENDING). */
            std::string_view listening;
            if (role.accept != nullptr && record.severity != Severity::kError &&
                Argument(record, role.accept->listening, &listening)) {
                std::string note = role.accept->function + std::string(" on ") + std::string(listening);
                if (entry->origin.find(note) == std::string::npos)
                    entry->origin = entry->origin == "before the log" ? note : entry->origin + ", " + note;
            }
        }
        if (function == is.closesocket && numeric && result == 0 && !afterClose) {
            entry->closed = true;
            entry->closedAt = lineNumber;
            /* It stays for its number, to show a use after its close, until
               kClosedNumbers later sockets of its label close. */
            if (o.closedOrder.size() < kClosedNumbers) {
                o.closedOrder.push_back(s);
            } else {
                const int64_t oldest = o.closedOrder[o.closedNext];
                o.closedOrder[o.closedNext] = s;
                o.closedNext = (o.closedNext + 1) % kClosedNumbers;
                auto old = o.sockets.find(oldest);
                if (oldest != s && old != o.sockets.end() && live_[old->second].closed) {
                    Retire(old->second);
                    o.sockets.erase(old);
                }
            }
        }
    }
    int64_t made;
    if (CreatedSocket(record, &made)) {
        SocketEntry &entry = NewSocket(owner, file, record.label, made, lineNumber);
        entry.counted = counted;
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
            if (!t.overlapped || t.file != group.first || t.label != group.second) continue;
            char thread[80];
            snprintf(thread, sizeof thread, "0x%X (%u) from line %llu", t.thread, t.thread,
                     static_cast<unsigned long long>(t.firstLine));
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
    ForEachSocket([&](const SocketEntry &s) {
        if (!s.counted || s.usesAfterClose == 0) return;
        std::string text = "use after close: socket " + std::to_string(s.number) + " of " + s.label;
        if (manyFiles) text += " in " + files_[s.file];
        text += ", closed at line " + std::to_string(s.closedAt) + ", then " + shapes[s.firstUseFunction].function +
                " at line " + std::to_string(s.firstUseAfterClose);
        if (s.usesAfterClose > 1) text += " (" + std::to_string(s.usesAfterClose) + " calls after its close)";
        texts.push_back(text);
    });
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
    std::string text;
    WriteText([&](const std::string &piece) { text += piece; });
    return text;
}

void Summary::WriteText(const std::function<void(const std::string &)> &write) const {
    std::string out;
    const std::vector<LineShape> &shapes = TracerLineShapes();
    uint64_t calls = 0, errors = 0, warnings = 0;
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
            std::vector<std::string> cells{std::to_string(s.number), TerminalText(s.label), TerminalText(s.origin),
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
