#include "filter.h"

#include "socket_roles.h"

#include <algorithm>
#include <vector>

namespace report {

bool CompletionOf(const LogRecord &record, CompletedOperation *completed) {
    if (record.kind != LineKind::kCall || !RoleOf(record.shape).namesOperation) return false;
    const std::vector<std::string> &names = record.shape->names;
    std::string_view value;
    /* GetQueuedCompletionStatusEx names its entry's. */
    for (size_t i = 0; i < names.size() && i < record.argumentCount; ++i)
        if (names[i] == "lpOverlapped" || names[i] == "lpCompletionPortEntries") value = record.arguments[i];
    size_t open = value.find(" (");
    if (open == std::string_view::npos) return false;
    std::string_view inside = value.substr(open + 2);
    completed->overlapped = value.substr(0, open);
    if (inside.compare(0, 2, "0x") == 0) {
        size_t blank = inside.find(' ');
        if (blank == std::string_view::npos) return false;
        completed->overlapped = inside.substr(0, blank);
        inside.remove_prefix(blank + 1);
    }
    size_t on = inside.find(" on ");
    if (on == std::string_view::npos || on == 0) return false;
    completed->operation = inside.substr(0, on);
    std::string_view number = inside.substr(on + 4);
    size_t end = 0;
    while (end < number.size() && (number[end] == '-' || (number[end] >= '0' && number[end] <= '9'))) ++end;
    return ParseDecimal(number.substr(0, end), &completed->socket);
}

bool SocketArgument(const LogRecord &record, int64_t *socket) {
    if (record.kind != LineKind::kCall) return false;
    if (record.shape->socketArgument < 0) {
        CompletedOperation completed;
        if (!CompletionOf(record, &completed)) return false;
        *socket = completed.socket;
        return true;
    }
    size_t at = static_cast<size_t>(record.shape->socketArgument);
    return at < record.argumentCount && ParseDecimal(record.arguments[at], socket);
}

namespace {

/* The functions whose result is a new socket: made from nothing, or
   accepted on the socket of their argument s. */
struct SocketMaker {
    const char *function;
    bool accepts;
};
const SocketMaker kSocketMakers[] = {
    {"socket", false}, {"WSASocketA", false}, {"WSASocketW", false},
    {"accept", true},  {"WSAAccept", true},
};

/* The maker of each shape, or null: the names are compared once, not on
   every line. */
const SocketMaker *FindSocketMaker(const LogRecord &record) {
    if (record.kind != LineKind::kCall) return nullptr;
    static const std::vector<const SocketMaker *> makers = [] {
        std::vector<const SocketMaker *> byShape(TracerLineShapes().size(), nullptr);
        for (const SocketMaker &maker : kSocketMakers) {
            const LineShape *shape = FindLineShape(maker.function);
            if (shape != nullptr) byShape[ShapeIndex(shape)] = &maker;
        }
        return byShape;
    }();
    return makers[ShapeIndex(record.shape)];
}

}  // namespace

bool CreatedSocket(const LogRecord &record, int64_t *socket) {
    if (FindSocketMaker(record) == nullptr) return false;
    /* A failed socket shows INVALID_SOCKET, a failed accept -1. */
    return ResultNumber(record.result, socket) && *socket != -1;
}

bool AcceptedSocket(const LogRecord &record) {
    const SocketMaker *maker = FindSocketMaker(record);
    return maker != nullptr && maker->accepts;
}

bool LineFilter::Pass(const LogRecord &record) const {
    if (record.kind == LineKind::kNotUnderstood) return Empty();
    if (!severities.empty() && std::find(severities.begin(), severities.end(), record.severity) == severities.end())
        return false;
    if (!functions.empty()) {
        if (record.kind != LineKind::kCall || functions.count(record.shape->function) == 0) return false;
    }
    if (bySocket) {
        int64_t s;
        bool on = (SocketArgument(record, &s) && s == socket) || (CreatedSocket(record, &s) && s == socket);
        if (!on) return false;
    }
    return true;
}

}  // namespace report
