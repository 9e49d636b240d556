/* The summary of logs, in the manner of strace -c: per function, per trace
   (a started line to its stopped line) and per socket.  Its memory is these
   tables only, not the lines.

   Sockets are numbered per process, and lines carry no process: a socket is
   known by its log file, the label of its lines and its number.  A socket or
   accept result that gives a number again starts a new entry (the earlier
   one keeps what it had), and so does a call on a number that a
   closesocket closed.  A call on a number that no line made gives an entry
   made "before the log".  Lines carry no thread either: a line counts for
   the latest trace of its label in its file that is still open.

   Memory stays flat however many sockets come and go: a socket's full
   entry lives while it is open; once closed (or its number made again) it
   is kept only when it matters (with errors, never closed, among the most
   bytes; kShownSockets of each) and otherwise counted.  When every socket
   is asked for, a closed one is kept packed, a few tens of bytes. */
#ifndef WIRETAP_REPORT_SUMMARY_H
#define WIRETAP_REPORT_SUMMARY_H

#include <stdint.h>

#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "log_parser.h"

namespace report {

struct FunctionStats {
    uint64_t calls = 0, errors = 0, warnings = 0;
    std::vector<std::pair<int32_t, uint64_t>> codes;   /* code and count, in order of first sight */
    std::unordered_map<int32_t, size_t> codeIndex;     /* a code's place in codes */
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
    uint64_t sequence = 0;       /* the order in which the sockets were made */
    size_t owner = 0;            /* its (file, label) in the summary */
    std::vector<SocketCall> callList;   /* kept only when asked, up to kMaxSocketCalls */
    uint64_t callsLeftOut = 0;
};

class Summary {
public:
    enum { kMaxSocketCalls = 200, kMaxAddresses = 8, kShownSockets = 20 };
    /* keepSocketCalls: each socket's calls, for the page; allSockets: every
       socket, not only those that matter. */
    explicit Summary(bool keepSocketCalls = false, bool allSockets = false)
        : keepSocketCalls_(keepSocketCalls), allSockets_(allSockets) {}

    /* The file's index for Add. */
    size_t AddFile(const std::string &name);
    void Add(size_t file, uint64_t lineNumber, const LogRecord &record);

    const std::vector<std::string> &Files() const { return files_; }
    const std::vector<FunctionStats> &Functions() const { return functions_; }   /* by shape index */
    const std::vector<TraceEntry> &Traces() const { return traces_; }
    /* The sockets shown, in the order they were made: every one when all
       were asked for, else those that matter.  One at a time, so that a
       million of them need not be unpacked at once. */
    void ForEachSocket(const std::function<void(const SocketEntry &)> &visit) const;
    std::vector<SocketEntry> Sockets() const;   /* the same, gathered */
    uint64_t SocketCount() const { return socketCount_; }
    uint64_t SocketsLeftOut() const;             /* made but not shown */
    uint64_t Lines() const { return lines_; }
    /* Places looked at in the searches of the tables (codes, open traces):
       one or two per line, however the log goes. */
    uint64_t Work() const { return work_; }

    /* The most frequent codes of a function, "10061 WSAECONNREFUSED x2, ...". */
    static std::string TopCodes(const FunctionStats &stats, size_t most);
    /* The aligned text tables, log texts escaped for a terminal; WriteText
       hands them out in pieces, so that every socket's row need not be
       held at once. */
    std::string Text() const;
    void WriteText(const std::function<void(const std::string &)> &write) const;

    /* The sockets that matter of one kind, at most kShownSockets of them. */
    enum PickKind { kWithErrors, kNeverClosed, kMostBytes };
    struct SocketPick {
        PickKind kind;
        std::vector<SocketEntry> kept;   /* a heap, the least of them on top */
        void Offer(const SocketEntry &entry);
    };

private:
    size_t Owner(size_t file, std::string_view label);
    SocketEntry &NewSocket(size_t owner, size_t file, std::string_view label, int64_t number, uint64_t line);
    /* A socket that takes no more calls: kept (packed), picked or counted. */
    void Retire(size_t live);
    void Pack(const SocketEntry &entry);
    SocketEntry Unpack(uint64_t at) const;

    bool keepSocketCalls_, allSockets_;
    std::vector<std::string> files_;
    std::vector<FunctionStats> functions_;
    std::vector<TraceEntry> traces_;
    std::vector<SocketEntry> live_;      /* open sockets; a slot is reused once its socket retires */
    std::vector<size_t> freeLive_;
    uint64_t socketCount_ = 0;
    SocketPick picks_[3] = {{kWithErrors, {}}, {kNeverClosed, {}}, {kMostBytes, {}}};
    std::string packed_;                 /* all sockets: the retired ones, packed */
    std::vector<uint64_t> packedAt_;     /* all sockets, by sequence: offset in packed_, or kLive | slot */
    uint64_t lines_ = 0;
    uint64_t work_ = 0;

    /* (file, label) pairs; per pair the open traces, newest last (a trace
       stopped out of turn stays until those after it stop), the open
       traces of each thread, and the live socket of each number. */
    struct Owners {
        size_t file;
        std::string label;
        std::vector<size_t> openTraces;
        std::unordered_map<uint32_t, std::vector<size_t>> openByThread;
        std::unordered_map<int64_t, size_t> sockets;
    };
    std::vector<Owners> owners_;
    std::map<std::pair<size_t, std::string>, size_t> ownerIndex_;
    size_t lastOwner_ = SIZE_MAX;
};

}  // namespace report

#endif
