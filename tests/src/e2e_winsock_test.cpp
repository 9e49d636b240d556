// End to end over the system's own Winsock (Wine's ws2_32 under Wine): real
// socket calls on the loopback address, each result handed to its tracer,
// then the exact lines of the log, with the real handles, addresses and
// ports, and the socket error code after every tracer.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "test_support.h"
#include "wiretap.h"

namespace {

const unsigned kLookupDoneMessage = WM_APP + 7;
const char kInvalidHost[] = "no-such-host.wiretap.invalid";  // .invalid never resolves

using wt::Format;

// A pointer as the tracers show it.
size_t P(const void *pointer) { return static_cast<size_t>(reinterpret_cast<uintptr_t>(pointer)); }
int S(SOCKET s) { return static_cast<int>(s); }

std::string Quad(const void *bytes) {
    const unsigned char *b = static_cast<const unsigned char *>(bytes);
    return Format("%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
}

std::string Address(const sockaddr_in &address) {
    return Format("%s:%u", Quad(&address.sin_addr).c_str(), ntohs(address.sin_port));
}

// The lines a thread expects in its log, built as the calls are made.
struct ExpectedLog {
    std::string label = wt::SelfLabel();
    std::string text;

    void Info(const std::string &message) { text += wt::ExpectedLine(label, wt::kInf, message); }
    void Warning(const std::string &message, int code) { text += wt::ExpectedLine(label, wt::kWrn, message, code); }
    void Error(const std::string &message, int code) { text += wt::ExpectedLine(label, wt::kErr, message, code); }
};

// Hands a call's result to its tracer and checks what the client sees
// afterwards: the same result and the socket error code the call left.
template <typename R, typename Tracer>
R Trace(R result, Tracer tracer) {
    int left = WSAGetLastError();
    R returned = tracer(result);
    EXPECT_EQ(WSAGetLastError(), left) << "the tracer changed the socket error code";
    EXPECT_EQ(returned, result);
    return returned;
}

sockaddr_in Loopback(unsigned short port) {
    sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

sockaddr *Sa(sockaddr_in *address) { return reinterpret_cast<sockaddr *>(address); }

void InstallWinsockHooks() {
    TraceHooks hooks = {WSAGetLastError, WSASetLastError};
    WSASetupTrace(&hooks);
}

// A loopback port where nobody listens: a socket bound to it that never
// listens (not traced), so that no other thread's socket can take the port.
SOCKET BindIdlePort(sockaddr_in *address) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    *address = Loopback(0);
    int length = sizeof *address;
    EXPECT_EQ(bind(s, Sa(address), sizeof *address), 0);
    EXPECT_EQ(getsockname(s, Sa(address), &length), 0);
    return s;
}

// A refused connect: the tracer writes an error line with 10061 and the
// client still reads 10061.  hooked: whether the client installed hooks.
void RefusedConnect(ExpectedLog *want, bool hooked) {
    sockaddr_in nobody;
    SOCKET idle = BindIdlePort(&nobody);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(s, INVALID_SOCKET);
    int result = connect(s, Sa(&nobody), sizeof nobody);
    int code = WSAGetLastError();
    ASSERT_EQ(result, SOCKET_ERROR);
    ASSERT_EQ(code, WSAECONNREFUSED);
    if (hooked) {
        Trace(result, [&](int r) { return TX_connect(r, s, Sa(&nobody), sizeof nobody); });
        EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
    } else {
        EXPECT_EQ(TX_connect(result, s, Sa(&nobody), sizeof nobody), result);
        // Nothing sets the code back: the client reads whatever writing the
        // line left (on Windows, opening an existing file leaves 183).
        printf("without hooks, WSAGetLastError after the refused connect's line: %d\n", WSAGetLastError());
    }
    want->Error(Format("connect(%d, %s, 16) returned -1", S(s), Address(nobody).c_str()), hooked ? WSAECONNREFUSED : 0);
    closesocket(s);
    closesocket(idle);
}

// A connected pair on loopback, made without tracing.
struct Pair {
    SOCKET listener = INVALID_SOCKET;
    SOCKET client = INVALID_SOCKET;
    SOCKET server = INVALID_SOCKET;
};

Pair ConnectedPair() {
    Pair pair;
    pair.listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = Loopback(0);
    int length = sizeof address;
    bind(pair.listener, Sa(&address), sizeof address);
    listen(pair.listener, 1);
    getsockname(pair.listener, Sa(&address), &length);
    pair.client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    connect(pair.client, Sa(&address), sizeof address);
    pair.server = accept(pair.listener, nullptr, nullptr);
    return pair;
}

void ClosePair(const Pair &pair) {
    closesocket(pair.server);
    closesocket(pair.client);
    closesocket(pair.listener);
}

// ioctlsocket to non-blocking, then a recv with nothing to read: a warning
// with 10035.
void WouldBlockRecv(ExpectedLog *want, bool hooked) {
    Pair pair = ConnectedPair();
    ASSERT_NE(pair.server, INVALID_SOCKET);
    u_long nonBlocking = 1;
    int result = ioctlsocket(pair.server, FIONBIO, &nonBlocking);
    ASSERT_EQ(result, 0);
    if (hooked)
        Trace(result, [&](int r) { return TX_ioctlsocket(r, pair.server, static_cast<WT_LONG>(FIONBIO), &nonBlocking); });
    else
        EXPECT_EQ(TX_ioctlsocket(result, pair.server, static_cast<WT_LONG>(FIONBIO), &nonBlocking), result);
    want->Info(Format("ioctlsocket(%d, 0x8004667e, 0x%zx) returned 0", S(pair.server), P(&nonBlocking)));

    char buffer[32];
    result = recv(pair.server, buffer, sizeof buffer, 0);
    int code = WSAGetLastError();
    ASSERT_EQ(result, SOCKET_ERROR);
    ASSERT_EQ(code, WSAEWOULDBLOCK);
    std::string message = Format("recv(%d, 0x%zx, 32, 0) returned -1", S(pair.server), P(buffer));
    if (hooked) {
        Trace(result, [&](int r) { return TX_recv(r, pair.server, buffer, sizeof buffer, 0); });
        EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
        want->Warning(message, WSAEWOULDBLOCK);
    } else {
        EXPECT_EQ(TX_recv(result, pair.server, buffer, sizeof buffer, 0), result);
        want->Error(message, 0);  // no code captured: never a warning
    }
    ClosePair(pair);
}

// A name under .invalid: NULL with a host-lookup code, a warning.
void FailedHostLookup(ExpectedLog *want, bool hooked) {
    hostent *entry = gethostbyname(kInvalidHost);
    int code = WSAGetLastError();
    ASSERT_EQ(entry, nullptr);
    ASSERT_GE(code, WSAHOST_NOT_FOUND);
    std::string message = Format("gethostbyname(\"%s\") returned NULL", kInvalidHost);
    if (hooked) {
        Trace(entry, [](hostent *r) { return TX_gethostbyname(r, kInvalidHost); });
        EXPECT_EQ(WSAGetLastError(), code);
        want->Warning(message, code);
    } else {
        EXPECT_EQ(TX_gethostbyname(entry, kInvalidHost), entry);
        want->Error(message, 0);
    }
}

// The whole life of a connection, every call traced.
void FullExchange(ExpectedLog *want) {
    SOCKET listener = Trace(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP),
                            [](SOCKET r) { return TX_socket(r, AF_INET, SOCK_STREAM, IPPROTO_TCP); });
    ASSERT_NE(listener, INVALID_SOCKET);
    want->Info(Format("socket(2, 1, 6) returned %d", S(listener)));

    sockaddr_in local = Loopback(0);
    ASSERT_EQ(Trace(bind(listener, Sa(&local), sizeof local),
                    [&](int r) { return TX_bind(r, listener, Sa(&local), sizeof local); }),
              0);
    want->Info(Format("bind(%d, 127.0.0.1:0, 16) returned 0", S(listener)));
    ASSERT_EQ(Trace(listen(listener, 1), [&](int r) { return TX_listen(r, listener, 1); }), 0);
    want->Info(Format("listen(%d, 1) returned 0", S(listener)));

    sockaddr_in bound;
    int boundLength = sizeof bound;
    ASSERT_EQ(Trace(getsockname(listener, Sa(&bound), &boundLength),
                    [&](int r) { return TX_getsockname(r, listener, Sa(&bound), &boundLength); }),
              0);
    ASSERT_NE(ntohs(bound.sin_port), 0);
    want->Info(Format("getsockname(%d, %s, 0x%zx) returned 0", S(listener), Address(bound).c_str(), P(&boundLength)));

    SOCKET client = Trace(socket(AF_INET, SOCK_STREAM, 0), [](SOCKET r) { return TX_socket(r, AF_INET, SOCK_STREAM, 0); });
    ASSERT_NE(client, INVALID_SOCKET);
    want->Info(Format("socket(2, 1, 0) returned %d", S(client)));
    ASSERT_EQ(Trace(connect(client, Sa(&bound), sizeof bound),
                    [&](int r) { return TX_connect(r, client, Sa(&bound), sizeof bound); }),
              0);
    want->Info(Format("connect(%d, %s, 16) returned 0", S(client), Address(bound).c_str()));

    sockaddr_in peer;
    int peerLength = sizeof peer;
    SOCKET server = Trace(accept(listener, Sa(&peer), &peerLength),
                          [&](SOCKET r) { return TX_accept(r, listener, Sa(&peer), &peerLength); });
    ASSERT_NE(server, INVALID_SOCKET);
    want->Info(Format("accept(%d, %s, 0x%zx) returned %d", S(listener), Address(peer).c_str(), P(&peerLength), S(server)));

    sockaddr_in clientSide;
    int clientSideLength = sizeof clientSide;
    ASSERT_EQ(getsockname(client, Sa(&clientSide), &clientSideLength), 0);
    EXPECT_EQ(Address(peer), Address(clientSide));  // accept saw the client's own address
    sockaddr_in other;
    int otherLength = sizeof other;
    ASSERT_EQ(Trace(getpeername(client, Sa(&other), &otherLength),
                    [&](int r) { return TX_getpeername(r, client, Sa(&other), &otherLength); }),
              0);
    EXPECT_EQ(Address(other), Address(bound));
    want->Info(Format("getpeername(%d, %s, 0x%zx) returned 0", S(client), Address(other).c_str(), P(&otherLength)));

    BOOL noDelay = TRUE;
    const char *noDelayValue = reinterpret_cast<const char *>(&noDelay);
    ASSERT_EQ(Trace(setsockopt(client, IPPROTO_TCP, TCP_NODELAY, noDelayValue, sizeof noDelay),
                    [&](int r) { return TX_setsockopt(r, client, IPPROTO_TCP, TCP_NODELAY, noDelayValue, sizeof noDelay); }),
              0);
    want->Info(Format("setsockopt(%d, 6, 1, 0x%zx, 4) returned 0", S(client), P(noDelayValue)));
    int receiveSize = 0;
    int optionLength = sizeof receiveSize;
    char *receiveSizeValue = reinterpret_cast<char *>(&receiveSize);
    ASSERT_EQ(Trace(getsockopt(server, SOL_SOCKET, SO_RCVBUF, receiveSizeValue, &optionLength),
                    [&](int r) {
                        return TX_getsockopt(r, server, SOL_SOCKET, SO_RCVBUF, receiveSizeValue, &optionLength);
                    }),
              0);
    want->Info(Format("getsockopt(%d, 65535, 4098, 0x%zx, 0x%zx) returned 0", S(server), P(receiveSizeValue),
                      P(&optionLength)));

    // Nothing sent yet: the select times out (0 is no failure).
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(server, &readable);
    timeval shortWait = {0, 100000};
    ASSERT_EQ(Trace(select(0, &readable, nullptr, nullptr, &shortWait),
                    [&](int r) { return TX_select(r, 0, &readable, nullptr, nullptr, &shortWait); }),
              0);
    want->Info(Format("select(0, 0x%zx, 0x0, 0x0, 0:100000) returned 0", P(&readable)));

    static const char kData[] = "wiretap!";
    ASSERT_EQ(Trace(send(client, kData, 8, 0), [&](int r) { return TX_send(r, client, kData, 8, 0); }), 8);
    want->Info(Format("send(%d, 0x%zx, 8, 0) returned 8", S(client), P(kData)));
    FD_ZERO(&readable);
    FD_SET(server, &readable);
    timeval longWait = {5, 0};
    ASSERT_EQ(Trace(select(0, &readable, nullptr, nullptr, &longWait),
                    [&](int r) { return TX_select(r, 0, &readable, nullptr, nullptr, &longWait); }),
              1);
    want->Info(Format("select(0, 0x%zx, 0x0, 0x0, 5:0) returned 1", P(&readable)));
    char buffer[64];
    ASSERT_EQ(Trace(recv(server, buffer, sizeof buffer, 0), [&](int r) { return TX_recv(r, server, buffer, sizeof buffer, 0); }),
              8);
    EXPECT_EQ(std::string(buffer, 8), "wiretap!");
    want->Info(Format("recv(%d, 0x%zx, 64, 0) returned 8", S(server), P(buffer)));

    // The client closes its side; the server reads the end (0, no failure).
    ASSERT_EQ(Trace(shutdown(client, SD_SEND), [&](int r) { return TX_shutdown(r, client, SD_SEND); }), 0);
    want->Info(Format("shutdown(%d, 1) returned 0", S(client)));
    ASSERT_EQ(Trace(recv(server, buffer, sizeof buffer, 0), [&](int r) { return TX_recv(r, server, buffer, sizeof buffer, 0); }),
              0);
    want->Info(Format("recv(%d, 0x%zx, 64, 0) returned 0", S(server), P(buffer)));
    for (SOCKET s : {server, client, listener}) {
        ASSERT_EQ(Trace(closesocket(s), [&](int r) { return TX_closesocket(r, s); }), 0);
        want->Info(Format("closesocket(%d) returned 0", S(s)));
    }
}

class E2eWinsock : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
        InstallWinsockHooks();
        log_ = wt::TempPath("e2e");
        ASSERT_EQ(WSAEnableTrace(log_.c_str(), TRACE_FLAG_ALL), 1);
        mark_ = wt::MarkLog(log_);
        ASSERT_GT(mark_.offset, 0u);  // the "started" line
    }
    void TearDown() override {
        WSADisableTrace();
        wt::RemoveFile(log_);
        WSACleanup();
    }
    std::string NewLines() const { return wt::NewText(mark_); }

    std::string log_;
    wt::LogMark mark_;
    ExpectedLog want_;
};

