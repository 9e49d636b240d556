/* What the summary knows of one socket: where it came from, its addresses,
   its bytes and counts, its close, and (for the page) its calls. */
#ifndef WIRETAP_REPORT_SOCKET_ENTRY_H
#define WIRETAP_REPORT_SOCKET_ENTRY_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "log_parser.h"

namespace report {

struct SocketCall {
    size_t shape;
    Severity severity;
    bool hasCode;
    int32_t code;
    uint64_t line;
    bool afterClose;
    std::string text;               /* the whole line, without its ending */
};

struct SocketEntry {
    size_t file;
    std::string label;
    int64_t number;
    uint64_t life = 0;           /* its key's second part (SocketId): sequence + 1 */
    std::string origin;          /* "socket(2, 1, 6)", "accept on 104", "before the log" */
    std::string peer;            /* accept's address */
    std::vector<std::string> bound, connected;
    int64_t sent = 0, received = 0;
    uint64_t calls = 0, errors = 0, warnings = 0;
    bool closed = false;
    uint64_t closedAt = 0;       /* the line of the closesocket that closed it */
    uint64_t usesAfterClose = 0; /* calls on it after that */
    uint64_t firstUseAfterClose = 0;
    size_t firstUseFunction = 0; /* shape index */
    uint32_t firstUseThread = 0; /* its thread, when the line is stamped; else 0 */
    uint64_t firstLine = 0;
    bool counted = false;        /* a line that passed the filters is on it */
    uint64_t sequence = 0;       /* the order in which the sockets were made */
    size_t owner = 0;            /* its (file, label) in the summary */
    std::vector<SocketCall> callList;   /* kept only when asked, up to Summary::kMaxSocketCalls */
    uint64_t callsLeftOut = 0;
};

}  // namespace report

#endif
