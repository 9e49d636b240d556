// A sample program that looks at what a traced call leaves behind for its
// caller; it knows nothing of WIRETAP and prints the same whether traced or
// not (run_test compares the two).
//
//   sample_face errors   each call with a last error set before it: the
//                        result, GetLastError and WSAGetLastError after it,
//                        on the main thread and as a new thread's first call
//   sample_face lookups  functions fetched with GetProcAddress (by name and
//                        by ordinal) and LoadLibrary, FreeLibrary, again
//   sample_face stack    traced calls with large buffers on a thread of a
//                        64 KB stack
//   sample_face tls      traced calls from the program's TLS callback as a
//                        thread starts and as it ends
//   sample_face terminate  threads making traced calls ended by
//                        TerminateThread, twenty times; then calls of its own
//   sample_face exit     a thread that is not the main one ends the process
//                        while four others make traced calls; exits 7
//
// Built as sample_face_wsock (SAMPLE_WINSOCK1) it imports WSOCK32 instead.
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <string.h>

namespace {

const DWORD kBefore = 0x1234;

#ifdef SAMPLE_WINSOCK1
const char kSocketDll[] = "wsock32.dll";
#else
const char kSocketDll[] = "ws2_32.dll";
#endif

// What the call left: its result, then both error codes (read in that
// order, each right after the other, as a caller would).
void Show(const char *what, long long result) {
    DWORD last = GetLastError();
    int socketError = WSAGetLastError();
    printf("%s: %lld, last error %lu, socket error %d\n", what, result, last, socketError);
}

#define CHECK(what, call) \
    do { \
        SetLastError(kBefore); \
        long long checked = static_cast<long long>(call); \
        Show(what, checked); \
    } while (0)

sockaddr_in Loopback(unsigned short port) {
    sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// The calls whose results do not vary from run to run (no handle printed).
void ErrorCalls(const char *who) {
    printf("-- %s\n", who);
    char name[256];
    SOCKET s = INVALID_SOCKET;
    CHECK("socket", (s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)) != INVALID_SOCKET);
    sockaddr_in address = Loopback(0);
    CHECK("bind", bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address));
    int length = sizeof address;
    CHECK("getsockname", getsockname(s, reinterpret_cast<sockaddr *>(&address), &length));
    int value = 1;
    CHECK("setsockopt", setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<char *>(&value), sizeof value));
    length = sizeof value;
    CHECK("getsockopt", getsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<char *>(&value), &length));
    u_long on = 1;
    CHECK("ioctlsocket", ioctlsocket(s, FIONBIO, &on));
    char buffer[64];
    CHECK("recv would block", recv(s, buffer, sizeof buffer, 0));
    CHECK("sendto", sendto(s, "face", 4, 0, reinterpret_cast<sockaddr *>(&address), sizeof address));
    sockaddr_in from;
    int fromLength = sizeof from;
    CHECK("recvfrom", recvfrom(s, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &fromLength));
    CHECK("gethostname", gethostname(name, sizeof name));
    CHECK("gethostname too short", gethostname(name, 1));
    CHECK("inet_addr", inet_addr("127.0.0.1") == htonl(INADDR_LOOPBACK));
    CHECK("inet_addr bad", inet_addr("not an address") == INADDR_NONE);
    CHECK("getservbyname", getservbyname("nonexistent-service", "tcp") == nullptr);
    CHECK("closesocket", closesocket(s));
    CHECK("closesocket again", closesocket(s));
    CHECK("closesocket -1", closesocket(INVALID_SOCKET));
    CHECK("setsockopt on nothing", setsockopt(INVALID_SOCKET, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<char *>(&value), 4));
}

DWORD WINAPI ErrorThread(void *) {
    ErrorCalls("a new thread");
    return 0;
}

int Errors() {
    ErrorCalls("the main thread");
    HANDLE thread = CreateThread(nullptr, 0, ErrorThread, nullptr, 0, nullptr);
    if (thread == nullptr) return 1;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return 0;
}