TEST_F(E2eWinsock, RefusedConnectIsAnErrorWithItsCode) {
    RefusedConnect(&want_, true);
    EXPECT_EQ(NewLines(), want_.text);
}

TEST_F(E2eWinsock, WouldBlockRecvIsAWarning) {
    WouldBlockRecv(&want_, true);
    EXPECT_EQ(NewLines(), want_.text);
}

TEST_F(E2eWinsock, FailedHostLookupIsAWarningUnderEveryFlagThatAsksForIt) {
    struct Case {
        unsigned flags;
        bool written;
    };
    const Case cases[] = {
        {TRACE_FLAG_ALL, true},
        {TRACE_FLAG_WARNINGS, true},
        {TRACE_FLAG_SOCKETS, true},
        {0x00000001u, false},  // neither warnings nor the category: a warning is dropped
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Format("flags 0x%08X", c.flags));
        WSASetTraceFlags(c.flags);
        wt::LogMark mark = wt::MarkLog(log_);
        ExpectedLog want;
        FailedHostLookup(&want, true);
        EXPECT_EQ(wt::NewText(mark), c.written ? want.text : std::string());
    }
}

TEST_F(E2eWinsock, SuccessfulLookupsShowTheRealEntries) {
    hostent *host = Trace(gethostbyname("localhost"), [](hostent *r) { return TX_gethostbyname(r, "localhost"); });
    ASSERT_NE(host, nullptr);
    ASSERT_NE(host->h_addr_list[0], nullptr);
    EXPECT_EQ(Quad(host->h_addr_list[0]).compare(0, 4, "127."), 0);
    want_.Info(Format("gethostbyname(\"localhost\") returned %s (%s)", Quad(host->h_addr_list[0]).c_str(), host->h_name));

    const unsigned char loopback[4] = {127, 0, 0, 1};
    const char *address = reinterpret_cast<const char *>(loopback);
    host = Trace(gethostbyaddr(address, 4, AF_INET), [&](hostent *r) { return TX_gethostbyaddr(r, address, 4, AF_INET); });
    ASSERT_NE(host, nullptr);
    want_.Info(Format("gethostbyaddr(127.0.0.1, 4, 2) returned %s (%s)", Quad(host->h_addr_list[0]).c_str(), host->h_name));

    servent *service = Trace(getservbyname("ftp", "tcp"), [](servent *r) { return TX_getservbyname(r, "ftp", "tcp"); });
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(ntohs(service->s_port), 21);
    want_.Info(Format("getservbyname(\"ftp\", \"tcp\") returned 21 (%s)", service->s_name));

    const int ftpPort = htons(21);  // passed in network byte order and shown as passed
    service = Trace(getservbyport(ftpPort, "tcp"), [&](servent *r) { return TX_getservbyport(r, ftpPort, "tcp"); });
    ASSERT_NE(service, nullptr);
    want_.Info(Format("getservbyport(5376, \"tcp\") returned 21 (%s)", service->s_name));

    protoent *protocol = Trace(getprotobyname("tcp"), [](protoent *r) { return TX_getprotobyname(r, "tcp"); });
    ASSERT_NE(protocol, nullptr);
    EXPECT_EQ(protocol->p_proto, 6);
    want_.Info(Format("getprotobyname(\"tcp\") returned 6 (%s)", protocol->p_name));
    protocol = Trace(getprotobynumber(17), [](protoent *r) { return TX_getprotobynumber(r, 17); });
    ASSERT_NE(protocol, nullptr);
    want_.Info(Format("getprotobynumber(17) returned 17 (%s)", protocol->p_name));

    char name[256];
    ASSERT_EQ(Trace(gethostname(name, sizeof name), [&](int r) { return TX_gethostname(r, name, sizeof name); }), 0);
    ASSERT_NE(name[0], '\0');
    want_.Info(Format("gethostname(0x%zx (\"%s\"), 256) returned 0", P(name), name));

    BOOL blocking = Trace(WSAIsBlocking(), [](BOOL r) { return TX_WSAIsBlocking(r); });
    want_.Info(blocking ? "WSAIsBlocking() returned TRUE" : "WSAIsBlocking() returned FALSE");
    EXPECT_EQ(NewLines(), want_.text);
}

