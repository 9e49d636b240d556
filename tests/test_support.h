// Shared helpers of the tests: log files, processes, fake error hooks.
#ifndef WIRETAP_TEST_SUPPORT_H
#define WIRETAP_TEST_SUPPORT_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "wiretap.h"

namespace wt {

// printf into a std::string (cut at 2047 characters).
std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));

// A fresh path in the temporary directory (nothing there yet).
std::string TempPath(const std::string &tag);
std::string ReadFile(const std::string &path);   // empty when missing
bool FileExists(const std::string &path);
void RemoveFile(const std::string &path);
bool CopyFileTo(const std::string &from, const std::string &to);
std::string DirectoryOf(const std::string &path);

// Lines of a log, each without its CR LF; a last line without CR LF is kept as it is.
std::vector<std::string> SplitLines(const std::string &text);

// The running test program's full path, and the line label the library
// gives it (base name without extension, upper case).
std::string SelfPath();
std::string SelfLabel();
unsigned CurrentThreadIdForTest();

// Runs a program with arguments and waits; returns its exit code (-1 when
// it could not be started).
int RunProcess(const std::string &program, const std::vector<std::string> &args);
// Starts several at once and waits for all; returns true when all exit 0.
bool RunProcessesTogether(const std::string &program, const std::vector<std::vector<std::string>> &argLists);

// The characters of text (without a NUL) placed so that they end where an
// unreadable page begins: a read past them faults.  Stays for the process.
const char *TextBeforeUnreadablePage(const char *text);
// An address that no process can read.
template <typename T>
T *Unreadable() {
    return reinterpret_cast<T *>(static_cast<uintptr_t>(0x10));
}

// Runs fn(i) on n threads at once (they start together) and joins them.
void RunThreads(int n, const std::function<void(int)> &fn);

// Error-code hooks over a per-thread code, shaped like WSAGetLastError and
// WSASetLastError, counting their calls.
int WIRETAP_API FakeGetError(void);
void WIRETAP_API FakeSetError(int code);
void SetFakeError(int code);
int FakeError();
struct HookCounts {
    int gets;
    int sets;
};
HookCounts FakeHookCalls();         // of the calling thread
void ResetFakeHookCalls();
void InstallFakeHooks();            // both
void InstallNoHooks();

// The appended part of a log since the mark was taken.
struct LogMark {
    std::string path;
    size_t offset;
};
LogMark MarkLog(const std::string &path);
std::string NewText(const LogMark &mark);

// ---- One way to state a line, one pattern language for logs ----

enum Severity { kInf, kWrn, kErr };

// The whole line as the library writes it: label, severity prefix, message,
// the code in square brackets for warnings and errors, CR LF.
std::string ExpectedLine(const std::string &label, Severity severity, const std::string &message, int code = 0);
// The same with the running test program's own label.
std::string OwnLine(Severity severity, const std::string &message, int code = 0);

// Log patterns: whole lines without their CR LF, as ExpectedLine would
// write them, with placeholders: {name} a decimal number (a '-' allowed),
// the same wherever the name recurs; {#name} the same for upper-case
// hexadecimal; {p} any pointer (0x and lower-case hexadecimal); {t} a
// timestamp; {T} a stamp's time ("2026-12-22 14:47:54.123456"); {D} a
// duration in seconds ("0.000123"); {*} any text without double quotes.  Every other character
// stands for itself.
//
// True when the log is exactly these lines, each ended by CR LF.
bool LogMatches(const std::string &log, const std::vector<std::string> &patterns);
// True when each pattern matches a whole line of the log, in this order,
// other lines between them allowed (a recurring name holds across them).
// On false, *missing names the first pattern not found.
bool LogHasLines(const std::string &log, const std::vector<std::string> &patterns, std::string *missing = nullptr);

// The lines a thread writes with the given label ("started"/"stopped" lines
// carry a timestamp; this matches them without it).
bool IsStartedLine(const std::string &line, const std::string &label);
bool IsStoppedLine(const std::string &line, const std::string &label);

}  // namespace wt

#endif

namespace wt {
// Points the library's default log folder at dir (TMPDIR on the host, TMP
// and TEMP on Windows) for the calling process.
void SetTempDirectoryForTest(const std::string &dir);
// The temporary directory as the test sees it, ending in a separator.
std::string TempDirectoryForTest();
// Sets an environment variable for the library's runtime (TZ).
void SetEnvironment(const char *name, const char *value);
}  // namespace wt
