/*
 * wiretap attach [run's tracing options: -o LOG, --flags, -f, -q, --sync, -t, -T, -v, -s N,
 *                 -k [N], -e trace=SET, -e status=, -c | -C, -S ORDER] [--seconds N] PID
 *
 * Traces a program that runs already, in the manner of strace -p: a thread
 * of wiretap's making in the program loads the hook DLL and starts it
 * (tracing/hook_inject.h, RunHookInProcess); none of the program's own
 * threads runs any of it.  The hook points the import slots of every loaded
 * module at its wrappers, and catches later loads and look-ups as under
 * `wiretap run`.  The lines come through the line channel into the log that
 * wiretap holds open (cli/run/line_drain.h); with --sync the program
 * appends them itself.
 *
 * Ctrl-C, Ctrl-Break, the console's closing, the end of --seconds N or the
 * program's own end stop it.  To stop, another thread of wiretap's making
 * asks the hook to stop (options.detach): no line is begun from then on, the
 * lines under way are written, and every import slot is put back; calls in
 * progress finish in their wrappers, which stay loaded, and an address
 * handed out goes straight to the system's function from then on.  Then
 * wiretap takes the last lines, says how long it traced and how many lines
 * the log got, and ends.  The program goes on as it was.
 *
 * A program of the other width is handed, with the whole command line, to
 * that width's wiretap.exe (tracing/other_width.h), whose exit code is
 * passed back.
 *
 * Exit codes: 0 traced and let go (or the program ended while traced); 121
 * no socket DLL was loaded in it the whole time (nothing to trace); 122 it
 * is being debugged, or did not let the hook's thread run (suspended, or
 * its loader held); 123 it is traced already (the first tracer named); 124
 * it cannot be opened (access denied); 125 tracing could not be set up
 * (the hook DLL, the log, the other width's wiretap.exe); 126 it is not a
 * 32-bit or 64-bit x86 Windows program; 127 no such process (or it has
 * ended); 2 a bad option or value.
 */
#include <windows.h>

#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "arguments.h"
#include "call_summary.h"
#include "command_line.h"
#include "stack_option.h"
#include "trace_choices.h"
#include "attach_command.h"
#include "log_path.h"
#include "program_lookup.h"
#include "hook_inject.h"
#include "line_drain.h"
#include "log_check.h"
#include "other_width.h"
#include "contract/flags_text.h"
#include "contract/log_pattern.h"
#include "line/trace_options.h"

