// A long-running sample that knows nothing of WIRETAP: it makes socket calls
// in rounds until told to stop, checking that each behaves as it does
// untraced, for `wiretap attach` to come and go.
//
//   sample_loop [late]
//   sample_loop_late       the same as late, built without an import of WS2_32
//
// In its current folder: it makes loop.ready, holding its process id, once it runs (with late: before
// it loads WS2_32, which it then does once loop.go is there, fetching its
// functions by GetProcAddress); at the start of a round that finds loop.mark
// it deletes the mark after the round; it stops at the first round that
// finds loop.stop.  A second thread waits in recv all along, woken by one
// byte a round, so that a thread is inside a socket call whenever wiretap
// comes or goes.  At its end it prints "rounds N, every call as untraced"
// and exits 0; a call that behaves otherwise is printed and the exit code
// is 1.
#define WIN32_LEAN_AND_MEAN
#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <stdio.h>
#include <string.h>

namespace {

// The socket functions fetched by GetProcAddress (late); otherwise each call
// goes through the import table, read at the call, as a program's calls do.
struct Calls {
    decltype(&WSAStartup) startup;
    decltype(&WSACleanup) cleanup;
    decltype(&socket) socket;
    decltype(&bind) bind;
    decltype(&listen) listen;
    decltype(&getsockname) getsockname;
    decltype(&connect) connect;
    decltype(&accept) accept;
    decltype(&send) send;
    decltype(&recv) recv;
    decltype(&closesocket) closesocket;
    decltype(&WSAGetLastError) lastError;
};
Calls g_calls;
#ifdef SAMPLE_LOOP_LATE
// sample_loop_late imports nothing of WS2_32: every call is fetched.
const bool g_late = true;
#define CALL(field, name) g_calls.field
#else
bool g_late = false;
#define CALL(field, name) (g_late ? g_calls.field : ::name)
#endif

bool Exists(const char *name) { return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES; }

// The file, holding the process id: written under another name first, so
// that it is whole once it is there.
void Touch(const char *name) {
    char temporary[MAX_PATH];
    snprintf(temporary, sizeof temporary, "%s.tmp", name);
    HANDLE file = CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    char text[16];
    DWORD n = static_cast<DWORD>(snprintf(text, sizeof text, "%lu", GetCurrentProcessId())), written = 0;
    WriteFile(file, text, n, &written, nullptr);
    CloseHandle(file);
    MoveFileExA(temporary, name, MOVEFILE_REPLACE_EXISTING);
}

volatile LONG g_failures = 0;

void Fail(const char *what, long got, long wanted) {
    if (InterlockedIncrement(&g_failures) <= 5) {
        printf("check failed: %s gave %ld, not %ld\n", what, got, wanted);
        fflush(stdout);
    }
}

void Expect(const char *what, long got, long wanted) {
    if (got != wanted) Fail(what, got, wanted);
}

// A connected pair over the loopback: *a connected, *b accepted.
__attribute__((noinline)) bool Pair(SOCKET listener, const sockaddr_in &where, SOCKET *a, SOCKET *b) {
    *a = CALL(socket, socket)(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (*a == INVALID_SOCKET) {
        Fail("socket", -1, 0);
        return false;
    }
    Expect("connect", CALL(connect, connect)(*a, reinterpret_cast<const sockaddr *>(&where), sizeof where), 0);
    *b = CALL(accept, accept)(listener, nullptr, nullptr);
    if (*b == INVALID_SOCKET) {
        Fail("accept", -1, 0);
        CALL(closesocket, closesocket)(*a);
        return false;
    }
    return true;
}

// One call of the receiver's, a function of its own: a loop would keep the
// import slot's address in a register, and go on calling what it held.
__attribute__((noinline)) int ReceiveOne(SOCKET s, char *byte) { return CALL(recv, recv)(s, byte, 1, 0); }

// The receiver: one byte a round, each the next of the sequence, until the
// sender closes.
DWORD WINAPI Receive(void *argument) {
    SOCKET s = *static_cast<SOCKET *>(argument);
    unsigned char expected = 0;
    for (;;) {
        char byte = 0;
        int got = ReceiveOne(s, &byte);
        if (got == 0) break;
        if (got != 1) {
            Fail("the receiver's recv", got, 1);
            break;
        }
        Expect("the receiver's byte", static_cast<unsigned char>(byte), expected);
        ++expected;
    }
    return 0;
}

// One round, a function of its own (see ReceiveOne): a pair made, data
// across it, closed; a failing call and its error code; a byte to the
// receiver.
__attribute__((noinline)) void Round(SOCKET listener, const sockaddr_in &where, SOCKET sender, unsigned char next) {
    SOCKET a, b;
    if (Pair(listener, where, &a, &b)) {
        Expect("send", CALL(send, send)(a, "ping", 4, 0), 4);
        char got[8] = {};
        int n = 0;
        while (n < 4) {
            int r = CALL(recv, recv)(b, got + n, 4 - n, 0);
            if (r <= 0) {
                Fail("recv", r, 4 - n);
                break;
            }
            n += r;
        }
        Expect("the data received", memcmp(got, "ping", 4), 0);
        Expect("closesocket", CALL(closesocket, closesocket)(a), 0);
        Expect("closesocket", CALL(closesocket, closesocket)(b), 0);
    }
    Expect("closesocket(INVALID_SOCKET)", CALL(closesocket, closesocket)(INVALID_SOCKET), SOCKET_ERROR);
    Expect("its error code", CALL(lastError, WSAGetLastError)(), WSAENOTSOCK);
    char byte = static_cast<char>(next);
    Expect("the sender's send", CALL(send, send)(sender, &byte, 1, 0), 1);
}

template <typename Fn>
bool Fetch(HMODULE dll, const char *name, Fn *fn) {
    *fn = reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(dll, name)));
    return *fn != nullptr;
}