TEST_F(E2eWinsock, FullConnectionExchange) {
    FullExchange(&want_);
    EXPECT_EQ(NewLines(), want_.text);
}

TEST_F(E2eWinsock, ClosingASocketTwiceIsAnError) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(s, INVALID_SOCKET);
    ASSERT_EQ(closesocket(s), 0);
    int result = closesocket(s);  // no other socket is made in between
    int code = WSAGetLastError();
    ASSERT_EQ(result, SOCKET_ERROR);
    ASSERT_EQ(code, WSAENOTSOCK);
    Trace(result, [&](int r) { return TX_closesocket(r, s); });
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    want_.Error(Format("closesocket(%d) returned -1", S(s)), WSAENOTSOCK);
    EXPECT_EQ(NewLines(), want_.text);
}

// A careless program's pointers: each of these real calls fails where it
// cannot read them (Wine's connect and bind fault instead: not here), and so
// must its tracer: the value shows as the
// pointer's value, and the line carries the code the call left.
TEST_F(E2eWinsock, UnreadablePointersOfFailedCallsShowAsTheirValue) {
    sockaddr *const bad = reinterpret_cast<sockaddr *>(0x10);
    int *const badLength = reinterpret_cast<int *>(0x10);
    SOCKET udp = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    ASSERT_NE(udp, INVALID_SOCKET);
    sockaddr_in bound = Loopback(0);
    ASSERT_EQ(bind(udp, Sa(&bound), sizeof bound), 0);
    SOCKET listener = BindIdlePort(&bound);
    ASSERT_EQ(listen(listener, 1), 0);
    u_long nonBlocking = 1;   // nothing arrives: nothing may wait
    ASSERT_EQ(ioctlsocket(listener, FIONBIO, &nonBlocking), 0);
    ASSERT_EQ(ioctlsocket(udp, FIONBIO, &nonBlocking), 0);
    char buffer[16];
    sockaddr_in address;
    int length = sizeof address;

    struct Case {
        const char *what;
        std::function<bool()> call;     // makes the real call and its trace; true when it failed
        std::string message;
    };
    const Case cases[] = {
        {"sendto an unreadable address",
         [&] { return TX_sendto(sendto(udp, "x", 1, 0, bad, 16), udp, "x", 1, 0, bad, 16) == SOCKET_ERROR; },
         Format("sendto(%d, 0x%zx, 1, 0, 0x10, 16) returned -1", S(udp), P("x"))},
        {"getsockname into an unreadable address",
         [&] { return TX_getsockname(getsockname(udp, bad, &length), udp, bad, &length) == SOCKET_ERROR; },
         Format("getsockname(%d, 0x10, 0x%zx) returned -1", S(udp), P(&length))},
        {"getpeername into an unreadable address",
         [&] { return TX_getpeername(getpeername(udp, bad, &length), udp, bad, &length) == SOCKET_ERROR; },
         Format("getpeername(%d, 0x10, 0x%zx) returned -1", S(udp), P(&length))},
        {"recvfrom into an unreadable address",
         [&] {
             return TX_recvfrom(recvfrom(udp, buffer, sizeof buffer, 0, bad, &length), udp, buffer, sizeof buffer, 0,
                                bad, &length) == SOCKET_ERROR;
         },
         Format("recvfrom(%d, 0x%zx, 16, 0, 0x10, 0x%zx) returned -1", S(udp), P(buffer), P(&length))},
        {"recvfrom with an unreadable length",
         [&] {
             return TX_recvfrom(recvfrom(udp, buffer, sizeof buffer, 0, Sa(&address), badLength), udp, buffer,
                                sizeof buffer, 0, Sa(&address), badLength) == SOCKET_ERROR;
         },
         Format("recvfrom(%d, 0x%zx, 16, 0, 0x%zx, 0x10) returned -1", S(udp), P(buffer), P(&address))},
        {"accept into an unreadable address",
         [&] { return TX_accept(accept(listener, bad, &length), listener, bad, &length) == INVALID_SOCKET; },
         Format("accept(%d, 0x10, 0x%zx) returned -1", S(listener), P(&length))},
        {"gethostbyaddr of an unreadable address",
         [&] {
             const char *addr = reinterpret_cast<const char *>(0x10);
             return TX_gethostbyaddr(gethostbyaddr(addr, 4, AF_INET), addr, 4, AF_INET) == nullptr;
         },
         "gethostbyaddr(0x10, 4, 2) returned NULL"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        wt::LogMark mark = wt::MarkLog(log_);
        ASSERT_TRUE(c.call()) << "the real call did not fail";
        int code = WSAGetLastError();
        ASSERT_NE(code, 0);
        ExpectedLog want;
        if (code == WSAEWOULDBLOCK || code >= WSAHOST_NOT_FOUND) want.Warning(c.message, code);
        else want.Error(c.message, code);
        EXPECT_EQ(wt::NewText(mark), want.text);
    }
    closesocket(listener);
    closesocket(udp);
}

TEST_F(E2eWinsock, DatagramExchange) {
    SOCKET s = Trace(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP), [](SOCKET r) { return TX_socket(r, AF_INET, SOCK_DGRAM, IPPROTO_UDP); });
    ASSERT_NE(s, INVALID_SOCKET);
    want_.Info(Format("socket(2, 2, 17) returned %d", S(s)));
    sockaddr_in self = Loopback(0);
    int selfLength = sizeof self;
    ASSERT_EQ(bind(s, Sa(&self), sizeof self), 0);
    ASSERT_EQ(getsockname(s, Sa(&self), &selfLength), 0);
    static const char kPing[] = "ping";
    ASSERT_EQ(Trace(sendto(s, kPing, 4, 0, Sa(&self), sizeof self),
                    [&](int r) { return TX_sendto(r, s, kPing, 4, 0, Sa(&self), sizeof self); }),
              4);
    want_.Info(Format("sendto(%d, 0x%zx, 4, 0, %s, 16) returned 4", S(s), P(kPing), Address(self).c_str()));
    char buffer[16];
    sockaddr_in from;
    int fromLength = sizeof from;
    ASSERT_EQ(Trace(recvfrom(s, buffer, sizeof buffer, 0, Sa(&from), &fromLength),
                    [&](int r) { return TX_recvfrom(r, s, buffer, sizeof buffer, 0, Sa(&from), &fromLength); }),
              4);
    want_.Info(Format("recvfrom(%d, 0x%zx, 16, 0, %s, 0x%zx) returned 4", S(s), P(buffer), Address(self).c_str(),
                      P(&fromLength)));
    closesocket(s);
    EXPECT_EQ(NewLines(), want_.text);
}

