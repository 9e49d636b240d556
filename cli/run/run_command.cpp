/*
 * wiretap run [-o LOG] [--flags MASK] [-f] [-q] [--sync] [-t] [-T] [-v] [-s N] [-e trace=SET] [-e status=failed]
 *             [-e inject=SET:ACTION[:when=EXPR]]... [-c | -C] [-S ORDER] [--capture FILE] [--] PROGRAM [ARGUMENTS...]
 *
 * Starts a Windows program suspended, loads the hook DLL into it
 * (tracing/hook_inject.h), lets it run and waits for it; the program's exit
 * code is the command's.  The traced processes hand their lines to wiretap,
 * which appends them to the logs (line_drain.h); with --sync each process
 * opens, appends and closes for every line itself.  With -c the lines go
 * only through the summary of calls that wiretap tells at the end
 * (call_summary.h); with -C to the log and the summary.  With --capture the
 * traced sockets' data comes through the same channel and wiretap writes it
 * into a pcapng file (cli/capture/capture_file.h).  Its standard handles are its own (inherited), and
 * Ctrl-C reaches it from the console while wiretap itself ignores it.
 *
 * A program of the other width (a 64-bit one for the 32-bit wiretap.exe,
 * and the other way) is handed, with the whole command line, to that
 * width's wiretap.exe (tracing/other_width.h), whose exit code is passed
 * back: the user types one command for both.
 *
 * Exit codes, in the manner of env(1) and timeout(1): 127 the program is not
 * found, 126 it is not a 32-bit or 64-bit x86 Windows program (a folder and
 * a batch file are named as such), 125 the hook
 * DLL is not beside wiretap.exe, the other width's wiretap.exe is not found
 * for a program of that width, the log cannot be opened, or the program
 * could not be prepared for tracing (it is then ended), 2 a bad option or
 * value (an empty PROGRAM among them); otherwise the program's own, but
 * 120 for a program that ended with 0 when its logs could not take every
 * line (a full disk: the lines lost are counted and said at the end).
 */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "run_command.h"

#include "arguments.h"
#include "call_summary.h"
#include "capture_file.h"
#include "child_process.h"
#include "command_line.h"
#include "hand_over.h"
#include "hook_inject.h"
#include "line_drain.h"
#include "log_path.h"
#include "stack_option.h"
#include "trace_choices.h"
#include "other_width.h"
#include "program_lookup.h"
#include "run_outcome.h"
#include "contract/call_injection.h"
#include "contract/flags_text.h"
#include "contract/log_pattern.h"
#include "contract/trace_set.h"
#include "line/trace_options.h"
#include "wide_text.h"

