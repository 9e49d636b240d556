#include "filter.h"

#include <algorithm>

namespace report {

bool SocketArgument(const LogRecord &record, int64_t *socket) {
    if (record.kind != LineKind::kCall || record.shape->socketArgument < 0) return false;
    size_t at = static_cast<size_t>(record.shape->socketArgument);
    return at < record.argumentCount && ParseDecimal(record.arguments[at], socket);
}

bool CreatedSocket(const LogRecord &record, int64_t *socket) {
    if (record.kind != LineKind::kCall) return false;
    static const LineShape *const socketShape = FindLineShape("socket");
    static const LineShape *const acceptShape = FindLineShape("accept");
    if (record.shape != socketShape && record.shape != acceptShape) return false;
    /* A failed socket shows INVALID_SOCKET, a failed accept -1. */
    return ResultNumber(record.result, socket) && *socket != -1;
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
