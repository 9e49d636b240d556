// A sample program of the kinds that use the Winsock 2 data, event and
// extension calls as their users do; it knows nothing of WIRETAP.
//
//   sample_io events       an event-driven client (WSAEventSelect,
//                          WSAWaitForMultipleEvents, WSAEnumNetworkEvents)
//                          whose connection is refused; exits 2 saying so
//   sample_io overlapped   an overlapped server and client over loopback:
//                          AcceptEx, ConnectEx, GetAcceptExSockaddrs and
//                          DisconnectEx fetched through WSAIoctl, WSARecv
//                          pending, WSASend, WSAGetOverlappedResult
//   sample_io poll         a WSAPoll loop that times out, then reads
//   sample_io imported     overlapped, with AcceptEx and GetAcceptExSockaddrs
//                          imported from MSWSOCK rather than fetched
//   sample_io catalogue    asks how large the protocol and name-space
//                          catalogues are (functions that have no tracer)
//
// Built as sample_io_wsock (SAMPLE_IO_WSOCK32) it links WSOCK32 only and
// has one mode, "extensions": AcceptEx, GetAcceptExSockaddrs, TransmitFile
// and WSARecvEx as WSOCK32 exports them.
//
// It prints what it saw, the same whether traced or not (no handle, port
// or address but the ports it names, which a test reads).
// (sample_io_wsock declares the functions from the same headers; its
// import library makes them WSOCK32's.)
#include <winsock2.h>
#include <mswsock.h>
#include <windows.h>

#include <stdio.h>
#include <string.h>

namespace {

int Fail(const char *what) {
    printf("%s failed: %d\n", what, WSAGetLastError());
    return 1;
}

sockaddr_in Loopback(unsigned short port) {
    sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A listening socket on a loopback port of the system's choice.
SOCKET Listener(unsigned short *port) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = Loopback(0);
    int length = sizeof address;
    if (s == INVALID_SOCKET || bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) != 0 || listen(s, 4) != 0)
        return INVALID_SOCKET;
    *port = ntohs(address.sin_port);
    return s;
}

#ifndef SAMPLE_IO_WSOCK32

// A loopback port where nothing listens: bound and closed again.
unsigned short RefusedPort() {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = Loopback(0);
    int length = sizeof address;
    bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address);
    getsockname(s, reinterpret_cast<sockaddr *>(&address), &length);
    closesocket(s);
    return ntohs(address.sin_port);
}

int Events() {
    unsigned short port = RefusedPort();
    printf("refused port %u\n", port);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    WSAEVENT event = WSACreateEvent();
    if (s == INVALID_SOCKET || event == WSA_INVALID_EVENT) return Fail("socket");
    if (WSAEventSelect(s, event, FD_CONNECT | FD_CLOSE) != 0) return Fail("WSAEventSelect");
    sockaddr_in address = Loopback(port);
    if (connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 || WSAGetLastError() != WSAEWOULDBLOCK)
        return Fail("connect");
    DWORD woken = WSAWaitForMultipleEvents(1, &event, FALSE, 5000, FALSE);
    if (woken != WSA_WAIT_EVENT_0) return Fail("WSAWaitForMultipleEvents");
    WSANETWORKEVENTS events;
    if (WSAEnumNetworkEvents(s, event, &events) != 0) return Fail("WSAEnumNetworkEvents");
    int refused = (events.lNetworkEvents & FD_CONNECT) != 0 ? events.iErrorCode[FD_CONNECT_BIT] : 0;
    // Nothing more comes: the wait times out.
    DWORD again = WSAWaitForMultipleEvents(1, &event, FALSE, 50, FALSE);
    closesocket(s);
    WSACloseEvent(event);
    printf("second wait %s\n", again == WSA_WAIT_TIMEOUT ? "timed out" : "ended");
    if (refused != 0) {
        printf("cannot connect: error %d\n", refused);
        return 2;
    }
    printf("connected\n");
    return 0;
}

template <typename Function>
bool Fetch(SOCKET s, GUID id, Function *function) {
    DWORD bytes = 0;
    return WSAIoctl(s, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, function, sizeof *function, &bytes, nullptr,
                    nullptr) == 0;
}

