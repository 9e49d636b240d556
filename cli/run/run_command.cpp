/*
 * wiretap run [-o LOG] [--flags MASK] [-f] [-q] [--sync] [-t] [-T] [-v] [-s N] [--] PROGRAM [ARGUMENTS...]
 *
 * Starts a Windows program suspended, loads the hook DLL into it
 * (tracing/hook_inject.h), lets it run and waits for it; the program's exit
 * code is the command's.  The traced processes hand their lines to wiretap,
 * which appends them to the logs (line_drain.h); with --sync each process
 * opens, appends and closes for every line itself.  Its standard handles are its own (inherited), and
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
 * value (an empty PROGRAM among them); otherwise the program's own.
 */
#include <windows.h>

#include <stdio.h>
#include <algorithm>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands.h"
#include "hook_inject.h"
#include "line_drain.h"
#include "stack_option.h"
#include "other_width.h"
#include "contract/flags_text.h"
#include "contract/log_pattern.h"
#include "line/trace_options.h"
#include "log_check.h"

/* The C runtime's own reading of the command line, wide: the same reading
   as main's argv, without the code page (msvcrt.dll exports it). */
extern "C" int __wgetmainargs(int *argc, wchar_t ***argv, wchar_t ***environment, int expandWildcards,
                              int *startupInfo);

