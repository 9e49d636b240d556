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
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "filter.h"
#include "follow.h"
#include "html_page.h"
#include "line_reader.h"
#include "log_parser.h"
#include "outputs.h"
#include "summary.h"

namespace {

using namespace report;

enum class Output { kSummary, kDecode, kJson, kCsv, kHtml, kFollow };

/* Output in large writes: a summary of a long log is mostly reading. */
class Out {
public:
    ~Out() { Flush(); }
    void Add(const std::string &text) {
        buffer_ += text;
        if (buffer_.size() > (1 << 16)) Flush();
    }
    void Line(const std::string &text) {
        buffer_ += text;
        buffer_ += '\n';
        if (buffer_.size() > (1 << 16)) Flush();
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
        if (count++ == 0) first = file + ":" + std::to_string(number);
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

}  // namespace

int ReportCommand(int argc, char **argv) {
    CLI::App app{"Summarises, decodes or exports WIRETAP logs.  With no output option: a summary per function, "
                 "per trace and per socket.",
                 "wiretap report"};
    std::vector<std::string> logs;
    bool decode = false, json = false, csv = false, follow = false;
    std::string html;
    std::vector<std::string> functions, severities;
    int64_t socket = 0;

    app.add_option("LOG", logs, "a WIRETAP log, or - for standard input")->required();
    CLI::Option *decodeOption = app.add_flag("--decode", decode, "the log line by line, each code followed by its name");
    CLI::Option *jsonOption = app.add_flag("--json", json, "JSON Lines: one object per log line (see docs/report.md)");
    CLI::Option *csvOption = app.add_flag("--csv", csv, "the same as comma-separated values");
    CLI::Option *htmlOption = app.add_option("--html", html, "write one self-contained page to FILE")->type_name("FILE");
    CLI::Option *followOption =
        app.add_flag("--follow,-f", follow, "print lines as they are appended (one LOG), until interrupted");
    std::vector<std::string> names;
    for (const LineShape &shape : TracerLineShapes()) names.push_back(shape.function);
    app.add_option("--function", functions, "only calls of these functions (NAME[,NAME...])")
        ->delimiter(',')
        ->check(CLI::IsMember(names))
        ->type_name("NAME");
    app.add_option("--severity", severities, "only lines of these severities (INF, WRN, ERR; comma-separated)")
        ->delimiter(',')
        ->check(CLI::IsMember({"INF", "WRN", "ERR"}))
        ->type_name("SEV");
    CLI::Option *socketOption =
        app.add_option("--socket", socket, "only calls on socket N, and the call that made it")->type_name("N");
    std::vector<CLI::Option *> outputs{decodeOption, jsonOption, csvOption, htmlOption, followOption};
    for (CLI::Option *a : outputs)
        for (CLI::Option *b : outputs)
            if (a != b) a->excludes(b);

    try {
        app.parse(argc, argv);
        if (follow && logs.size() != 1) throw CLI::ValidationError("--follow", "follows exactly one LOG");
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        fprintf(stderr, "wiretap: report: %s\n", e.what());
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
    filter.socket = socket;

    Output output = decode ? Output::kDecode
                    : json ? Output::kJson
                    : csv ? Output::kCsv
                    : !html.empty() ? Output::kHtml
                    : follow ? Output::kFollow
                             : Output::kSummary;
    const bool colour = (output == Output::kDecode || output == Output::kFollow) && ColourWanted();
    Summary summary(output == Output::kHtml);
    BadLines bad;
    Out out;
    if (output == Output::kCsv) out.Add(CsvHeader());

    LogRecord record;
    auto take = [&](const std::string &name, size_t file, std::string_view line, uint64_t number) {
        ParseLogLine(line, &record);
        if (record.kind == LineKind::kNotUnderstood) bad.Note(name, number);
        if (!filter.Pass(record)) return;
        switch (output) {
        case Output::kSummary:
        case Output::kHtml: summary.Add(file, number, record); break;
        case Output::kDecode:
        case Output::kFollow: out.Line(DecodedLine(line, record, colour)); break;
        case Output::kJson: out.Line(JsonLine(name, number, line, record)); break;
        case Output::kCsv: out.Add(CsvLine(name, number, line, record)); break;
        }
    };

    if (output == Output::kFollow && logs[0] != "-") {
        FollowLog(logs[0], [&](std::string_view line, uint64_t number) {
            take(logs[0], 0, line, number);
            out.Flush();
        });
        out.Flush();
        bad.Report();
        return 0;
    }

#ifdef _WIN32
    /* The log's own bytes, CR LF and all. */
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    bool unreadable = false;
    for (const std::string &name : logs) {
        const bool standardInput = name == "-";
        FILE *file = standardInput ? stdin : fopen(name.c_str(), "rb");
        if (file == nullptr) {
            fprintf(stderr, "wiretap: cannot read %s: %s\n", name.c_str(), strerror(errno));
            unreadable = true;
            continue;
        }
        const size_t index = summary.AddFile(name);
        LineReader reader(file);
        std::string_view line;
        uint64_t number = 0;
        while (reader.Next(&line)) {
            take(name, index, line, ++number);
            if (output == Output::kFollow) out.Flush();
        }
        if (reader.Failed()) {
            fprintf(stderr, "wiretap: cannot read %s: %s\n", name.c_str(), strerror(errno));
            unreadable = true;
        }
        if (!standardInput) fclose(file);
    }

    if (output == Output::kSummary) {
        out.Add(summary.Text());
    } else if (output == Output::kHtml) {
        std::string page = HtmlPage(summary, bad.count);
        FILE *file = fopen(html.c_str(), "wb");
        bool written = file != nullptr && fwrite(page.data(), 1, page.size(), file) == page.size();
        if (file != nullptr && fclose(file) != 0) written = false;
        if (!written) {
            fprintf(stderr, "wiretap: cannot write %s: %s\n", html.c_str(), strerror(errno));
            unreadable = true;
        }
    }
    out.Flush();
    bad.Report();
    return unreadable ? 1 : 0;
}
