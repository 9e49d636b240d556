/*
 * wiretap run [-o LOG] [--flags MASK] [-f] [-q] [--sync] [--] PROGRAM [ARGUMENTS...]
 *
 * Starts a 32-bit Windows program suspended, loads the hook DLL into it
 * (tracing/hook_inject.h), lets it run and waits for it; the program's exit
 * code is the command's.  The traced processes hand their lines to wiretap,
 * which appends them to the logs (line_drain.h); with --sync each process
 * opens, appends and closes for every line itself.  Its standard handles are its own (inherited), and
 * Ctrl-C reaches it from the console while wiretap itself ignores it.
 *
 * Exit codes, in the manner of env(1) and timeout(1): 127 the program is not
 * found, 126 it is not a 32-bit Windows program, 125 the hook DLL is not
 * beside wiretap.exe, the log cannot be opened, or the program
 * could not be prepared for tracing (it is then ended), 2 a bad option or
 * value; otherwise the program's own.
 */
#include <windows.h>

#include <stdio.h>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands.h"
#include "hook_inject.h"
#include "line_drain.h"
#include "contract/log_pattern.h"
#include "contract/flags_text.h"

/* The C runtime's own reading of the command line, wide: the same reading
   as main's argv, without the code page (msvcrt.dll exports it). */
extern "C" int __wgetmainargs(int *argc, wchar_t ***argv, wchar_t ***environment, int expandWildcards,
                              int *startupInfo);

namespace {

const int kExitBadUsage = 2;
const int kExitCannotTrace = 125;
const int kExitNotAProgram = 126;
const int kExitNotFound = 127;

const wchar_t kHookDll[] = L"WIRETAP_HOOK.DLL";

void Say(const std::string &text) { fprintf(stderr, "wiretap: %s\n", text.c_str()); }

std::string Narrow(const std::wstring &text) {
    if (text.empty()) return std::string();
    int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

std::wstring Widen(const std::string &text) {
    if (text.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

/* The folder of wiretap.exe, ending in a separator. */
std::wstring OwnFolder() {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return std::wstring();
    std::wstring folder(path, n);
    size_t slash = folder.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1);
}

bool IsFile(const std::wstring &path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

/* One argument as CommandLineToArgvW and the C runtime read it back: as it
   is when it needs no quotes; otherwise quoted, with the backslashes before
   a quote (or before the closing quote) doubled and each quote escaped. */
void AppendQuoted(std::wstring *line, const std::wstring &argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line->append(argument);
        return;
    }
    line->push_back(L'"');
    for (size_t i = 0;; ++i) {
        size_t backslashes = 0;
        while (i < argument.size() && argument[i] == L'\\') {
            ++i;
            ++backslashes;
        }
        if (i == argument.size()) {
            line->append(backslashes * 2, L'\\');
            break;
        }
        if (argument[i] == L'"') {
            line->append(backslashes * 2 + 1, L'\\');
            line->push_back(L'"');
        } else {
            line->append(backslashes, L'\\');
            line->push_back(argument[i]);
        }
    }
    line->push_back(L'"');
}

/* The command line of the program: its name as given (argv[0] takes no
   escapes, only quotes), then its arguments. */
std::wstring CommandLine(const std::vector<std::wstring> &command) {
    std::wstring line;
    const std::wstring &program = command[0];
    if (program.find_first_of(L" \t") != std::wstring::npos || program.empty()) line = L"\"" + program + L"\"";
    else line = program;
    for (size_t i = 1; i < command.size(); ++i) {
        line.push_back(L' ');
        AppendQuoted(&line, command[i]);
    }
    return line;
}

enum ProgramKind { kProgram32, kProgram64, kNotAProgram };

/* From the PE headers: MZ, PE\0\0, the machine and the optional header's
   magic, and not a DLL. */
ProgramKind KindOf(const std::wstring &path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return kNotAProgram;
    unsigned char header[4096];
    DWORD got = 0;
    BOOL read = ReadFile(file, header, sizeof header, &got, nullptr);
    CloseHandle(file);
    if (!read || got < 0x40 || header[0] != 'M' || header[1] != 'Z') return kNotAProgram;
    DWORD at = header[0x3c] | header[0x3d] << 8 | header[0x3e] << 16 | static_cast<DWORD>(header[0x3f]) << 24;
    if (at > got - 4 - 20 - 2 || memcmp(header + at, "PE\0\0", 4) != 0) return kNotAProgram;
    const unsigned char *fileHeader = header + at + 4;
    unsigned machine = fileHeader[0] | fileHeader[1] << 8;
    unsigned characteristics = fileHeader[18] | fileHeader[19] << 8;
    unsigned magic = fileHeader[20] | fileHeader[21] << 8;
    if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC || machine == IMAGE_FILE_MACHINE_AMD64 || machine == 0xAA64 /* ARM64 */ ||
        machine == IMAGE_FILE_MACHINE_IA64)
        return kProgram64;
    if (machine != IMAGE_FILE_MACHINE_I386 || magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC ||
        (characteristics & IMAGE_FILE_DLL) != 0 || (characteristics & IMAGE_FILE_EXECUTABLE_IMAGE) == 0)
        return kNotAProgram;
    return kProgram32;
}

/* Whether the log opens for appending, as WIRETAP will open it; a file
   that was not there is not left behind.  *why: the system's reason. */
bool LogOpens(const std::string &path, std::string *why) {
    HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        char text[512] = "";
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, sizeof text,
                       nullptr);
        std::string reason(text);
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.')) reason.pop_back();
        *why = reason.empty() ? "error " + std::to_string(error) : reason;
        return false;
    }
    bool created = GetLastError() != ERROR_ALREADY_EXISTS;
    CloseHandle(file);
    if (created) DeleteFileA(path.c_str());
    return true;
}

