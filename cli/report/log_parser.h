/* One WIRETAP log line into a record.  The shapes of the traced calls come
   from the tracers' own formats, in the table of traced functions
   (contract/traced_calls.h): each format is cut into literal parts and
   fields once, and a line is matched against the
   shape of the function it names.  Nothing here allocates per line: the
   texts of a record are views into the line it was parsed from. */
#ifndef WIRETAP_REPORT_LOG_PARSER_H
#define WIRETAP_REPORT_LOG_PARSER_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

namespace report {

enum class Severity { kInfo, kWarning, kError };
enum class LineKind { kCall, kStarted, kStopped, kNotUnderstood };

/* What a field of a format is: "%d", "0x%zx" or "0x%lx" (with its "0x",
   digits of any width: 64-bit logs hold wider pointers), a formatter's
   value ("%s" after "(" or ", "), a caller's text ("\"%s\"", without its
   quotes), the result text ("returned ..."), or the
   rest of a started or stopped line (its timestamp). */
enum class FieldKind { kNumber, kHex, kValue, kText, kResult, kRest };

struct ShapePart {
    bool literal;
    std::string text;   /* literal parts */
    FieldKind kind;     /* fields */
    /* A pointer's field that -v may follow with the value behind it,
       " (\"data\"...)", " (16)", " ([132 140])": part of the field. */
    bool valueMayFollow = false;
};

struct LineShape {
    std::string function;           /* empty for the started and stopped lines */
    int ordinal;
    std::string format;
    std::vector<ShapePart> parts;
    std::vector<std::string> names; /* one per field before the result */
    size_t fieldCount;              /* fields, the result included */
    int socketArgument;             /* index of the socket argument ("s", AcceptEx's sAcceptSocket, ...), or -1 */
    size_t index = 0;               /* in TracerLineShapes() */
};

enum {
    kMaxArguments = 12,      /* getnameinfo has 9 fields before its result */
    kMaxMessage = 1024,       /* the writer cuts a message at this many characters */
    kMaxLabel = 4 * 63,       /* 63 characters, each escaped to at most four */
    kCutMessageLength = kMaxMessage - 3,   /* an escape is never cut in half: a cut message is at least this long */
};

/* The shapes of the traced functions, in the order of the table's rows. */
const std::vector<LineShape> &TracerLineShapes();
/* The shape of a function by name, or null. */
const LineShape *FindLineShape(std::string_view function);
/* The index of a shape in TracerLineShapes(). */
size_t ShapeIndex(const LineShape *shape);
const LineShape &StartedLineShape();
const LineShape &StoppedLineShape();

struct LogRecord {
    LineKind kind = LineKind::kNotUnderstood;
    std::string_view label;
    Severity severity = Severity::kInfo;
    std::string_view message;               /* between "SEV: " and the code */
    const LineShape *shape = nullptr;        /* calls */
    std::string_view arguments[kMaxArguments];
    size_t argumentCount = 0;
    std::string_view result;                /* "returned ..." */
    bool hasCode = false;                   /* warnings and errors */
    int32_t code = 0;
    bool cut = false;                       /* the message was cut at the length limit */
    uint32_t threadId = 0;                  /* started and stopped lines */
    std::string_view timestamp;
    /* A stamped line (wiretap run -t): "2026-12-22 14:47:54.123456 [pid 1020 tid 36] " before the label. */
    bool stamped = false;
    /* The line's process: its stamp's, or the "[pid 1020] " before the
       label (wiretap run -f without -t); 0: the line does not say. */
    uint32_t process = 0;
    uint32_t thread = 0;                    /* a stamped line's */
    std::string_view time;                  /* "2026-12-22 14:47:54.123456" */
    int64_t timeMicros = 0;                 /* the local time as microseconds since 1970 (read as if UTC) */
    /* A timed call (wiretap run -T): " <0.000123>" at the end of the line. */
    bool hasDuration = false;
    int64_t durationMicros = 0;
    /* Where the call was made from (wiretap run -k): " <- app.exe+0x1a2b
       <- app.exe+0x1f00" at the very end of the line, after the duration.
       callSite is its first frame, callers the frames after it as the line
       has them (" <- " between them), empty when there are none. */
    std::string_view callSite, callers;
    /* A call that wiretap run -e inject= made fail, come short or late:
       " (injected)" at the very end of the line, after the call site. */
    bool injected = false;
};

/* Parses one line, with or without its ending (CR LF or LF).  Returns false,
   and a record of kind kNotUnderstood, for anything that is not a WIRETAP
   line.  A line cut at the length limit parses as far as it goes: the
   fields it holds, the last one possibly partial, and cut set.  work, when
   not null, is raised by the number of places where a caller's text was
   tried to end: at most the line's length. */
bool ParseLogLine(std::string_view line, LogRecord *record, uint64_t *work = nullptr);

/* The line without its ending (CR LF or LF). */
std::string_view WithoutEnding(std::string_view line);

/* The stamp at the start of a line and the duration at its end: each
   taken off the line when it is there. */
bool SplitStamp(std::string_view *line, LogRecord *record);
bool SplitDuration(std::string_view *line, LogRecord *record);
/* The call site and its callers at the end of a line: " <- " and a frame,
   "MODULE+0xOFFSET" (MODULE holding no '<') or "0xADDRESS", once or more. */
bool SplitCallSites(std::string_view *line, LogRecord *record);
/* The injected mark, " (injected)", at the very end of a line. */
bool SplitInjected(std::string_view *line, LogRecord *record);

const char *SeverityText(Severity severity);   /* "INF", "WRN", "ERR" */
bool ParseSeverity(std::string_view text, Severity *severity);

/* A decimal number of the log ("-12"), within 32 bits. */
bool ParseDecimal(std::string_view text, int64_t *value);
/* The number of a result "returned N", when it is one. */
bool ResultNumber(std::string_view result, int64_t *value);

}  // namespace report

#endif