namespace {

const int kExitBadUsage = 2;
const int kExitCannotTrace = 125;
const int kExitNotAProgram = 126;
const int kExitNotFound = 127;
/* CreateProcessW with the handles inherited.  Wine's CreateProcess fails
   now and then with ERROR_INTERNAL_ERROR when many processes start at once
   (seen with eight launchers at a time on two cores): nothing has started
   then, and the start is tried again, a few times, before it is given up. */
BOOL StartProcess(const wchar_t *path, wchar_t *commandLine, DWORD flags, STARTUPINFOW *startup,
                  PROCESS_INFORMATION *process) {
    for (int attempt = 1;; ++attempt) {
        if (CreateProcessW(path, commandLine, nullptr, nullptr, TRUE, flags, nullptr, nullptr, startup, process))
            return TRUE;
        DWORD error = GetLastError();
        if (error != ERROR_INTERNAL_ERROR || attempt == 5) return FALSE;
        Sleep(50 * attempt);
        SetLastError(error);
    }
}

/* How a program ends when the loader cannot start it. */
const DWORD kStatusDllNotFound = 0xC0000135;     /* STATUS_DLL_NOT_FOUND */
const DWORD kStatusEntryNotFound = 0xC0000139;   /* STATUS_ENTRYPOINT_NOT_FOUND */
const DWORD kStatusDllInitFailed = 0xC0000142;   /* STATUS_DLL_INIT_FAILED */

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

bool IsFolder(const std::wstring &path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

/* Whether the name ends in an extension that cmd.exe runs, not the loader. */
bool IsBatchFile(const std::wstring &path) {
    size_t dot = path.find_last_of(L'.');
    if (dot == std::wstring::npos || path.find_first_of(L"\\/", dot) != std::wstring::npos) return false;
    std::wstring extension = path.substr(dot);
    return _wcsicmp(extension.c_str(), L".bat") == 0 || _wcsicmp(extension.c_str(), L".cmd") == 0;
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

/* Where argument `index` begins in line, read as the C runtime reads a
   command line: argv[0] up to the first blank or, when it starts with a
   quote, up to the next quote (quotes only, no escapes); then arguments
   parted by blanks, where 2n backslashes and a quote are n backslashes and
   a quote that opens or closes a quoted part, 2n+1 backslashes and a quote
   are n backslashes and a literal quote, and a doubled quote inside a
   quoted part is a literal quote that closes it.  Each argument read on
   the way must be what the runtime gave (expected[0] to expected[index-1]);
   npos when one differs or the line ends first. */
size_t ArgumentStart(const wchar_t *line, size_t index, wchar_t *const *expected) {
    const wchar_t *p = line;
    std::wstring argument;
    if (*p == L'"') {
        while (*++p != L'"' && *p != L'\0') argument.push_back(*p);
        if (*p == L'"') ++p;
    } else {
        while (*p > L' ') argument.push_back(*p++);
    }
    if (argument != expected[0]) return std::wstring::npos;
    for (size_t i = 1;; ++i) {
        while (*p == L' ' || *p == L'\t') ++p;
        if (*p == L'\0') return std::wstring::npos;
        if (i == index) return static_cast<size_t>(p - line);
        argument.clear();
        bool quoted = false;
        for (;;) {
            size_t backslashes = 0;
            bool copy = true;
            while (*p == L'\\') {
                ++p;
                ++backslashes;
            }
            if (*p == L'"') {
                if (backslashes % 2 == 0) {
                    if (quoted && p[1] == L'"') ++p;
                    else copy = false;
                    quoted = !quoted;
                }
                backslashes /= 2;
            }
            argument.append(backslashes, L'\\');
            if (*p == L'\0' || (!quoted && (*p == L' ' || *p == L'\t'))) break;
            if (copy) argument.push_back(*p);
            ++p;
        }
        if (argument != expected[i]) return std::wstring::npos;
    }
}

/* The command line of the program, made from its arguments where
   wiretap's own line could not be read as the runtime read it: its name as
   given (argv[0] takes no escapes, only quotes), then its arguments. */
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

/* The program's file, found as the command line finds a program: a name
   with a folder or drive in it stands for that file (relative to the
   current folder); a bare name is looked for in the current folder, then in
   each folder of PATH in turn (wiretap's own folder is not searched unless
   it is one of them).  A name without an extension gets .exe, as
   CreateProcess gives it. */
bool FindProgram(const std::wstring &name, std::wstring *path) {
    if (name.empty()) return false;
    size_t base = name.find_last_of(L"\\/:");
    base = base == std::wstring::npos ? 0 : base + 1;
    std::wstring file = name.find(L'.', base) == std::wstring::npos ? name + L".exe" : name;
    auto fullPath = [](const std::wstring &relative, std::wstring *out) {
        DWORD n = GetFullPathNameW(relative.c_str(), 0, nullptr, nullptr);
        if (n == 0) return false;
        std::vector<wchar_t> full(n);
        n = GetFullPathNameW(relative.c_str(), n, full.data(), nullptr);
        if (n == 0 || n >= full.size()) return false;
        out->assign(full.data(), n);
        return true;
    };
    if (base != 0) return fullPath(file, path) && IsFile(*path);
    std::vector<std::wstring> folders(1, L".");
    DWORD n = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    std::vector<wchar_t> list(n + 1, L'\0');
    if (n > 0 && GetEnvironmentVariableW(L"PATH", list.data(), n) < n) {
        std::wstring text(list.data());
        for (size_t at = 0; at <= text.size();) {
            size_t end = text.find(L';', at);
            if (end == std::wstring::npos) end = text.size();
            std::wstring folder = text.substr(at, end - at);
            folder.erase(std::remove(folder.begin(), folder.end(), L'"'), folder.end());
            if (!folder.empty()) folders.push_back(folder);
            at = end + 1;
        }
    }
    for (const std::wstring &folder : folders) {
        wchar_t last = folder.back();
        std::wstring candidate = folder + (last == L'\\' || last == L'/' ? L"" : L"\\") + file;
        if (IsFile(candidate) && fullPath(candidate, path)) return true;
    }
    return false;
}

enum ProgramKind { kProgram32, kProgram64, kProgramArm64, kNotAProgram };

/* From the PE headers: MZ, PE\0\0, the machine and the optional header's
   magic, and not a DLL: an x86 program (PE32) or an x64 one (PE32+).  An
   ARM64 program is told apart for the message. */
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
    if ((characteristics & IMAGE_FILE_DLL) != 0 || (characteristics & IMAGE_FILE_EXECUTABLE_IMAGE) == 0) return kNotAProgram;
    if (machine == 0xAA64 /* ARM64 */) return kProgramArm64;
    if (machine == IMAGE_FILE_MACHINE_I386 && magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) return kProgram32;
    if (machine == IMAGE_FILE_MACHINE_AMD64 && magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) return kProgram64;
    return kNotAProgram;
}

/* The system's text for an error code, without its full stop. */
std::string SystemReason(DWORD error) {
    char text[512] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, sizeof text,
                   nullptr);
    std::string reason(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.')) reason.pop_back();
    return reason.empty() ? "error " + std::to_string(error) : reason;
}

/* Whether the log opens for appending, as WIRETAP will open it (see
   log_check.h: a missing log is created, empty, and kept).  *why: the
   system's reason. */
bool LogOpens(const std::string &path, std::string *why) {
    bool created = false;
    DWORD error = 0;
    if (CheckTraceLogA(path.c_str(), &created, &error)) return true;
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) *why = "it is a folder";
    else *why = SystemReason(error);
    return false;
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

/* The command line after its first argument (wiretap.exe's own name), as
   the system gave it: the other width's wiretap.exe reads the same
   arguments.  argv[0] takes no escapes, only quotes. */
const wchar_t *ArgumentsAfterProgram(const wchar_t *line) {
    bool quoted = false;
    for (; *line != L'\0'; ++line) {
        if (*line == L'"') quoted = !quoted;
        else if (!quoted && (*line == L' ' || *line == L'\t')) break;
    }
    return line;
}

/* Hands the whole command to the other width's wiretap.exe in folder and
   returns its exit code: it traces the program and reports as this one
   would.  Ctrl-C reaches both; this one waits. */
int HandOver(const std::wstring &folder, const std::string &program) {
    std::wstring other = folder + L"wiretap.exe";
    std::wstring line = L"\"" + other + L"\"" + ArgumentsAfterProgram(GetCommandLineW());
    std::vector<wchar_t> writable(line.begin(), line.end());
    writable.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!StartProcess(other.c_str(), writable.data(), 0, &startup, &process)) {
        DWORD error = GetLastError();
        Say(program + " is a " + (kOwn64 ? "32" : "64") + "-bit program, and " + Narrow(other) +
            " could not be started (error " + std::to_string(error) + ")");
        return kExitCannotTrace;
    }
    SetConsoleCtrlHandler(IgnoreInterrupt, TRUE);
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = kExitCannotTrace;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    SetConsoleCtrlHandler(IgnoreInterrupt, FALSE);
    return static_cast<int>(code);
}

struct RunOptions {
    std::string log;            /* empty: WIRETAP's default */
    bool logGiven = false;
    std::string logLongName;    /* the path given, when the log goes by its short name (log) */
    unsigned int flags = 0xFFFFFFFFu;
    bool follow = false;
    bool quiet = false;
    bool sync = false;
    bool stamps = false, durations = false, values = false;
    unsigned valueSize = 0;     /* 0: the default */
    bool stack = false;         /* -k: each line ends with its call site */
    unsigned callers = 0;       /* -k N: and up to N callers after it */
    std::vector<std::wstring> command;
    std::wstring commandLine;   /* the program's part of wiretap's own command line, as it stands there */
    std::string program;        /* as given, for messages */
};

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

/* text in the ANSI code page, when every character has its form there. */
bool ToAnsi(const std::wstring &text, std::string *out) {
    BOOL lossy = FALSE;
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                nullptr, &lossy);
    if (lossy || (n == 0 && !text.empty())) return false;
    out->assign(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), static_cast<int>(text.size()), &(*out)[0], n, nullptr,
                        &lossy);
    return !lossy;
}

