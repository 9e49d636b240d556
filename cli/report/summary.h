/* The summary of logs, in the manner of strace -c: per function, per trace
   (a started line to its stopped line) and per socket.  Its memory is these
   tables only, not the lines.

   Sockets are numbered per process, and lines carry no process: a socket is
   known by its log file, the label of its lines and its number.  A socket or
   accept result that gives a number again starts a new entry (the earlier
   one keeps what it had), and so does a call on a number that a
   closesocket closed.  A call on a number that no line made gives an entry
   made "before the log".  Lines carry no thread either: a line counts for
   the latest trace of its label in its file that is still open. */
#ifndef WIRETAP_REPORT_SUMMARY_H
#define WIRETAP_REPORT_SUMMARY_H

#include <stdint.h>

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "log_parser.h"

namespace report {

struct FunctionStats {
    uint64_t calls = 0, errors = 0, warnings = 0;
    std::vector<std::pair<int32_t, uint64_t>> codes;   /* code and count, in order of first sight */
};

struct TraceEntry {
    size_t file;
    std::string label;
    uint32_t thread;
    std::string started, stopped;   /* stopped empty while open */
    uint64_t firstLine;
    uint64_t lines = 0;
};

struct SocketCall {
    size_t shape;
    Severity severity;
    bool hasCode;
    int32_t code;
    uint64_t line;
};

struct SocketEntry {
    size_t file;
    std::string label;
    int64_t number;
    std::string origin;          /* "socket(2, 1, 6)", "accept on 104", "before the log" */
    std::string peer;            /* accept's address */
    std::vector<std::string> bound, connected;
    int64_t sent = 0, received = 0;
    uint64_t calls = 0, errors = 0, warnings = 0;
    bool closed = false;
    uint64_t firstLine = 0;
    std::vector<SocketCall> callList;   /* kept only when asked, up to kMaxSocketCalls */
    uint64_t callsLeftOut = 0;
};

class Summary {
public:
    enum { kMaxSocketCalls = 200, kMaxAddresses = 8 };
    explicit Summary(bool keepSocketCalls = false) : keepSocketCalls_(keepSocketCalls) {}

    /* The file's index for Add. */
    size_t AddFile(const std::string &name);
    void Add(size_t file, uint64_t lineNumber, const LogRecord &record);

    const std::vector<std::string> &Files() const { return files_; }
    const std::vector<FunctionStats> &Functions() const { return functions_; }   /* by shape index */
    const std::vector<TraceEntry> &Traces() const { return traces_; }
    const std::vector<SocketEntry> &Sockets() const { return sockets_; }
    uint64_t Lines() const { return lines_; }

    /* The most frequent codes of a function, "10061 WSAECONNREFUSED x2, ...". */
    static std::string TopCodes(const FunctionStats &stats, size_t most);
    /* The aligned text tables, log texts escaped for a terminal. */
    std::string Text() const;

private:
    size_t Owner(size_t file, std::string_view label);
    SocketEntry &NewSocket(size_t owner, size_t file, std::string_view label, int64_t number, uint64_t line);

    bool keepSocketCalls_;
    std::vector<std::string> files_;
    std::vector<FunctionStats> functions_;
    std::vector<TraceEntry> traces_;
    std::vector<SocketEntry> sockets_;
    uint64_t lines_ = 0;

    /* (file, label) pairs; per pair the open traces and the current socket of each number. */
    struct Owners {
        size_t file;
        std::string label;
        std::vector<size_t> openTraces;
        std::unordered_map<int64_t, size_t> sockets;
        /* overlapped transfers that go on: "socket overlapped" -> sent (else received) */
        std::map<std::string, bool> pendingTransfers;
    };
    std::vector<Owners> owners_;
    std::map<std::pair<size_t, std::string>, size_t> ownerIndex_;
    size_t lastOwner_ = SIZE_MAX;
};

}  // namespace report

#endif
