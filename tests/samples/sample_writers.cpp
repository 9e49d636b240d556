// A program whose threads make failing socket calls as fast as they can,
// knowing nothing of WIRETAP; for the tests that end a traced program (or
// wiretap.exe) in the middle, the test of many threads at once, and the
// benchmark of a written line.
//
//   sample_writers write THREADS CALLS RECORD
//       THREADS threads each make CALLS calls of closesocket(S), S =
//       (thread + 1) * 1000000 + call, which fail with 10038.  RECORD is a
//       file mapped shared: word 0 the process id, word 1 the threads
//       started, word 16 + thread the calls of that thread that have
//       returned (stored after each return, before the next call).
//   sample_writers spawn THREADS CALLS RECORD
//       starts "write THREADS CALLS RECORD" as a child and waits for it.
//   sample_writers series COUNT CALLS
//       starts COUNT children one after another, each "together 1 CALLS",
//       and waits for each.
//   sample_writers together THREADS CALLS [paced]
//       THREADS threads, all alive at once before any calls, each making
//       CALLS calls of closesocket(S) as above (paced: a pause of a
//       millisecond after each).
//   sample_writers bench THREADS CALLS [quick]
//       THREADS threads each make CALLS calls of closesocket(INVALID_SOCKET)
//       (quick: WSAIsBlocking(), an ordinary line of a call that takes no lock
//       of the system's, where closesocket takes one for its socket list);
//       prints "ns per call X lines per second Y".
#ifdef SAMPLE_WINSOCK1
#include <winsock.h>
#else
#include <winsock2.h>
#endif

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

DWORD g_pauseMs = 0;    // after each call

struct Work {
    unsigned thread;
    unsigned calls;
    volatile LONG *done;        // null: not recorded
    HANDLE go;                  // null: no waiting
    bool invalid;               // closesocket(INVALID_SOCKET)
    bool quick;                // WSAIsBlocking() instead
    volatile LONG *finished;    // together: threads done with their calls
    LONG threads;
    HANDLE allDone;             // together: set when every thread is done; null: no waiting
};

DWORD WINAPI Calls(void *argument) {
    Work *work = static_cast<Work *>(argument);
    if (work->go != nullptr) WaitForSingleObject(work->go, INFINITE);
    for (unsigned k = 0; k < work->calls; ++k) {
        if (work->quick) {
            WSAIsBlocking();
            continue;
        }
        SOCKET s = work->invalid ? INVALID_SOCKET : static_cast<SOCKET>((work->thread + 1) * 1000000u + k);
        closesocket(s);
        if (g_pauseMs != 0) Sleep(g_pauseMs);
        if (work->done != nullptr) InterlockedExchange(work->done, static_cast<LONG>(k + 1));
    }
    // Every thread stays until all have made their calls: they trace at once.
    if (work->allDone != nullptr) {
        if (InterlockedIncrement(work->finished) == work->threads) SetEvent(work->allDone);
        WaitForSingleObject(work->allDone, INFINITE);
    }
    return 0;
}

int RunThreads(unsigned threads, unsigned calls, volatile LONG *record, bool together, bool invalid, bool quick,
               double *seconds) {
    Work *work = new Work[threads];
    HANDLE *handles = new HANDLE[threads];
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE allDone = together ? CreateEventA(nullptr, TRUE, FALSE, nullptr) : nullptr;
    static volatile LONG finished = 0;
    for (unsigned i = 0; i < threads; ++i) {
        work[i] = {i, calls, record != nullptr ? record + 16 + i : nullptr, go, invalid, quick, &finished,
                   static_cast<LONG>(threads), allDone};
        handles[i] = CreateThread(nullptr, 64 * 1024, Calls, &work[i], STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (handles[i] == nullptr) return 3;
        if (record != nullptr) InterlockedIncrement(record + 1);
    }
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    SetEvent(go);
    for (unsigned i = 0; i < threads; ++i) {
        WaitForSingleObject(handles[i], INFINITE);
        CloseHandle(handles[i]);
    }
    QueryPerformanceCounter(&end);
    *seconds = static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
    CloseHandle(go);
    return 0;
}

volatile LONG *MapRecord(const char *path) {
    HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    HANDLE section = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 4096, nullptr);
    if (section == nullptr) return nullptr;
    return static_cast<volatile LONG *>(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 4096));
}

// This program again with arguments, waited for: its exit code (3: it
// could not be started).
int RunChild(const char *arguments) {
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    char line[4 * MAX_PATH];
    snprintf(line, sizeof line, "\"%s\" %s", self, arguments);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child = {};
    if (!CreateProcessA(self, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child)) return 3;
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    return static_cast<int>(code);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 4) return 2;
    const char *mode = argv[1];
    unsigned threads = static_cast<unsigned>(strtoul(argv[2], nullptr, 10));
    unsigned calls = static_cast<unsigned>(strtoul(argv[3], nullptr, 10));
    if (threads == 0 || threads > 1000) return 2;
    if (strcmp(mode, "spawn") == 0 && argc > 4) {
        char line[3 * MAX_PATH];
        snprintf(line, sizeof line, "write %u %u \"%s\"", threads, calls, argv[4]);
        return RunChild(line);
    }
    if (strcmp(mode, "series") == 0) {
        char line[64];
        snprintf(line, sizeof line, "together 1 %u", calls);
        for (unsigned i = 0; i < threads; ++i) {
            int code = RunChild(line);
            if (code != 0) return code;
        }
        return 0;
    }
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 4;
    double seconds = 0;
    if (strcmp(mode, "write") == 0 && argc > 4 && threads <= 1000 - 16) {
        volatile LONG *record = MapRecord(argv[4]);
        if (record == nullptr) return 5;
        record[0] = static_cast<LONG>(GetCurrentProcessId());
        int status = RunThreads(threads, calls, record, false, false, false, &seconds);
        printf("done\n");
        return status;
    }
    if (strcmp(mode, "together") == 0) {
        if (argc > 4 && strcmp(argv[4], "paced") == 0) g_pauseMs = 1;
        int status = RunThreads(threads, calls, nullptr, true, false, false, &seconds);
        printf("done\n");
        return status;
    }
    if (strcmp(mode, "bench") == 0) {
        int status = RunThreads(threads, calls, nullptr, false, true, argc > 4 && strcmp(argv[4], "quick") == 0, &seconds);
        double lines = static_cast<double>(threads) * calls;
        printf("ns per call %.1f lines per second %.0f\n", seconds * 1e9 / lines, lines / seconds);
        return status;
    }
    return 2;
}
