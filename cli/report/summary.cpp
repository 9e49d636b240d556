#include "summary.h"

#include <algorithm>

#include "filter.h"
#include "socket_packing.h"
#include "socket_roles.h"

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

/* A completion line of an operation that is not over yet
   (GetOverlappedResult's WSA_IO_INCOMPLETE). */
bool CompletionGoesOn(const LogRecord &record) { return record.hasCode && record.code == 996; }

/* The count of a completion line that succeeded: behind a pointer
   ("0x7f0 (5)") or the number itself (a completion routine's). */
bool CompletedBytes(const LogRecord &record, const ShapeRole &role, int64_t *bytes) {
    std::string_view value;
    if (record.severity == Severity::kError || role.completedCount == nullptr ||
        !Argument(record, role.completedCount, &value))
        return false;
    /* GetQueuedCompletionStatusEx's entry: "(0x74fa10 WSARecv on 72, 5 bytes)",
       with ", status 0x..." after it for one that failed. */
    size_t comma = value.find(", ");
    size_t unit = value.find(" bytes", comma == std::string_view::npos ? 0 : comma);
    if (comma != std::string_view::npos && unit != std::string_view::npos && value.find(", status ") == std::string_view::npos)
        return ParseDecimal(value.substr(comma + 2, unit - comma - 2), bytes);
    return CountBehind(value, bytes) || ParseDecimal(value, bytes);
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
        owners_.push_back(Owners{file, std::get<1>(key), process, {}, 0, {}, SIZE_MAX, false, {}, {}, {}, 0, {}});
        found = ownerIndex_.emplace(key, owners_.size() - 1).first;
    }
    lastOwner_ = found->second;
    return lastOwner_;
}

