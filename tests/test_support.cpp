#include "test_support.h"

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <mutex>
#include <sstream>
#include <thread>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <direct.h>
#include <unistd.h>
#else
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
extern char **environ;
#endif

namespace wt {

std::string TempDirectoryForTest() {
#ifdef _WIN32
    char dir[MAX_PATH + 1];
    DWORD n = GetTempPathA(sizeof dir, dir);
    return n > 0 && n < sizeof dir ? std::string(dir, n) : std::string(".\\");
#else
    const char *dir = getenv("TMPDIR");
    std::string d = dir && *dir ? dir : "/tmp";
    if (d.back() != '/') d += '/';
    return d;
#endif
}

const char *TextBeforeUnreadablePage(const char *text) {
    const size_t kPage = 4096;
#ifdef _WIN32
    char *pages = static_cast<char *>(VirtualAlloc(nullptr, 2 * kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old;
    if (pages == nullptr || !VirtualProtect(pages + kPage, kPage, PAGE_NOACCESS, &old)) abort();
#else
    char *pages = static_cast<char *>(mmap(nullptr, 2 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (pages == MAP_FAILED || mprotect(pages + kPage, kPage, PROT_NONE) != 0) abort();
#endif
    size_t length = strlen(text);
    char *at = pages + kPage - length;
    memcpy(at, text, length);
    return at;
}

std::string Format(const char *format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

std::string TempPath(const std::string &tag) {
    static std::atomic<int> counter{0};
    std::ostringstream name;
#ifdef _WIN32
    unsigned pid = GetCurrentProcessId();
#else
    unsigned pid = static_cast<unsigned>(getpid());
#endif
    name << TempDirectoryForTest() << "wiretap-" << tag << "-" << pid << "-" << counter++ << ".log";
    RemoveFile(name.str());
    return name.str();
}

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

bool FileExists(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return in.good();
}

void RemoveFile(const std::string &path) { std::remove(path.c_str()); }

bool CopyFileTo(const std::string &from, const std::string &to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!in || !out) return false;
    out << in.rdbuf();
    out.close();
#ifndef _WIN32
    chmod(to.c_str(), 0755);
#endif
    return static_cast<bool>(out);
}

std::string DirectoryOf(const std::string &path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::vector<std::string> SplitLines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::string SelfPath() {
#ifdef _WIN32
    char path[MAX_PATH + 1] = {0};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
#else
    char path[4096] = {0};
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
#endif
}

std::string SelfLabel() {
    std::string path = SelfPath();
    size_t slash = path.find_last_of("/\\");
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = base.rfind('.');
    if (dot != std::string::npos) base.resize(dot);
    if (base.size() > 63) base.resize(63);
    for (char &c : base) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return base;
}

unsigned CurrentThreadIdForTest() {
#ifdef _WIN32
    return GetCurrentThreadId();
#else
    return static_cast<unsigned>(syscall(SYS_gettid));
#endif
}

#ifdef _WIN32
static HANDLE StartProcess(const std::string &program, const std::vector<std::string> &args) {
    std::string command = "\"" + program + "\"";
    for (const std::string &arg : args) command += " \"" + arg + "\"";
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info;
    if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return nullptr;
    CloseHandle(info.hThread);
    return info.hProcess;
}

// A child that has not ended after three minutes is stuck: it is ended and
// counts as failed, so that the test says so rather than hangs.
static int WaitProcess(HANDLE process) {
    const DWORD kPatienceMs = 180000;
    if (WaitForSingleObject(process, kPatienceMs) != WAIT_OBJECT_0) {
        fprintf(stderr, "a child process (pid %lu) was still running after %lu s: ended it\n",
                static_cast<unsigned long>(GetProcessId(process)), static_cast<unsigned long>(kPatienceMs / 1000));
        TerminateProcess(process, 1);
        WaitForSingleObject(process, INFINITE);
        CloseHandle(process);
        return -1;
    }
    DWORD code = 1;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return static_cast<int>(code);
}
#else
static pid_t StartProcess(const std::string &program, const std::vector<std::string> &args) {
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return 0;
    return pid;
}

static int WaitProcess(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

int RunProcess(const std::string &program, const std::vector<std::string> &args) {
    auto process = StartProcess(program, args);
    if (!process) return -1;
    return WaitProcess(process);
}

bool RunProcessesTogether(const std::string &program, const std::vector<std::vector<std::string>> &argLists) {
#ifdef _WIN32
    std::vector<HANDLE> processes;
#else
    std::vector<pid_t> processes;
#endif
    bool ok = true;
    for (const auto &args : argLists) {
        auto process = StartProcess(program, args);
        if (!process) ok = false;
        else processes.push_back(process);
    }
    for (auto process : processes) {
        if (WaitProcess(process) != 0) ok = false;
    }
    return ok;
}

void RunThreads(int n, const std::function<void(int)> &fn) {
    std::mutex mutex;
    std::condition_variable ready;
    int waiting = 0;
    bool go = false;
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
        threads.emplace_back([&, i] {
            {
                std::unique_lock<std::mutex> lock(mutex);
                if (++waiting == n) {
                    go = true;
                    ready.notify_all();
                }
                ready.wait(lock, [&] { return go; });
            }
            fn(i);
        });
    }
    for (std::thread &t : threads) t.join();
}

static thread_local int t_fakeError = 0;
static thread_local HookCounts t_hookCalls = {0, 0};

int WIRETAP_API FakeGetError(void) {
    ++t_hookCalls.gets;
    return t_fakeError;
}

void WIRETAP_API FakeSetError(int code) {
    ++t_hookCalls.sets;
    t_fakeError = code;
}

void SetFakeError(int code) { t_fakeError = code; }
int FakeError() { return t_fakeError; }
HookCounts FakeHookCalls() { return t_hookCalls; }
void ResetFakeHookCalls() { t_hookCalls = HookCounts{0, 0}; }

void InstallFakeHooks() {
    TraceHooks hooks = {FakeGetError, FakeSetError};
    WSASetupTrace(&hooks);
}

void InstallNoHooks() {
    TraceHooks hooks = {nullptr, nullptr};
    WSASetupTrace(&hooks);
}

LogMark MarkLog(const std::string &path) { return LogMark{path, ReadFile(path).size()}; }

std::string NewText(const LogMark &mark) {
    std::string all = ReadFile(mark.path);
    return all.size() > mark.offset ? all.substr(mark.offset) : std::string();
}

static bool IsControlLine(const std::string &line, const std::string &label, const char *verb) {
    char head[64];
    snprintf(head, sizeof head, " INF: %s process 0x%X trace on ", verb, CurrentThreadIdForTest());
    std::string prefix = label + head;
    // "MM-DD-YYYY hh:mm:ss"
    if (line.size() != prefix.size() + 19 || line.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string stamp = line.substr(prefix.size());
    static const char kShape[] = "00-00-0000 00:00:00";
    for (size_t i = 0; i < stamp.size(); ++i) {
        bool digit = stamp[i] >= '0' && stamp[i] <= '9';
        if (kShape[i] == '0' ? !digit : stamp[i] != kShape[i]) return false;
    }
    return true;
}

std::string ExpectedLine(const std::string &label, Severity severity, const std::string &message, int code) {
    static const char *const kPrefix[] = {"INF: ", "WRN: ", "ERR: "};
    std::string line = label + " " + kPrefix[severity] + message;
    if (severity != kInf) line += " [" + std::to_string(code) + "]";
    return line + "\r\n";
}

std::string OwnLine(Severity severity, const std::string &message, int code) {
    return ExpectedLine(SelfLabel(), severity, message, code);
}

namespace {

// Matches one line (without its CR LF) against one pattern line.  A name
// already bound stands for its value; a new one is bound by the match.
bool LineMatches(const std::string &line, const std::string &patternLine, std::map<std::string, std::string> *names) {
    std::string pattern;
    std::vector<std::string> fresh;
    for (size_t i = 0; i < patternLine.size(); ++i) {
        char c = patternLine[i];
        size_t end = c == '{' ? patternLine.find('}', i) : std::string::npos;
        if (end == std::string::npos) {
            if (strchr("\\^$.|?*+()[]{}", c) != nullptr) pattern += '\\';
            pattern += c;
            continue;
        }
        std::string token = patternLine.substr(i + 1, end - i - 1);
        i = end;
        if (token == "p") pattern += "0x[0-9a-f]+";
        else if (token == "t") pattern += "\\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d";
        else if (token == "T") pattern += "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{6}";
        else if (token == "D") pattern += "\\d+\\.\\d{6}";
        else if (token == "*") pattern += "[^\"]*";
        else if (names->count(token) != 0) pattern += (*names)[token];  // digits only: nothing to escape
        else {
            fresh.push_back(token);
            pattern += token[0] == '#' ? "([0-9A-F]+)" : "(-?\\d+)";
        }
    }
    std::smatch match;
    if (!std::regex_match(line, match, std::regex(pattern))) return false;
    for (size_t k = 0; k < fresh.size(); ++k) {
        // a name twice in one new line must agree with itself
        auto bound = names->find(fresh[k]);
        if (bound != names->end() && bound->second != match[k + 1].str()) return false;
        (*names)[fresh[k]] = match[k + 1].str();
    }
    return true;
}

}  // namespace

bool LogMatches(const std::string &log, const std::vector<std::string> &patterns) {
    if (log.size() < 2 || log.compare(log.size() - 2, 2, "\r\n") != 0) return patterns.empty() && log.empty();
    std::vector<std::string> lines = SplitLines(log);
    if (lines.size() != patterns.size()) return false;
    std::map<std::string, std::string> names;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find('\n') != std::string::npos || !LineMatches(lines[i], patterns[i], &names)) return false;
    }
    return true;
}

bool LogHasLines(const std::string &log, const std::vector<std::string> &patterns, std::string *missing) {
    std::vector<std::string> lines = SplitLines(log);
    std::map<std::string, std::string> names;
    size_t next = 0;
    for (const std::string &pattern : patterns) {
        bool found = false;
        while (!found && next < lines.size()) {
            std::map<std::string, std::string> tried = names;
            // a line of the log counts only when it ended with CR LF
            bool whole = next + 1 < lines.size() || (log.size() >= 2 && log.compare(log.size() - 2, 2, "\r\n") == 0);
            if (whole && LineMatches(lines[next], pattern, &tried)) {
                names = tried;
                found = true;
            }
            ++next;
        }
        if (!found) {
            if (missing != nullptr) *missing = pattern;
            return false;
        }
    }
    return true;
}

bool IsStartedLine(const std::string &line, const std::string &label) { return IsControlLine(line, label, "started"); }
bool IsStoppedLine(const std::string &line, const std::string &label) { return IsControlLine(line, label, "stopped"); }

void SetTempDirectoryForTest(const std::string &dir) {
#ifdef _WIN32
    SetEnvironmentVariableA("TMP", dir.c_str());
    SetEnvironmentVariableA("TEMP", dir.c_str());
#else
    setenv("TMPDIR", dir.c_str(), 1);
#endif
}

void SetEnvironment(const char *name, const char *value) {
#ifdef _WIN32
    // the C runtime's copy, which its time-zone code reads
    std::string entry = std::string(name) + "=" + value;
    _putenv(entry.c_str());
    SetEnvironmentVariableA(name, value);
#else
    setenv(name, value, 1);
#endif
}

// Every test program works in a temporary folder of its own: the system's
// temporary folder (where the library's default log lies) is pointed at a
// fresh folder inside the real one for the whole program and its children,
// and the program starts in it, so that no test reads, writes or removes a
// user's own WIRELOG.LOG.  A child that a test starts keeps its parent's
// folder.  The folder goes with the program that made it.
namespace {
class PrivateTempFolder {
public:
    PrivateTempFolder() {
        const char *inherited = getenv(kVariable);
        if (inherited != nullptr && inherited[0] != '\0') {
            path_ = inherited;
            return;
        }
        std::string base = TempDirectoryForTest();
        for (int n = 0; path_.empty() && n < 1000; ++n) {
            std::string candidate = Format("%swiretap-test-%u-%d", base.c_str(), CurrentPid(), n);
            if (MakeFolder(candidate)) path_ = candidate;
        }
        if (path_.empty()) abort();
        owned_ = true;
#ifdef _WIN32
        path_ += "\\";
#else
        path_ += "/";
#endif
        SetEnvironment(kVariable, path_.c_str());
        SetTempDirectoryForTest(path_);
        if (chdir(path_.c_str()) != 0) abort();
    }
    ~PrivateTempFolder() {
        if (!owned_) return;
        if (chdir(DirectoryOf(path_.substr(0, path_.size() - 1)).c_str()) != 0) return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

private:
    static constexpr const char *kVariable = "WIRETAP_TEST_TEMP";
    static unsigned CurrentPid() {
#ifdef _WIN32
        return GetCurrentProcessId();
#else
        return static_cast<unsigned>(getpid());
#endif
    }
    static bool MakeFolder(const std::string &path) {
#ifdef _WIN32
        return CreateDirectoryA(path.c_str(), nullptr) != 0;
#else
        return mkdir(path.c_str(), 0700) == 0;
#endif
    }
    std::string path_;
    bool owned_ = false;
};

}  // namespace

PrivateTempFolder s_privateTempFolder;

}  // namespace wt
