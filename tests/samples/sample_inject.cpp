// A sample that knows nothing of WIRETAP, for failures made on purpose
// (wiretap run -e inject=): each step prints what the program saw, the
// result and WSAGetLastError, so that a test compares what an injection
// did with what the program got.  Over loopback:
//
//   listening on port P                     (getsockname)
//   connect attempt N: socket S returned R error E     (a retry loop: a new socket after each failure, 4 tries)
//   send: returned N                        (each call of a send-all loop of 100 bytes)
//   received 100 bytes, the same            (the peer's side)
//   WSASend: returned R error E sent N, buffers 10 10  (two buffers of 10; the array after the call)
//   sendto byte N: returned R error E       (six calls of one byte each)
//   getaddrinfo: returned R error E
//   gethostbyname: found | NULL error E
//
// With the argument "child-too" it then runs itself again, without it, and
// waits for that child (whose lines follow its own).  Exit code 0 when
// every step got through (the child's too), 1 otherwise.
#define WIN32_LEAN_AND_MEAN
#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <stdio.h>
#include <string.h>

namespace {

bool Fail(const char *what) {
    printf("%s failed: error %d\n", what, WSAGetLastError());
    return false;
}

bool Run() {
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (listener == INVALID_SOCKET || bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(listener, 4) != 0)
        return Fail("listen");
    if (getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) return Fail("getsockname");
    printf("listening on port %d\n", ntohs(address.sin_port));

    // The retry loop: a refused connect is tried again on a new socket.
    SOCKET client = INVALID_SOCKET;
    for (int attempt = 1; attempt <= 4 && client == INVALID_SOCKET; ++attempt) {
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        int result = connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address);
        int error = WSAGetLastError();
        printf("connect attempt %d: socket %d returned %d error %d\n", attempt, static_cast<int>(s), result,
               result == 0 ? 0 : error);
        if (result == 0) client = s;
        else closesocket(s);
    }
    if (client == INVALID_SOCKET) return Fail("connect");
    SOCKET server = accept(listener, nullptr, nullptr);
    if (server == INVALID_SOCKET) return Fail("accept");

    // The send-all loop: what send took, call by call.
    char message[100];
    for (int i = 0; i < 100; ++i) message[i] = static_cast<char>('a' + i % 26);
    int sent = 0;
    while (sent < 100) {
        int n = send(client, message + sent, 100 - sent, 0);
        printf("send: returned %d\n", n);
        if (n <= 0) return Fail("send");
        sent += n;
    }
    char got[100];
    int received = 0;
    while (received < 100) {
        int n = recv(server, got + received, 100 - received, 0);
        if (n <= 0) return Fail("recv");
        received += n;
    }
    printf("received %d bytes, %s\n", received, memcmp(got, message, 100) == 0 ? "the same" : "not the same");

    // WSASend over two buffers: what it sent, and the array as it is after.
    WSABUF buffers[2] = {{10, message}, {10, message + 10}};
    DWORD count = 0;
    int result = WSASend(client, buffers, 2, &count, 0, nullptr, nullptr);
    int error = WSAGetLastError();
    printf("WSASend: returned %d error %d sent %lu, buffers %lu %lu\n", result, result == 0 ? 0 : error, count,
           buffers[0].len, buffers[1].len);
    for (DWORD left = result == 0 ? count : 0; left > 0;) {
        int n = recv(server, got, static_cast<int>(left), 0);
        if (n <= 0) return Fail("recv");
        left -= static_cast<DWORD>(n);
    }

    // One byte at a time, each call's outcome.
    for (int i = 1; i <= 6; ++i) {
        int n = sendto(client, message, 1, 0, nullptr, 0);
        printf("sendto byte %d: returned %d error %d\n", i, n, n == 1 ? 0 : WSAGetLastError());
    }

    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    WSASetLastError(0);
    result = getaddrinfo("localhost", "80", &hints, &found);
    printf("getaddrinfo: returned %d error %d\n", result, result == 0 ? 0 : WSAGetLastError());
    if (result == 0) freeaddrinfo(found);

    hostent *host = gethostbyname("localhost");
    if (host != nullptr) printf("gethostbyname: found\n");
    else printf("gethostbyname: NULL error %d\n", WSAGetLastError());

    closesocket(server);
    closesocket(client);
    closesocket(listener);
    return true;
}

}  // namespace

// Runs this program again, without arguments; its exit code.
DWORD RunChild() {
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 1;
    char line[MAX_PATH + 2];
    snprintf(line, sizeof line, "\"%s\"", self);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child = {};
    if (!CreateProcessA(self, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child)) return 1;
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return code;
}

int main(int argc, char **argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        printf("WSAStartup failed\n");
        return 1;
    }
    bool good = Run();
    WSACleanup();
    if (argc > 1 && strcmp(argv[1], "child-too") == 0) {
        printf("child:\n");
        good = RunChild() == 0 && good;
    }
    return good ? 0 : 1;
}
