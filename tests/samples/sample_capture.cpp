// Known bytes over loopback for `wiretap run --capture`: a TCP exchange
// over IPv4 (the client sends kRequest in two calls, the server answers
// kReply), two UDP datagrams of kDatagramSize bytes (the second received
// with no address asked for), and a TCP exchange over IPv6 (kRequest6).
// Prints each step's outcome; exit 0 when all went.
//   sample_capture child   the same, then the same again in a child process
//   sample_capture hold    the IPv4 exchange, then "pid N ready" and it
//                          waits to be ended
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <stdio.h>
#include <string.h>

namespace {

const char kRequest[] = "GET /capture HTTP/1.0\r\n\r\n";
const char kReply[] = "HTTP/1.0 200 OK\r\n\r\nwiretap";
const char kRequest6[] = "over IPv6";
const int kDatagramSize = 1500;

bool Exchange(int family, const char *request, const char *reply) {
    sockaddr_storage address = {};
    int length;
    if (family == AF_INET) {
        sockaddr_in *in = reinterpret_cast<sockaddr_in *>(&address);
        in->sin_family = AF_INET;
        in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof *in;
    } else {
        sockaddr_in6 *in6 = reinterpret_cast<sockaddr_in6 *>(&address);
        in6->sin6_family = AF_INET6;
        in6->sin6_addr = in6addr_loopback;
        length = sizeof *in6;
    }
    SOCKET listener = socket(family, SOCK_STREAM, IPPROTO_TCP);
    if (bind(listener, reinterpret_cast<sockaddr *>(&address), length) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return false;
    SOCKET client = socket(family, SOCK_STREAM, IPPROTO_TCP);
    if (connect(client, reinterpret_cast<sockaddr *>(&address), length) != 0) return false;
    SOCKET server = accept(listener, nullptr, nullptr);
    if (server == INVALID_SOCKET) return false;
    size_t half = strlen(request) / 2;
    send(client, request, static_cast<int>(half), 0);
    send(client, request + half, static_cast<int>(strlen(request) - half), 0);
    char buffer[256];
    size_t got = 0;
    while (got < strlen(request)) {
        int n = recv(server, buffer + got, static_cast<int>(sizeof buffer - got), 0);
        if (n <= 0) return false;
        got += n;
    }
    send(server, reply, static_cast<int>(strlen(reply)), 0);
    shutdown(server, SD_SEND);
    got = 0;
    for (int n; (n = recv(client, buffer + got, static_cast<int>(sizeof buffer - got), 0)) > 0;) got += n;
    closesocket(client);
    closesocket(server);
    closesocket(listener);
    return got == strlen(reply) && memcmp(buffer, reply, got) == 0;
}

bool Datagram() {
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof to;
    SOCKET receiver = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    SOCKET sender = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in from = to;
    if (bind(receiver, reinterpret_cast<sockaddr *>(&to), length) != 0 ||
        getsockname(receiver, reinterpret_cast<sockaddr *>(&to), &length) != 0 ||
        bind(sender, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0)
        return false;
    char data[kDatagramSize], got[kDatagramSize + 1];
    for (int i = 0; i < kDatagramSize; ++i) data[i] = static_cast<char>('a' + i % 26);
    if (sendto(sender, data, kDatagramSize, 0, reinterpret_cast<sockaddr *>(&to), length) != kDatagramSize) return false;
    sockaddr_in source = {};
    int sourceLength = sizeof source;
    int n = recvfrom(receiver, got, sizeof got, 0, reinterpret_cast<sockaddr *>(&source), &sourceLength);
    bool first = n == kDatagramSize && memcmp(got, data, n) == 0;
    data[0] = 'Z';
    if (sendto(sender, data, kDatagramSize, 0, reinterpret_cast<sockaddr *>(&to), length) != kDatagramSize) return false;
    n = recvfrom(receiver, got, sizeof got, 0, nullptr, nullptr);
    closesocket(sender);
    closesocket(receiver);
    return first && n == kDatagramSize && memcmp(got, data, n) == 0;
}

/* Itself again with no argument, waited for; true when it went. */
bool Child() {
    char self[MAX_PATH];
    if (GetModuleFileNameA(nullptr, self, sizeof self) == 0) return false;
    char line[MAX_PATH + 2];
    snprintf(line, sizeof line, "\"%s\"", self);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(self, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) return false;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return code == 0;
}

}  // namespace

int main(int argc, char **argv) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 1;
    bool hold = argc > 1 && strcmp(argv[1], "hold") == 0;
    bool tcp = Exchange(AF_INET, kRequest, kReply);
    printf("tcp ipv4: %s\n", tcp ? "ok" : "failed");
    if (hold) {
        printf("pid %lu ready\n", static_cast<unsigned long>(GetCurrentProcessId()));
        fflush(stdout);
        Sleep(INFINITE);
    }
    bool udp = Datagram();
    printf("udp: %s\n", udp ? "ok" : "failed");
    bool tcp6 = Exchange(AF_INET6, kRequest6, "ok6");
    printf("tcp ipv6: %s\n", tcp6 ? "ok" : "failed");
    WSACleanup();
    bool child = true;
    if (argc > 1 && strcmp(argv[1], "child") == 0) {
        fflush(stdout);
        child = Child();
        printf("child: %s\n", child ? "ok" : "failed");
    }
    return tcp && udp && tcp6 && child ? 0 : 1;
}