std::wstring ShortName(const std::wstring &path) {
    DWORD n = GetShortPathNameW(path.c_str(), nullptr, 0);
    if (n == 0) return std::wstring();
    std::vector<wchar_t> name(n);
    n = GetShortPathNameW(path.c_str(), name.data(), n);
    return n > 0 && n < name.size() ? std::wstring(name.data(), n) : std::wstring();
}

/* The value of -o/--log as the system gave it: among wiretap's own
   arguments (count of them at arguments), the last whose ANSI reading, or
   whose part after -o or --log=, is what CLI11 read. */
std::wstring WideLogArgument(const std::string &value, wchar_t *const *arguments, size_t count) {
    for (size_t i = count; i-- > 0;) {
        std::wstring argument(arguments[i]);
        if (Narrow(argument) == value) return argument;
        for (const wchar_t *prefix : {L"--log=", L"-o"}) {
            size_t n = wcslen(prefix);
            if (argument.compare(0, n, prefix) == 0 && Narrow(argument.substr(n)) == value) return argument.substr(n);
        }
    }
    return Widen(value);
}

/* The log path as WIRETAP takes it, in the ANSI code page (its API's): as
   it is when every character has its form there; otherwise a folder or
   file name outside the code page is given by its short name, the file
   then made (empty, kept: log_check.h) so that it has one.  false, with
   *why, when that cannot be done. */
