/* The summary of logs, in the manner of strace -c: per function, per trace
   (a started line to its stopped line) and per socket, and the problems
   the lines show together (a socket used after it was closed, calls on
   INVALID_SOCKET, host lookups that failed).  Its memory is these tables
   only, not the lines (the page's lists of calls are bounded).

   Sockets are numbered per process, and lines carry no process: a socket is
   known by its log file, the label of its lines and its number.  A socket or
   accept result that gives a number again starts a new entry (the earlier
   one keeps what it had).  A call on a number after a successful
   closesocket of it is a use after close, counted on the socket it was.  A
   call on a number that no line made gives an entry made "before the log";
   a call on -1 (INVALID_SOCKET) gives none.  Lines carry no thread either:
   a line counts for the latest trace of its label in its file that is
   still open, and when two traces of one label are open at once the
   summary says that their counts are estimates.

   Memory stays flat however many sockets come and go: a socket's full
   entry lives while it is open; once closed (or its number made again) it
   is kept only when it matters (with errors, never closed, used after its
   close, among the most bytes; kShownSockets of each) and otherwise
   counted.  When every socket is asked for, a closed one is kept packed, a
   few tens of bytes.  A use after close is seen on the last
   kClosedNumbers numbers closed of each label. */
#ifndef WIRETAP_REPORT_SUMMARY_H
#define WIRETAP_REPORT_SUMMARY_H

#include <stdint.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "call_sites.h"
#include "log_parser.h"
#include "socket_entry.h"

namespace report {

struct FunctionStats {
    uint64_t calls = 0, errors = 0, warnings = 0;     /* errors and warnings: the real ones */
    uint64_t injected = 0;                            /* failures made on purpose (-e inject=): not among them */
    std::vector<std::pair<int32_t, uint64_t>> codes;   /* code and count, in order of first sight */
    std::unordered_map<int32_t, size_t> codeIndex;     /* a code's place in codes */
    /* Calls with a duration (-T), their total and the slowest. */
    uint64_t timed = 0;
    int64_t totalMicros = 0, slowestMicros = 0;
    uint64_t slowestLine = 0;
};

struct TraceEntry {
    size_t file;
    std::string label;
    uint32_t thread;
    std::string started, stopped;   /* stopped empty while open */
    uint64_t firstLine;
    uint64_t lines = 0;
    uint64_t lastLine = 0;          /* its stopped line, or 0 while open */
    bool overlapped = false;        /* another trace of its label was open at the same time */
    bool estimated = false;         /* a line without a stamp was counted for it while another was open */
    uint32_t process = 0;           /* of a stamped started line, else 0 */
};

/* What the reader knows of one line beyond its own text. */
enum class LineNote { kNone, kUseAfterClose, kInvalidSocket, kPossibleUseAfterClose };

struct LineFacts {
    bool threadKnown = false;
    uint32_t thread = 0;            /* its stamp's; else of the line's trace, when only one trace of its label is open */
    LineNote note = LineNote::kNone;
    uint64_t closedAt = 0;          /* use after close: the line of the closesocket */
    /* The socket the call is on (its argument s), and the one it made, each
       as its number and its life (SocketId). */
    bool onSocket = false, made = false;
    int64_t socket = 0, madeSocket = 0;
    uint64_t life = 0, madeLife = 0;
    bool counted = false;           /* the line passed the filters, the socket's life among them */
    /* --decode of every life of one number: the life whose heading goes
       before the line (LifeHeadings), 0 for none. */
    uint64_t headingLife = 0;
};

/* A socket's key within the report, one for each life of a socket number
   (in any log, label or process): its number and its place among the
   sockets of the report in the order they were met, "24#7" for socket 24,
   the seventh socket.  The place is one count for the whole report, so
   that the key costs no memory for the numbers that have been. */
std::string SocketId(int64_t number, uint64_t life);
/* "24" (every life: *life 0) or "24#7"; false for anything else. */
bool ParseSocketId(const std::string &text, int64_t *number, uint64_t *life);

/* "use after close", "invalid socket", "possible use after close" (where
   traces of the label overlap without stamps or a process: the close and
   the call may be of two processes), or null. */
const char *LineNoteText(LineNote note);

/* Calls on INVALID_SOCKET (-1), per function. */
struct InvalidSocketCalls {
    size_t shape;
    uint64_t calls = 0;
    uint64_t firstLine = 0;
    size_t file = 0;
    std::string label;
    uint32_t process = 0, thread = 0;   /* of its first line, when the line names them; else 0 */
};

/* A stamped call, kept for the page's timeline. */
struct TimelineCall {
    int64_t timeMicros;
    int64_t durationMicros;         /* -1: not timed */
    uint32_t process, thread;
    size_t file;
    bool onSocket;
    int64_t socket;
    uint64_t life;                  /* of socket: SocketId */
    size_t shape;
    Severity severity;
    std::string text;               /* the whole line */
};

/* A host lookup that failed: the name (or address) asked for and its code. */
struct FailedLookup {
    size_t shape;
    std::string name;
    int32_t code;
    uint64_t count = 0;
    uint64_t firstLine = 0;
    size_t file = 0;
    uint32_t process = 0, thread = 0;   /* of its first line, when the line names them; else 0 */
};

/* An error or warning line, kept for the page. */
struct ProblemLine {
    size_t file;
    uint64_t line;
    Severity severity;
    int32_t code;
    std::string text;
};

class Summary {
public:
    enum {
        kMaxSocketCalls = 200,
        kMaxAddresses = 8,
        kMaxLookups = 200,
        kMaxProblemLines = 10000,
        kShownSockets = 20,
        kClosedNumbers = 1024,
        kMaxTimelineCalls = 5000
    };
    /* keepSocketCalls: each socket's calls, for the page; allSockets: every
       socket, not only those that matter. */
    explicit Summary(bool keepSocketCalls = false, bool allSockets = false)
        : keepSocketCalls_(keepSocketCalls), allSockets_(allSockets) {}

