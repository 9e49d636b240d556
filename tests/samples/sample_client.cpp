// A Winsock program written the ordinary way and knowing nothing of
// WIRETAP.  One source, built unmodified four ways: importing WS2_32 by
// name (sample_ws2), WSOCK32 by name (sample_wsock, winsock.h), WS2_32 by
// ordinal (sample_ordinal) and loading WS2_32 at run time with LoadLibrary
// and GetProcAddress (sample_dynamic).  It prints every value that its
// calls' trace lines hold, so a test can write down the exact lines.
//
//   sample basic [CODE]   one thread's calls; exits with CODE (default 0)
//   sample thread         the main thread's calls and a second thread's
//   sample data           data both ways over loopback, select, ioctlsocket,
//                         options, and a refused non-blocking connect's SO_ERROR
//   sample child [PROGRAM [MODE]]
//                         one call, then runs "sample basic 7" as a child (CreateProcessA);
//                         PROGRAM: that program instead; MODE: "PROGRAM MODE" instead
//   sample childw         the same with CreateProcessW
//   sample childexec      ... with WinExec (the child found by its parent id)
//   sample childuser      ... with CreateProcessAsUserA and the process's token
//   sample childuserw     ... with CreateProcessAsUserW
//   sample start NAME     starts NAME.exe from its own folder (CreateProcessA,
//                         no socket calls), waits and prints its exit code
//   sample churn MS       4 threads keep starting workers that each make one
//                         closesocket and end, for MS milliseconds
//   sample leave          main returns while 4 threads still make closesocket calls
//   sample args ...       prints its arguments, one per line, in brackets
//   sample rawline ...    prints its argument count and its command line as
//                         GetCommandLineW gives it (UTF-8)
//   sample plugin         loads sample_plugin.dll (which imports WS2_32) and calls it
//   sample one            one socket call (start-up benchmark)
//   sample reload         (sample_dynamic) 5 calls, then frees WS2_32 until it
//                         unloads, loads it again at another base, 5 calls more
//   sample loop N         N calls of WSAIsBlocking, timed: "ns per call X"
//   sample interrupt      waits up to 10 s for Ctrl-C or Ctrl-Break (file
//                         "interrupt.ready" in its temporary folder once it
//                         listens); exits 58 when one came, 4 otherwise
//   sample ctrlc PID      presses Ctrl-C on the console of process PID: every
//                         process on it gets the event (no socket calls)
//   sample burst T N      T threads, released at once, make their first socket
//                         calls together: N closesocket(-1) each, before any
//                         other socket call of the process (no WSAStartup)
#ifdef SAMPLE_WINSOCK1
#include <winsock.h>
#else
#include <winsock2.h>
#include <ws2tcpip.h>
#endif

#include <tlhelp32.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#ifdef SAMPLE_DYNAMIC
// The functions as GetProcAddress gives them, closesocket by its ordinal.
#define SAMPLE_FUNCTIONS(X) \
    X(socket) X(bind) X(getsockname) X(setsockopt) X(getsockopt) X(gethostbyname) X(WSAStartup) \
    X(WSACleanup) X(WSAGetLastError) X(htons) X(htonl) X(ntohs) X(inet_ntoa) X(WSAIsBlocking) \
    X(listen) X(connect) X(accept) X(send) X(recv) X(select) X(ioctlsocket)
#define SAMPLE_POINTER(name) decltype(&::name) g_##name;
SAMPLE_FUNCTIONS(SAMPLE_POINTER)
decltype(&::closesocket) g_closesocket;
#define CALL(name) g_##name

bool LoadSocketFunctions() {
    HMODULE ws2 = LoadLibraryA("ws2_32.dll");
    if (ws2 == nullptr) return false;
    bool complete = true;
#define SAMPLE_LOOKUP(name) \
    g_##name = reinterpret_cast<decltype(g_##name)>(reinterpret_cast<void *>(GetProcAddress(ws2, #name))); \
    complete = complete && g_##name != nullptr;
    SAMPLE_FUNCTIONS(SAMPLE_LOOKUP)
    g_closesocket = reinterpret_cast<decltype(g_closesocket)>(reinterpret_cast<void *>(GetProcAddress(ws2, MAKEINTRESOURCEA(3))));
    return complete && g_closesocket != nullptr;
}
#else
#define CALL(name) name
bool LoadSocketFunctions() { return true; }
#endif

