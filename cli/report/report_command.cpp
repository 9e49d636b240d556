/* wiretap report [options] LOG... : reads WIRETAP logs and summarises,
   decodes or exports them.  Exit codes: 0 when every log was read, 1 when
   one could not be, 2 for bad usage. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "report_command.h"

#include "arguments.h"
#include "files.h"
#include "filter.h"
#include "follow.h"
#include "html_page.h"
#include "line_reader.h"
#include "log_parser.h"
#include "outputs.h"
#include "summary.h"
#include "text_escape.h"
#include "version_text.h"

namespace {

using namespace report;

enum class Output { kSummary, kDecode, kJson, kCsv, kHtml, kFollow };

/* Output in large writes: a summary of a long log is mostly reading, and
   the kernel takes a long output faster in pieces of half a megabyte than of
   64 kB. */
class Out {
public:
    /* Room for a full buffer and the longest line after it, made once: a
       buffer that grew would hold its old and its new copy at once. */
    enum { kFlushAt = 1 << 19, kRoom = kFlushAt + (1 << 17) };
    Out() { buffer_.reserve(kRoom); }
    ~Out() { Flush(); }
    void Add(const std::string &text) {
        buffer_ += text;
        if (buffer_.size() > kFlushAt) Flush();
    }
    void Line(const std::string &text) {
        buffer_ += text;
        buffer_ += '\n';
        if (buffer_.size() > kFlushAt) Flush();
    }
    /* For the line outputs, which write into it directly; then Done. */
    std::string *Buffer() { return &buffer_; }
    void Done() {
        if (buffer_.size() > kFlushAt) Flush();
    }
    void Flush() {
        if (!buffer_.empty()) fwrite(buffer_.data(), 1, buffer_.size(), stdout);
        buffer_.clear();
        fflush(stdout);
    }

private:
    std::string buffer_;
};

/* Lines that are not WIRETAP lines: counted, and the first one named. */
struct BadLines {
    uint64_t count = 0;
    std::string first;
    void Note(const std::string &file, uint64_t number) {
        if (count++ == 0) first = TerminalText(file) + ":" + std::to_string(number);
    }
    void Report() const {
        if (count == 1) fprintf(stderr, "wiretap: 1 line not understood, at %s\n", first.c_str());
        else if (count > 1)
            fprintf(stderr, "wiretap: %llu lines not understood, the first at %s\n",
                    static_cast<unsigned long long>(count), first.c_str());
    }
};

bool ColourWanted() {
    const char *noColour = getenv("NO_COLOR");
    return isatty(fileno(stdout)) && (noColour == nullptr || noColour[0] == '\0');
}

/* Windows-style options (/json, /socket:104), where CLI11 reads them, meet
   paths that begin with / (under Wine, /home/me/app.log): an argument that
   names an existing file, or that names none of the options, is a path;
   one that names an option is given to CLI11 as that option in its -- or
   - form, so that CLI11 itself need not read / at all.  The arguments
   after "--" are operands as they stand.  Returns them in CLI11's order,
   the last first. */
std::vector<std::string> WithSlashPaths(const CLI::App &app, int argc, char **argv, bool windowsStyle) {
    std::vector<std::string> args;
    bool operands = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--") operands = true;
        FileFacts facts;
        if (windowsStyle && !operands && arg.size() > 1 && arg[0] == '/' && !LookAtFile(arg, &facts)) {
            const size_t colon = arg.find(':');
            const std::string name = arg.substr(1, colon == std::string::npos ? std::string::npos : colon - 1);
            const bool hasValue = colon != std::string::npos;
            if (name.size() > 1 && app.get_option_no_throw("--" + name) != nullptr) {
                arg = "--" + name + (hasValue ? "=" + arg.substr(colon + 1) : std::string());
            } else if (name.size() == 1 && app.get_option_no_throw("-" + name) != nullptr) {
                args.push_back("-" + name);
                if (hasValue) args.push_back(arg.substr(colon + 1));
                continue;
            }
        }
        args.push_back(arg);
    }
    std::reverse(args.begin(), args.end());
    return args;
}

}  // namespace