    /* For the outputs that print line by line (--json, --csv, --decode):
       only what their lines and the overlap note need is kept, the life
       and close of each socket number that may take calls and the traces
       that are open or overlapped; the tables of sockets and traces stay
       empty.  socketFacts false: not even those (--decode, which prints
       no socket_id or note, unless one life is selected).  Before the
       first Add. */
    void LinesOnly(bool socketFacts = true) { linesOnly_ = true, socketFacts_ = socketFacts; }

    /* Only the calls on this life of the socket that the filter names
       (and the call that made it) count: --socket 24#2. */
    void SelectSocketLife(int64_t number, uint64_t life) { selectedNumber_ = number, selectedLife_ = life; }

    /* The file's index for Add. */
    size_t AddFile(const std::string &name);
    /* Every line goes through Add, so that the state of traces and sockets
       follows the whole log; counted says whether the line passed the
       filters, and only such lines count in the tables (the facts say
       whether it still counts once the socket's life is known).  line is
       the line as read (kept for the page). */
    LineFacts Add(size_t file, uint64_t lineNumber, const LogRecord &record, bool counted = true,
                  std::string_view line = std::string_view());

    const std::vector<std::string> &Files() const { return files_; }
    const std::vector<FunctionStats> &Functions() const { return functions_; }   /* by shape index */
    const std::vector<TraceEntry> &Traces() const { return traces_; }
    /* The sockets shown, in the order they were made: every one when all
       were asked for, else those that matter.  One at a time, so that a
       million of them need not be unpacked at once. */
    void ForEachSocket(const std::function<void(const SocketEntry &)> &visit) const;
    std::vector<SocketEntry> Sockets() const;   /* the same, gathered */
    uint64_t SocketCount() const;                /* sockets with a counted line */
    uint64_t SocketsLeftOut() const;             /* of those, not shown */
    const std::vector<InvalidSocketCalls> &InvalidCalls() const { return invalid_; }
    const std::vector<FailedLookup> &FailedLookups() const { return lookups_; }
    uint64_t FailedLookupsLeftOut() const { return lookupsLeftOut_; }
    /* Every failed lookup and every code of a function, not only the first
       kMaxLookups and the most frequent (--all-problems). */
    void ShowAllProblems() { allProblems_ = true; }
    const std::vector<ProblemLine> &ProblemLines() const { return problems_; }
    uint64_t ProblemLinesLeftOut() const { return problemsLeftOut_; }
    const std::vector<TimelineCall> &Timeline() const { return timeline_; }
    uint64_t TimelineLeftOut() const { return timelineLeftOut_; }
    bool AnyDuration() const { return anyDuration_; }
    bool AnyInjected() const { return anyInjected_; }
    uint64_t Lines() const { return lines_; }
    /* Places looked at in the searches of the tables (codes, open traces):
       one or two per line, however the log goes. */
    uint64_t Work() const { return work_; }