namespace {

/* How a program ends when the loader cannot start it. */
const DWORD kStatusDllNotFound = 0xC0000135;     /* STATUS_DLL_NOT_FOUND */
const DWORD kStatusEntryNotFound = 0xC0000139;   /* STATUS_ENTRYPOINT_NOT_FOUND */
const DWORD kStatusDllInitFailed = 0xC0000142;   /* STATUS_DLL_INIT_FAILED */

const wchar_t kHookDll[] = L"WIRETAP_HOOK.DLL";

struct RunOptions {
    TraceChoices trace;         /* the options run shares with attach */
    bool logGiven = false;
    std::string log;            /* the log as wiretap opens it (its short name when it has one); empty: WIRETAP's default */
    std::string logLongName;    /* the path given, when the log goes by its short name (log) */
    std::vector<std::wstring> command;
    std::wstring commandLine;   /* the program's part of wiretap's own command line, as it stands there */
    std::string program;        /* as given, for messages */
    std::string capture;        /* --capture: the pcapng file; empty: none */
};

/* The capture records the line channel takes, into the capture file. */
struct Capturing {
    CaptureFile *file;
    bool failed;
};

bool TakeCaptureRecord(void *context, uint32_t pid, const char *bytes, size_t length) {
    Capturing *capturing = static_cast<Capturing *>(context);
    CaptureRecord record;
    if (!DecodeCaptureRecord(reinterpret_cast<const uint8_t *>(bytes), length, &record)) return false;
    if (!CaptureFileAdd(capturing->file, pid, record)) capturing->failed = true;
    return true;
}

/* The usage line names the program and its arguments, which CLI11 leaves
   to the rest of the line. */
class RunUsage : public CLI::Formatter {
  public:
    std::string make_usage(const CLI::App *app, std::string name) const override {
        std::string usage = CLI::Formatter::make_usage(app, name);
        size_t end = usage.rfind('\n');
        return usage.substr(0, end) + " [--] PROGRAM [ARGUMENTS...]" + (end == std::string::npos ? "" : usage.substr(end));
    }
};

/* Parses the options; returns -1 to go on, or the exit code. */
int ParseOptions(int argc, char **argv, RunOptions *options) {
    CLI::App app{"Runs a 32-bit or 64-bit Windows program with its socket calls (Winsock 1.1 and 2) traced by WIRETAP.", "wiretap run"};
    app.formatter(std::make_shared<RunUsage>());
    app.footer("PROGRAM and every argument after it go to the program untouched.\n"
               "Exit code: the program's; 127 program not found, 126 not a 32-bit or 64-bit Windows program\n"
               "(a folder, a batch file, a DLL), 125 tracing could not be set up, 2 a bad option;\n"
               "120 the program's 0 when its log could not take every line (a full disk).");
    AddTraceOptions(&app, &options->trace);
    app.add_option("--capture", options->capture,
                   "the traced sockets' data, all of it, as a pcapng file for Wireshark and tshark: each socket a "
                   "TCP or UDP conversation, each packet's comment naming the process, thread, socket and call "
                   "(needs the line channel: not with --sync)")
        ->type_name("FILE");
    app.prefix_command();
    AttachBareStackCount(app, argc, argv);
    const int parsed = ParseTraceCommand(&app, argc, argv, "run", options->trace);
    if (parsed >= 0) return parsed;
    std::vector<std::string> rest = app.remaining();
    size_t first = argc - rest.size();      /* where the command starts in argv */
    /* CLI11 gives "--log=" the next argument for its value: the program's
       name, whose file the lines would then be appended to. */
    std::string emptied;
    if (EmptyValueOption(static_cast<int>(first) - 1, argv + 1, &emptied)) {
        Say("run: " + emptied + ": the value after = is empty (see wiretap run --help)");
        return kExitBadUsage;
    }
    if (!rest.empty() && rest[0] == "--") {
        rest.erase(rest.begin());
        ++first;
    } else if (!rest.empty() && rest[0].size() > 1 && rest[0][0] == '-') {
        Say("run: unknown option " + rest[0] + " (see wiretap run --help)");
        return kExitBadUsage;
    }
    if (rest.empty()) {
        Say("run: no PROGRAM given (see wiretap run --help)");
        return kExitBadUsage;
    }
    if (rest[0].empty()) {
        Say("run: the PROGRAM given is empty (see wiretap run --help)");
        return kExitBadUsage;
    }
    const int checked = CheckTraceOptions(app, "run", &options->trace);
    if (checked >= 0) return checked;
    if (app.count("--capture") != 0 && options->capture.empty()) {
        Say("run: --capture: the capture file's path is empty");
        return kExitBadUsage;
    }
    if (!options->capture.empty() && options->trace.sync) {
        Say("--capture needs the line channel; it cannot be used with --sync");
        return kExitBadUsage;
    }
    /* The program and its arguments as the system gave them, not through
       the code page, when the two readings agree on the count. */
    wchar_t **wide = nullptr;
    bool useWide = WideArguments(argc + 1, &wide);
    if (app.count("--log") != 0) {
        options->logGiven = true;
        options->log = options->trace.log;
        if (options->log.empty()) {
            Say("run: --log: the log path is empty");
            return kExitBadUsage;
        }
        std::wstring log = useWide ? WideLogArgument(options->log, wide + 2, first - 1) : AnsiToWide(options->log);
        wchar_t full[4096];
        DWORD n = GetFullPathNameW(log.c_str(), 4096, full, nullptr);
        if (n > 0 && n < 4096) log.assign(full, n);
        std::string why;
        if (!AnsiLogPath(log, &options->log, &why)) {
            Say("run: --log: cannot open the log " + WideToAnsi(log) + ": " + why);
            return kExitCannotTrace;
        }
        std::string given;
        if (!ExactNarrowText(log, CP_ACP, &given)) options->logLongName = WideToAnsi(log);
        if (!TraceLogPatternFits(options->log.c_str())) {
            Say("run: --log: the log path " + options->log +
                " is longer than 255 characters (with %p and %t counted as 10 digits each); WIRETAP "
                "keeps 255 and would write to another file");
            return kExitBadUsage;
        }
    }
    for (size_t i = first; i < static_cast<size_t>(argc); ++i)
        options->command.push_back(useWide ? std::wstring(wide[i + 1]) : AnsiToWide(argv[i]));
    options->program = argv[first];
    /* The program gets its part of wiretap's line as it stands, character
       for character (argv[0] of wiretap's line is wiretap, argv[1] "run"). */
    const wchar_t *line = GetCommandLineW();
    size_t at = useWide ? ArgumentStart(line, first + 1, wide) : std::wstring::npos;
    options->commandLine = at != std::wstring::npos ? std::wstring(line + at) : CommandLine(options->command);
    return -1;
}

}  // namespace

