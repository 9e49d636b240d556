/* What each traced function's line tells the log reader of its socket, by
   line shape: built once from the facts that the table of traced functions
   states (contract/call_facts.h), so that the names are compared once, not
   on every line. */
#ifndef WIRETAP_REPORT_SOCKET_ROLES_H
#define WIRETAP_REPORT_SOCKET_ROLES_H

#include "log_parser.h"

namespace report {

/* A call that moves bytes, and where its line says how many: the result
   ("returned 5"), or the count behind a pointer argument ("0x7f0 (5)"),
   which holds the count only when the call succeeded at once. */
struct ByteCount {
    const char *function;
    const char *count;      /* the argument, or null: the result */
    bool sent;
};

/* A call whose line names the peer of a socket, by argument. */
struct PeerCall {
    const char *function;
    const char *address;
};

/* A call that connects a socket the program made before: the accept
   socket of AcceptEx, named with the listening socket. */
struct AcceptCall {
    const char *function;
    const char *listening;
    const char *accepted;
};

struct ShapeRole {
    const ByteCount *bytes = nullptr;
    const PeerCall *peer = nullptr;
    const AcceptCall *accept = nullptr;
    bool overlappedResult = false;   /* an overlapped operation completes (WSAGetOverlappedResult) */
    /* A completion whose line names the operation and its socket in its
       lpOverlapped argument ("0x74fa10 (WSARecv on 120)": the completion
       rows), and the argument that holds its count. */
    bool namesOperation = false;
    const char *completedCount = nullptr;
};

/* The role of a traced function's shape (TracerLineShapes()). */
const ShapeRole &RoleOf(const LineShape *shape);

}  // namespace report

#endif