namespace {

const int kExitBadUsage = 2;
const int kExitLinesLost = 120;
const int kExitNoSocketDll = 121;
const int kExitRefused = 122;
const int kExitTracedAlready = 123;
const int kExitAccessDenied = 124;
const int kExitCannotTrace = 125;
const int kExitNotAProgram = 126;
const int kExitNoProcess = 127;

/* How long the hook's thread may take to start or stop in the program: it
   loads a DLL and walks the modules, which takes milliseconds; a program
   that has not let it run by then is suspended or stuck. */
const DWORD kHookThreadMs = 15000;

const wchar_t kHookDll[] = L"WIRETAP_HOOK.DLL";

void Say(const std::string &text) { fprintf(stderr, "wiretap: %s\n", text.c_str()); }

std::string Narrow(const std::wstring &text) {
    if (text.empty()) return std::string();
    int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

/* The folder of wiretap.exe, ending in a separator. */
std::string SystemReason(DWORD error) {
    char text[512] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, sizeof text,
                   nullptr);
    std::string reason(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.')) reason.pop_back();
    return reason.empty() ? "error " + std::to_string(error) : reason;
}

/* Whether one of the socket DLLs is loaded in process (of this width). */
bool HasSocketDll(HANDLE process) {
    typedef BOOL(WINAPI * EnumModulesFn)(HANDLE, HMODULE *, DWORD, DWORD *);
    typedef DWORD(WINAPI * BaseNameFn)(HANDLE, HMODULE, LPWSTR, DWORD);
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    auto enumModules = reinterpret_cast<EnumModulesFn>(reinterpret_cast<void *>(GetProcAddress(kernel32, "K32EnumProcessModules")));
    auto baseName = reinterpret_cast<BaseNameFn>(reinterpret_cast<void *>(GetProcAddress(kernel32, "K32GetModuleBaseNameW")));
    if (enumModules == nullptr || baseName == nullptr) return true;   /* cannot be told: nothing said */
    std::vector<HMODULE> modules(1024);
    DWORD needed = 0;
    if (!enumModules(process, modules.data(), static_cast<DWORD>(modules.size() * sizeof(HMODULE)), &needed)) return true;
    size_t count = needed / sizeof(HMODULE);
    if (count > modules.size()) count = modules.size();
    for (size_t i = 0; i < count; ++i) {
        wchar_t name[MAX_PATH];
        if (baseName(process, modules[i], name, MAX_PATH) == 0) continue;
        if (_wcsicmp(name, L"ws2_32.dll") == 0 || _wcsicmp(name, L"wsock32.dll") == 0 || _wcsicmp(name, L"mswsock.dll") == 0)
            return true;
    }
    return false;
}

/* ---- Stopping: Ctrl-C, Ctrl-Break, the console's closing ---- */

HANDLE g_stopEvent = nullptr;
HANDLE g_doneEvent = nullptr;

/* Ctrl-C, Ctrl-Break and the console's closing, and the end of --seconds
   N, all stop the tracing here: the main thread then lets the program go. */
void AskToStop() { SetEvent(g_stopEvent); }

BOOL WINAPI StopOnEvent(DWORD event) {
    AskToStop();
    /* The system ends wiretap when a handler of these returns: the program
       is let go first (the system waits some seconds). */
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        WaitForSingleObject(g_doneEvent, 4500);
    return TRUE;
}

VOID CALLBACK StopAtTheEnd(PVOID, BOOLEAN) { AskToStop(); }

BOOL WINAPI IgnoreInterrupt(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

/* ---- One attach at a time ---- */

/* A named block per traced process that holds the process id of the
   wiretap that attached to it, for as long as that one runs. */
struct AttachClaim {
    HANDLE section = nullptr;
    DWORD *holder = nullptr;
};

/* Claims pid for this wiretap; false, with *other the holder's process id
   (0 when it is not known yet), when another one holds it. */
bool ClaimProcess(DWORD pid, AttachClaim *claim, DWORD *other) {
    wchar_t name[64];
    _snwprintf(name, 64, L"Local\\WIRETAP-attach-%lu", static_cast<unsigned long>(pid));
    name[63] = L'\0';
    claim->section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(DWORD), name);
    if (claim->section == nullptr) {
        *other = 0;
        return false;
    }
    bool first = GetLastError() != ERROR_ALREADY_EXISTS;
    claim->holder = static_cast<DWORD *>(MapViewOfFile(claim->section, FILE_MAP_WRITE, 0, 0, sizeof(DWORD)));
    if (claim->holder == nullptr) {
        CloseHandle(claim->section);
        claim->section = nullptr;
        *other = 0;
        return false;
    }
    if (!first) {
        *other = *claim->holder;
        UnmapViewOfFile(claim->holder);
        CloseHandle(claim->section);
        *claim = AttachClaim();
        return false;
    }
    *claim->holder = GetCurrentProcessId();
    return true;
}

void ReleaseClaim(AttachClaim *claim) {
    if (claim->holder != nullptr) UnmapViewOfFile(claim->holder);
    if (claim->section != nullptr) CloseHandle(claim->section);
    *claim = AttachClaim();
}

/* ---- The options ---- */

struct AttachOptions {
    TraceChoices trace;         /* the options attach shares with run */
    unsigned seconds = 0;       /* 0: until Ctrl-C or the program's end */
    DWORD pid = 0;
};

int ParseOptions(int argc, char **argv, AttachOptions *options) {
    CLI::App app{"Traces the socket calls (Winsock 1.1 and 2) of a 32-bit or 64-bit Windows program that runs already, "
                 "until Ctrl-C, --seconds N or its end; then lets it go on as it was.",
                 "wiretap attach"};
    app.footer("The options are run's; -c and -C tell their table when the tracing ends.\n"
               "Exit code: 0 traced and let go (or the program ended); 121 it loaded no socket DLL while traced;\n"
               "122 it is being debugged or did not let wiretap's thread run; 123 it is traced already;\n"
               "124 access denied; 125 tracing could not be set up; 126 not a 32-bit or 64-bit Windows program;\n"
               "127 no such process; 2 a bad option.");
    AddTraceOptions(&app, &options->trace);
    app.get_option("-o")->description(
        "the log (default: WIRELOG.LOG in wiretap's temporary folder); %p and %t in it stand for the process and "
        "thread id");
    app.get_option("-f")->description(
        "trace the programs it starts from now on too, with the same options (each from its start until it ends: "
        "a child is not let go at the detach)");
    app.get_option("-c")->description(
        "no lines: when the tracing ends, a table of calls per function on standard error (calls, errors, time, "
        "codes), as wiretap report gives it of the log");
    app.get_option("-C")->description(
        "the lines as usual, with their durations (-T), and the table of -c when the tracing ends");
    app.add_option("--seconds", options->seconds, "stop tracing after N seconds (default: at Ctrl-C or the program's end)")
        ->type_name("N")
        ->check(CLI::Range(1u, 86400u * 365u).description(""));
    std::string pidText;
    app.add_option("PID", pidText, "the process id of the program to trace")->type_name("");
    AttachBareStackCount(app, argc, argv, true);
    const int parsed = ParseTraceCommand(&app, argc, argv, "attach", options->trace);
    if (parsed >= 0) return parsed;
    std::string emptied;
    if (EmptyValueOption(argc - 1, argv + 1, &emptied)) {
        Say("attach: " + emptied + ": the value after = is empty (see wiretap attach --help)");
        return kExitBadUsage;
    }
    if (pidText.empty()) {
        Say("attach: no PID given (see wiretap attach --help)");
        return kExitBadUsage;
    }
    char *end = nullptr;
    unsigned long pid = strtoul(pidText.c_str(), &end, 10);
    if (pidText[0] < '0' || pidText[0] > '9' || *end != '\0' || pid == 0 || pid > 0xFFFFFFFFul) {
        Say("attach: \"" + pidText + "\" is not a process id (a decimal number above 0)");
        return kExitBadUsage;
    }
    options->pid = static_cast<DWORD>(pid);
    const int checked = CheckTraceOptions(app, "attach", &options->trace);
    if (checked >= 0) return checked;
    if (app.count("--log") != 0 && options->trace.log.empty()) {
        Say("attach: --log: the log path is empty");
        return kExitBadUsage;
    }
    return -1;
}

/* A program of the other width: that width's wiretap.exe attaches to it,
   with the same arguments; its exit code is this one's. */
int HandOver(const std::wstring &ownFolder, const std::string &shown) {
    wchar_t other[MAX_PATH], tried[2 * MAX_PATH + 8];
    const char *width = kOwn64 ? "32" : "64";
    if (!FindOtherWidthFolder(ownFolder.c_str(), other, MAX_PATH, tried, sizeof tried / sizeof tried[0])) {
        std::string where = tried[0] != L'\0' ? " (looked in " + Narrow(tried) + ")" : " beside this one";
        Say("attach: " + shown + " is a " + width + "-bit program, and the " + width +
            "-bit wiretap.exe and WIRETAP_HOOK.DLL that trace it are not found" + where);
        return kExitCannotTrace;
    }
    std::wstring program = std::wstring(other) + L"wiretap.exe";
    std::wstring line = L"\"" + program + L"\"" + ArgumentsAfterProgram(GetCommandLineW());
    std::vector<wchar_t> writable(line.begin(), line.end());
    writable.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(program.c_str(), writable.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        Say("attach: " + shown + " is a " + width + "-bit program, and " + Narrow(program) +
            " could not be started: " + SystemReason(GetLastError()));
        return kExitCannotTrace;
    }
    /* Ctrl-C and the console's closing reach it too: it lets the program go. */
    SetConsoleCtrlHandler(IgnoreInterrupt, TRUE);
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = kExitCannotTrace;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

std::string Seconds(ULONGLONG ms) {
    char text[32];
    snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
    return text;
}

std::string Lines(unsigned long long lines) { return std::to_string(lines) + (lines == 1 ? " line" : " lines"); }

}  // namespace

int AttachCommand(int argc, char **argv) {
    AttachOptions options;
    int parsed = ParseOptions(argc, argv, &options);
    if (parsed >= 0) return parsed;
    const DWORD pid = options.pid;
    const std::string pidText = "process " + std::to_string(pid);

    if (pid == GetCurrentProcessId()) {
        Say("attach: " + pidText + " is this wiretap itself");
        return kExitBadUsage;
    }
    /* What it is, with the least of rights first: a process that is not
       there and one that may not be opened get messages of their own. */
    HANDLE query = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
    if (query == nullptr) {
        DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED) {
            Say("attach: " + pidText + " cannot be opened: access denied (tracing another user's or an elevated "
                "program needs the same rights: run wiretap as that user, or elevated)");
            return kExitAccessDenied;
        }
        Say("attach: there is no " + pidText);
        return kExitNoProcess;
    }
    wchar_t image[MAX_PATH];
    DWORD imageLength = MAX_PATH;
    std::wstring imagePath;
    if (QueryFullProcessImageNameW(query, 0, image, &imageLength)) imagePath.assign(image, imageLength);
    std::wstring baseName = imagePath.substr(imagePath.find_last_of(L"\\/") == std::wstring::npos ? 0 : imagePath.find_last_of(L"\\/") + 1);
    const std::string shown = (baseName.empty() ? std::string("the program") : Narrow(baseName)) + " (pid " + std::to_string(pid) + ")";
    DWORD exitCode = 0;
    if (WaitForSingleObject(query, 0) == WAIT_OBJECT_0 || (GetExitCodeProcess(query, &exitCode) && exitCode != STILL_ACTIVE)) {
        CloseHandle(query);
        Say("attach: " + shown + " has ended");
        return kExitNoProcess;
    }
    const ProgramKind kind = imagePath.empty() ? kNotAProgram : ProgramKindOf(imagePath);
    if (kind != kProgram32 && kind != kProgram64) {
        CloseHandle(query);
        Say("attach: " + shown + " is not a 32-bit or 64-bit x86 Windows program" +
            (imagePath.empty() ? " (its file cannot be named)" : ""));
        return kExitNotAProgram;
    }
    std::wstring folder = OwnFolder();
    if ((kind == kProgram64) != kOwn64) {
        CloseHandle(query);
        return HandOver(folder, shown);
    }
    CloseHandle(query);

    std::wstring hook = folder + kHookDll;
    DWORD startRva = 0;
    if (GetFileAttributesW(hook.c_str()) == INVALID_FILE_ATTRIBUTES) {
        Say(Narrow(kHookDll) + " is missing beside wiretap.exe (in " + Narrow(folder) + "); it is needed to trace");
        return kExitCannotTrace;
    }
    if (!HookStartRva(hook.c_str(), &startRva)) {
        Say(Narrow(hook) + " is not WIRETAP's hook DLL");
        return kExitCannotTrace;
    }

    const DWORD rights = PROCESS_CREATE_THREAD | PROCESS_QUERY_INFORMATION | PROCESS_VM_OPERATION | PROCESS_VM_WRITE |
                         PROCESS_VM_READ | SYNCHRONIZE;
    HANDLE process = OpenProcess(rights, FALSE, pid);
    if (process == nullptr) {
        DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED) {
            Say("attach: " + shown + " cannot be opened to trace: access denied (tracing another user's or an "
                "elevated program needs the same rights: run wiretap as that user, or elevated)");
            return kExitAccessDenied;
        }
        Say("attach: " + shown + " cannot be opened to trace: " + SystemReason(error));
        return kExitNoProcess;
    }
    BOOL debugged = FALSE;
    if (CheckRemoteDebuggerPresent(process, &debugged) && debugged) {
        CloseHandle(process);
        Say("attach: " + shown + " is being debugged; wiretap does not attach to it (its debugger would stop "
            "wiretap's thread)");
        return kExitRefused;
    }
    AttachClaim claim;
    DWORD holder = 0;
    if (!ClaimProcess(pid, &claim, &holder)) {
        CloseHandle(process);
        Say("attach: " + shown + " is traced already by " +
            (holder != 0 ? "wiretap attach (pid " + std::to_string(holder) + ")" : std::string("another wiretap attach")));
        return kExitTracedAlready;
    }
    auto finish = [&](int code) {
        ReleaseClaim(&claim);
        CloseHandle(process);
        return code;
    };