int RunCommand(int argc, char **argv) {
    RunOptions options;
    int parsed = ParseOptions(argc, argv, &options);
    if (parsed >= 0) return parsed;
    const std::string &program = options.program;

    std::wstring folder = OwnFolder();
    if (!IsFile(folder + kHookDll)) {
        Say(WideToAnsi(kHookDll) + " is missing beside wiretap.exe (in " + WideToAnsi(folder) + "); it is needed to trace");
        return kExitCannotTrace;
    }
    std::wstring hook = folder + kHookDll;
    DWORD startRva = 0;
    if (!HookStartRva(hook.c_str(), &startRva)) {
        Say(WideToAnsi(hook) + " is not WIRETAP's hook DLL");
        return kExitCannotTrace;
    }

    std::wstring path;
    if (!FindProgram(options.command[0], &path)) {
        /* A folder of that name, where the name points: the loader runs none. */
        if (IsFolder(options.command[0])) {
            Say(program + " is a folder, not a program");
            return kExitNotAProgram;
        }
        Say(program + ": program not found");
        return kExitNotFound;
    }
    ProgramKind kind = IsFile(path) ? ProgramKindOf(path) : kNotAProgram;
    if (kind == kNotAProgram && IsBatchFile(path)) {
        Say(program +
            " is a batch file, not a program: cmd.exe runs it (wiretap run -f cmd /c SCRIPT traces what it starts)");
        return kExitNotAProgram;
    }
    switch (kind) {
    case kProgramArm64:
        Say(program + " is an ARM64 program; WIRETAP traces 32-bit and 64-bit x86 Windows programs");
        return kExitNotAProgram;
    case kNotAProgram:
        Say(program + " is not a 32-bit or 64-bit Windows program");
        return kExitNotAProgram;
    case kProgram32:
    case kProgram64:
        break;
    }
    if ((kind == kProgram64) != kOwn64) {
        /* A program of the other width: that width's wiretap.exe traces it. */
        wchar_t other[MAX_PATH], tried[2 * MAX_PATH + 8];
        if (!FindOtherWidthFolder(folder.c_str(), other, MAX_PATH, tried, sizeof tried / sizeof tried[0])) {
            std::string where = tried[0] != L'\0' ? " (looked in " + WideToAnsi(tried) + ")" : " beside this one";
            Say(program + " is a " + (kOwn64 ? "32" : "64") + "-bit program, and the " + (kOwn64 ? "32" : "64") +
                "-bit wiretap.exe and WIRETAP_HOOK.DLL that trace it are not found" + where);
            return kExitCannotTrace;
        }
        return HandOver(other, program);
    }

    const std::wstring &line = options.commandLine;
    std::vector<wchar_t> writable(line.begin(), line.end());
    writable.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child = {};
    if (!StartProcess(path.c_str(), writable.data(), CREATE_SUSPENDED, &startup, &child)) {
        DWORD error = GetLastError();
        Say(program + " could not be started (error " + std::to_string(error) + ")");
        return error == ERROR_BAD_EXE_FORMAT ? kExitNotAProgram : kExitCannotTrace;
    }
    /* Ends the program before it has run anything of its own. */
    auto endChild = [&](const std::string &why) {
        TerminateProcess(child.hProcess, kExitCannotTrace);
        WaitForSingleObject(child.hProcess, 10000);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
        Say(why);
        return kExitCannotTrace;
    };

    std::string shownLog = options.logGiven ? ProcessLog(options.log, child.dwProcessId) : DefaultLog();
    /* The main thread's log: the one the hook checks as it starts. */
    char firstLog[kTraceLogPathMax + 1];
    if (options.logGiven &&
        !ExpandTraceLogPattern(options.log.c_str(), child.dwProcessId, child.dwThreadId, firstLog, sizeof firstLog))
        return endChild("the log path " + options.log + " is too long");

    HookOptions hookOptions = {};
    hookOptions.size = sizeof hookOptions;
    ChoicesToHookOptions(options.trace, &hookOptions);
    if (options.logGiven) memcpy(hookOptions.log, options.log.c_str(), options.log.size() + 1);
    const bool summary = options.trace.Summary();
    CallSummary calls;
    Capturing capturing = {nullptr, false};
    if (!options.capture.empty()) {
        capturing.file = OpenCaptureFile(options.capture.c_str());
        if (capturing.file == nullptr) return endChild("cannot write the capture file " + options.capture);
        hookOptions.capture = 1;
    }
    /* The capture is complete once the drain has stopped. */
    auto endCapture = [&]() {
        if (capturing.file == nullptr) return;
        unsigned long long packets = CaptureFilePackets(capturing.file);
        CloseCaptureFile(capturing.file);
        capturing.file = nullptr;
        if (capturing.failed) Say("the capture file " + options.capture + " could not be written whole");
        else if (!options.trace.quiet) Say(std::to_string(packets) + " packets captured in " + options.capture);
    };
    LineDrain *drain = nullptr;
    if (!options.trace.sync) {
        drain = StartCapturingLineDrain(hookOptions.channel, sizeof hookOptions.channel,
                                        options.logGiven ? options.log.c_str() : DefaultLog().c_str(),
                                        summary ? TakeSummaryLines : nullptr, &calls, !options.trace.summaryOnly,
                                        capturing.file != nullptr ? TakeCaptureRecord : nullptr, &capturing);
        if (drain == nullptr && (summary || capturing.file != nullptr)) {
            endCapture();
            return endChild(std::string("the line channel cannot be made, and ") +
                            (summary ? (options.trace.summaryOnly ? "-c" : "-C") : "--capture") + " needs it");
        }
        if (drain == nullptr && hookOptions.debug)
            Say("the line channel cannot be made: the program writes its lines itself");
    }
    QueuedStart start;
    InjectOutcome outcome = QueueHookStart(child.hProcess, child.hThread, hook.c_str(), startRva, hookOptions, &start);
    if (outcome != kInjected) {
        int code = endChild("cannot prepare " + program + " for tracing: " + InjectOutcomeText(outcome));
        StopLineDrain(drain);
        endCapture();
        return code;
    }

    /* The console's Ctrl-C goes to every process on it: the program gets it
       as without wiretap, and wiretap waits for the program to end. */
    SetConsoleCtrlHandler(IgnoreInterrupt, TRUE);
    /* The program's DLLs initialise on its main thread, for as long as they
       take; then the hook starts there, before the program's entry point. */
    ResumeThread(child.hThread);
    CloseHandle(child.hThread);
    child.hThread = nullptr;
    HANDLE started[2] = {start.ready, child.hProcess};
    if (WaitForMultipleObjects(2, started, FALSE, INFINITE) == WAIT_OBJECT_0) {
        DWORD startCode = 0;
        outcome = QueuedStartOutcome(child.hProcess, start, &startCode);
        if (outcome != kInjected) {
            TerminateProcess(child.hProcess, kExitCannotTrace);
            WaitForSingleObject(child.hProcess, 10000);
            ReleaseQueuedStart(&start);
            CloseHandle(child.hProcess);
            SetConsoleCtrlHandler(IgnoreInterrupt, FALSE);
            StopLineDrain(drain);
            endCapture();
            std::string log = options.logGiven ? firstLog : shownLog;
            std::string why;
            if (startCode == kHookNoLog && !LogOpens(log, &why)) Say("cannot open the log " + log + ": " + why);
            else Say("cannot prepare " + program + " for tracing: " + InjectOutcomeText(outcome));
            return kExitCannotTrace;
        }
        if (!options.trace.quiet)
            Say("tracing " + program + " (pid " + std::to_string(child.dwProcessId) + ") to " + shownLog +
                (options.logLongName.empty() ? "" : ", the short name of " + options.logLongName));
        fflush(stderr);
    } else {
        /* It ended before the hook could start: most often the loader did
           not find a DLL that it imports.  It keeps its own code, as it
           would end without wiretap. */
        DWORD ended = 0;
        GetExitCodeProcess(child.hProcess, &ended);
        char text[64];
        snprintf(text, sizeof text, "%lu (0x%08lX)", ended, ended);
        const char *why = ended == kStatusDllNotFound     ? ": a DLL that it imports was not found"
                          : ended == kStatusEntryNotFound ? ": a function that it imports was not found"
                          : ended == kStatusDllInitFailed ? ": a DLL that it loads failed to start"
                                                          : "";
        Say(program + " ended before it could be traced, with code " + text + why);
    }
    ReleaseQueuedStart(&start);
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hProcess);
    /* The program's last lines reach the log before wiretap says it ended;
       children still running write on by themselves. */
    unsigned long long lost = 0;
    StopLineDrain(drain, nullptr, &lost);
    endCapture();
    SetConsoleCtrlHandler(IgnoreInterrupt, FALSE);
    if (summary) {
        fputs(CallSummaryText(calls.summary, options.trace.order).c_str(), stderr);
        fflush(stderr);
    }
    if (!options.trace.quiet) {
        char text[64];
        if (code > 255) snprintf(text, sizeof text, "%lu (0x%08lX)", code, code);
        else snprintf(text, sizeof text, "%lu", code);
        Say(program + " exited with code " + text);
    }
    /* Lines lost were said as the drain stopped (even with -q); the
       program's own failure stays its code. */
    if (lost != 0 && code == 0) return kExitLinesLost;
    return static_cast<int>(code);
}