    /* The most frequent codes of a function, "10061 WSAECONNREFUSED x2, and 3 more
       (--all-problems)"; most 0: every one. */
    static std::string TopCodes(const FunctionStats &stats, size_t most);
    size_t CodesShown() const { return allProblems_ ? 0 : 3; }
    /* The note on traces of one label that overlap without stamps, or "". */
    std::string OverlapNote() const;
    /* The note on sockets that no line of the log made ("before the log"),
       said once: made before the trace began (wiretap attach, a thread's
       own WSAEnableTrace) or by a call not traced; or "". */
    std::string BeforeLogNote() const;
    /* The problems, one sentence each ("use after close: socket 56#1 of APP, closed
       at line 14 after its closesocket at line 12, 2 calls in all"). */
    std::vector<std::string> ProblemTexts() const;
    /* What the closed column says of a socket. */
    static std::string ClosedText(const SocketEntry &socket);
    /* The aligned text tables, log texts escaped for a terminal; WriteText
       hands them out in pieces, so that every socket's row need not be
       held at once. */
    std::string Text() const;
    void WriteText(const std::function<void(const std::string &)> &write) const;

    /* The sockets that matter of one kind, at most kShownSockets of them. */
    enum PickKind { kWithErrors, kNeverClosed, kUsedAfterClose, kMostBytes };
    struct SocketPick {
        PickKind kind;
        std::vector<SocketEntry> kept;   /* a heap, the least of them on top */
        void Offer(const SocketEntry &entry);
    };

private:
    size_t Owner(size_t file, std::string_view label, uint32_t process);
    SocketEntry &NewSocket(size_t owner, size_t file, std::string_view label, int64_t number, uint64_t line);
    void NoteLookup(size_t file, uint64_t lineNumber, const LogRecord &record);
    /* A socket that takes no more calls: kept (packed), picked or dropped,
       and its slot in live_ freed. */
    void FinishSocket(size_t live);
    /* The socket packed at offset at of packed_. */
    SocketEntry Unpack(uint64_t at) const;

    bool keepSocketCalls_, allSockets_;
    bool linesOnly_ = false, socketFacts_ = true;
    std::vector<size_t> freeTraces_;     /* lines only: places in traces_ of traces that are done */
    int64_t selectedNumber_ = 0;
    uint64_t selectedLife_ = 0;          /* 0: every life */
    std::vector<std::string> files_;
    std::vector<FunctionStats> functions_;
    std::vector<TraceEntry> traces_;
    std::vector<SocketEntry> live_;      /* sockets that may take calls; a slot is reused once its socket retires */
    std::vector<size_t> freeLive_;
    uint64_t socketCount_ = 0;           /* made */
    uint64_t beforeLog_ = 0;             /* sockets made before the log (of them) */
    size_t beforeLogFile_ = 0;           /* the first one's log and line */
    uint64_t beforeLogLine_ = 0;
    uint64_t retiredCounted_ = 0;        /* retired with a counted line */
    SocketPick picks_[4] = {{kWithErrors, {}}, {kNeverClosed, {}}, {kUsedAfterClose, {}}, {kMostBytes, {}}};
    std::string packed_;                 /* all sockets: the retired ones, packed */
    std::vector<uint64_t> packedAt_;     /* all sockets, by sequence: offset in packed_, kLive | slot, or kDropped */
    std::vector<InvalidSocketCalls> invalid_;
    std::vector<FailedLookup> lookups_;
    uint64_t lookupsLeftOut_ = 0;        /* distinct ones past kMaxLookups */
    std::unordered_map<std::string, size_t> lookupIndex_;   /* shape, code and name -> its place in lookups_ */
    bool allProblems_ = false;
    std::vector<ProblemLine> problems_;
    uint64_t problemsLeftOut_ = 0;
    std::vector<TimelineCall> timeline_;
    uint64_t timelineLeftOut_ = 0;
    bool anyDuration_ = false;
    bool anyInjected_ = false;      /* a line of an injected call was read */
    CallSiteGroups callSites_;
    uint64_t lines_ = 0;
    uint64_t work_ = 0;

