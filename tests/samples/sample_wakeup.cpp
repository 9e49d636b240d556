// A sample program in the manner of an event-driven transfer loop, as a
// widely used HTTP client runs it on Windows; it knows nothing of WIRETAP.
// One event serves the loop: the socket is selected onto it, the loop
// waits, asks which events came (WSAEnumNetworkEvents without the event,
// so that it resets the event itself with WSAResetEvent), and another
// thread wakes the loop with WSASetEvent.  Last, it sets an event that it
// has closed: that fails, and it says so.
//
// It prints what it saw, the same whether traced or not, and exits 0.
#include <winsock2.h>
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

DWORD WINAPI Waker(void *event) {
    // the other thread's wake-up of the loop
    return WSASetEvent(static_cast<WSAEVENT>(event)) ? 0 : 1;
}

}  // namespace

int main() {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 1;
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = Loopback(0);
    int length = sizeof address;
    if (listener == INVALID_SOCKET || bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0 || listen(listener, 4) != 0)
        return Fail("listener");

    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    WSAEVENT event = WSACreateEvent();
    if (s == INVALID_SOCKET || event == WSA_INVALID_EVENT) return Fail("socket");
    if (WSAEventSelect(s, event, FD_CONNECT | FD_CLOSE) != 0) return Fail("WSAEventSelect");
    if (connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 || WSAGetLastError() != WSAEWOULDBLOCK)
        return Fail("connect");
    if (WSAWaitForMultipleEvents(1, &event, FALSE, 5000, FALSE) != WSA_WAIT_EVENT_0) return Fail("wait");
    WSANETWORKEVENTS events;
    if (WSAEnumNetworkEvents(s, nullptr, &events) != 0) return Fail("WSAEnumNetworkEvents");
    if (!WSAResetEvent(event)) return Fail("WSAResetEvent");
    bool connected = (events.lNetworkEvents & FD_CONNECT) != 0 && events.iErrorCode[FD_CONNECT_BIT] == 0;
    printf("connected: %s\n", connected ? "yes" : "no");
    SOCKET accepted = accept(listener, nullptr, nullptr);
    if (accepted == INVALID_SOCKET) return Fail("accept");

    // Woken by another thread, the loop goes on at once.
    HANDLE thread = CreateThread(nullptr, 0, Waker, event, 0, nullptr);
    if (thread == nullptr || WaitForSingleObject(thread, 5000) != WAIT_OBJECT_0) return Fail("thread");
    CloseHandle(thread);
    DWORD woken = WSAWaitForMultipleEvents(1, &event, FALSE, 5000, FALSE);
    printf("woken: %s\n", woken == WSA_WAIT_EVENT_0 ? "yes" : "no");
    if (!WSAResetEvent(event)) return Fail("WSAResetEvent");
    // Nothing more comes: the wait times out.
    DWORD again = WSAWaitForMultipleEvents(1, &event, FALSE, 50, FALSE);
    printf("second wait %s\n", again == WSA_WAIT_TIMEOUT ? "timed out" : "ended");

    closesocket(accepted);
    closesocket(s);
    closesocket(listener);
    WSACloseEvent(event);
    // The closed event: setting it fails.
    if (!WSASetEvent(event)) printf("cannot set the closed event: error %d\n", WSAGetLastError());
    WSACleanup();
    return 0;
}