namespace {

const uint64_t kLive = uint64_t(1) << 63;
const uint64_t kDropped = ~uint64_t(0);

/* Whether a is worth more than b to a pick of that kind: more errors, more
   uses after close or more bytes, and the one made first on a tie. */
bool MattersMore(Summary::PickKind kind, const SocketEntry &a, const SocketEntry &b) {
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

}  // namespace

void Summary::SocketPick::Offer(const SocketEntry &entry) {
    if (kind == kWithErrors && entry.errors == 0) return;
    if (kind == kNeverClosed && entry.closed) return;
    if (kind == kUsedAfterClose && entry.usesAfterClose == 0) return;
    auto worse = [this](const SocketEntry &a, const SocketEntry &b) { return MattersMore(kind, a, b); };
    if (kept.size() < kShownSockets) {
        kept.push_back(entry);
        std::push_heap(kept.begin(), kept.end(), worse);
    } else if (MattersMore(kind, entry, kept.front())) {
        std::pop_heap(kept.begin(), kept.end(), worse);
        kept.back() = entry;
        std::push_heap(kept.begin(), kept.end(), worse);
    }
}

SocketEntry &Summary::NewSocket(size_t owner, size_t file, std::string_view label, int64_t number, uint64_t line) {
    std::unordered_map<int64_t, size_t> &numbers = owners_[owner].sockets;
    auto found = numbers.find(number);
    if (found != numbers.end()) {
        FinishSocket(found->second);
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
    entry.life = entry.sequence + 1;
    if (allSockets_) packedAt_.push_back(kLive | slot);
    numbers[number] = slot;
    return entry;
}

void Summary::FinishSocket(size_t slot) {
    SocketEntry &entry = live_[slot];
    if (!entry.counted) {
        /* No line of it passed the filters: it is not shown. */
        if (allSockets_) packedAt_[entry.sequence] = kDropped;
    } else if (allSockets_) {
        ++retiredCounted_;
        packedAt_[entry.sequence] = packed_.size();
        PackSocket(entry, &packed_);
    } else {
        ++retiredCounted_;
        for (SocketPick &pick : picks_) pick.Offer(entry);
    }
    entry = SocketEntry();
    freeLive_.push_back(slot);
}

SocketEntry Summary::Unpack(uint64_t at) const {
    SocketEntry e = UnpackSocket(packed_, static_cast<size_t>(at));
    e.file = owners_[e.owner].file;
    e.label = owners_[e.owner].label;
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

std::string SocketId(int64_t number, uint64_t life) { return std::to_string(number) + "#" + std::to_string(life); }

bool ParseSocketId(const std::string &text, int64_t *number, uint64_t *life) {
    const size_t hash = text.find('#');
    int64_t lifeNumber = 0;
    if (!ParseDecimal(std::string_view(text).substr(0, hash), number)) return false;
    *life = 0;
    if (hash == std::string::npos) return true;
    if (!ParseDecimal(std::string_view(text).substr(hash + 1), &lifeNumber) || lifeNumber < 1) return false;
    *life = static_cast<uint64_t>(lifeNumber);
    return true;
}

const char *LineNoteText(LineNote note) {
    switch (note) {
    case LineNote::kUseAfterClose: return "use after close";
    case LineNote::kInvalidSocket: return "invalid socket";
    case LineNote::kPossibleUseAfterClose: return "possible use after close";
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
        bool port;   /* a port in network order, as getservbyport takes it */
    };
    static const std::vector<Lookup> lookups = [] {
        std::vector<Lookup> list;
        for (const LineShape &shape : TracerLineShapes()) {
            Lookup l{-1, false, false};
            l.argument = LookupArgument(shape, &l.quoted);
            l.port = l.argument >= 0 && shape.names[static_cast<size_t>(l.argument)] == "port";
            list.push_back(l);
        }
        return list;
    }();
    const Lookup &lookup = lookups[ShapeIndex(record.shape)];
    if (lookup.argument < 0 || static_cast<size_t>(lookup.argument) >= record.argumentCount) return;
    std::string name(record.arguments[lookup.argument]);
    if (lookup.quoted) name = "\"" + name + "\"";
    int64_t port = 0;
    if (lookup.port && ParseDecimal(name, &port) && port >= 0 && port <= 0xFFFF)
        name = "of port " + std::to_string(((port & 0xFF) << 8) | (port >> 8));   /* 20480 is port 80 */
    const size_t shape = ShapeIndex(record.shape);
    std::string key = std::to_string(shape) + " " + std::to_string(record.code) + " " + name;
    auto known = lookupIndex_.find(key);
    if (known != lookupIndex_.end()) {
        ++lookups_[known->second].count;
        return;
    }
    if (lookups_.size() >= kMaxLookups && !allProblems_) {
        ++lookupsLeftOut_;
        return;
    }
    lookupIndex_.emplace(std::move(key), lookups_.size());
    FailedLookup failed{shape, std::string(name), record.code, 1, lineNumber, file};
    if (record.stamped || record.process != 0) failed.process = record.process;
    if (record.stamped) failed.thread = record.thread;
    lookups_.push_back(std::move(failed));
}

namespace {

const SocketShapes &KnownShapes() {
    static const SocketShapes shapes;
    return shapes;
}

}  // namespace

LineFacts Summary::Add(size_t file, uint64_t lineNumber, const LogRecord &record, bool counted, std::string_view line) {
    LineFacts facts;
    if (record.kind == LineKind::kNotUnderstood) {
        if (counted) ++lines_;
        facts.counted = counted;
        return facts;
    }
    const size_t owner = Owner(file, record.label, record.process);

    /* The sockets of the line first: a filter on one life of a socket
       decides by them whether the line counts. */
    int64_t s = 0, made = 0;
    size_t slot = SIZE_MAX;
    const bool onSocket = record.kind == LineKind::kCall && socketFacts_ && SocketArgument(record, &s);
    if (onSocket && s == -1) {
        /* INVALID_SOCKET: a call on no socket at all. */
        facts.note = LineNote::kInvalidSocket;
    } else if (onSocket && linesOnly_) {
        LifeOfCall(&owners_[owner], s, &facts);
    } else if (onSocket) {
        slot = SocketOfCall(owner, file, lineNumber, record, s, &facts);
    }
    const bool makes = record.kind == LineKind::kCall && socketFacts_ && CreatedSocket(record, &made);
    if (makes) {
        facts.made = true;
        facts.madeSocket = made;
        facts.madeLife = socketCount_ + 1;   /* NoteMadeSocket makes it next */
    }
    if (counted && selectedLife_ != 0)
        counted = (facts.onSocket && facts.socket == selectedNumber_ && facts.life == selectedLife_) ||
                  (facts.made && facts.madeSocket == selectedNumber_ && facts.madeLife == selectedLife_);
    facts.counted = counted;
    if (counted) ++lines_;

    Owners &o = owners_[owner];
    if (record.kind == LineKind::kStarted) StartTrace(&o, file, lineNumber, record);
    const size_t trace = TraceOfLine(o, record, counted, &facts);
    if (counted && trace != SIZE_MAX) ++traces_[trace].lines;
    if (record.kind == LineKind::kStopped) StopTrace(&o, lineNumber, record);
    if (record.kind != LineKind::kCall) return facts;

    if (counted) CountCall(file, lineNumber, record, line);
    if (keepSocketCalls_ && counted && record.stamped) KeepTimelineCall(file, record, line, facts);
    if (onSocket && s == -1) {
        if (counted) CountInvalidSocketCall(file, lineNumber, record);
    } else if (onSocket && linesOnly_) {
        NoteLifeClosed(&o, record, s, lineNumber, facts);
    } else if (onSocket) {
        NoteSocketCall(owner, slot, lineNumber, record, counted, line, s, facts);
    }
    if (makes && linesOnly_) NoteLifeMade(&o, made);
    else if (makes) NoteMadeSocket(owner, file, lineNumber, record, counted, s, made);
    return facts;
}

void Summary::StartTrace(Owners *owner, size_t file, uint64_t lineNumber, const LogRecord &record) {
    Owners &o = *owner;
    TraceEntry trace{file, std::string(record.label), record.threadId, std::string(record.timestamp),
                     std::string(), lineNumber};
    trace.process = record.process;
    if (o.openCount > 0) {
        /* Every open trace but the one that was alone is overlapped already. */
        trace.overlapped = true;
        if (o.alone != SIZE_MAX) traces_[o.alone].overlapped = true;
        o.alone = SIZE_MAX;
    }
    size_t at = traces_.size();
    if (!freeTraces_.empty()) {
        at = freeTraces_.back();
        freeTraces_.pop_back();
        traces_[at] = std::move(trace);
    } else {
        traces_.push_back(std::move(trace));
    }
    if (!traces_[at].overlapped) o.alone = at;
    o.openTraces.push_back(at);
    o.openByThread[record.threadId].push_back(at);
    ++o.openCount;
}

size_t Summary::TraceOfLine(Owners &o, const LogRecord &record, bool counted, LineFacts *facts) {
    size_t trace = SIZE_MAX;
    if (record.stamped) {
        facts->threadKnown = true;
        facts->thread = record.thread;
        auto mine = o.openByThread.find(record.thread);
        if (mine != o.openByThread.end()) trace = mine->second.back();
    } else if (o.openCount > 0) {
        trace = o.openTraces.back();
        if (o.openCount == 1) {
            facts->threadKnown = true;
            facts->thread = traces_[trace].thread;
        } else {
            if (record.process == 0) o.mixed = true;
            /* The note names every overlapped trace of a label that has one. */
            if (counted) traces_[trace].estimated = true;
        }
    }
    return trace;
}

void Summary::StopTrace(Owners *owner, uint64_t lineNumber, const LogRecord &record) {
    Owners &o = *owner;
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
        /* Lines only: a trace that overlapped none is in no note.  It was
           the one open trace of its owner, so no list holds it now. */
        if (linesOnly_ && !traces_[stopped].overlapped) {
            traces_[stopped] = TraceEntry();
            freeTraces_.push_back(stopped);
        }
    }
}

void Summary::LifeOfCall(Owners *owner, int64_t s, LineFacts *facts) {
    auto found = owner->lives.find(s);
    if (found == owner->lives.end()) {
        /* Made before the log: a life of its own, as NewSocket gives it. */
        found = owner->lives.emplace(s, Owners::Life{++socketCount_, 0}).first;
    }
    facts->onSocket = true;
    facts->socket = s;
    facts->life = found->second.life;
    if (found->second.closedAt != 0) {
        facts->note = owner->mixed ? LineNote::kPossibleUseAfterClose : LineNote::kUseAfterClose;
        facts->closedAt = found->second.closedAt;
    }
}

void Summary::NoteLifeClosed(Owners *owner, const LogRecord &record, int64_t s, uint64_t lineNumber,
                             const LineFacts &facts) {
    int64_t result = 0;
    if (record.shape != KnownShapes().closesocket || !ResultNumber(record.result, &result) || result != 0 ||
        facts.note != LineNote::kNone)
        return;
    Owners &o = *owner;
    o.lives[s].closedAt = lineNumber;
    /* As NoteClose: the number stays until kClosedNumbers later ones close. */
    if (o.closedOrder.size() < kClosedNumbers) {
        o.closedOrder.push_back(s);
    } else {
        const int64_t oldest = o.closedOrder[o.closedNext];
        o.closedOrder[o.closedNext] = s;
        o.closedNext = (o.closedNext + 1) % kClosedNumbers;
        auto old = o.lives.find(oldest);
        if (oldest != s && old != o.lives.end() && old->second.closedAt != 0) o.lives.erase(old);
    }
}

void Summary::NoteLifeMade(Owners *owner, int64_t made) { owner->lives[made] = Owners::Life{++socketCount_, 0}; }

void Summary::CountCall(size_t file, uint64_t lineNumber, const LogRecord &record, std::string_view line) {
    if (functions_.empty()) functions_.resize(TracerLineShapes().size());
    FunctionStats &stats = functions_[ShapeIndex(record.shape)];
    ++stats.calls;
    if (record.injected) {
        anyInjected_ = true;
        if (record.severity != Severity::kInfo) ++stats.injected;
    } else if (record.severity == Severity::kError) {
        ++stats.errors;
    } else if (record.severity == Severity::kWarning) {
        ++stats.warnings;
    }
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

void Summary::KeepTimelineCall(size_t file, const LogRecord &record, std::string_view line, const LineFacts &facts) {
    if (timeline_.size() < kMaxTimelineCalls) {
        /* On the socket it is on, else on the one it made. */
        const bool onSocket = facts.onSocket || facts.made;
        const int64_t on = facts.onSocket ? facts.socket : facts.made ? facts.madeSocket : 0;
        const uint32_t life = facts.onSocket ? facts.life : facts.made ? facts.madeLife : 0;
        timeline_.push_back(TimelineCall{record.timeMicros, record.hasDuration ? record.durationMicros : -1,
                                         record.process, record.thread, file, onSocket, on, life,
                                         ShapeIndex(record.shape), record.severity,
                                         std::string(WithoutEnding(line))});
    } else {
        ++timelineLeftOut_;
    }
}

void Summary::CountInvalidSocketCall(size_t file, uint64_t lineNumber, const LogRecord &record) {
    const size_t shape = ShapeIndex(record.shape);
    auto found = std::find_if(invalid_.begin(), invalid_.end(),
                              [&](const InvalidSocketCalls &c) { return c.shape == shape; });
    if (found == invalid_.end()) {
        invalid_.push_back(InvalidSocketCalls{shape, 0, lineNumber, file, std::string(record.label)});
        found = invalid_.end() - 1;
        if (record.stamped || record.process != 0) found->process = record.process;
        if (record.stamped) found->thread = record.thread;
    }
    ++found->calls;
}

size_t Summary::SocketOfCall(size_t owner, size_t file, uint64_t lineNumber, const LogRecord &record, int64_t s,
                             LineFacts *facts) {
    Owners &o = owners_[owner];
    auto found = o.sockets.find(s);
    size_t slot;
    if (found == o.sockets.end()) {
        SocketEntry &entry = NewSocket(owner, file, record.label, s, lineNumber);
        entry.origin = "before the log";
        if (beforeLog_++ == 0) beforeLogFile_ = file, beforeLogLine_ = lineNumber;
        slot = o.sockets.find(s)->second;
    } else {
        slot = found->second;
    }
    const SocketEntry &entry = live_[slot];
    facts->onSocket = true;
    facts->socket = s;
    facts->life = entry.life;
    if (entry.closed) {
        facts->note = o.mixed ? LineNote::kPossibleUseAfterClose : LineNote::kUseAfterClose;
        facts->closedAt = entry.closedAt;
    }
    return slot;
}

void Summary::NoteSocketCall(size_t owner, size_t slot, uint64_t lineNumber, const LogRecord &record, bool counted,
                             std::string_view line, int64_t s, const LineFacts &facts) {
    Owners &o = owners_[owner];
    SocketEntry *entry = &live_[slot];
    const bool afterClose = facts.note == LineNote::kUseAfterClose || facts.note == LineNote::kPossibleUseAfterClose;
    if (counted) {
        CountSocketCall(entry, lineNumber, record, afterClose, line);
        NoteWhatTheCallTells(&o, entry, record, s);
    }
    const SocketShapes &is = KnownShapes();
    int64_t result = 0;
    bool numeric = ResultNumber(record.result, &result);
    if (record.shape == is.closesocket && numeric && result == 0 && !afterClose) NoteClose(&o, entry, s, lineNumber);
}

void Summary::CountSocketCall(SocketEntry *entry, uint64_t lineNumber, const LogRecord &record, bool afterClose,
                              std::string_view line) {
    entry->counted = true;
    ++entry->calls;
    if (!record.injected && record.severity == Severity::kError) ++entry->errors;
    if (!record.injected && record.severity == Severity::kWarning) ++entry->warnings;
    if (afterClose && entry->usesAfterClose++ == 0) {
        entry->firstUseAfterClose = lineNumber;
        entry->firstUseFunction = ShapeIndex(record.shape);
        entry->firstUseThread = record.stamped ? record.thread : 0;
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

void Summary::NoteWhatTheCallTells(Owners *owner, SocketEntry *entry, const LogRecord &record, int64_t s) {
    const SocketShapes &is = KnownShapes();
    Owners &o = *owner;
    const LineShape *function = record.shape;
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
    /* A completion line names its operation: the bytes of one that went on
       (WSA_IO_PENDING) count on its socket once it is over.  A count of an
       operation that completed at once was counted at its start already. */
    CompletedOperation completed;
    if (CompletionOf(record, &completed) && completed.socket == s && !CompletionGoesOn(record)) {
        auto pending = o.pendingTransfers.find(std::to_string(s) + " " + std::string(completed.overlapped));
        if (pending != o.pendingTransfers.end()) {
            if (CompletedBytes(record, role, &bytes) && bytes > 0) (pending->second ? entry->sent : entry->received) += bytes;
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

void Summary::NoteClose(Owners *owner, SocketEntry *entry, int64_t s, uint64_t lineNumber) {
    Owners &o = *owner;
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
            FinishSocket(old->second);
            o.sockets.erase(old);
        }
    }
}

void Summary::NoteMadeSocket(size_t owner, size_t file, uint64_t lineNumber, const LogRecord &record, bool counted,
                             int64_t s, int64_t made) {
    const LineShape *function = record.shape;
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

}  // namespace report