namespace {

// An address at its full width (64 bits in a 64-bit build).
unsigned long long Address(const void *p) { return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)); }

sockaddr_in Loopback(unsigned short port) {
    sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = CALL(htons)(port);
    address.sin_addr.s_addr = CALL(htonl)(INADDR_LOOPBACK);
    return address;
}

int Basic() {
    printf("thread %lu\n", GetCurrentThreadId());
    SOCKET s = CALL(socket)(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    printf("socket %lu\n", static_cast<unsigned long>(s));
    sockaddr_in address = Loopback(0);
    printf("bind %d\n", CALL(bind)(s, reinterpret_cast<sockaddr *>(&address), sizeof address));
    int length = sizeof address;
    printf("getsockname %d\n", CALL(getsockname)(s, reinterpret_cast<sockaddr *>(&address), &length));
    printf("port %u length at 0x%llx\n", CALL(ntohs)(address.sin_port), Address(&length));
    // IP_TTL: 7 in winsock.h (Winsock 1.1, WSOCK32's own getsockopt and
    // setsockopt), 4 in ws2tcpip.h.
    int ttl = 33;
    printf("ttl option %d value at 0x%llx\n", IP_TTL, Address(&ttl));
    printf("setsockopt %d\n", CALL(setsockopt)(s, IPPROTO_IP, IP_TTL, reinterpret_cast<char *>(&ttl), sizeof ttl));
    ttl = 0;
    int ttlLength = sizeof ttl;
    int got = CALL(getsockopt)(s, IPPROTO_IP, IP_TTL, reinterpret_cast<char *>(&ttl), &ttlLength);
    printf("getsockopt %d ttl %d length at 0x%llx\n", got, ttl, Address(&ttlLength));
    int closed = CALL(closesocket)(INVALID_SOCKET);
    printf("closesocket invalid %d error %d\n", closed, CALL(WSAGetLastError)());
    hostent *local = CALL(gethostbyname)("localhost");
    printf("localhost %s\n", local != nullptr ? CALL(inet_ntoa)(*reinterpret_cast<in_addr *>(local->h_addr_list[0])) : "unknown");
    printf("closesocket %d\n", CALL(closesocket)(s));
    return 0;
}

// The request it sends: longer than 64 bytes, with a quote, a backslash and line ends.
const char kRequest[] = "GET /index.html HTTP/1.0\r\nUser-Agent: \"sample\\1\"\r\nAccept: */*\r\nX-Padding: 0123456789\r\n\r\n";

int Data() {
    printf("thread %lu\n", GetCurrentThreadId());
    SOCKET server = CALL(socket)(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = Loopback(0);
    CALL(bind)(server, reinterpret_cast<sockaddr *>(&address), sizeof address);
    int length = sizeof address;
    CALL(getsockname)(server, reinterpret_cast<sockaddr *>(&address), &length);
    CALL(listen)(server, 1);
    SOCKET client = CALL(socket)(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    int connected = CALL(connect)(client, reinterpret_cast<sockaddr *>(&address), sizeof address);
    sockaddr_in peer;
    int peerLength = sizeof peer;
    SOCKET accepted = CALL(accept)(server, reinterpret_cast<sockaddr *>(&peer), &peerLength);
    printf("server %lu port %u client %lu connect %d accepted %lu peer port %u\n", static_cast<unsigned long>(server),
           CALL(ntohs)(address.sin_port), static_cast<unsigned long>(client), connected,
           static_cast<unsigned long>(accepted), CALL(ntohs)(peer.sin_port));
    int sent = CALL(send)(client, kRequest, sizeof kRequest - 1, 0);
    char buffer[256];
    int received = CALL(recv)(accepted, buffer, sizeof buffer, 0);
    int more = CALL(send)(client, "hello", 5, 0);
    printf("send %d recv %d send %d\n", sent, received, more);
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(client, &readable);
    FD_SET(accepted, &readable);
    timeval none = {0, 0};
    printf("select %d\n", CALL(select)(0, &readable, nullptr, nullptr, &none));
    u_long nonblocking = 1;
    printf("ioctlsocket %d\n", CALL(ioctlsocket)(accepted, FIONBIO, &nonblocking));
    int rcvbuf = 0;
    int rcvbufLength = sizeof rcvbuf;
    int got = CALL(getsockopt)(accepted, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char *>(&rcvbuf), &rcvbufLength);
    printf("getsockopt %d rcvbuf %d\n", got, rcvbuf);
    // A port that nobody listens on: bound, then closed.
    SOCKET gone = CALL(socket)(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in free = Loopback(0);
    CALL(bind)(gone, reinterpret_cast<sockaddr *>(&free), sizeof free);
    length = sizeof free;
    CALL(getsockname)(gone, reinterpret_cast<sockaddr *>(&free), &length);
    CALL(closesocket)(gone);
    SOCKET refused = CALL(socket)(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    u_long on = 1;
    CALL(ioctlsocket)(refused, FIONBIO, &on);
    int connecting = CALL(connect)(refused, reinterpret_cast<sockaddr *>(&free), sizeof free);
    int connectError = CALL(WSAGetLastError)();
    fd_set failed;
    FD_ZERO(&failed);
    FD_SET(refused, &failed);
    timeval wait = {5, 0};
    int ready = CALL(select)(0, nullptr, nullptr, &failed, &wait);
    int error = 0;
    int errorLength = sizeof error;
    got = CALL(getsockopt)(refused, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &errorLength);
    printf("gone %lu free port %u refused %lu connect %d error %d select %d getsockopt %d so_error %d\n",
           static_cast<unsigned long>(gone), CALL(ntohs)(free.sin_port), static_cast<unsigned long>(refused), connecting,
           connectError, ready, got, error);
    CALL(closesocket)(refused);
    CALL(closesocket)(accepted);
    CALL(closesocket)(client);
    CALL(closesocket)(server);
    return 0;
}

struct SecondThread {
    SOCKET s;
    int closed;
};

DWORD WINAPI SecondThreadCalls(void *argument) {
    SecondThread *work = static_cast<SecondThread *>(argument);
    work->s = CALL(socket)(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    work->closed = CALL(closesocket)(work->s);
    return 0;
}

int Thread() {
    printf("process %lu main thread %lu\n", GetCurrentProcessId(), GetCurrentThreadId());
    SOCKET s = CALL(socket)(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    SecondThread work = {INVALID_SOCKET, -1};
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, SecondThreadCalls, &work, 0, &id);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    printf("main socket %lu\n", static_cast<unsigned long>(s));
    printf("second thread %lu socket %lu closed %d\n", id, static_cast<unsigned long>(work.s), work.closed);
    printf("main closesocket %d\n", CALL(closesocket)(s));
    return 0;
}

// How Child starts "basic 7": itself, or the program given (one of the
// other width, say).
enum ChildStart { kCreateProcessA, kCreateProcessW, kWinExec, kCreateProcessAsUserA, kCreateProcessAsUserW };

// The child that WinExec started: the one process whose parent this is.
bool FoundChild(PROCESS_INFORMATION *child) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    bool found = false;
    for (BOOL more = Process32First(snapshot, &entry); more && !found; more = Process32Next(snapshot, &entry)) {
        if (entry.th32ParentProcessID != GetCurrentProcessId()) continue;
        child->hProcess = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, entry.th32ProcessID);
        child->dwProcessId = entry.th32ProcessID;
        found = child->hProcess != nullptr;
    }
    CloseHandle(snapshot);
    return found;
}

int Start(const char *name) {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    while (n > 0 && path[n - 1] != '\\') --n;
    snprintf(path + n, sizeof path - n, "%s.exe", name);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child = {};
    if (!CreateProcessA(path, nullptr, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child)) return 3;
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    printf("%s exited %lu\n", name, code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return 0;
}

int Child(ChildStart how, const char *program, const char *mode) {
    if (mode == nullptr) mode = "basic 7";
    printf("process %lu\n", GetCurrentProcessId());
    int closed = CALL(closesocket)(INVALID_SOCKET);
    printf("closesocket invalid %d error %d\n", closed, CALL(WSAGetLastError)());
    fflush(stdout);
    PROCESS_INFORMATION child = {};
    HANDLE token = nullptr;
    if ((how == kCreateProcessAsUserA || how == kCreateProcessAsUserW) &&
        !OpenProcessToken(GetCurrentProcess(), TOKEN_ASSIGN_PRIMARY | TOKEN_DUPLICATE | TOKEN_QUERY, &token))
        return 3;
    if (how == kCreateProcessW || how == kCreateProcessAsUserW) {
        wchar_t self[MAX_PATH];
        if (program != nullptr) MultiByteToWideChar(CP_ACP, 0, program, -1, self, MAX_PATH);
        else GetModuleFileNameW(nullptr, self, MAX_PATH);
        wchar_t line[MAX_PATH + 32];
        swprintf(line, MAX_PATH + 32, L"\"%ls\" %hs", self, mode);
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        BOOL started = how == kCreateProcessW
                           ? CreateProcessW(self, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child)
                           : CreateProcessAsUserW(token, self, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child);
        if (!started) return 3;
    } else {
        char self[MAX_PATH];
        if (program != nullptr) snprintf(self, sizeof self, "%s", program);
        else GetModuleFileNameA(nullptr, self, sizeof self);
        char line[MAX_PATH + 32];
        snprintf(line, sizeof line, "\"%s\" %s", self, mode);
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        BOOL started = FALSE;
        if (how == kCreateProcessA)
            started = CreateProcessA(self, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child);
        else if (how == kCreateProcessAsUserA)
            started = CreateProcessAsUserA(token, self, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child);
        else
            started = WinExec(line, SW_HIDE) > 31 && FoundChild(&child);
        if (!started) return 3;
    }
    if (token != nullptr) CloseHandle(token);
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    printf("child %lu exited %lu\n", child.dwProcessId, code);
    if (child.hThread != nullptr) CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return 0;
}

// ---- Threads that start and end while making socket calls ----

volatile LONG g_stop = 0;
volatile LONG g_workers = 0;

DWORD WINAPI Worker(void *) {
    CALL(closesocket)(INVALID_SOCKET);
    InterlockedIncrement(&g_workers);
    return 0;
}

DWORD WINAPI Starter(void *) {
    while (!g_stop) {
        HANDLE worker = CreateThread(nullptr, 0, Worker, nullptr, 0, nullptr);
        if (worker == nullptr) continue;
        WaitForSingleObject(worker, INFINITE);
        CloseHandle(worker);
    }
    return 0;
}

int Churn(int milliseconds) {
    HANDLE starters[4];
    for (HANDLE &starter : starters) starter = CreateThread(nullptr, 0, Starter, nullptr, 0, nullptr);
    Sleep(static_cast<DWORD>(milliseconds));
    InterlockedExchange(&g_stop, 1);
    WaitForMultipleObjects(4, starters, TRUE, INFINITE);
    printf("churn finished: %s\n", g_workers > 0 ? "workers ran" : "no worker ran");
    return 0;
}

int Plugin() {
    printf("thread %lu\n", GetCurrentThreadId());
    HMODULE plugin = LoadLibraryA("sample_plugin.dll");
    typedef int (*PluginCallFn)(void);
    PluginCallFn call = plugin != nullptr ? reinterpret_cast<PluginCallFn>(reinterpret_cast<void *>(GetProcAddress(plugin, "PluginCall"))) : nullptr;
    if (call == nullptr) return 3;
    printf("plugin call error %d\n", call());
    return 0;
}

#ifdef SAMPLE_DYNAMIC
int Reload() {
    for (int i = 0; i < 5; ++i) CALL(closesocket)(INVALID_SOCKET);
    CALL(WSACleanup)();
    HMODULE ws2 = GetModuleHandleA("ws2_32.dll");
    char *base = reinterpret_cast<char *>(ws2);
    const IMAGE_NT_HEADERS *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER *>(base)->e_lfanew);
    SIZE_T size = nt->OptionalHeader.SizeOfImage;
    for (int i = 0; i < 64 && GetModuleHandleA("ws2_32.dll") != nullptr; ++i) FreeLibrary(ws2);
    if (GetModuleHandleA("ws2_32.dll") != nullptr) {
        printf("ws2_32 stays loaded\n");
        return 3;
    }
    // The old range taken, so that the next load goes elsewhere.
    void *taken = VirtualAlloc(base, size, MEM_RESERVE, PAGE_NOACCESS);
    if (!LoadSocketFunctions()) return 3;
    printf("ws2_32 again at another base: %s\n",
           GetModuleHandleA("ws2_32.dll") != ws2 && taken != nullptr ? "yes" : "no");
    WSADATA data;
    if (CALL(WSAStartup)(MAKEWORD(1, 1), &data) != 0) return 3;
    for (int i = 0; i < 5; ++i) CALL(closesocket)(INVALID_SOCKET);
    return 0;
}
#endif

int Loop(int count) {
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    int blocking = 0;
    QueryPerformanceCounter(&start);
    for (int i = 0; i < count; ++i) blocking += CALL(WSAIsBlocking)();
    QueryPerformanceCounter(&end);
    printf("ns per call %.1f (blocking %d)\n",
           1e9 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart) / count,
           blocking);
    return 0;
}

// ---- First calls at once ----

HANDLE g_release = nullptr;
volatile LONG g_burstCalls = 0;
volatile LONG g_burstWaiting = 0;

DWORD WINAPI BurstWorker(void *) {
    InterlockedIncrement(&g_burstWaiting);
    WaitForSingleObject(g_release, INFINITE);
    for (LONG i = 0; i < g_burstCalls; ++i) CALL(closesocket)(INVALID_SOCKET);
    return 0;
}

int Burst(int threads, int calls) {
    if (threads < 1 || threads > 64) return 2;
    g_burstCalls = calls;
    g_release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE workers[64];
    for (int i = 0; i < threads; ++i) workers[i] = CreateThread(nullptr, 0, BurstWorker, nullptr, 0, nullptr);
    // Every worker is at the event before any is let go.
    while (g_burstWaiting < threads) Sleep(1);
    SetEvent(g_release);
    WaitForMultipleObjects(static_cast<DWORD>(threads), workers, TRUE, INFINITE);
    for (int i = 0; i < threads; ++i) CloseHandle(workers[i]);
    printf("burst of %d threads done\n", threads);
    return 0;
}

// ---- Console control events ----

HANDLE g_interrupted = nullptr;
volatile LONG g_event = -1;

BOOL WINAPI OnInterrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    InterlockedExchange(&g_event, static_cast<LONG>(event));
    SetEvent(g_interrupted);
    return TRUE;
}

int Interrupt() {
    g_interrupted = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnInterrupt, TRUE);
    char ready[MAX_PATH];
    DWORD n = GetTempPathA(MAX_PATH - 16, ready);
    if (n == 0 || n >= MAX_PATH - 16) return 3;
    strcat(ready, "interrupt.ready");
    CloseHandle(CreateFileA(ready, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (WaitForSingleObject(g_interrupted, 10000) != WAIT_OBJECT_0) {
        printf("no interrupt\n");
        return 4;
    }
    printf("interrupted by %s\n", g_event == CTRL_C_EVENT ? "Ctrl-C" : "Ctrl-Break");
    // Ends a little after the event, as a program that tidies up would: a
    // parent on the same console that the event ended has gone by then.
    Sleep(300);
    return 58;
}

// The event goes to every process attached to the console, this one
// included, which ignores it.
int PressCtrlC(DWORD process) {
    FreeConsole();
    if (!AttachConsole(process)) return 5;
    SetConsoleCtrlHandler(nullptr, TRUE);
    BOOL sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    FreeConsole();
    return sent ? 0 : 6;
}

// A thread that makes socket calls until the process ends.  The threads
// of "leave" are these, all started before main returns: under Wine a
// process that ends while one of its threads is being made crashes at
// times (one run in 30 or so, with no tracing at all).
DWORD WINAPI Caller(void *) {
    for (;;) {
        CALL(closesocket)(INVALID_SOCKET);
        InterlockedIncrement(&g_workers);
    }
}

int Leave() {
    for (int i = 0; i < 4; ++i) CloseHandle(CreateThread(nullptr, 0, Caller, nullptr, 0, nullptr));
    Sleep(300);
    printf("main returns while workers run\n");
    fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc > 1 && strcmp(argv[1], "args") == 0) {
        for (int i = 2; i < argc; ++i) printf("[%s]\n", argv[i]);
        return 0;
    }
    if (argc > 1 && strcmp(argv[1], "rawline") == 0) {
        const wchar_t *line = GetCommandLineW();
        int n = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
        char *text = static_cast<char *>(malloc(static_cast<size_t>(n)));
        WideCharToMultiByte(CP_UTF8, 0, line, -1, text, n, nullptr, nullptr);
        printf("argc %d\nline [%s]\n", argc, text);
        free(text);
        return 0;
    }
    if (argc > 2 && strcmp(argv[1], "start") == 0) return Start(argv[2]);
    if (argc > 2 && strcmp(argv[1], "ctrlc") == 0) return PressCtrlC(strtoul(argv[2], nullptr, 10));
    if (!LoadSocketFunctions()) {
        printf("WS2_32 functions missing\n");
        return 3;
    }
    if (argc > 3 && strcmp(argv[1], "burst") == 0) return Burst(atoi(argv[2]), atoi(argv[3]));
    WSADATA data;
    if (CALL(WSAStartup)(MAKEWORD(1, 1), &data) != 0) return 3;
    const char *mode = argc > 1 ? argv[1] : "basic";
    int status = 2;
    const char *childProgram = argc > 2 ? argv[2] : nullptr, *childMode = argc > 3 ? argv[3] : nullptr;
    if (strcmp(mode, "basic") == 0) status = Basic() + (argc > 2 ? atoi(argv[2]) : 0);
    else if (strcmp(mode, "thread") == 0) status = Thread();
    else if (strcmp(mode, "data") == 0) status = Data();
    else if (strcmp(mode, "child") == 0) status = Child(kCreateProcessA, childProgram, childMode);
    else if (strcmp(mode, "childw") == 0) status = Child(kCreateProcessW, childProgram, childMode);
    else if (strcmp(mode, "childexec") == 0) status = Child(kWinExec, childProgram, childMode);
    else if (strcmp(mode, "childuser") == 0) status = Child(kCreateProcessAsUserA, childProgram, childMode);
    else if (strcmp(mode, "childuserw") == 0) status = Child(kCreateProcessAsUserW, childProgram, childMode);
    else if (strcmp(mode, "churn") == 0 && argc > 2) status = Churn(atoi(argv[2]));
    else if (strcmp(mode, "leave") == 0) return Leave();
    else if (strcmp(mode, "plugin") == 0) status = Plugin();
#ifdef SAMPLE_DYNAMIC
    else if (strcmp(mode, "reload") == 0) status = Reload();
#endif
    else if (strcmp(mode, "interrupt") == 0) status = Interrupt();
    else if (strcmp(mode, "one") == 0) status = CALL(closesocket)(INVALID_SOCKET) == SOCKET_ERROR ? 0 : 1;
    else if (strcmp(mode, "loop") == 0 && argc > 2) status = Loop(atoi(argv[2]));     // no WSACleanup: the workers still call
    printf("WSACleanup %d\n", CALL(WSACleanup)());
    fflush(stdout);
    return status;
}
