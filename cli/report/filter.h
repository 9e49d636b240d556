/* The line filters of every output: --function, --severity, --socket. */
#ifndef WIRETAP_REPORT_FILTER_H
#define WIRETAP_REPORT_FILTER_H

#include <stdint.h>

#include <set>
#include <string>
#include <vector>

#include "log_parser.h"

namespace report {

/* The socket a call is on (its argument s), or the socket it made (the
   result of socket, WSASocketA/W, accept and WSAAccept); false for other
   lines.  AcceptedSocket: the line is one of a socket accepted on s. */
bool SocketArgument(const LogRecord &record, int64_t *socket);
/* A completion line's operation (GetQueuedCompletionStatus(Ex),
   GetOverlappedResult, CompletionRoutine): its lpOverlapped argument (or
   GetQueuedCompletionStatusEx's entry, "... on 120, 5 bytes)"),
   "0x22fd50 (0x74fa10 WSARecv on 120)" or "0x74fa10 (WSARecv on 120)",
   gives the OVERLAPPED ("0x74fa10"), the operation and its socket (the
   line's socket, for SocketArgument); false for other lines. */
struct CompletedOperation {
    std::string_view overlapped, operation;
    int64_t socket = 0;
};
bool CompletionOf(const LogRecord &record, CompletedOperation *completed);
bool CreatedSocket(const LogRecord &record, int64_t *socket);
bool AcceptedSocket(const LogRecord &record);

struct LineFilter {
    std::set<std::string> functions;       /* empty: every function */
    std::vector<Severity> severities;      /* empty: every severity */
    bool bySocket = false;
    int64_t socket = 0;

    /* Lines that are not understood pass only when no filter is set. */
    bool Pass(const LogRecord &record) const;
    bool Empty() const { return functions.empty() && severities.empty() && !bySocket; }
};

}  // namespace report

#endif