// fetched: AcceptEx and GetAcceptExSockaddrs through WSAIoctl, else as
// MSWSOCK exports them (ConnectEx and DisconnectEx it does not export).
int Overlapped(bool fetched) {
    unsigned short port = 0;
    SOCKET listener = Listener(&port);
    if (listener == INVALID_SOCKET) return Fail("listen");
    LPFN_ACCEPTEX acceptEx = AcceptEx;
    LPFN_GETACCEPTEXSOCKADDRS getAcceptExSockaddrs = GetAcceptExSockaddrs;
    LPFN_CONNECTEX connectEx = nullptr;
    LPFN_DISCONNECTEX disconnectEx = nullptr;
    if (fetched &&
        (!Fetch(listener, WSAID_ACCEPTEX, &acceptEx) || !Fetch(listener, WSAID_GETACCEPTEXSOCKADDRS, &getAcceptExSockaddrs)))
        return Fail("WSAIoctl");

    // The server's accept goes on while the client connects.
    SOCKET accepted = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    char addresses[2 * (sizeof(sockaddr_in) + 16)];
    DWORD received = 0;
    WSAOVERLAPPED acceptDone;
    memset(&acceptDone, 0, sizeof acceptDone);
    acceptDone.hEvent = WSACreateEvent();
    BOOL acceptedAtOnce = acceptEx(listener, accepted, addresses, 0, sizeof(sockaddr_in) + 16, sizeof(sockaddr_in) + 16,
                                   &received, &acceptDone);
    if (!acceptedAtOnce && WSAGetLastError() != WSA_IO_PENDING) return Fail("AcceptEx");
    printf("AcceptEx %s\n", acceptedAtOnce ? "at once" : "pending");

    SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in any = Loopback(0);
    if (bind(client, reinterpret_cast<sockaddr *>(&any), sizeof any) != 0) return Fail("bind");
    if (!Fetch(client, WSAID_CONNECTEX, &connectEx) || !Fetch(client, WSAID_DISCONNECTEX, &disconnectEx))
        return Fail("WSAIoctl");
    sockaddr_in server = Loopback(port);
    WSAOVERLAPPED connectDone;
    memset(&connectDone, 0, sizeof connectDone);
    connectDone.hEvent = WSACreateEvent();
    BOOL connectedAtOnce = connectEx(client, reinterpret_cast<sockaddr *>(&server), sizeof server, nullptr, 0, nullptr, &connectDone);
    if (!connectedAtOnce && WSAGetLastError() != WSA_IO_PENDING) return Fail("ConnectEx");
    printf("ConnectEx %s\n", connectedAtOnce ? "at once" : "pending");

    DWORD transferred = 0, flags = 0;
    if (!WSAGetOverlappedResult(client, &connectDone, &transferred, TRUE, &flags)) return Fail("connecting");
    if (!WSAGetOverlappedResult(listener, &acceptDone, &transferred, TRUE, &flags)) return Fail("accepting");
    sockaddr *local = nullptr, *remote = nullptr;
    int localLength = 0, remoteLength = 0;
    getAcceptExSockaddrs(addresses, 0, sizeof(sockaddr_in) + 16, sizeof(sockaddr_in) + 16, &local, &localLength, &remote,
                         &remoteLength);
    printf("accepted from loopback: %s\n",
           remote != nullptr && reinterpret_cast<sockaddr_in *>(remote)->sin_addr.s_addr == htonl(INADDR_LOOPBACK) ? "yes" : "no");
    printf("local port %u\n", ntohs(reinterpret_cast<sockaddr_in *>(local)->sin_port));
    printf("remote port %u\n", ntohs(reinterpret_cast<sockaddr_in *>(remote)->sin_port));

    // The server reads before anything was sent: pending, and not done yet.
    char buffer[64];
    WSABUF in = {sizeof buffer, buffer};
    DWORD got = 0, inFlags = 0;
    WSAOVERLAPPED readDone;
    memset(&readDone, 0, sizeof readDone);
    readDone.hEvent = WSACreateEvent();
    if (WSARecv(accepted, &in, 1, &got, &inFlags, &readDone, nullptr) == 0 || WSAGetLastError() != WSA_IO_PENDING)
        return Fail("WSARecv");
    printf("WSARecv pending\n");
    if (WSAGetOverlappedResult(accepted, &readDone, &got, FALSE, &inFlags) || WSAGetLastError() != WSA_IO_INCOMPLETE)
        return Fail("an early look");

    char hello[] = "hello";
    WSABUF out = {5, hello};
    DWORD sent = 0;
    WSAOVERLAPPED sendDone;
    memset(&sendDone, 0, sizeof sendDone);
    sendDone.hEvent = WSACreateEvent();
    if (WSASend(client, &out, 1, &sent, 0, &sendDone, nullptr) != 0 &&
        (WSAGetLastError() != WSA_IO_PENDING || !WSAGetOverlappedResult(client, &sendDone, &sent, TRUE, &flags)))
        return Fail("WSASend");
    if (!WSAGetOverlappedResult(accepted, &readDone, &got, TRUE, &inFlags)) return Fail("reading");
    printf("server read %lu bytes: %.*s\n", got, static_cast<int>(got), buffer);

    BOOL disconnected = disconnectEx(client, nullptr, 0, 0);
    printf("DisconnectEx %s\n", disconnected ? "done" : "failed");
    closesocket(client);
    closesocket(accepted);
    closesocket(listener);
    WSACloseEvent(acceptDone.hEvent);
    WSACloseEvent(connectDone.hEvent);
    WSACloseEvent(readDone.hEvent);
    WSACloseEvent(sendDone.hEvent);
    return 0;
}