std::string DefaultLog() {
    char temp[MAX_PATH];
    DWORD n = GetTempPathA(sizeof temp, temp);
    return n > 0 && n < sizeof temp ? std::string(temp) + "WIRELOG.LOG" : std::string("WIRELOG.LOG");
}

/* The log with %p expanded (the process's own); %t stays, one log per thread. */
std::string ProcessLog(const std::string &pattern, DWORD process) {
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'p') {
            out += std::to_string(process);
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

BOOL WINAPI IgnoreInterrupt(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

/* WiretapHookStart's offset in the hook's image, read from the file mapped
   without running it. */
bool StartRva(const std::wstring &hook, DWORD *rva) {
    HMODULE image = LoadLibraryExW(hook.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    if (image == nullptr) return false;
    FARPROC start = GetProcAddress(image, "WiretapHookStart");
    if (start != nullptr)
        *rva = static_cast<DWORD>(reinterpret_cast<uintptr_t>(start) - reinterpret_cast<uintptr_t>(image));
    FreeLibrary(image);
    return start != nullptr;
}

struct RunOptions {
    std::string log;            /* empty: WIRETAP's default */
    bool logGiven = false;
    unsigned int flags = 0xFFFFFFFFu;
    bool follow = false;
    bool quiet = false;
    bool sync = false;
    std::vector<std::wstring> command;
    std::string program;        /* as given, for messages */
};

/* Parses the options; returns -1 to go on, or the exit code. */
int ParseOptions(int argc, char **argv, RunOptions *options) {
    CLI::App app{"Runs a 32-bit Windows program with its Winsock 1.1 calls traced by WIRETAP.", "wiretap run"};
    app.footer("PROGRAM and every argument after it go to the program untouched.\n"
               "Exit code: the program's; 127 program not found, 126 not a 32-bit Windows program,\n"
               "125 tracing could not be set up, 2 a bad option.");
    std::string flagsText;
    bool version = false;
    app.add_option("-o,--log", options->log,
                   "the log (default: WIRETAP's own, WIRELOG.LOG in the temporary folder); %p and %t in it "
                   "stand for the process and thread id: one log per process and/or thread")
        ->type_name("LOG");
    app.add_option("--flags", flagsText, "trace flags, decimal or 0x hexadecimal (default 0xFFFFFFFF; 0x2: warnings and errors)")
        ->type_name("MASK");
    app.add_flag("-f,--follow-children", options->follow, "trace the programs it starts too, with the same options");
    app.add_flag("-q,--quiet", options->quiet, "no messages of wiretap's own");
    app.add_flag("--sync", options->sync,
                 "each traced process opens, appends and closes the log for every line itself, as WIRETAP.DLL does "
                 "(default: the lines go through wiretap, which holds the log open)");
    app.add_flag("--version", version, "the version");
    app.prefix_command();
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::ParseError &error) {
        Say(std::string("run: ") + error.what() + " (see wiretap run --help)");
        return kExitBadUsage;
    }
    if (version) {
        printf("%s\n", WiretapVersionText());
        return 0;
    }
    std::vector<std::string> rest = app.remaining();
    size_t first = argc - rest.size();      /* where the command starts in argv */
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
    if (!flagsText.empty() || app.count("--flags") != 0) {
        if (!ParseTraceFlags(flagsText.c_str(), &options->flags)) {
            Say("run: --flags: \"" + flagsText + "\" is not a mask (decimal, or hexadecimal after 0x; 32 bits)");
            return kExitBadUsage;
        }
    }
    if (app.count("--log") != 0) {
        options->logGiven = true;
        if (options->log.empty()) {
            Say("run: --log: the log path is empty");
            return kExitBadUsage;
        }
        char full[4096];
        DWORD n = GetFullPathNameA(options->log.c_str(), sizeof full, full, nullptr);
        if (n > 0 && n < sizeof full) options->log = full;
        if (!TraceLogPatternFits(options->log.c_str())) {
            Say("run: --log: the log path " + options->log +
                " is longer than 255 characters (with %p and %t counted as 10 digits each); WIRETAP "
                "keeps 255 and would write to another file");
            return kExitBadUsage;
        }
    }
    /* The program and its arguments as the system gave them, not through
       the code page, when the two readings agree on the count. */
    int wideCount = 0;
    wchar_t **wide = nullptr, **environment = nullptr;
    int startupInfo = 0;
    bool useWide = __wgetmainargs(&wideCount, &wide, &environment, 0, &startupInfo) >= 0 && wide != nullptr &&
                   wideCount == argc + 1;
    for (size_t i = first; i < static_cast<size_t>(argc); ++i)
        options->command.push_back(useWide ? std::wstring(wide[i + 1]) : Widen(argv[i]));
    options->program = argv[first];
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
        Say(Narrow(kHookDll) + " is missing beside wiretap.exe (in " + Narrow(folder) + "); it is needed to trace");
        return kExitCannotTrace;
    }
    std::wstring hook = folder + kHookDll;
    DWORD startRva = 0;
    if (!StartRva(hook, &startRva)) {
        Say(Narrow(hook) + " is not WIRETAP's hook DLL");
        return kExitCannotTrace;
    }

    wchar_t found[MAX_PATH];
    DWORD n = SearchPathW(nullptr, options.command[0].c_str(), L".exe", MAX_PATH, found, nullptr);
    if (n == 0 || n >= MAX_PATH) {
        Say(program + ": program not found");
        return kExitNotFound;
    }
    std::wstring path(found, n);
    switch (IsFile(path) ? KindOf(path) : kNotAProgram) {
    case kProgram64:
        Say(program + " is a 64-bit program; WIRETAP traces 32-bit programs");
        return kExitNotAProgram;
    case kNotAProgram:
        Say(program + " is not a 32-bit Windows program");
        return kExitNotAProgram;
    case kProgram32:
        break;
    }

    std::wstring line = CommandLine(options.command);
    std::vector<wchar_t> writable(line.begin(), line.end());
    writable.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child = {};
    if (!CreateProcessW(path.c_str(), writable.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr,
                        &startup, &child)) {
        DWORD error = GetLastError();
        Say(program + " could not be started (error " + std::to_string(error) + ")");
        return error == ERROR_BAD_EXE_FORMAT ? kExitNotAProgram : kExitCannotTrace;
    }
    auto endChild = [&](const std::string &why) {
        TerminateProcess(child.hProcess, kExitCannotTrace);
        WaitForSingleObject(child.hProcess, 10000);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
        Say(why);
        return kExitCannotTrace;
    };

    std::string shownLog = options.logGiven ? ProcessLog(options.log, child.dwProcessId) : DefaultLog();
    char firstLog[kTraceLogPathMax + 1];
    std::string why;
    if (options.logGiven &&
        !ExpandTraceLogPattern(options.log.c_str(), child.dwProcessId, child.dwThreadId, firstLog, sizeof firstLog))
        return endChild("the log path " + options.log + " is too long");
    if (!LogOpens(options.logGiven ? firstLog : shownLog.c_str(), &why))
        return endChild("cannot open the log " + std::string(options.logGiven ? firstLog : shownLog.c_str()) + ": " + why);

    HookOptions hookOptions = {};
    hookOptions.size = sizeof hookOptions;
    hookOptions.flags = options.flags;
    hookOptions.followChildren = options.follow ? 1 : 0;
    char debug[8];
    DWORD debugLength = GetEnvironmentVariableA("WIRETAP_DEBUG", debug, sizeof debug);
    hookOptions.debug = debugLength == 1 && debug[0] == '1';
    if (options.logGiven) memcpy(hookOptions.log, options.log.c_str(), options.log.size() + 1);
    LineDrain *drain = nullptr;
    if (!options.sync) {
        drain = StartLineDrain(hookOptions.channel, sizeof hookOptions.channel);
        if (drain == nullptr && hookOptions.debug)
            Say("the line channel cannot be made: the program writes its lines itself");
    }
    DWORD startCode = 0;
    InjectOutcome outcome = InjectHook(child.hProcess, hook.c_str(), startRva, hookOptions, &startCode);
    if (outcome != kInjected) {
        int code = endChild("cannot prepare " + program + " for tracing: " + InjectOutcomeText(outcome));
        StopLineDrain(drain);
        return code;
    }

    if (!options.quiet)
        Say("tracing " + program + " (pid " + std::to_string(child.dwProcessId) + ") to " + shownLog);
    fflush(stderr);
    /* The console's Ctrl-C goes to every process on it: the program gets it
       as without wiretap, and wiretap waits for the program to end. */
    SetConsoleCtrlHandler(IgnoreInterrupt, TRUE);
    ResumeThread(child.hThread);
    CloseHandle(child.hThread);
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hProcess);
    /* The program's last lines reach the log before wiretap says it ended;
       children still running write on by themselves. */
    StopLineDrain(drain);
    SetConsoleCtrlHandler(IgnoreInterrupt, FALSE);
    if (!options.quiet) {
        char text[64];
        if (code > 255) snprintf(text, sizeof text, "%lu (0x%08lX)", code, code);
        else snprintf(text, sizeof text, "%lu", code);
        Say(program + " exited with code " + text);
    }
    return static_cast<int>(code);
}