typedef int(WINAPI *CloseFn)(SOCKET);
typedef int(WINAPI *HostNameFn)(char *, int);

int Lookups() {
    CHECK("LoadLibraryA", LoadLibraryA(kSocketDll) != nullptr);
    HMODULE dll = GetModuleHandleA(kSocketDll);
    CHECK("LoadLibraryA of nothing", LoadLibraryA("no-such-library.dll") != nullptr);
    CloseFn byName = nullptr, byOrdinal = nullptr;
    CHECK("GetProcAddress closesocket", (byName = reinterpret_cast<CloseFn>(
                                             reinterpret_cast<void *>(GetProcAddress(dll, "closesocket")))) != nullptr);
    CHECK("GetProcAddress ordinal 3", (byOrdinal = reinterpret_cast<CloseFn>(
                                           reinterpret_cast<void *>(GetProcAddress(dll, MAKEINTRESOURCEA(3))))) != nullptr);
    CHECK("GetProcAddress of nothing", GetProcAddress(dll, "NoSuchFunction") != nullptr);
    CHECK("GetProcAddress ordinal 60000", GetProcAddress(dll, MAKEINTRESOURCEA(60000)) != nullptr);
    if (byName == nullptr || byOrdinal == nullptr) return 1;
    CHECK("closesocket by name", byName(INVALID_SOCKET));
    CHECK("closesocket by ordinal", byOrdinal(INVALID_SOCKET));
    HostNameFn hostName = reinterpret_cast<HostNameFn>(reinterpret_cast<void *>(GetProcAddress(dll, "gethostname")));
    char name[256];
    CHECK("gethostname fetched", hostName != nullptr && hostName(name, sizeof name) == 0);
    // mswsock loaded, freed and loaded again.
    HMODULE mswsock = nullptr;
    for (int round = 0; round < 2; ++round) {
        CHECK("LoadLibraryW mswsock", (mswsock = LoadLibraryW(L"mswsock.dll")) != nullptr);
        CHECK("FreeLibrary mswsock", FreeLibrary(mswsock));
    }
    CHECK("closesocket -1", closesocket(INVALID_SOCKET));
    return 0;
}

// A thread with a small stack: the calls with the most data the lines can show.
DWORD WINAPI SmallStack(void *) {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in address = Loopback(0);
    int length = sizeof address;
    bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address);
    getsockname(s, reinterpret_cast<sockaddr *>(&address), &length);
    static char data[4096];
    memset(data, 'x', sizeof data);
    int sent = sendto(s, data, 2048, 0, reinterpret_cast<sockaddr *>(&address), sizeof address);
    static char in[4096];
    int got = recv(s, in, sizeof in, 0);
    int result = 0, received = 0;
    DWORD bytes = 0, gotBytes = 0;
#ifndef SAMPLE_WINSOCK1
    WSABUF buffers[2] = {{1024, data}, {1024, data + 1024}};
    result = WSASendTo(s, buffers, 2, &bytes, 0, reinterpret_cast<sockaddr *>(&address), sizeof address, nullptr, nullptr);
    WSABUF inBuffers[2] = {{1024, in}, {1024, in + 1024}};
    DWORD flags = 0;
    received = WSARecv(s, inBuffers, 2, &gotBytes, &flags, nullptr, nullptr);
#endif
    closesocket(s);
    printf("small stack: sent %d, got %d, WSASendTo %d (%lu), WSARecv %d (%lu)\n", sent, got, result, bytes, received,
           gotBytes);
    return 0;
}

int Stack() {
    HANDLE thread = CreateThread(nullptr, 64 * 1024, SmallStack, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) return 1;
    WaitForSingleObject(thread, INFINITE);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    printf("small stack thread ended with %lu\n", code);
    return 0;
}

volatile LONG g_looping = 0;

