// A sample program that learns of its overlapped receives each way Windows
// tells it, over a loopback TCP pair; it knows nothing of WIRETAP.
//
//   sample_completions FILE
//
//   1. an overlapped ReadFile of FILE (which it writes first) on a
//      completion port, dequeued with GetQueuedCompletionStatus: a file's
//      completion, not a socket's;
//   2. WSARecv on the server's socket (on the same port), pending until
//      the client sends "hello", dequeued with GetQueuedCompletionStatus;
//   3. WSARecv on the client's socket with an event, pending until the
//      server sends "world!", ended with WSAGetOverlappedResult;
//   4. WSARecv on the client's socket with a completion routine, pending
//      until the server sends "abc", which runs in an alertable SleepEx;
//   5. WSARecv on the client's socket with an event, pending until the
//      server sends "xy", ended with GetOverlappedResult;
//   6. another file read and WSARecv on the server's socket, pending until
//      the client sends "ex!", both dequeued with
//      GetQueuedCompletionStatusEx.
//
// It prints what each step got, the same whether traced or not; exits 1
// when a step goes otherwise.
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <string.h>

namespace {

int Fail(const char *what) {
    printf("%s failed: %lu\n", what, GetLastError());
    return 1;
}

DWORD g_routineBytes = 0;
bool g_routineRan = false;

void CALLBACK Received(DWORD error, DWORD bytes, LPWSAOVERLAPPED, DWORD) {
    g_routineRan = true;
    g_routineBytes = error == 0 ? bytes : 0;
}

// A connected loopback pair.
bool Pair(SOCKET *server, SOCKET *client) {
    SOCKET listener = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (listener == INVALID_SOCKET || bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0 || listen(listener, 1) != 0)
        return false;
    *client = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    if (*client == INVALID_SOCKET || connect(*client, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return false;
    *server = accept(listener, nullptr, nullptr);
    closesocket(listener);
    return *server != INVALID_SOCKET;
}

// Starts an overlapped receive into buffer; true when it is pending.
bool ReceivePending(SOCKET s, char *buffer, ULONG size, WSAOVERLAPPED *overlapped,
                    LPWSAOVERLAPPED_COMPLETION_ROUTINE routine = nullptr) {
    WSABUF wsabuf = {size, buffer};
    DWORD flags = 0;
    return WSARecv(s, &wsabuf, 1, nullptr, &flags, overlapped, routine) == SOCKET_ERROR &&
           WSAGetLastError() == WSA_IO_PENDING;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        printf("usage: sample_completions FILE\n");
        return 2;
    }
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return Fail("WSAStartup");
    SOCKET server, client;
    if (!Pair(&server, &client)) return Fail("the pair");
    HANDLE port = CreateIoCompletionPort(reinterpret_cast<HANDLE>(server), nullptr, 1, 0);
    if (port == nullptr) return Fail("CreateIoCompletionPort");

    // 1. A file's read on the same port.
    HANDLE file = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (file == INVALID_HANDLE_VALUE || CreateIoCompletionPort(file, port, 2, 0) != port) return Fail("the file");
    OVERLAPPED written = {};
    written.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The write's event has its low bit set: its completion reaches no port.
    written.hEvent = reinterpret_cast<HANDLE>(reinterpret_cast<ULONG_PTR>(written.hEvent) | 1);
    DWORD count = 0;
    if (!WriteFile(file, "file data", 9, nullptr, &written) && GetLastError() != ERROR_IO_PENDING) return Fail("WriteFile");
    if (!GetOverlappedResult(file, &written, &count, TRUE) || count != 9) return Fail("the write");
    char fileBuffer[16];
    OVERLAPPED read = {};
    if (!ReadFile(file, fileBuffer, sizeof fileBuffer, nullptr, &read) && GetLastError() != ERROR_IO_PENDING)
        return Fail("ReadFile");
    ULONG_PTR key = 0;
    LPOVERLAPPED done = nullptr;
    if (!GetQueuedCompletionStatus(port, &count, &key, &done, 10000) || done != &read || key != 2)
        return Fail("the file's completion");
    printf("file: %lu bytes\n", count);

    // 2. Through the port.
    char buffer[16];
    WSAOVERLAPPED overlapped = {};
    if (!ReceivePending(server, buffer, sizeof buffer, &overlapped)) return Fail("WSARecv on the port");
    if (send(client, "hello", 5, 0) != 5) return Fail("send");
    if (!GetQueuedCompletionStatus(port, &count, &key, &done, 10000) || done != &overlapped || key != 1)
        return Fail("the port's completion");
    printf("port: %lu bytes \"%.*s\"\n", count, static_cast<int>(count), buffer);

    // 3. WSAGetOverlappedResult.
    WSAOVERLAPPED withEvent = {};
    withEvent.hEvent = WSACreateEvent();
    if (!ReceivePending(client, buffer, sizeof buffer, &withEvent)) return Fail("WSARecv with an event");
    if (send(server, "world!", 6, 0) != 6) return Fail("send");
    DWORD flags = 0;
    if (!WSAGetOverlappedResult(client, &withEvent, &count, TRUE, &flags)) return Fail("WSAGetOverlappedResult");
    printf("event: %lu bytes \"%.*s\"\n", count, static_cast<int>(count), buffer);

    // 4. A completion routine.
    WSAOVERLAPPED withRoutine = {};
    if (!ReceivePending(client, buffer, sizeof buffer, &withRoutine, Received)) return Fail("WSARecv with a routine");
    if (send(server, "abc", 3, 0) != 3) return Fail("send");
    for (int i = 0; i < 100 && !g_routineRan; ++i) SleepEx(100, TRUE);
    if (!g_routineRan) return Fail("the completion routine");
    printf("routine: %lu bytes \"%.*s\"\n", g_routineBytes, static_cast<int>(g_routineBytes), buffer);

    // 5. GetOverlappedResult.
    WSAResetEvent(withEvent.hEvent);
    if (!ReceivePending(client, buffer, sizeof buffer, &withEvent)) return Fail("WSARecv again");
    if (send(server, "xy", 2, 0) != 2) return Fail("send");
    if (!GetOverlappedResult(reinterpret_cast<HANDLE>(client), &withEvent, &count, TRUE)) return Fail("GetOverlappedResult");
    printf("result: %lu bytes \"%.*s\"\n", count, static_cast<int>(count), buffer);

    // 6. Several at once.
    memset(&read, 0, sizeof read);
    if (!ReadFile(file, fileBuffer, sizeof fileBuffer, nullptr, &read) && GetLastError() != ERROR_IO_PENDING)
        return Fail("ReadFile");
    if (!ReceivePending(server, buffer, sizeof buffer, &overlapped)) return Fail("WSARecv for the entries");
    if (send(client, "ex!", 3, 0) != 3) return Fail("send");
    bool fileDone = false, socketDone = false;
    DWORD socketBytes = 0;
    for (int i = 0; i < 100 && !(fileDone && socketDone); ++i) {
        OVERLAPPED_ENTRY entries[4];
        ULONG removed = 0;
        if (!GetQueuedCompletionStatusEx(port, entries, 4, &removed, 10000, FALSE)) return Fail("the entries");
        for (ULONG e = 0; e < removed; ++e) {
            if (entries[e].lpOverlapped == &read) fileDone = true;
            if (entries[e].lpOverlapped == &overlapped) {
                socketDone = true;
                socketBytes = entries[e].dwNumberOfBytesTransferred;
            }
        }
    }
    if (!fileDone || !socketDone) return Fail("the entries");
    printf("entries: %lu bytes \"%.*s\"\n", socketBytes, static_cast<int>(socketBytes), buffer);

    WSACloseEvent(withEvent.hEvent);
    CloseHandle(file);
    closesocket(client);
    closesocket(server);
    CloseHandle(port);
    WSACleanup();
    return 0;
}