    /* The log, as a full path: the program's current folder is not ours. */
    std::string log = options.trace.log.empty() ? DefaultLog() : options.trace.log;
    char full[4096];
    DWORD n = GetFullPathNameA(log.c_str(), sizeof full, full, nullptr);
    if (n > 0 && n < sizeof full) log.assign(full, n);
    if (!TraceLogPatternFits(log.c_str()) || log.size() > kTraceLogPathMax) {
        Say("attach: --log: the log path " + log +
            " is longer than 255 characters (with %p and %t counted as 10 digits each)");
        return finish(kExitBadUsage);
    }
    std::string shownLog = ProcessLog(log, pid);
    if (shownLog.find("%t") == std::string::npos) {
        bool created = false;
        DWORD error = 0;
        if (!CheckTraceLogA(shownLog.c_str(), &created, &error)) {
            Say("attach: cannot open the log " + shownLog + ": " + SystemReason(error));
            return finish(kExitCannotTrace);
        }
    }
    bool socketDllAtStart = HasSocketDll(process);

    HookOptions hookOptions = {};
    hookOptions.size = sizeof hookOptions;
    ChoicesToHookOptions(options.trace, &hookOptions);
    memcpy(hookOptions.log, log.c_str(), log.size() + 1);
    hookOptions.attach = 1;
    const bool summary = options.trace.Summary();
    CallSummary calls;
    LineDrain *drain = nullptr;
    if (!options.trace.sync) {
        drain = StartLineDrain(hookOptions.channel, sizeof hookOptions.channel, log.c_str(),
                               summary ? TakeSummaryLines : nullptr, &calls, !options.trace.summaryOnly);
        if (drain == nullptr && summary) {
            Say(std::string("attach: the line channel cannot be made, and ") +
                (options.trace.summaryOnly ? "-c" : "-C") + " needs it");
            return finish(kExitCannotTrace);
        }
        if (drain == nullptr && hookOptions.debug)
            Say("the line channel cannot be made: the program writes its lines itself");
    }