int Poll() {
    unsigned short port = 0;
    SOCKET listener = Listener(&port);
    SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in server = Loopback(port);
    if (listener == INVALID_SOCKET || connect(client, reinterpret_cast<sockaddr *>(&server), sizeof server) != 0)
        return Fail("connect");
    SOCKET accepted = accept(listener, nullptr, nullptr);
    if (accepted == INVALID_SOCKET) return Fail("accept");
    // Waits for data; the first round times out, and then the client sends.
    for (int round = 1; round <= 3; ++round) {
        WSAPOLLFD entry = {accepted, POLLRDNORM, 0};
        int ready = WSAPoll(&entry, 1, 50);
        if (ready < 0) return Fail("WSAPoll");
        if (ready == 0) {
            printf("round %d: nothing yet\n", round);
            if (send(client, "ping", 4, 0) != 4) return Fail("send");
            continue;
        }
        char buffer[16];
        int got = recv(accepted, buffer, sizeof buffer, 0);
        printf("round %d: read %d bytes\n", round, got);
        break;
    }
    closesocket(client);
    closesocket(accepted);
    closesocket(listener);
    return 0;
}

#else

// The extension functions as WSOCK32 exports them.
int Extensions() {
    unsigned short port = 0;
    SOCKET listener = Listener(&port);
    if (listener == INVALID_SOCKET) return Fail("listen");
    SOCKET accepted = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    char addresses[2 * (sizeof(sockaddr_in) + 16)];
    DWORD received = 0;
    OVERLAPPED acceptDone;
    memset(&acceptDone, 0, sizeof acceptDone);
    acceptDone.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    BOOL acceptedAtOnce = AcceptEx(listener, accepted, addresses, 0, sizeof(sockaddr_in) + 16, sizeof(sockaddr_in) + 16,
                                   &received, &acceptDone);
    if (!acceptedAtOnce && WSAGetLastError() != ERROR_IO_PENDING) return Fail("AcceptEx");
    printf("AcceptEx %s\n", acceptedAtOnce ? "at once" : "pending");
    SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in server = Loopback(port);
    if (connect(client, reinterpret_cast<sockaddr *>(&server), sizeof server) != 0) return Fail("connect");
    if (WaitForSingleObject(acceptDone.hEvent, 5000) != WAIT_OBJECT_0) return Fail("accepting");
    sockaddr *local = nullptr, *remote = nullptr;
    int localLength = 0, remoteLength = 0;
    GetAcceptExSockaddrs(addresses, 0, sizeof(sockaddr_in) + 16, sizeof(sockaddr_in) + 16, &local, &localLength, &remote,
                         &remoteLength);
    printf("local port %u\n", ntohs(reinterpret_cast<sockaddr_in *>(local)->sin_port));
    printf("remote port %u\n", ntohs(reinterpret_cast<sockaddr_in *>(remote)->sin_port));

    // A small file sent whole, then read with WSARecvEx.
    char path[MAX_PATH], folder[MAX_PATH];
    GetTempPathA(sizeof folder, folder);
    GetTempFileNameA(folder, "sio", 0, path);
    HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    DWORD written = 0;
    WriteFile(file, "file!", 5, &written, nullptr);
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    BOOL transmitted = TransmitFile(client, file, 0, 0, nullptr, nullptr, 0);
    printf("TransmitFile %s\n", transmitted ? "done" : "failed");
    char buffer[16];
    int flags = 0;
    int got = WSARecvEx(accepted, buffer, sizeof buffer, &flags);
    printf("WSARecvEx read %d bytes: %.*s\n", got, got > 0 ? got : 0, buffer);
    CloseHandle(file);
    closesocket(client);
    closesocket(accepted);
    closesocket(listener);
    CloseHandle(acceptDone.hEvent);
    return 0;
}

#endif

}  // namespace

#ifndef SAMPLE_IO_WSOCK32
/* Two calls that nothing traces, imported by name among the traced ones. */
int Catalogue() {
    DWORD protocols = 0, spaces = 0;
    int found = WSAEnumProtocolsA(nullptr, nullptr, &protocols);
    int named = WSAEnumNameSpaceProvidersA(&spaces, nullptr);
    printf("catalogue %s %s\n", found == SOCKET_ERROR ? "sized" : "listed", named == SOCKET_ERROR ? "sized" : "listed");
    return 0;
}
#endif

int main(int argc, char **argv) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return Fail("WSAStartup");
    const char *mode = argc > 1 ? argv[1] : "";
    int code = 64;
#ifdef SAMPLE_IO_WSOCK32
    if (strcmp(mode, "extensions") == 0) code = Extensions();
#else
    if (strcmp(mode, "events") == 0) code = Events();
    else if (strcmp(mode, "overlapped") == 0) code = Overlapped(true);
    else if (strcmp(mode, "imported") == 0) code = Overlapped(false);
    else if (strcmp(mode, "poll") == 0) code = Poll();
    else if (strcmp(mode, "catalogue") == 0) code = Catalogue();
#endif
    if (code == 64) printf("no such mode: %s\n", mode);
    fflush(stdout);
    WSACleanup();
    return code;
}
