// A Winsock 1.1 program written the ordinary way: winsock.h, linked with
// wsock32, nothing of WIRETAP.  It makes real calls on loopback and prints
// its own outcome, the same on every run, so that a run through the dropin can
// be compared with a plain one.
//
//   dropin_client            one thread: stream and datagram sockets, lookups
//   dropin_client threads N  N threads at once, each with its own datagrams
//   dropin_client where      the file of the WSOCK32 it runs with
//   dropin_client lasterror  the thread's last error as main starts
#include <winsock.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

void Report(const char *what, int result) { printf("%s %d error %d\n", what, result, WSAGetLastError()); }

sockaddr_in Loopback(unsigned short port) {
    sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

unsigned short PortOf(SOCKET s) {
    sockaddr_in address;
    int length = sizeof address;
    if (getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

int SingleThread() {
    // The first traced call succeeds: the code set before it stays.
    char host[256];
    WSASetLastError(4242);
    Report("gethostname", gethostname(host, sizeof host));
    Report("closesocket invalid", closesocket(INVALID_SOCKET));

    SOCKET server = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    printf("server socket %s\n", server == INVALID_SOCKET ? "invalid" : "valid");
    sockaddr_in address = Loopback(0);
    Report("bind", bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address));
    Report("listen", listen(server, 1));
    unsigned short port = PortOf(server);
    printf("port %s\n", port != 0 ? "known" : "unknown");

    SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    address = Loopback(port);
    Report("connect", connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address));
    sockaddr_in peer;
    int peerLength = sizeof peer;
    SOCKET accepted = accept(server, reinterpret_cast<sockaddr *>(&peer), &peerLength);
    printf("accepted %s from %s\n", accepted == INVALID_SOCKET ? "none" : "one", inet_ntoa(peer.sin_addr));

    // IP_TTL of winsock.h is the Winsock 1.1 number 7.
    int ttl = 33;
    Report("setsockopt ttl", setsockopt(client, IPPROTO_IP, IP_TTL, reinterpret_cast<char *>(&ttl), sizeof ttl));
    ttl = 0;
    int ttlLength = sizeof ttl;
    Report("getsockopt ttl", getsockopt(client, IPPROTO_IP, IP_TTL, reinterpret_cast<char *>(&ttl), &ttlLength));
    printf("ttl %d\n", ttl);

    Report("send", send(client, "hello", 5, 0));
    char buffer[64];
    int received = recv(accepted, buffer, sizeof buffer, 0);
    Report("recv", received);
    printf("received \"%.*s\"\n", received > 0 ? received : 0, buffer);

    u_long nonBlocking = 1;
    Report("ioctlsocket FIONBIO", ioctlsocket(accepted, FIONBIO, &nonBlocking));
    Report("recv nothing yet", recv(accepted, buffer, sizeof buffer, 0));
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(accepted, &readable);
    timeval now = {0, 0};
    Report("select now", select(0, &readable, nullptr, nullptr, &now));
    sockaddr_in name;
    int nameLength = sizeof name;
    Report("getpeername", getpeername(accepted, reinterpret_cast<sockaddr *>(&name), &nameLength));
    Report("shutdown", shutdown(client, 1));
    FD_ZERO(&readable);
    FD_SET(accepted, &readable);
    timeval later = {5, 0};
    Report("select later", select(0, &readable, nullptr, nullptr, &later));
    Report("recv end", recv(accepted, buffer, sizeof buffer, 0));
    Report("closesocket accepted", closesocket(accepted));
    Report("closesocket client", closesocket(client));
    Report("closesocket server", closesocket(server));

    // Nobody listens on the port any more.
    SOCKET refused = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    Report("connect refused", connect(refused, reinterpret_cast<sockaddr *>(&address), sizeof address));
    Report("closesocket refused", closesocket(refused));

    SOCKET datagram = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    address = Loopback(0);
    Report("bind datagram", bind(datagram, reinterpret_cast<sockaddr *>(&address), sizeof address));
    address = Loopback(PortOf(datagram));
    Report("sendto", sendto(datagram, "ping", 4, 0, reinterpret_cast<sockaddr *>(&address), sizeof address));
    sockaddr_in from;
    int fromLength = sizeof from;
    Report("recvfrom", recvfrom(datagram, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &fromLength));
    printf("datagram from %s, own port %s\n", inet_ntoa(from.sin_addr),
           from.sin_port == address.sin_port ? "yes" : "no");
    Report("closesocket datagram", closesocket(datagram));

    hostent *local = gethostbyname("localhost");
    printf("localhost %s\n", local != nullptr ? inet_ntoa(*reinterpret_cast<in_addr *>(local->h_addr_list[0])) : "unknown");
    // A dotted quad to an address, and a name, which is none.
    unsigned long quad = inet_addr("127.0.0.1");
    unsigned long none = inet_addr("vm");
    printf("inet_addr %08lx %s\n", quad, none == INADDR_NONE ? "none" : "some");
    protoent *tcp = getprotobyname("tcp");
    printf("tcp %d\n", tcp != nullptr ? tcp->p_proto : -1);
    protoent *udp = getprotobynumber(17);
    printf("17 %s\n", udp != nullptr ? udp->p_name : "unknown");
    servent *ftp = getservbyname("ftp", "tcp");
    printf("ftp %d\n", ftp != nullptr ? ntohs(ftp->s_port) : -1);
    servent *byPort = getservbyport(htons(21), "tcp");
    printf("21 %s\n", byPort != nullptr ? byPort->s_name : "unknown");
    printf("blocking %s\n", WSAIsBlocking() ? "yes" : "no");
    return 0;
}

struct ThreadWork {
    int index;          // 1 to N: thread k sends 10 * k bytes
    HANDLE start;
    int sent;
    int received;
    int closeError;
};

// Every thread holds its socket before any closes one, so that no two
// threads are given the same handle.
volatile LONG g_openSockets = 0;
LONG g_threadCount = 0;

DWORD WINAPI DatagramThread(void *argument) {
    ThreadWork *work = static_cast<ThreadWork *>(argument);
    WaitForSingleObject(work->start, INFINITE);
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    InterlockedIncrement(&g_openSockets);
    while (g_openSockets < g_threadCount) Sleep(1);
    sockaddr_in address = Loopback(0);
    bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address);
    address = Loopback(PortOf(s));
    char payload[64];
    memset(payload, 'a' + work->index, sizeof payload);
    work->sent = sendto(s, payload, 10 * work->index, 0, reinterpret_cast<sockaddr *>(&address), sizeof address);
    char buffer[64];
    sockaddr_in from;
    int fromLength = sizeof from;
    work->received = recvfrom(s, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
    closesocket(s);
    closesocket(s);         // a second time: not a socket any more
    work->closeError = WSAGetLastError();
    return 0;
}

int Threads(int count) {
    if (count < 1 || count > 32) return 2;
    ThreadWork work[32];
    HANDLE threads[32];
    g_threadCount = count;
    HANDLE start = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    for (int i = 0; i < count; ++i) {
        work[i] = ThreadWork{i + 1, start, 0, 0, 0};
        threads[i] = CreateThread(nullptr, 0, DatagramThread, &work[i], 0, nullptr);
    }
    SetEvent(start);
    WaitForMultipleObjects(count, threads, TRUE, INFINITE);
    for (int i = 0; i < count; ++i) {
        CloseHandle(threads[i]);
        printf("thread %d sent %d received %d error %d\n", work[i].index, work[i].sent, work[i].received,
               work[i].closeError);
    }
    CloseHandle(start);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    const DWORD lastError = GetLastError();     // before anything of main can change it
    if (argc == 2 && strcmp(argv[1], "lasterror") == 0) {
        printf("last error %lu\n", lastError);
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "where") == 0) {
        char path[MAX_PATH] = "";
        GetModuleFileNameA(GetModuleHandleA("wsock32.dll"), path, sizeof path);
        printf("%s\n", path);
        return 0;
    }
    WSADATA data;
    int started = WSAStartup(MAKEWORD(1, 1), &data);
    printf("WSAStartup %d version %d.%d\n", started, LOBYTE(data.wVersion), HIBYTE(data.wVersion));
    if (started != 0) return 1;
    int status = argc == 3 && strcmp(argv[1], "threads") == 0 ? Threads(atoi(argv[2])) : SingleThread();
    printf("WSACleanup %d\n", WSACleanup());
    fflush(stdout);
    return status;
}