bool LoadLate() {
    HMODULE dll = LoadLibraryA("ws2_32.dll");
    return dll != nullptr && Fetch(dll, "WSAStartup", &g_calls.startup) && Fetch(dll, "WSACleanup", &g_calls.cleanup) &&
           Fetch(dll, "socket", &g_calls.socket) && Fetch(dll, "bind", &g_calls.bind) &&
           Fetch(dll, "listen", &g_calls.listen) && Fetch(dll, "getsockname", &g_calls.getsockname) &&
           Fetch(dll, "connect", &g_calls.connect) && Fetch(dll, "accept", &g_calls.accept) &&
           Fetch(dll, "send", &g_calls.send) && Fetch(dll, "recv", &g_calls.recv) &&
           Fetch(dll, "closesocket", &g_calls.closesocket) && Fetch(dll, "WSAGetLastError", &g_calls.lastError);
}

}  // namespace

int main(int argc, char **argv) {
#ifdef SAMPLE_LOOP_LATE
    (void)argc;
    (void)argv;
    const bool late = true;
#else
    bool late = argc > 1 && strcmp(argv[1], "late") == 0;
    g_late = late;
#endif
    if (late) {
        Touch("loop.ready");
        while (!Exists("loop.go") && !Exists("loop.stop")) Sleep(5);
        if (!LoadLate()) {
            printf("ws2_32.dll could not be loaded\n");
            return 2;
        }
    }
    WSADATA data;
    if (CALL(startup, WSAStartup)(MAKEWORD(2, 2), &data) != 0) {
        printf("WSAStartup failed\n");
        return 2;
    }
    SOCKET listener = CALL(socket, socket)(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in where = {};
    where.sin_family = AF_INET;
    where.sin_addr.S_un.S_un_b = {127, 0, 0, 1};
    int length = sizeof where;
    if (listener == INVALID_SOCKET || CALL(bind, bind)(listener, reinterpret_cast<sockaddr *>(&where), sizeof where) != 0 ||
        CALL(listen, listen)(listener, 4) != 0 || CALL(getsockname, getsockname)(listener, reinterpret_cast<sockaddr *>(&where), &length) != 0) {
        printf("no listener\n");
        return 2;
    }
    SOCKET sender, receiver;
    if (!Pair(listener, where, &sender, &receiver)) return 2;
    HANDLE thread = CreateThread(nullptr, 0, Receive, &receiver, 0, nullptr);
    if (!late) Touch("loop.ready");

    unsigned long rounds = 0;
    unsigned char next = 0;
    for (;; ++rounds) {
        if (Exists("loop.stop")) break;
        bool marked = Exists("loop.mark");
        Round(listener, where, sender, next++);
        if (marked) DeleteFileA("loop.mark");
    }
    Expect("closesocket", CALL(closesocket, closesocket)(sender), 0);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CALL(closesocket, closesocket)(receiver);
    CALL(closesocket, closesocket)(listener);
    CALL(cleanup, WSACleanup)();
    if (g_failures != 0) return 1;
    printf("rounds %lu, every call as untraced\n", rounds);
    return 0;
}