int ReportCommand(int argc, char **argv) {
    CLI::App app{"Summarises, decodes or exports WIRETAP logs.  With no output option: a summary per function, "
                 "per trace and per socket.",
                 "wiretap report"};
    std::vector<std::string> logs;
    bool decode = false, json = false, csv = false, follow = false, allSockets = false, allProblems = false;
    std::string html;
    std::vector<std::string> functions, severities;
    std::string socket;
    int64_t socketNumber = 0;
    uint64_t socketLife = 0;

    app.add_option("LOG", logs, "a WIRETAP log, or - for standard input")->required();
    app.set_version_flag("--version", WiretapVersionText(), "the version");
    CLI::Option *decodeOption = app.add_flag("--decode", decode, "the log line by line, each code followed by its name");
    CLI::Option *jsonOption =
        app.add_flag("--json", json, "JSON Lines: one object per log line (schema 3, docs/report.md)");
    CLI::Option *csvOption =
        app.add_flag("--csv", csv, "the same columns as comma-separated values (RFC 4180, CR LF), with a header row");
    CLI::Option *htmlOption =
        app.add_option("--html", html, "write one self-contained page to FILE (never one of the LOGs)")->type_name("FILE");
    CLI::Option *followOption =
        app.add_flag("--follow,-f", follow,
                     "the last ten lines of one LOG, then each line as it is appended, until interrupted; "
                     "a LOG not there yet is waited for");
    std::vector<std::string> names;
    for (const LineShape &shape : TracerLineShapes()) names.push_back(shape.function);
    app.add_option("--function", functions, "only calls of these traced functions (NAME[,NAME...]: connect,send)")
        ->delimiter(',')
        ->check(CLI::IsMember(names).description(""))
        ->type_name("NAME");
    app.add_option("--severity", severities,
                   "only lines of these severities (INF, WRN, ERR in any case; comma-separated: wrn,err)")
        ->delimiter(',')
        ->transform(CLI::IsMember({"INF", "WRN", "ERR"}, CLI::ignore_case).description(""))
        ->type_name("SEV");
    CLI::Option *socketOption =
        app.add_option("--socket", socket,
                       "only calls on socket N (every life of its number) or N#K (one life of it, as socket_id "
                       "names it), and the call that made it")
            ->type_name("N[#K]");
    app.add_flag("--all-sockets", allSockets,
                 "the summary and the page show every socket; without it, those with errors, never closed, "
                 "used after their close or with the most bytes (20 of each), and a count of the rest");
    app.add_flag("--all-problems", allProblems,
                 "the summary and the page name every failed lookup and every code of a function; without it, "
                 "the first 200 lookups and the 3 most frequent codes, and a count of the rest");
    app.footer("Exit code: 0 every LOG was read; 1 a LOG could not be read, or the page written; 2 a bad option.");
    std::vector<CLI::Option *> outputs{decodeOption, jsonOption, csvOption, htmlOption, followOption};
    for (CLI::Option *a : outputs)
        for (CLI::Option *b : outputs)
            if (a != b) a->excludes(b);

    try {
        std::string emptied;
        if (EmptyValueOption(argc - 1, argv + 1, &emptied))
            throw CLI::ValidationError(emptied, "the value after = is empty");
        std::vector<std::string> args = WithSlashPaths(app, argc, argv, app.get_allow_windows_style_options());
        app.allow_windows_style_options(false);
        app.parse(args);
        if (follow && logs.size() != 1) throw CLI::ValidationError("--follow", "follows exactly one LOG");
        if (htmlOption->count() > 0 && html.empty()) throw CLI::ValidationError("--html", "needs the FILE to write");
        /* CLI11 reads an empty value as 0: a filter that would hide every line. */
        for (const std::string &value : socketOption->results())
            if (value.empty()) throw CLI::ValidationError("--socket", "needs the socket's number");
        if (socketOption->count() > 0 && !ParseSocketId(socket, &socketNumber, &socketLife))
            throw CLI::ValidationError("--socket", socket + " is not a socket number N or a socket_id N#K");
        /* The page is written once the logs are read: over one of them, it
           would leave the page and lose the log. */
        for (const std::string &name : logs)
            if (!html.empty() && name != "-" && SameFile(html, name))
                throw CLI::ValidationError("--html", html + " is the log " + name + ": the page would overwrite it");
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        fprintf(stderr, "wiretap: report: %s\n", TerminalText(e.what()).c_str());
        fprintf(stderr, "see wiretap report --help\n");
        return 2;
    }

    LineFilter filter;
    filter.functions.insert(functions.begin(), functions.end());
    for (const std::string &s : severities) {
        Severity severity;
        if (ParseSeverity(s, &severity)) filter.severities.push_back(severity);
    }
    filter.bySocket = socketOption->count() > 0;
    filter.socket = socketNumber;

    Output output = decode ? Output::kDecode
                    : json ? Output::kJson
                    : csv ? Output::kCsv
                    : !html.empty() ? Output::kHtml
                    : follow ? Output::kFollow
                             : Output::kSummary;
    const bool colour = (output == Output::kDecode || output == Output::kFollow) && ColourWanted();
    /* Every line goes through the summary, which follows the traces and
       sockets of the whole log; the filters pick what is counted and shown. */
    Summary summary(output == Output::kHtml, allSockets);
    if (socketLife != 0) summary.SelectSocketLife(socketNumber, socketLife);
    if (allProblems) summary.ShowAllProblems();
    /* The line outputs print no table: they keep only what their lines need. */
    if (output == Output::kJson || output == Output::kCsv) summary.LinesOnly();
    /* --socket N of --decode: a heading over the lines of each life. */
    const bool headings = output == Output::kDecode && filter.bySocket && socketLife == 0;
    if (output == Output::kDecode) summary.LinesOnly(socketLife != 0 || headings);
    LifeHeadings lifeHeadings(socketNumber);
    BadLines bad;
    Out out;
    bool headerWritten = false;

    LogRecord record;
    uint64_t understood = 0;   /* WIRETAP lines so far */
    auto take = [&](const std::string &name, size_t file, std::string_view line, uint64_t number) {
        ParseLogLine(line, &record);
        if (record.kind == LineKind::kNotUnderstood) bad.Note(name, number);
        else ++understood;
        const bool pass = filter.Pass(record);
        LineFacts facts = summary.Add(file, number, record, pass, line);
        if (!facts.counted) return;
        if (headings) lifeHeadings.Note(&facts);
        switch (output) {
        case Output::kSummary:
        case Output::kHtml: break;
        case Output::kDecode:
        case Output::kFollow:
            AppendHeading(out.Buffer(), socketNumber, facts);
            AppendDecodedLine(out.Buffer(), line, record, colour);
            *out.Buffer() += '\n';
            break;
        case Output::kJson:
            AppendJsonLine(out.Buffer(), name, number, line, record, facts);
            *out.Buffer() += '\n';
            break;
        case Output::kCsv: AppendCsvLine(out.Buffer(), name, number, line, record, facts); break;
        }
        out.Done();
    };
    /* Said once, at the end, by the outputs that are not the summary or the page. */
    auto overlapNote = [&]() {
        const std::string note = summary.OverlapNote();
        if (!note.empty() && output != Output::kSummary && output != Output::kHtml)
            fprintf(stderr, "wiretap: %s\n", TerminalText(note).c_str());
    };

    /* A folder opens as a file on some systems and reads as nothing: it is
       named as no log, with the reason, before any output begins. */
    auto cannotRead = [&](const std::string &name, int error) {
        fprintf(stderr, "wiretap: cannot read %s: %s\n", TerminalText(name).c_str(), strerror(error));
    };
    if (output == Output::kFollow && logs[0] != "-") {
        if (IsFolder(logs[0])) {
            cannotRead(logs[0], EISDIR);
            return 1;
        }
        FollowLog(logs[0], [&](std::string_view line, uint64_t number) {
            take(logs[0], 0, line, number);
            out.Flush();
        });
        out.Flush();
        bad.Report();
        overlapNote();
        return 0;
    }

#ifdef _WIN32
    /* The log's own bytes, CR LF and all.  CSV writes its own CR LF, which
       text mode would make CR CR LF; the other outputs end their lines as
       the system's text files do. */
    _setmode(_fileno(stdin), _O_BINARY);
    if (output == Output::kCsv) _setmode(_fileno(stdout), _O_BINARY);
#endif
    bool unreadable = false;
    size_t read = 0;
    for (const std::string &name : logs) {
        const bool standardInput = name == "-";
        if (!standardInput && IsFolder(name)) {
            cannotRead(name, EISDIR);
            unreadable = true;
            continue;
        }
        FILE *file = standardInput ? stdin : OpenFile(name, "rb");
        if (file == nullptr) {
            cannotRead(name, errno);
            unreadable = true;
            continue;
        }
        ++read;
        if (output == Output::kCsv && !headerWritten) {
            out.Add(CsvHeader());
            headerWritten = true;
        }
        const size_t index = summary.AddFile(name);
        LineReader reader(file);
        std::string_view line;
        uint64_t number = 0;
        const uint64_t understoodBefore = understood;
        const BadLines badBefore = bad;
        while (reader.Next(&line)) {
            take(name, index, line, ++number);
            if (output == Output::kFollow) out.Flush();
        }
        if (reader.Failed()) {
            cannotRead(name, errno);
            unreadable = true;
        } else if (number > 0 && understood == understoodBefore) {
            /* Lines, and not one of them a WIRETAP line: not a log (an empty
               file is a log with no lines yet).  Named as such, in place of
               its count of lines not understood. */
            fprintf(stderr, "wiretap: %s: no WIRETAP lines\n", TerminalText(name).c_str());
            bad = badBefore;
            unreadable = true;
            --read;
        }
        if (!standardInput) fclose(file);
    }

    /* Nothing read: the messages say so, and no empty summary or page follows. */
    if (read > 0 && output == Output::kSummary) {
        summary.WriteText([&](const std::string &piece) { out.Add(piece); });
    } else if (read > 0 && output == Output::kHtml) {
        FILE *file = OpenFile(html, "wb");
        bool written = file != nullptr;
        if (written)
            WriteHtmlPage(summary, bad.count, [&](const std::string &piece) {
                if (written && fwrite(piece.data(), 1, piece.size(), file) != piece.size()) written = false;
            });
        if (file != nullptr && fclose(file) != 0) written = false;
        if (!written) {
            fprintf(stderr, "wiretap: cannot write %s: %s\n", TerminalText(html).c_str(), strerror(errno));
            unreadable = true;
        }
    }
    out.Flush();
    bad.Report();
    overlapNote();
    return unreadable ? 1 : 0;
}