    /* (file, label, process) triples, process 0 for lines without stamps;
       per triple the open traces, newest last (a trace
       stopped out of turn stays until those after it stop) and how many are
       open, the open traces of each thread, the one open trace that no
       other has overlapped yet, and the live socket of each number.  A
       closed socket stays live for its number until that is made again or
       kClosedNumbers later numbers close, in closedOrder. */
    struct Owners {
        size_t file;
        std::string label;
        uint32_t process;
        std::vector<size_t> openTraces;
        size_t openCount = 0;
        std::unordered_map<uint32_t, std::vector<size_t>> openByThread;
        size_t alone = SIZE_MAX;
        /* Lines without a stamp or a process were counted while two of its
           traces were open: they may be of two processes, whose sockets
           are then one table here. */
        bool mixed = false;
        std::unordered_map<int64_t, size_t> sockets;
        /* Lines only, in place of sockets: per number its life and the
           line of its close (0: open). */
        struct Life {
            uint64_t life;
            uint64_t closedAt;
        };
        std::unordered_map<int64_t, Life> lives;
        std::vector<int64_t> closedOrder;   /* a ring of kClosedNumbers */
        size_t closedNext = 0;
        /* overlapped transfers that go on: "socket overlapped" -> sent (else received) */
        std::map<std::string, bool> pendingTransfers;
    };
    std::vector<Owners> owners_;
    std::map<std::tuple<size_t, std::string, uint32_t>, size_t> ownerIndex_;
    size_t lastOwner_ = SIZE_MAX;

    /* The steps of Add. */
    void StartTrace(Owners *owner, size_t file, uint64_t lineNumber, const LogRecord &record);
    /* The line's trace, or SIZE_MAX: by its stamp's thread exactly; without
       a stamp the latest open one, an estimate while several are open. */
    size_t TraceOfLine(Owners &owner, const LogRecord &record, bool counted, LineFacts *facts);
    void StopTrace(Owners *owner, uint64_t lineNumber, const LogRecord &record);
    /* The function's counts, codes and times, and the problem lines. */
    void CountCall(size_t file, uint64_t lineNumber, const LogRecord &record, std::string_view line);
    void KeepTimelineCall(size_t file, const LogRecord &record, std::string_view line, const LineFacts &facts);
    void CountInvalidSocketCall(size_t file, uint64_t lineNumber, const LogRecord &record);
    /* A call on socket s: its entry (made "before the log" when no line
       made it), counted, and what the call tells of it. */
    size_t SocketOfCall(size_t owner, size_t file, uint64_t lineNumber, const LogRecord &record, int64_t s,
                        LineFacts *facts);
    void NoteSocketCall(size_t owner, size_t slot, uint64_t lineNumber, const LogRecord &record, bool counted,
                        std::string_view line, int64_t s, const LineFacts &facts);
    void CountSocketCall(SocketEntry *entry, uint64_t lineNumber, const LogRecord &record, bool afterClose,
                         std::string_view line);
    /* Its addresses, its bytes (an overlapped transfer's when it is done)
       and an accept that names it. */
    void NoteWhatTheCallTells(Owners *owner, SocketEntry *entry, const LogRecord &record, int64_t s);
    /* A closesocket that succeeded; the oldest closed number of the ring
       then finishes. */
    void NoteClose(Owners *owner, SocketEntry *entry, int64_t s, uint64_t lineNumber);
    /* Lines only: the life of the socket a call is on, a close, a socket made. */
    void LifeOfCall(Owners *owner, int64_t s, LineFacts *facts);
    void NoteLifeClosed(Owners *owner, const LogRecord &record, int64_t s, uint64_t lineNumber, const LineFacts &facts);
    void NoteLifeMade(Owners *owner, int64_t made);
    /* A socket that the call made (accepted on s, or from nothing). */
    void NoteMadeSocket(size_t owner, size_t file, uint64_t lineNumber, const LogRecord &record, bool counted,
                        int64_t s, int64_t made);
};

}  // namespace report

#endif