bool AnsiLogPath(const std::wstring &path, std::string *out, std::string *why) {
    if (ToAnsi(path, out)) return true;
    size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) slash = 0;
    std::wstring folder = path.substr(0, slash), name = path.substr(slash + 1);
    std::string folderText, nameText;
    if (!ToAnsi(folder, &folderText) && !ToAnsi(ShortName(folder), &folderText)) {
        *why = "its folder has no name in the ANSI code page, nor a short one";
        return false;
    }
    if (ToAnsi(name, &nameText)) {
        *out = folderText + "\\" + nameText;
        return true;
    }
    if (name.find(L"%p") != std::wstring::npos || name.find(L"%t") != std::wstring::npos) {
        *why = "its file name is outside the ANSI code page and holds %p or %t (each log would need a short name)";
        return false;
    }
    bool created = false;
    DWORD error = 0;
    std::string shortName;
    if (!CheckTraceLogW(path.c_str(), &created, &error) || !ToAnsi(ShortName(path), &shortName)) {
        *why = error != 0 ? SystemReason(error) : "it has no short name in the ANSI code page";
        return false;
    }
    size_t shortSlash = shortName.find_last_of("\\/");
    *out = folderText + "\\" + shortName.substr(shortSlash == std::string::npos ? 0 : shortSlash + 1);
    return true;
}

