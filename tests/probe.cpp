// A small client of the library that tests start as a separate process.
//   probe enable LOG                          enable and disable once
//   probe append LOG PROCESS THREADS LINES    THREADS threads append LINES lines each:
//                                             send(PROCESS, 0x0, LINE, THREAD) returned LINE
//   probe torn LOG                            one line, then LOG moved to LOG.old, then one more:
//                                             send(7, 0x0, LINE, 0) returned LINE for LINE 0 and 1
//   probe hold LOG KIND                       (Windows) a thread takes an append lock of LOG and is
//                                             killed holding it (TerminateThread); then LOG.held is
//                                             made and the probe lives on for a minute.  KIND range:
//                                             the byte-range lock an earlier writer took; KIND word:
//                                             the append lock that WIRETAP.DLL takes under Wine;
//                                             KIND claim: that lock's next turn, claimed while it
//                                             is free
//   probe hold LOG KIND LINES                 the same, then the probe's own main thread appends
//                                             LINES lines (send(8, 0x0, LINE, 0) returned LINE)
//                                             and the probe ends
//   probe end LOG LINE                        (Windows, under Wine) a thread is ended (TerminateThread)
//                                             while it writes its started line (LINE started) or its
//                                             stopped line (LINE stopped) to LOG, held there by the
//                                             append lock, which the probe holds; then a new thread
//                                             traces to LOG.next: enable, send(9, 0x0, 1, 0) returned
//                                             1, disable.  Exit code 0 when it finished in 15 s, 8
//                                             when it did not, 5 or 6 when the thread could not be
//                                             caught in its write
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "wiretap.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>

struct HoldJob {
    const char *log;
    const char *kind;
    HANDLE taken;
    bool ok;
};

// The append lock of a log as WIRETAP.DLL picks it under Wine: the page
// "WIRETAP_APPEND_LOCKS_2" of 64 lines of 16 LONGs (line 0 the ticket
// counter), line 1 + h % 63 for h the FNV-1a hash of the full path with '/'
// as '\' and ASCII letters in upper case; a lock's first LONG is its
// holder's ticket, the second the ticket that claimed the next turn.
static volatile LONG *AppendLockWord(const char *log) {
    HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "WIRETAP_APPEND_LOCKS_2");
    if (section == nullptr) return nullptr;
    auto *words = static_cast<volatile LONG *>(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 4096));
    if (words == nullptr) return nullptr;
    char full[MAX_PATH * 2];
    DWORD n = GetFullPathNameA(log, sizeof full, full, nullptr);
    const char *name = n > 0 && n < sizeof full ? full : log;
    uint32_t hash = 2166136261u;
    for (const char *c = name; *c != '\0'; ++c) {
        unsigned char b = static_cast<unsigned char>(*c);
        if (b == '/') b = '\\';
        else if (b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 'a' + 'A');
        hash = (hash ^ b) * 16777619u;
    }
    return &words[(1 + hash % 63) * 16];
}

static DWORD WINAPI HoldLock(void *argument) {
    HoldJob *job = static_cast<HoldJob *>(argument);
    if (strcmp(job->kind, "range") != 0) {
        volatile LONG *word = AppendLockWord(job->log);
        if (word != nullptr && strcmp(job->kind, "claim") == 0) ++word;
        job->ok = word != nullptr && InterlockedCompareExchange(word, 0x5EED, 0) == 0;
    } else {
        HANDLE file = CreateFileA(job->log, FILE_APPEND_DATA | FILE_READ_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        OVERLAPPED range = {};
        range.Offset = 0xFFFFFFFEu;
        range.OffsetHigh = 0x7FFFFFFFu;
        job->ok = file != INVALID_HANDLE_VALUE && LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &range);
    }
    SetEvent(job->taken);
    Sleep(INFINITE);
    return 0;
}

static int Hold(const char *log, const char *kind, int lines) {
    HoldJob job = {log, kind, CreateEventA(nullptr, TRUE, FALSE, nullptr), false};
    HANDLE thread = CreateThread(nullptr, 0, HoldLock, &job, 0, nullptr);
    if (thread == nullptr || WaitForSingleObject(job.taken, 10000) != WAIT_OBJECT_0 || !job.ok) return 5;
    TerminateThread(thread, 9);
    WaitForSingleObject(thread, INFINITE);
    if (lines > 0) {
        if (!WSAEnableTrace(log, TRACE_FLAG_SOCKETS)) return 7;
        for (int line = 0; line < lines; ++line) TX_send(line, 8, nullptr, line, 0);
        return WSADisableTrace() ? 0 : 7;
    }
    std::string marker = std::string(log) + ".held";
    HANDLE held = CreateFileA(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) return 6;
    CloseHandle(held);
    Sleep(60000);
    return 0;
}

struct EndJob {
    const char *log;
    bool inStoppedLine;
    HANDLE enabled;     // set once the started line is written (stopped-line case)
    HANDLE goOn;        // then it disables
};