    /* Stopping is asked for from now on; it is acted on once attached. */
    g_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_doneEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    /* Ctrl-C too when wiretap was started in a process group of its own,
       which begins with Ctrl-C ignored. */
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(StopOnEvent, TRUE);

    DWORD startCode = 0;
    ULONGLONG began = GetTickCount64();
    InjectOutcome outcome = RunHookInProcess(process, hook.c_str(), startRva, hookOptions, kHookThreadMs, &startCode);
    if (outcome != kInjected) {
        StopLineDrain(drain);
        SetEvent(g_doneEvent);
        int code = kExitCannotTrace;
        if (outcome == kInjectNotStarted && startCode == kHookAlreadyTraced) {
            Say("attach: " + shown + " is traced already (by wiretap run, as a traced program's child, or by a "
                "wiretap attach that was ended without letting it go)");
            code = kExitTracedAlready;
        } else if (outcome == kInjectNotStarted && startCode == kHookNoLog) {
            Say("attach: cannot open the log " + shownLog + " in " + shown);
        } else if (outcome == kInjectNoAnswer) {
            Say("attach: " + shown + " did not let wiretap's thread run within " + std::to_string(kHookThreadMs / 1000) +
                " s (it may be suspended, stopped in a debugger, or held by its loader); nothing was changed in it");
            code = kExitRefused;
        } else if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {
            Say("attach: " + shown + " ended before it could be traced");
            code = kExitNoProcess;
        } else {
            Say("attach: cannot trace " + shown + ": " + InjectOutcomeText(outcome));
        }
        return finish(code);
    }
    if (!options.trace.quiet) {
        const std::string into = options.trace.summaryOnly ? "counting its calls" : "tracing to " + shownLog;
        Say("attached to " + shown + ", " + into + (options.seconds != 0 ? " for " + std::to_string(options.seconds) + " s" : " until Ctrl-C"));
        if (!socketDllAtStart)
            Say(shown + " has no socket DLL loaded yet: attached anyway; its calls are traced once it loads one");
        fflush(stderr);
    }