/* Parses the options; returns -1 to go on, or the exit code. */
int ParseOptions(int argc, char **argv, RunOptions *options) {
    CLI::App app{"Runs a 32-bit or 64-bit Windows program with its socket calls (Winsock 1.1 and 2) traced by WIRETAP.", "wiretap run"};
    app.formatter(std::make_shared<RunUsage>());
    app.footer("PROGRAM and every argument after it go to the program untouched.\n"
               "Exit code: the program's; 127 program not found, 126 not a 32-bit or 64-bit Windows program\n"
               "(a folder, a batch file, a DLL), 125 tracing could not be set up, 2 a bad option.");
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
    app.add_flag("-t,--stamps", options->stamps,
                 "every line begins with its local time to the microsecond, its process and its thread");
    app.add_flag("-T,--durations", options->durations, "every call's line ends with how long the call took: <0.000123>");
    app.add_flag("-v,--values", options->values,
                 "the values behind pointers: data sent and received, option values, select's sockets");
    app.add_option("-s,--strsize", options->valueSize, "bytes of data shown with -v, 1 to 1024 (default 32; implies -v)")
        ->type_name("N")
        ->check(CLI::Range(1u, static_cast<unsigned>(kMaxValueSize)).description(""));
    app.add_option("-k,--stack-trace", options->callers,
                   "every call's line ends with where it was made from, its call site: <- app.exe+0x1a2b; "
                   "with N, and up to N of its callers after it (0 to 16; -k alone: 0)")
        ->type_name("N")
        ->check(CLI::Range(0u, static_cast<unsigned>(kMaxStackFrames - 1)).description(""));
    app.add_flag("--version", version, "the version");
    app.prefix_command();
    AttachBareStackCount(app, argc, argv);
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
    options->stack = app.count("--stack-trace") != 0;
    if (!flagsText.empty() || app.count("--flags") != 0) {
        if (!ParseTraceFlags(flagsText.c_str(), &options->flags)) {
            Say("run: --flags: \"" + flagsText + "\" is not a mask (decimal, or hexadecimal after 0x; 32 bits)");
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
    if (app.count("--log") != 0) {
        options->logGiven = true;
        if (options->log.empty()) {
            Say("run: --log: the log path is empty");
            return kExitBadUsage;
        }
        std::wstring log = useWide ? WideLogArgument(options->log, wide + 2, first - 1) : Widen(options->log);
        wchar_t full[4096];
        DWORD n = GetFullPathNameW(log.c_str(), 4096, full, nullptr);
        if (n > 0 && n < 4096) log.assign(full, n);
        std::string why;
        if (!AnsiLogPath(log, &options->log, &why)) {
            Say("run: --log: cannot open the log " + Narrow(log) + ": " + why);
            return kExitCannotTrace;
        }
        std::string given;
        if (!ToAnsi(log, &given)) options->logLongName = Narrow(log);
        if (!TraceLogPatternFits(options->log.c_str())) {
            Say("run: --log: the log path " + options->log +
                " is longer than 255 characters (with %p and %t counted as 10 digits each); WIRETAP "
                "keeps 255 and would write to another file");
            return kExitBadUsage;
        }
    }
    for (size_t i = first; i < static_cast<size_t>(argc); ++i)
        options->command.push_back(useWide ? std::wstring(wide[i + 1]) : Widen(argv[i]));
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
        Say(Narrow(kHookDll) + " is missing beside wiretap.exe (in " + Narrow(folder) + "); it is needed to trace");
        return kExitCannotTrace;
    }
    std::wstring hook = folder + kHookDll;
    DWORD startRva = 0;
    if (!HookStartRva(hook.c_str(), &startRva)) {
        Say(Narrow(hook) + " is not WIRETAP's hook DLL");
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
    ProgramKind kind = IsFile(path) ? KindOf(path) : kNotAProgram;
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
            std::string where = tried[0] != L'\0' ? " (looked in " + Narrow(tried) + ")" : " beside this one";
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
    hookOptions.flags = options.flags;
    hookOptions.followChildren = options.follow ? 1 : 0;
    char debug[8];
    DWORD debugLength = GetEnvironmentVariableA("WIRETAP_DEBUG", debug, sizeof debug);
    hookOptions.debug = debugLength == 1 && debug[0] == '1';
    if (options.logGiven) memcpy(hookOptions.log, options.log.c_str(), options.log.size() + 1);
    hookOptions.stamps = options.stamps ? 1 : 0;
    hookOptions.durations = options.durations ? 1 : 0;
    hookOptions.values = options.values || options.valueSize != 0 ? 1 : 0;
    hookOptions.valueSize = options.valueSize;
    hookOptions.stackFrames = options.stack ? options.callers + 1 : 0;
    LineDrain *drain = nullptr;
    if (!options.sync) {
        drain = StartLineDrain(hookOptions.channel, sizeof hookOptions.channel);
        if (drain == nullptr && hookOptions.debug)
            Say("the line channel cannot be made: the program writes its lines itself");
    }
    QueuedStart start;
    InjectOutcome outcome = QueueHookStart(child.hProcess, child.hThread, hook.c_str(), startRva, hookOptions, &start);
    if (outcome != kInjected) {
        int code = endChild("cannot prepare " + program + " for tracing: " + InjectOutcomeText(outcome));
        StopLineDrain(drain);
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
            std::string log = options.logGiven ? firstLog : shownLog;
            std::string why;
            if (startCode == kHookNoLog && !LogOpens(log, &why)) Say("cannot open the log " + log + ": " + why);
            else Say("cannot prepare " + program + " for tracing: " + InjectOutcomeText(outcome));
            return kExitCannotTrace;
        }
        if (!options.quiet)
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