static DWORD WINAPI EnableAndDisable(void *argument) {
    EndJob *job = static_cast<EndJob *>(argument);
    WSAEnableTrace(job->log, TRACE_FLAG_SOCKETS);
    if (job->inStoppedLine) {
        SetEvent(job->enabled);
        WaitForSingleObject(job->goOn, INFINITE);
    }
    WSADisableTrace();
    return 0;
}

static DWORD WINAPI TraceNext(void *argument) {
    const char *log = static_cast<const char *>(argument);
    if (!WSAEnableTrace(log, TRACE_FLAG_SOCKETS)) return 1;
    TX_send(1, 9, nullptr, 1, 0);
    return WSADisableTrace() ? 0 : 1;
}

static int EndInWrite(const char *log, const char *line) {
    EndJob job = {log, strcmp(line, "stopped") == 0, CreateEventA(nullptr, TRUE, FALSE, nullptr),
                  CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    volatile LONG *word = AppendLockWord(log);
    if (word == nullptr) return 5;
    // The page's locks are shared by every log: another log's writer may
    // hold this one a moment.
    auto takeLock = [word] {
        for (int wait = 0; wait < 10000; ++wait) {
            if (InterlockedCompareExchange(word, 0x5EED, 0) == 0) return true;
            Sleep(1);
        }
        return false;
    };
    if (!job.inStoppedLine && !takeLock()) return 5;
    HANDLE writer = CreateThread(nullptr, 0, EnableAndDisable, &job, 0, nullptr);
    if (writer == nullptr) return 5;
    if (job.inStoppedLine && (WaitForSingleObject(job.enabled, 10000) != WAIT_OBJECT_0 || !takeLock())) return 5;
    SetEvent(job.goOn);
    // A writer that has waited a while for the lock claims its next turn:
    // from then on it is certainly inside its write.
    bool waiting = false;
    for (int wait = 0; wait < 10000 && !waiting; ++wait) {
        waiting = word[1] != 0;
        if (!waiting) Sleep(1);
    }
    if (!waiting) return 6;
    TerminateThread(writer, 9);
    WaitForSingleObject(writer, INFINITE);
    CloseHandle(writer);
    InterlockedExchange(word + 1, 0);
    InterlockedExchange(word, 0);

    std::string next = std::string(log) + ".next";
    HANDLE tracer = CreateThread(nullptr, 0, TraceNext, &next[0], 0, nullptr);
    if (tracer == nullptr) return 5;
    if (WaitForSingleObject(tracer, 15000) != WAIT_OBJECT_0) return 8;
    DWORD code = 1;
    GetExitCodeThread(tracer, &code);
    CloseHandle(tracer);
    return code == 0 ? 0 : 7;
}
#endif

static int Enable(const char *log) {
    if (!WSAEnableTrace(log, 0)) return 2;
    return WSADisableTrace() ? 0 : 3;
}

static int Torn(const char *log) {
    if (!WSAEnableTrace(log, TRACE_FLAG_SOCKETS)) return 2;
    TX_send(0, 7, nullptr, 0, 0);
    std::string aside = std::string(log) + ".old";
#ifdef _WIN32
    if (!MoveFileA(log, aside.c_str())) return 3;
#else
    if (rename(log, aside.c_str()) != 0) return 3;
#endif
    TX_send(1, 7, nullptr, 1, 0);
    return WSADisableTrace() ? 0 : 3;
}

static int Append(const char *log, int process, int threads, int lines) {
    std::vector<std::thread> workers;
    std::vector<int> failures(static_cast<size_t>(threads), 0);
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([=, &failures] {
            if (!WSAEnableTrace(log, TRACE_FLAG_SOCKETS)) {
                failures[static_cast<size_t>(t)] = 1;
                return;
            }
            for (int line = 0; line < lines; ++line) {
                if (TX_send(line, static_cast<WT_SOCKET>(process), nullptr, line, t) != line)
                    failures[static_cast<size_t>(t)] = 1;
            }
            WSADisableTrace();
        });
    }
    for (std::thread &w : workers) w.join();
    for (int f : failures) {
        if (f) return 4;
    }
    return 0;
}

int main(int argc, char **argv) {
    if (argc == 3 && strcmp(argv[1], "enable") == 0) return Enable(argv[2]);
    if (argc == 6 && strcmp(argv[1], "append") == 0)
        return Append(argv[2], atoi(argv[3]), atoi(argv[4]), atoi(argv[5]));
    if (argc == 3 && strcmp(argv[1], "torn") == 0) return Torn(argv[2]);
#ifdef _WIN32
    if (argc == 4 && strcmp(argv[1], "end") == 0) return EndInWrite(argv[2], argv[3]);
    if ((argc == 4 || argc == 5) && strcmp(argv[1], "hold") == 0) return Hold(argv[2], argv[3], argc == 5 ? atoi(argv[4]) : 0);
#endif
    return 1;
}