    /* --seconds N asks to stop as Ctrl-C does, from a timer's thread. */
    HANDLE timer = nullptr;
    if (options.seconds != 0 &&
        !CreateTimerQueueTimer(&timer, nullptr, StopAtTheEnd, nullptr, options.seconds * 1000u, 0, WT_EXECUTEONLYONCE))
        AskToStop();
    HANDLE waits[2] = {g_stopEvent, process};
    DWORD waited = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (timer != nullptr) DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE);
    bool ended = waited == WAIT_OBJECT_0 + 1 || WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    bool socketDll = ended || HasSocketDll(process);
    bool detached = false;
    if (!ended) {
        HookOptions stop = {};
        stop.size = sizeof stop;
        stop.detach = 1;
        DWORD stopCode = 0;
        InjectOutcome stopped = RunHookInProcess(process, hook.c_str(), startRva, stop, kHookThreadMs, &stopCode);
        detached = stopped == kInjected;
        ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
        if (!detached && !ended)
            Say("attach: " + shown + " could not be let go: " + InjectOutcomeText(stopped) +
                "; it goes on writing its lines to the log itself");
    }
    ULONGLONG took = GetTickCount64() - began;
    unsigned long long lines = 0, lost = 0;
    StopLineDrain(drain, &lines, &lost);
    std::string count = drain == nullptr               ? " (lines written by the program itself, with --sync)"
                        : options.trace.summaryOnly ? ", " + Lines(lines) + " counted"
                                                    : ", " + Lines(lines) + " to " + shownLog;
    if (summary) {
        fputs(CallSummaryText(calls.summary, options.trace.order).c_str(), stderr);
        fflush(stderr);
    }
    if (!options.trace.quiet) {
        if (ended) {
            DWORD code = 0;
            GetExitCodeProcess(process, &code);
            char text[64];
            if (code > 255) snprintf(text, sizeof text, "%lu (0x%08lX)", code, code);
            else snprintf(text, sizeof text, "%lu", code);
            Say(shown + " exited with code " + text + " after " + Seconds(took) + " traced" + count);
        } else if (detached) {
            Say("detached from " + shown + " after " + Seconds(took) + count);
        }
        if (!socketDll) Say(shown + " loaded no socket DLL while it was traced: there was nothing to trace");
    }
    SetEvent(g_doneEvent);
    int code = !detached && !ended ? kExitCannotTrace : !socketDll ? kExitNoSocketDll : lost != 0 ? kExitLinesLost : 0;
    return finish(code);
}