TEST_F(E2eWinsock, AsyncLookupOnAMessageOnlyWindow) {
    WNDCLASSA windowClass;
    memset(&windowClass, 0, sizeof windowClass);
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "WiretapE2eLookups";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(0, windowClass.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  windowClass.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    static char entry[MAXGETHOSTSTRUCT];
    HANDLE task = Trace(WSAAsyncGetHostByName(window, kLookupDoneMessage, "localhost", entry, sizeof entry), [&](HANDLE r) {
        return TX_WSAAsyncGetHostByName(r, window, kLookupDoneMessage, "localhost", entry, sizeof entry);
    });
    ASSERT_NE(task, nullptr);
    want_.Info(Format("WSAAsyncGetHostByName(0x%zx, 0x%x, \"localhost\", 0x%zx, 1024) returned 0x%zx", P(window),
                      kLookupDoneMessage, P(entry), P(task)));
    bool done = false;
    DWORD start = GetTickCount();
    while (!done && GetTickCount() - start < 10000) {
        MSG message;
        if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
            continue;
        }
        if (message.message == kLookupDoneMessage && reinterpret_cast<HANDLE>(message.wParam) == task) {
            done = true;
            EXPECT_EQ(WSAGETASYNCERROR(message.lParam), 0);
        } else {
            DispatchMessageA(&message);
        }
    }
    EXPECT_TRUE(done) << "no completion message";
    DestroyWindow(window);
    EXPECT_EQ(NewLines(), want_.text);
}