DWORD WINAPI Looper(void *) {
    InterlockedIncrement(&g_looping);
    for (;;) {
        char name[256];
        gethostname(name, sizeof name);
        closesocket(INVALID_SOCKET);
    }
}

DWORD WINAPI Ender(void *) {
    printf("ending the process from another thread\n");
    fflush(stdout);
    ExitProcess(7);
}

int Exit() {
    for (int i = 0; i < 4; ++i) CloseHandle(CreateThread(nullptr, 0, Looper, nullptr, 0, nullptr));
    while (g_looping < 4) Sleep(1);
    Sleep(50);
    HANDLE ender = CreateThread(nullptr, 0, Ender, nullptr, 0, nullptr);
    WaitForSingleObject(ender, INFINITE);
    return 1;   // never reached: the process ends with 7
}

// The TLS callback's calls while g_tlsCalls is set: a thread's start and end.
volatile LONG g_tlsCalls = 0;
int g_tlsResults[2][2];     // [attach, detach][result, last error]

void NTAPI TlsCallback(void *, DWORD reason, void *) {
    if (g_tlsCalls == 0 || (reason != DLL_THREAD_ATTACH && reason != DLL_THREAD_DETACH)) return;
    int at = reason == DLL_THREAD_ATTACH ? 0 : 1;
    SetLastError(kBefore);
    g_tlsResults[at][0] = closesocket(INVALID_SOCKET);
    g_tlsResults[at][1] = static_cast<int>(GetLastError());
}

DWORD WINAPI TlsThread(void *) {
    char name[256];
    SetLastError(kBefore);
    int result = gethostname(name, sizeof name);
    printf("thread: gethostname %d, last error %lu\n", result, GetLastError());
    return 0;
}

int Tls() {
    g_tlsCalls = 1;
    for (int round = 0; round < 3; ++round) {
        HANDLE thread = CreateThread(nullptr, 0, TlsThread, nullptr, 0, nullptr);
        if (thread == nullptr) return 1;
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        printf("TLS callback: at the start %d (%d), at the end %d (%d)\n", g_tlsResults[0][0], g_tlsResults[0][1],
               g_tlsResults[1][0], g_tlsResults[1][1]);
    }
    g_tlsCalls = 0;
    return 0;
}

int Terminate() {
    for (int round = 0; round < 20; ++round) {
        g_looping = 0;
        HANDLE thread = CreateThread(nullptr, 0, Looper, nullptr, 0, nullptr);
        if (thread == nullptr) return 1;
        while (g_looping == 0) Sleep(0);
        Sleep(round % 5);
        TerminateThread(thread, 3);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    CHECK("closesocket -1 after", closesocket(INVALID_SOCKET));
    HANDLE thread = CreateThread(nullptr, 0, TlsThread, nullptr, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return 0;
}

}  // namespace

extern "C" {
// The program's TLS callback, in the loader's list (the C runtime's TLS
// directory runs what stands between .CRT$XLA and .CRT$XLZ).
__attribute__((section(".CRT$XLF"), used)) PIMAGE_TLS_CALLBACK g_tlsCallback = TlsCallback;
}

int main(int argc, char **argv) {
    WSADATA data;
#ifdef SAMPLE_WINSOCK1
    if (WSAStartup(MAKEWORD(1, 1), &data) != 0) return 1;
#else
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 1;
#endif
    setvbuf(stdout, nullptr, _IONBF, 0);
    const char *mode = argc > 1 ? argv[1] : "";
    int code = 2;
    if (strcmp(mode, "errors") == 0) code = Errors();
    else if (strcmp(mode, "lookups") == 0) code = Lookups();
    else if (strcmp(mode, "stack") == 0) code = Stack();
    else if (strcmp(mode, "tls") == 0) code = Tls();
    else if (strcmp(mode, "terminate") == 0) code = Terminate();
    else if (strcmp(mode, "exit") == 0) code = Exit();
    else printf("usage: sample_face errors|lookups|stack|tls|terminate|exit\n");
    WSACleanup();
    return code;
}