// Several threads trace at once, each into its own log, each with its own
// errors: every log holds exactly its thread's lines, and every thread
// reads back its own codes.
TEST(E2eThreads, SeveralThreadsTraceRealCallsAtOnce) {
    const int kThreads = 8;
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    InstallWinsockHooks();
    std::vector<std::string> logs(kThreads), wanted(kThreads), seen(kThreads);
    for (int i = 0; i < kThreads; ++i) logs[i] = wt::TempPath("e2e-thread");
    wt::RunThreads(kThreads, [&](int i) {
        ASSERT_EQ(WSAEnableTrace(logs[i].c_str(), TRACE_FLAG_ALL), 1);
        wt::LogMark mark = wt::MarkLog(logs[i]);
        ExpectedLog want;
        for (int round = 0; round < 3; ++round) {
            RefusedConnect(&want, true);
            WouldBlockRecv(&want, true);
            FailedHostLookup(&want, true);
            FullExchange(&want);
        }
        seen[i] = wt::NewText(mark);
        wanted[i] = want.text;
        WSADisableTrace();
    });
    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(Format("thread %d", i));
        EXPECT_EQ(seen[i], wanted[i]);
        EXPECT_GT(wt::SplitLines(wanted[i]).size(), 50u);
        wt::RemoveFile(logs[i]);
    }
    EXPECT_EQ(WSAGetTraceUsage(), 0);
    WSACleanup();
}

// A client that never installs hooks: no code is captured, so errors show
// [0] and a would-block or lookup failure is an error, not a warning.  It
// runs in a process of its own, where WSASetupTrace was never called.
TEST(E2eNoHooks, ClientWithoutHooksShowsCodeZero) {
    int status = wt::RunProcess(wt::SelfPath(), {"--gtest_also_run_disabled_tests",
                                                 "--gtest_filter=E2eNoHooksClient.DISABLED_RealCallsWithoutHooks"});
    EXPECT_EQ(status, 0);
}

TEST(E2eNoHooksClient, DISABLED_RealCallsWithoutHooks) {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    std::string log = wt::TempPath("e2e-nohooks");
    ASSERT_EQ(WSAEnableTrace(log.c_str(), TRACE_FLAG_ALL), 1);
    wt::LogMark mark = wt::MarkLog(log);
    ExpectedLog want;
    RefusedConnect(&want, false);
    WouldBlockRecv(&want, false);
    FailedHostLookup(&want, false);
    EXPECT_EQ(wt::NewText(mark), want.text);
    WSADisableTrace();
    wt::RemoveFile(log);
    WSACleanup();
}

}  // namespace
