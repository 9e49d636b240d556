// The table of tracer cases: one row per traced call.
#include "tracer_cases.h"

#include <stdio.h>

#include "test_support.h"
#include "tracers/tracers.h"
#ifdef _WIN32
#include <ws2tcpip.h>
#endif

namespace wt {

Arena::Arena() : used_(0) {
    memset(bytes_, kCanary, sizeof bytes_);
    memset(shadow_, kCanary, sizeof shadow_);
}

void Arena::Write(void *at, const void *data, size_t size) {
    if (size == 0) return;
    memcpy(at, data, size);
    memcpy(shadow_ + (static_cast<unsigned char *>(at) - bytes_), data, size);
}

bool Arena::Untouched() const { return memcmp(bytes_, shadow_, sizeof bytes_) == 0; }

void *Arena::Take(size_t size, size_t align) {
    const size_t kGap = 16;     // canary bytes before every object
    size_t at = (used_ + kGap + align - 1) / align * align;
    if (at + size + kGap > sizeof bytes_) abort();
    used_ = at + size;
    return bytes_ + at;
}

char *Arena::PutBytes(const void *data, size_t size) {
    char *p = static_cast<char *>(Take(size, 1));
    Write(p, data, size);
    return p;
}

char *Arena::PutText(const char *text) { return PutBytes(text, strlen(text) + 1); }

char **Arena::PutList(const std::vector<char *> &entries) {
    std::vector<char *> list(entries);
    list.push_back(nullptr);
    char **p = static_cast<char **>(Take(list.size() * sizeof(char *), alignof(char *)));
    Write(p, list.data(), list.size() * sizeof(char *));
    return p;
}


TestSockAddrIn SockAddr(unsigned char a, unsigned char b, unsigned char c, unsigned char d, unsigned port,
                        short family) {
    TestSockAddrIn address;
    memset(&address, 0, sizeof address);
    address.sin_family = family;
    const unsigned char storedPort[2] = {static_cast<unsigned char>(port >> 8), static_cast<unsigned char>(port)};
    memcpy(&address.sin_port, storedPort, 2);
    const unsigned char storedAddress[4] = {a, b, c, d};
    memcpy(&address.sin_addr, storedAddress, 4);
    return address;
}

TestSockAddrIn *PutSockAddr(Arena &arena, const TestSockAddrIn &address) { return arena.Put(address); }

TestHostEnt *PutHostEnt(Arena &arena, const char *name, const std::vector<std::vector<unsigned char>> &addresses,
                        bool withList, short length) {
    TestHostEnt entry;
    memset(&entry, 0, sizeof entry);
    entry.h_name = name != nullptr ? arena.PutText(name) : nullptr;
    entry.h_aliases = arena.PutList({});
    entry.h_addrtype = 2;
    entry.h_length = length;
    std::vector<char *> list;
    for (const std::vector<unsigned char> &address : addresses) list.push_back(arena.PutBytes(address.data(), address.size()));
    entry.h_addr_list = withList ? arena.PutList(list) : nullptr;
    return arena.Put(entry);
}

TestServEnt *PutServEnt(Arena &arena, const char *name, unsigned port, const char *proto) {
    TestServEnt entry;
    memset(&entry, 0, sizeof entry);
    entry.s_name = name != nullptr ? arena.PutText(name) : nullptr;
    entry.s_aliases = arena.PutList({});
    const unsigned char storedPort[2] = {static_cast<unsigned char>(port >> 8), static_cast<unsigned char>(port)};
    memcpy(&entry.s_port, storedPort, 2);
    entry.s_proto = proto != nullptr ? arena.PutText(proto) : nullptr;
    return arena.Put(entry);
}

TestProtoEnt *PutProtoEnt(Arena &arena, const char *name, short proto) {
    TestProtoEnt entry;
    memset(&entry, 0, sizeof entry);
    entry.p_name = name != nullptr ? arena.PutText(name) : nullptr;
    entry.p_aliases = arena.PutList({});
    entry.p_proto = proto;
    return arena.Put(entry);
}

TestTimeval *PutTimeval(Arena &arena, int32_t sec, int32_t usec) {
    TestTimeval time;
    time.tv_sec = sec;
    time.tv_usec = usec;
    return arena.Put(time);
}

std::string Hex(const void *pointer) {
    char text[32];
    snprintf(text, sizeof text, "0x%zx", static_cast<size_t>(reinterpret_cast<uintptr_t>(pointer)));
    return text;
}

std::string ExpectedLine(const TracerCase &c, const std::string &message) {
    return OwnLine(c.severity, message, c.shownCode >= 0 ? c.shownCode : c.code);
}

namespace {

// All bits set: 32 on 32-bit builds, 64 on 64-bit Windows.
const WT_SOCKET kInvalidSocket = static_cast<WT_SOCKET>(~static_cast<WT_SOCKET>(0));
const int kNotSocket = 10038, kRefused = 10061, kWouldBlock = 10035, kInvalidArgument = 10022;
const int kHostNotFound = 11001, kNoData = 11004, kFault = 10014;

WT_SOCKADDR *Sa(TestSockAddrIn *address) { return reinterpret_cast<WT_SOCKADDR *>(address); }
WT_SOCKADDR *Sa(void *bytes) { return static_cast<WT_SOCKADDR *>(bytes); }
WT_HOSTENT *He(TestHostEnt *entry) { return reinterpret_cast<WT_HOSTENT *>(entry); }
WT_SERVENT *Se(TestServEnt *entry) { return reinterpret_cast<WT_SERVENT *>(entry); }
WT_PROTOENT *Pe(TestProtoEnt *entry) { return reinterpret_cast<WT_PROTOENT *>(entry); }
const WT_TIMEVAL *Tv(TestTimeval *time) { return reinterpret_cast<const WT_TIMEVAL *>(time); }

char *const kBuf = Fake<char *>(0x7f0);
const WT_HWND kWnd = Fake<WT_HWND>(0x2a0);
const unsigned kMsg = 0x401;
const WT_HANDLE kTask = Fake<WT_HANDLE>(0x1c);
WT_FD_SET *const kSet = Fake<WT_FD_SET *>(0x7f0);

// An address with every bit of the build's pointers in use: above 4 GB
// where pointers have 64 bits (a 64-bit program's image and heap lie
// there), and the top of the 32-bit range otherwise.  Its text is the one
// the line must show, in full.
const uintptr_t kHighAddress = sizeof(void *) == 8 ? static_cast<uintptr_t>(0x7ff6a3c41000ull) : 0xa3c41000u;
const std::string kHighPrefix = sizeof(void *) == 8 ? "0x7ff6a3c41" : "0xa3c41";
const std::string kHighAddressText = kHighPrefix + "000";

const std::vector<unsigned char> k10_0_0_1 = {10, 0, 0, 1};

// An AF_INET6 socket address as Windows lays it out (28 bytes): family 23
// little-endian, port in network order, flow information, address, scope id.
char *PutSockAddrIn6(Arena &arena, unsigned port, std::vector<unsigned char> address, uint32_t scope,
                     size_t size = 28) {
    std::vector<unsigned char> bytes = {23, 0, static_cast<unsigned char>(port >> 8), static_cast<unsigned char>(port),
                                        0, 0, 0, 7};
    address.resize(16, 0);
    bytes.insert(bytes.end(), address.begin(), address.end());
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(scope >> (8 * i)));
    return arena.PutBytes(bytes.data(), size);
}
const std::vector<unsigned char> kIn6Loopback = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
const std::vector<unsigned char> kIn6LinkLocal = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
const std::vector<unsigned char> k10_1_2_3 = {10, 1, 2, 3};

std::vector<TracerCase> MakeCases() {
    return {
        // accept (1): the result is a socket, shown as an integer
        {"accept failing", kNotSocket, kErr, [](Arena &) {
             return Outcome{TX_accept(kInvalidSocket, 5, nullptr, nullptr) == kInvalidSocket,
                            "accept(5, NULL, 0x0) returned -1"};
         }},
        {"accept of a listening socket past 32 bits, accepting one", 0, kInf, [](Arena &) {
             WT_SOCKET listening = static_cast<WT_SOCKET>(0x100000005ull), accepted = static_cast<WT_SOCKET>(0x200000007ull);
             return Outcome{TX_accept(accepted, listening, nullptr, nullptr) == accepted,
                            sizeof(WT_SOCKET) == 8 ? "accept(4294967301, NULL, 0x0) returned 8589934599"
                                                   : "accept(5, NULL, 0x0) returned 7"};
         }},
        {"accept with the peer's address", 0, kInf, [](Arena &a) {
             TestSockAddrIn *peer = PutSockAddr(a, SockAddr(127, 0, 0, 1, 80));
             int *len = a.Put(16);
             return Outcome{TX_accept(7, 5, Sa(peer), len) == 7,
                            "accept(5, 127.0.0.1:80, " + Hex(len) + ") returned 7"};
         }},
        {"accept with a null length pointer reads the whole address", 0, kInf, [](Arena &a) {
             TestSockAddrIn *peer = PutSockAddr(a, SockAddr(192, 168, 1, 20, 8080));
             return Outcome{TX_accept(7, 5, Sa(peer), nullptr) == 7, "accept(5, 192.168.1.20:8080, 0x0) returned 7"};
         }},
        {"accept with a stated length of 4 reads no address", 0, kInf, [](Arena &a) {
             char *peer = a.PutBytes("\x00\x02\x00\x50", 4);
             int *len = a.Put(4);
             return Outcome{TX_accept(7, 5, Sa(peer), len) == 7, "accept(5, SHORT, " + Hex(len) + ") returned 7"};
         }},
        // bind (2)
        {"bind with a null address", 0, kInf, [](Arena &) {
             return Outcome{TX_bind(0, 5, nullptr, 16) == 0, "bind(5, NULL, 16) returned 0"};
         }},
        {"bind failing, all-zero address", 10048, kErr, [](Arena &a) {
             TestSockAddrIn *any = PutSockAddr(a, SockAddr(0, 0, 0, 0, 0));
             return Outcome{TX_bind(-1, 5, Sa(any), 16) == -1, "bind(5, 0.0.0.0:0, 16) returned -1"};
         }},
        // closesocket (3)
        {"closesocket", 0, kInf, [](Arena &) {
             return Outcome{TX_closesocket(0, 3) == 0, "closesocket(3) returned 0"};
         }},
        {"closesocket failing", kNotSocket, kErr, [](Arena &) {
             return Outcome{TX_closesocket(-1, 3) == -1, "closesocket(3) returned -1"};
         }},
        {"closesocket of a socket past 32 bits is shown whole", kNotSocket, kErr, [](Arena &) {
             // 64-bit: all its bits; 32-bit: the value is its low 32 bits
             WT_SOCKET handle = static_cast<WT_SOCKET>(0x123456789ABCull);
             return Outcome{TX_closesocket(-1, handle) == -1, sizeof(WT_SOCKET) == 8
                                                                 ? "closesocket(20015998343868) returned -1"
                                                                 : "closesocket(1450744508) returned -1"};
         }},
        {"closesocket of INVALID_SOCKET", kNotSocket, kErr, [](Arena &) {
             return Outcome{TX_closesocket(-1, kInvalidSocket) == -1, "closesocket(-1) returned -1"};
         }},
        // connect (4)
        {"connect refused", kRefused, kErr, [](Arena &a) {
             TestSockAddrIn *to = PutSockAddr(a, SockAddr(10, 0, 0, 1, 80));
             return Outcome{TX_connect(-1, 12, Sa(to), 16) == -1, "connect(12, 10.0.0.1:80, 16) returned -1"};
         }},
        {"connect would block", kWouldBlock, kWrn, [](Arena &a) {
             TestSockAddrIn *to = PutSockAddr(a, SockAddr(10, 0, 0, 1, 65535));
             return Outcome{TX_connect(-1, 12, Sa(to), 16) == -1, "connect(12, 10.0.0.1:65535, 16) returned -1"};
         }},
        {"connect to another family shows the same bytes", 0, kInf, [](Arena &a) {
             TestSockAddrIn *to = PutSockAddr(a, SockAddr(10, 0, 0, 1, 80, 17));
             return Outcome{TX_connect(0, 12, Sa(to), 16) == 0, "connect(12, 10.0.0.1:80, 16) returned 0"};
         }},
        {"connect to IPv6 loopback would block", kWouldBlock, kWrn, [](Arena &a) {
             char *to = PutSockAddrIn6(a, 18481, kIn6Loopback, 0);
             return Outcome{TX_connect(-1, 108, Sa(to), 28) == -1, "connect(108, [::1]:18481, 28) returned -1"};
         }},
        {"connect to IPv6 with a length of 24 reads no scope id", 0, kInf, [](Arena &a) {
             char *to = PutSockAddrIn6(a, 80, kIn6LinkLocal, 3, 24);
             return Outcome{TX_connect(0, 12, Sa(to), 24) == 0, "connect(12, [fe80::1]:80, 24) returned 0"};
         }},
        {"connect to IPv6 with the length of a sockaddr_in is short", kFault, kErr, [](Arena &a) {
             char *to = PutSockAddrIn6(a, 80, kIn6Loopback, 0, 16);
             return Outcome{TX_connect(-1, 12, Sa(to), 16) == -1, "connect(12, SHORT, 16) returned -1"};
         }},
        {"connect with a length of 8 reads exactly 8 bytes", 0, kInf, [](Arena &a) {
             char *to = a.PutBytes("\x00\x02\x1f\x90\x7f\x00\x00\x01", 8);
             return Outcome{TX_connect(0, 12, Sa(to), 8) == 0, "connect(12, 127.0.0.1:8080, 8) returned 0"};
         }},
        {"connect with a length of 7 reads no address", 0, kInf, [](Arena &a) {
             char *to = a.PutBytes("\x00\x02\x1f\x90\x7f\x00\x00", 7);
             return Outcome{TX_connect(0, 12, Sa(to), 7) == 0, "connect(12, SHORT, 7) returned 0"};
         }},
        {"connect with a negative length reads no address", 0, kInf, [](Arena &a) {
             char *to = a.PutBytes("\x00\x02", 2);
             return Outcome{TX_connect(0, 12, Sa(to), -5) == 0, "connect(12, SHORT, -5) returned 0"};
         }},
        // getpeername (5)
        {"getpeername", 0, kInf, [](Arena &a) {
             TestSockAddrIn *peer = PutSockAddr(a, SockAddr(10, 0, 0, 1, 21));
             int *len = a.Put(16);
             return Outcome{TX_getpeername(0, 5, Sa(peer), len) == 0,
                            "getpeername(5, 10.0.0.1:21, " + Hex(len) + ") returned 0"};
         }},
        {"getpeername failing, length 0 behind the pointer", 10057, kErr, [](Arena &a) {
             char *peer = a.PutBytes("\x00", 1);
             int *len = a.Put(0);
             return Outcome{TX_getpeername(-1, 5, Sa(peer), len) == -1,
                            "getpeername(5, SHORT, " + Hex(len) + ") returned -1"};
         }},
        // getsockname (6)
        {"getsockname with a null length pointer", 0, kInf, [](Arena &a) {
             TestSockAddrIn *self = PutSockAddr(a, SockAddr(127, 0, 0, 1, 1024));
             return Outcome{TX_getsockname(0, 5, Sa(self), nullptr) == 0,
                            "getsockname(5, 127.0.0.1:1024, 0x0) returned 0"};
         }},
        {"getsockname of an IPv6 link-local address with its scope id", 0, kInf, [](Arena &a) {
             char *self = PutSockAddrIn6(a, 1024, kIn6LinkLocal, 3);
             int *len = a.Put(28);
             return Outcome{TX_getsockname(0, 5, Sa(self), len) == 0,
                            "getsockname(5, [fe80::1%3]:1024, " + Hex(len) + ") returned 0"};
         }},
        {"getsockname failing with a null address", kInvalidArgument, kErr, [](Arena &a) {
             int *len = a.Put(16);
             return Outcome{TX_getsockname(-1, 5, nullptr, len) == -1,
                            "getsockname(5, NULL, " + Hex(len) + ") returned -1"};
         }},
        // getsockopt (7)
        {"getsockopt", 0, kInf, [](Arena &) {
             return Outcome{TX_getsockopt(0, 5, 0xFFFF, 4, kBuf, Fake<int *>(0x7f4)) == 0,
                            "getsockopt(5, 65535, 4, 0x7f0, 0x7f4) returned 0"};
         }},
        {"getsockopt failing", 10042, kErr, [](Arena &) {
             return Outcome{TX_getsockopt(-1, 5, 0xFFFF, 99, nullptr, nullptr) == -1,
                            "getsockopt(5, 65535, 99, 0x0, 0x0) returned -1"};
         }},
        // ioctlsocket (12): a command with the top bit set is not sign-extended
        {"ioctlsocket FIONBIO", 0, kInf, [](Arena &) {
             return Outcome{TX_ioctlsocket(0, 5, static_cast<WT_LONG>(0x8004667Eu), Fake<WT_ULONG *>(0x7f0)) == 0,
                            "ioctlsocket(5, 0x8004667e, 0x7f0) returned 0"};
         }},
        {"ioctlsocket failing", kNotSocket, kErr, [](Arena &) {
             return Outcome{TX_ioctlsocket(-1, 5, 0x4004667F, nullptr) == -1,
                            "ioctlsocket(5, 0x4004667f, 0x0) returned -1"};
         }},
        // listen (13)
        {"listen", 0, kInf, [](Arena &) { return Outcome{TX_listen(0, 5, 5) == 0, "listen(5, 5) returned 0"}; }},
        {"listen failing", 10056, kErr, [](Arena &) {
             return Outcome{TX_listen(-1, 5, 5) == -1, "listen(5, 5) returned -1"};
         }},
        // recv (16)
        {"recv of a closed connection", 0, kInf, [](Arena &) {
             return Outcome{TX_recv(0, 5, kBuf, 512, 0) == 0, "recv(5, 0x7f0, 512, 0) returned 0"};
         }},
        {"recv would block", kWouldBlock, kWrn, [](Arena &) {
             return Outcome{TX_recv(-1, 5, kBuf, 512, 2) == -1, "recv(5, 0x7f0, 512, 2) returned -1"};
         }},
        {"recv into a buffer at a high address: every bit of the pointer", 0, kInf, [](Arena &) {
             return Outcome{TX_recv(64, 5, Fake<char *>(kHighAddress), 64, 0) == 64,
                            "recv(5, " + kHighAddressText + ", 64, 0) returned 64"};
         }},
        // recvfrom (17)
        {"recvfrom", 0, kInf, [](Arena &a) {
             TestSockAddrIn *from = PutSockAddr(a, SockAddr(192, 168, 1, 20, 65535));
             int *len = a.Put(16);
             return Outcome{TX_recvfrom(12, 5, kBuf, 512, 0, Sa(from), len) == 12,
                            "recvfrom(5, 0x7f0, 512, 0, 192.168.1.20:65535, " + Hex(len) + ") returned 12"};
         }},
        {"recvfrom with a short length behind the pointer", 0, kInf, [](Arena &a) {
             char *from = a.PutBytes("\x00\x02", 2);
             int *len = a.Put(2);
             return Outcome{TX_recvfrom(12, 5, kBuf, 512, 0, Sa(from), len) == 12,
                            "recvfrom(5, 0x7f0, 512, 0, SHORT, " + Hex(len) + ") returned 12"};
         }},
        {"recvfrom failing", 10040, kErr, [](Arena &) {
             return Outcome{TX_recvfrom(-1, 5, kBuf, 512, 0, nullptr, nullptr) == -1,
                            "recvfrom(5, 0x7f0, 512, 0, NULL, 0x0) returned -1"};
         }},
        // select (18)
        {"select timing out after five seconds", 0, kInf, [](Arena &a) {
             TestTimeval *time = PutTimeval(a, 5, 0);
             return Outcome{TX_select(0, 1, kSet, nullptr, nullptr, Tv(time)) == 0,
                            "select(1, 0x7f0, 0x0, 0x0, 5:0) returned 0"};
         }},
        {"select without a time-out", 0, kInf, [](Arena &) {
             return Outcome{TX_select(1, 1, kSet, nullptr, nullptr, nullptr) == 1,
                            "select(1, 0x7f0, 0x0, 0x0, NULL) returned 1"};
         }},
        {"select with a zero time-out", 0, kInf, [](Arena &a) {
             TestTimeval *time = PutTimeval(a, 0, 0);
             return Outcome{TX_select(0, 1, nullptr, kSet, kSet, Tv(time)) == 0,
                            "select(1, 0x0, 0x7f0, 0x7f0, 0:0) returned 0"};
         }},
        {"select failing, negative time-out fields", kInvalidArgument, kErr, [](Arena &a) {
             TestTimeval *time = PutTimeval(a, -1, -2147483647 - 1);
             return Outcome{TX_select(-1, 1, kSet, nullptr, nullptr, Tv(time)) == -1,
                            "select(1, 0x7f0, 0x0, 0x0, -1:-2147483648) returned -1"};
         }},
        {"select with seconds and microseconds", 0, kInf, [](Arena &a) {
             TestTimeval *time = PutTimeval(a, 5, 20);
             return Outcome{TX_select(0, 1, kSet, nullptr, nullptr, Tv(time)) == 0,
                            "select(1, 0x7f0, 0x0, 0x0, 5:20) returned 0"};
         }},
        // send (19)
        {"send", 0, kInf, [](Arena &) {
             return Outcome{TX_send(10, 5, kBuf, 10, 0) == 10, "send(5, 0x7f0, 10, 0) returned 10"};
         }},
        {"send failing", 10054, kErr, [](Arena &) {
             return Outcome{TX_send(-1, 5, kBuf, 10, 1) == -1, "send(5, 0x7f0, 10, 1) returned -1"};
         }},
        // sendto (20)
        {"sendto", 0, kInf, [](Arena &a) {
             TestSockAddrIn *to = PutSockAddr(a, SockAddr(127, 0, 0, 1, 53));
             return Outcome{TX_sendto(10, 5, kBuf, 10, 0, Sa(to), 16) == 10,
                            "sendto(5, 0x7f0, 10, 0, 127.0.0.1:53, 16) returned 10"};
         }},
        {"sendto with a length of 0 reads no address", 0, kInf, [](Arena &a) {
             char *to = a.PutBytes("\x00", 1);
             return Outcome{TX_sendto(10, 5, kBuf, 10, 0, Sa(to), 0) == 10,
                            "sendto(5, 0x7f0, 10, 0, SHORT, 0) returned 10"};
         }},
        {"sendto failing with a null address", 10039, kErr, [](Arena &) {
             return Outcome{TX_sendto(-1, 5, kBuf, 10, 0, nullptr, 0) == -1,
                            "sendto(5, 0x7f0, 10, 0, NULL, 0) returned -1"};
         }},
        // setsockopt (21)
        {"setsockopt", 0, kInf, [](Arena &) {
             return Outcome{TX_setsockopt(0, 5, 6, 1, kBuf, 4) == 0, "setsockopt(5, 6, 1, 0x7f0, 4) returned 0"};
         }},
        {"setsockopt failing", 10042, kErr, [](Arena &) {
             return Outcome{TX_setsockopt(-1, 5, 6, 1, nullptr, 0) == -1, "setsockopt(5, 6, 1, 0x0, 0) returned -1"};
         }},
        // shutdown (22)
        {"shutdown", 0, kInf, [](Arena &) { return Outcome{TX_shutdown(0, 5, 2) == 0, "shutdown(5, 2) returned 0"}; }},
        {"shutdown failing", 10057, kErr, [](Arena &) {
             return Outcome{TX_shutdown(-1, 5, 1) == -1, "shutdown(5, 1) returned -1"};
         }},
        // socket (23)
        {"socket failing", 10047, kErr, [](Arena &) {
             return Outcome{TX_socket(kInvalidSocket, 2, 1, 6) == kInvalidSocket,
                            "socket(2, 1, 6) returned INVALID_SOCKET"};
         }},
        {"socket", 0, kInf, [](Arena &) {
             return Outcome{TX_socket(12, 2, 2, 17) == 12, "socket(2, 2, 17) returned 12"};
         }},
        {"socket handle past 32 bits is shown whole", 0, kInf, [](Arena &) {
             WT_SOCKET handle = static_cast<WT_SOCKET>(0xFFFF000000000005ull);
             return Outcome{TX_socket(handle, 2, 1, 0) == handle, sizeof(WT_SOCKET) == 8
                                                                     ? "socket(2, 1, 0) returned -281474976710651"
                                                                     : "socket(2, 1, 0) returned 5"};
         }},
        {"socket handle with the top bit set is not INVALID_SOCKET", 0, kInf, [](Arena &) {
             // 0xFFFFFFFE, sign-extended where a handle has 64 bits
             WT_SOCKET handle = static_cast<WT_SOCKET>(static_cast<intptr_t>(-2));
             return Outcome{TX_socket(handle, 2, 1, 0) == handle, "socket(2, 1, 0) returned -2"};
         }},
        // gethostbyaddr (51)
        {"gethostbyaddr", 0, kInf, [](Arena &a) {
             TestHostEnt *entry = PutHostEnt(a, "gateway", {k10_0_0_1});
             char *addr = a.PutBytes(k10_0_0_1.data(), 4);
             return Outcome{TX_gethostbyaddr(He(entry), addr, 4, 2) == He(entry),
                            "gethostbyaddr(10.0.0.1, 4, 2) returned 10.0.0.1 (gateway)"};
         }},
        {"gethostbyaddr not found", kNoData, kWrn, [](Arena &a) {
             char *addr = a.PutBytes(k10_1_2_3.data(), 4);
             return Outcome{TX_gethostbyaddr(nullptr, addr, 4, 2) == nullptr,
                            "gethostbyaddr(10.1.2.3, 4, 2) returned NULL"};
         }},
        {"gethostbyaddr with a null address", kRefused, kErr, [](Arena &) {
             return Outcome{TX_gethostbyaddr(nullptr, nullptr, 4, 2) == nullptr,
                            "gethostbyaddr(NULL, 4, 2) returned NULL"};
         }},
        {"gethostbyaddr with a length of 3 reads no address", kHostNotFound, kWrn, [](Arena &a) {
             char *addr = a.PutBytes(k10_1_2_3.data(), 3);
             return Outcome{TX_gethostbyaddr(nullptr, addr, 3, 2) == nullptr,
                            "gethostbyaddr(SHORT, 3, 2) returned NULL"};
         }},
        {"gethostbyaddr of an entry without a name", 0, kInf, [](Arena &a) {
             TestHostEnt *entry = PutHostEnt(a, nullptr, {k10_1_2_3, k10_0_0_1});
             char *addr = a.PutBytes(k10_1_2_3.data(), 4);
             return Outcome{TX_gethostbyaddr(He(entry), addr, 4, 2) == He(entry),
                            "gethostbyaddr(10.1.2.3, 4, 2) returned 10.1.2.3 ()"};
         }},
        {"gethostbyaddr of an entry with an empty address list", 0, kInf, [](Arena &a) {
             TestHostEnt *entry = PutHostEnt(a, "gateway", {});
             char *addr = a.PutBytes(k10_1_2_3.data(), 4);
             return Outcome{TX_gethostbyaddr(He(entry), addr, 4, 2) == He(entry),
                            "gethostbyaddr(10.1.2.3, 4, 2) returned NONE (gateway)"};
         }},
        // gethostbyname (52): the one text whose null shows as (null)
        {"gethostbyname of a null name", kHostNotFound, kWrn, [](Arena &) {
             return Outcome{TX_gethostbyname(nullptr, nullptr) == nullptr,
                            "gethostbyname(\"(null)\") returned NULL"};
         }},
        {"gethostbyname", 0, kInf, [](Arena &a) {
             TestHostEnt *entry = PutHostEnt(a, "gateway", {k10_1_2_3});
             return Outcome{TX_gethostbyname(He(entry), a.PutText("gateway")) == He(entry),
                            "gethostbyname(\"gateway\") returned 10.1.2.3 (gateway)"};
         }},
        {"gethostbyname of an entry without an address list", 0, kInf, [](Arena &a) {
             TestHostEnt *entry = PutHostEnt(a, "gateway", {}, false);
             return Outcome{TX_gethostbyname(He(entry), a.PutText("gw")) == He(entry),
                            "gethostbyname(\"gw\") returned NONE (gateway)"};
         }},
        {"gethostbyname with an empty name failing", 10093, kErr, [](Arena &a) {
             return Outcome{TX_gethostbyname(nullptr, a.PutText("")) == nullptr, "gethostbyname(\"\") returned NULL"};
         }},
        // getprotobyname (53)
        {"getprotobyname of a null name", kNoData, kWrn, [](Arena &) {
             return Outcome{TX_getprotobyname(nullptr, nullptr) == nullptr, "getprotobyname(\"\") returned NULL"};
         }},
        {"getprotobyname", 0, kInf, [](Arena &a) {
             TestProtoEnt *entry = PutProtoEnt(a, "tcp", 6);
             return Outcome{TX_getprotobyname(Pe(entry), a.PutText("tcp")) == Pe(entry),
                            "getprotobyname(\"tcp\") returned 6 (tcp)"};
         }},
        // getprotobynumber (54)
        {"getprotobynumber", 0, kInf, [](Arena &a) {
             TestProtoEnt *entry = PutProtoEnt(a, "udp", 17);
             return Outcome{TX_getprotobynumber(Pe(entry), 17) == Pe(entry), "getprotobynumber(17) returned 17 (udp)"};
         }},
        {"getprotobynumber of a 16-bit protocol of all ones", 0, kInf, [](Arena &a) {
             TestProtoEnt *entry = PutProtoEnt(a, "odd", static_cast<short>(0xFFFF));
             return Outcome{TX_getprotobynumber(Pe(entry), 65535) == Pe(entry),
                            "getprotobynumber(65535) returned -1 (odd)"};
         }},
        {"getprotobynumber of an entry without a name", 0, kInf, [](Arena &a) {
             TestProtoEnt *entry = PutProtoEnt(a, nullptr, 6);
             return Outcome{TX_getprotobynumber(Pe(entry), 6) == Pe(entry), "getprotobynumber(6) returned 6 ()"};
         }},
        {"getprotobynumber not found", 11003, kWrn, [](Arena &) {
             return Outcome{TX_getprotobynumber(nullptr, 300) == nullptr, "getprotobynumber(300) returned NULL"};
         }},
        // getservbyname (55)
        {"getservbyname with a null protocol", 0, kInf, [](Arena &a) {
             TestServEnt *entry = PutServEnt(a, "ftp", 21, "tcp");
             return Outcome{TX_getservbyname(Se(entry), a.PutText("ftp"), nullptr) == Se(entry),
                            "getservbyname(\"ftp\", \"\") returned 21 (ftp)"};
         }},
        {"getservbyname of null texts, not found", kNoData, kWrn, [](Arena &) {
             return Outcome{TX_getservbyname(nullptr, nullptr, nullptr) == nullptr,
                            "getservbyname(\"\", \"\") returned NULL"};
         }},
        {"getservbyname of the highest port", 0, kInf, [](Arena &a) {
             TestServEnt *entry = PutServEnt(a, "top", 65535, "udp");
             return Outcome{TX_getservbyname(Se(entry), a.PutText("top"), a.PutText("udp")) == Se(entry),
                            "getservbyname(\"top\", \"udp\") returned 65535 (top)"};
         }},
        // getservbyport (56): the port argument as passed, the entry's in host order
        {"getservbyport of ftp", 0, kInf, [](Arena &a) {
             TestServEnt *entry = PutServEnt(a, "ftp", 21, "tcp");
             return Outcome{TX_getservbyport(Se(entry), 0x1500, nullptr) == Se(entry),
                            "getservbyport(5376, \"\") returned 21 (ftp)"};
         }},
        {"getservbyport of http", 0, kInf, [](Arena &a) {
             TestServEnt *entry = PutServEnt(a, "http", 80, "tcp");
             return Outcome{TX_getservbyport(Se(entry), 0x5000, a.PutText("tcp")) == Se(entry),
                            "getservbyport(20480, \"tcp\") returned 80 (http)"};
         }},
        {"getservbyport of a port with all bits set", kNoData, kWrn, [](Arena &a) {
             return Outcome{TX_getservbyport(nullptr, -1, a.PutText("tcp")) == nullptr,
                            "getservbyport(65535, \"tcp\") returned NULL"};
         }},
        {"getservbyport of an entry without a name", 0, kInf, [](Arena &a) {
             TestServEnt *entry = PutServEnt(a, nullptr, 8080, "tcp");
             return Outcome{TX_getservbyport(Se(entry), 0x901F, nullptr) == Se(entry),
                            "getservbyport(36895, \"\") returned 8080 ()"};
         }},
        // gethostname (57): the buffer is read only after success, within namelen
        {"gethostname", 0, kInf, [](Arena &a) {
             char *buffer = a.PutText("myhost");
             return Outcome{TX_gethostname(0, buffer, 64) == 0,
                            "gethostname(" + Hex(buffer) + " (\"myhost\"), 64) returned 0"};
         }},
        {"gethostname failing reads no buffer", 10014, kErr, [](Arena &) {
             // 0x7f0 is no readable memory: reading it would crash
             return Outcome{TX_gethostname(-1, kBuf, 64) == -1, "gethostname(0x7f0 (\"\"), 64) returned -1"};
         }},
        {"gethostname without a NUL within namelen", 0, kInf, [](Arena &a) {
             char *buffer = a.PutBytes("abcd", 4);
             return Outcome{TX_gethostname(0, buffer, 4) == 0,
                            "gethostname(" + Hex(buffer) + " (\"abcd\"), 4) returned 0"};
         }},
        {"gethostname with a null buffer", 0, kInf, [](Arena &) {
             return Outcome{TX_gethostname(0, nullptr, 64) == 0, "gethostname(0x0 (\"\"), 64) returned 0"};
         }},
        {"gethostname with a namelen of 0", 0, kInf, [](Arena &a) {
             char *buffer = a.PutText("myhost");
             return Outcome{TX_gethostname(0, buffer, 0) == 0,
                            "gethostname(" + Hex(buffer) + " (\"\"), 0) returned 0"};
         }},
        {"gethostname with a negative namelen", 0, kInf, [](Arena &a) {
             char *buffer = a.PutText("myhost");
             return Outcome{TX_gethostname(0, buffer, -1) == 0,
                            "gethostname(" + Hex(buffer) + " (\"\"), -1) returned 0"};
         }},
        // WSAAsyncSelect (101)
        {"WSAAsyncSelect", 0, kInf, [](Arena &) {
             return Outcome{TX_WSAAsyncSelect(0, 3, kWnd, kMsg, 0x21) == 0,
                            "WSAAsyncSelect(3, 0x2a0, 0x401, 0x21) returned 0"};
         }},
        {"WSAAsyncSelect failing", kNotSocket, kErr, [](Arena &) {
             return Outcome{TX_WSAAsyncSelect(-1, 3, nullptr, 0xFFFFFFFFu, -1) == -1,
                            "WSAAsyncSelect(3, 0x0, 0xffffffff, 0xffffffff) returned -1"};
         }},
        // WSAAsyncGetHostByAddr (102)
        {"WSAAsyncGetHostByAddr", 0, kInf, [](Arena &a) {
             char *addr = a.PutBytes(k10_0_0_1.data(), 4);
             return Outcome{TX_WSAAsyncGetHostByAddr(kTask, kWnd, kMsg, addr, 4, 2, kBuf, 512) == kTask,
                            "WSAAsyncGetHostByAddr(0x2a0, 0x401, 10.0.0.1, 4, 2, 0x7f0, 512) returned 0x1c"};
         }},
        {"WSAAsyncGetHostByAddr with a null address, failing", kWouldBlock, kWrn, [](Arena &) {
             return Outcome{TX_WSAAsyncGetHostByAddr(nullptr, kWnd, kMsg, nullptr, 4, 2, kBuf, 512) == nullptr,
                            "WSAAsyncGetHostByAddr(0x2a0, 0x401, NULL, 4, 2, 0x7f0, 512) returned NULL"};
         }},
        {"WSAAsyncGetHostByAddr with a length of 2", 0, kInf, [](Arena &a) {
             char *addr = a.PutBytes(k10_0_0_1.data(), 2);
             return Outcome{TX_WSAAsyncGetHostByAddr(kTask, kWnd, kMsg, addr, 2, 2, kBuf, 512) == kTask,
                            "WSAAsyncGetHostByAddr(0x2a0, 0x401, SHORT, 2, 2, 0x7f0, 512) returned 0x1c"};
         }},
        // WSAAsyncGetHostByName (103)
        {"WSAAsyncGetHostByName of a null name, failing", 10055, kErr, [](Arena &) {
             return Outcome{TX_WSAAsyncGetHostByName(nullptr, kWnd, kMsg, nullptr, kBuf, 512) == nullptr,
                            "WSAAsyncGetHostByName(0x2a0, 0x401, \"\", 0x7f0, 512) returned NULL"};
         }},
        {"WSAAsyncGetHostByName", 0, kInf, [](Arena &a) {
             return Outcome{TX_WSAAsyncGetHostByName(kTask, kWnd, kMsg, a.PutText("gateway"), kBuf, 512) == kTask,
                            "WSAAsyncGetHostByName(0x2a0, 0x401, \"gateway\", 0x7f0, 512) returned 0x1c"};
         }},
        {"WSAAsyncGetHostByName with a window, buffer and task handle at high addresses", 0, kInf, [](Arena &a) {
             WT_HANDLE task = Fake<WT_HANDLE>(kHighAddress + 0x10);
             return Outcome{TX_WSAAsyncGetHostByName(task, Fake<WT_HWND>(kHighAddress + 0x20), kMsg, a.PutText("gateway"),
                                                     Fake<char *>(kHighAddress), 512) == task,
                            "WSAAsyncGetHostByName(" + kHighPrefix + "020, 0x401, \"gateway\", " + kHighAddressText +
                                ", 512) returned " + kHighPrefix + "010"};
         }},
        // WSAAsyncGetProtoByNumber (104)
        {"WSAAsyncGetProtoByNumber", 0, kInf, [](Arena &) {
             return Outcome{TX_WSAAsyncGetProtoByNumber(kTask, kWnd, kMsg, 6, kBuf, 512) == kTask,
                            "WSAAsyncGetProtoByNumber(0x2a0, 0x401, 6, 0x7f0, 512) returned 0x1c"};
         }},
        {"WSAAsyncGetProtoByNumber failing", kWouldBlock, kWrn, [](Arena &) {
             return Outcome{TX_WSAAsyncGetProtoByNumber(nullptr, kWnd, kMsg, 6, kBuf, 512) == nullptr,
                            "WSAAsyncGetProtoByNumber(0x2a0, 0x401, 6, 0x7f0, 512) returned NULL"};
         }},
        // WSAAsyncGetProtoByName (105)
        {"WSAAsyncGetProtoByName", 0, kInf, [](Arena &a) {
             return Outcome{TX_WSAAsyncGetProtoByName(kTask, kWnd, kMsg, a.PutText("tcp"), kBuf, 512) == kTask,
                            "WSAAsyncGetProtoByName(0x2a0, 0x401, \"tcp\", 0x7f0, 512) returned 0x1c"};
         }},
        {"WSAAsyncGetProtoByName of a null name, failing", 10055, kErr, [](Arena &) {
             return Outcome{TX_WSAAsyncGetProtoByName(nullptr, kWnd, kMsg, nullptr, kBuf, 512) == nullptr,
                            "WSAAsyncGetProtoByName(0x2a0, 0x401, \"\", 0x7f0, 512) returned NULL"};
         }},
        // WSAAsyncGetServByPort (106)
        {"WSAAsyncGetServByPort", 0, kInf, [](Arena &) {
             return Outcome{TX_WSAAsyncGetServByPort(kTask, kWnd, kMsg, 0x1500, nullptr, kBuf, 512) == kTask,
                            "WSAAsyncGetServByPort(0x2a0, 0x401, 5376, \"\", 0x7f0, 512) returned 0x1c"};
         }},
        {"WSAAsyncGetServByPort failing, port with all bits set", 10055, kErr, [](Arena &a) {
             return Outcome{TX_WSAAsyncGetServByPort(nullptr, kWnd, kMsg, -1, a.PutText("udp"), kBuf, 512) == nullptr,
                            "WSAAsyncGetServByPort(0x2a0, 0x401, 65535, \"udp\", 0x7f0, 512) returned NULL"};
         }},
        // WSAAsyncGetServByName (107)
        {"WSAAsyncGetServByName", 0, kInf, [](Arena &a) {
             return Outcome{TX_WSAAsyncGetServByName(kTask, kWnd, kMsg, a.PutText("ftp"), a.PutText("tcp"), kBuf,
                                                     512) == kTask,
                            "WSAAsyncGetServByName(0x2a0, 0x401, \"ftp\", \"tcp\", 0x7f0, 512) returned 0x1c"};
         }},
        {"WSAAsyncGetServByName of null texts, failing", 10055, kErr, [](Arena &) {
             return Outcome{TX_WSAAsyncGetServByName(nullptr, kWnd, kMsg, nullptr, nullptr, kBuf, 512) == nullptr,
                            "WSAAsyncGetServByName(0x2a0, 0x401, \"\", \"\", 0x7f0, 512) returned NULL"};
         }},
        // WSACancelAsyncRequest (108)
        {"WSACancelAsyncRequest", 0, kInf, [](Arena &) {
             return Outcome{TX_WSACancelAsyncRequest(0, kTask) == 0, "WSACancelAsyncRequest(0x1c) returned 0"};
         }},
        {"WSACancelAsyncRequest failing", kInvalidArgument, kErr, [](Arena &) {
             return Outcome{TX_WSACancelAsyncRequest(-1, nullptr) == -1, "WSACancelAsyncRequest(0x0) returned -1"};
         }},
        // WSASetBlockingHook (109): never failed, a null previous hook included
        {"WSASetBlockingHook returning null", kRefused, kInf, [](Arena &) {
             WT_FARPROC hook = Fake<WT_FARPROC>(0x401);
             return Outcome{TX_WSASetBlockingHook(nullptr, hook) == nullptr,
                            "WSASetBlockingHook(0x401) returned NULL"};
         }},
        {"WSASetBlockingHook returning the previous hook", 0, kInf, [](Arena &) {
             WT_FARPROC previous = Fake<WT_FARPROC>(0x2a);
             return Outcome{TX_WSASetBlockingHook(previous, nullptr) == previous,
                            "WSASetBlockingHook(0x0) returned 0x2a"};
         }},
        // WSAUnhookBlockingHook (110)
        {"WSAUnhookBlockingHook", 0, kInf, [](Arena &) {
             return Outcome{TX_WSAUnhookBlockingHook(0) == 0, "WSAUnhookBlockingHook() returned 0"};
         }},
        {"WSAUnhookBlockingHook failing", kInvalidArgument, kErr, [](Arena &) {
             return Outcome{TX_WSAUnhookBlockingHook(-1) == -1, "WSAUnhookBlockingHook() returned -1"};
         }},
        // WSACancelBlockingCall (113)
        {"WSACancelBlockingCall", 0, kInf, [](Arena &) {
             return Outcome{TX_WSACancelBlockingCall(0) == 0, "WSACancelBlockingCall() returned 0"};
         }},
        {"WSACancelBlockingCall failing", kInvalidArgument, kErr, [](Arena &) {
             return Outcome{TX_WSACancelBlockingCall(-1) == -1, "WSACancelBlockingCall() returned -1"};
         }},
        // WSAIsBlocking (114): never failed
        {"WSAIsBlocking TRUE", 0, kInf, [](Arena &) {
             return Outcome{TX_WSAIsBlocking(5) == 5, "WSAIsBlocking() returned TRUE"};
         }},
        {"WSAIsBlocking FALSE, whatever the code", kWouldBlock, kInf, [](Arena &) {
             return Outcome{TX_WSAIsBlocking(0) == 0, "WSAIsBlocking() returned FALSE"};
         }},
        {"WSAIsBlocking of -1 is TRUE, not a failure", kRefused, kInf, [](Arena &) {
             return Outcome{TX_WSAIsBlocking(-1) == -1, "WSAIsBlocking() returned TRUE"};
         }},
        // A careless caller's pointers: the real call fails (WSAEFAULT) where
        // it cannot read them, and so does the tracer's reading of them; the
        // value shows as the pointer's value and the line is still written.
        {"connect to an unreadable address", kFault, kErr, [](Arena &) {
             return Outcome{TX_connect(-1, 5, Unreadable<WT_SOCKADDR>(), 16) == -1, "connect(5, 0x10, 16) returned -1"};
         }},
        {"bind to an unreadable address", kFault, kErr, [](Arena &) {
             return Outcome{TX_bind(-1, 5, Unreadable<WT_SOCKADDR>(), 16) == -1, "bind(5, 0x10, 16) returned -1"};
         }},
        {"sendto an unreadable address", kFault, kErr, [](Arena &) {
             return Outcome{TX_sendto(-1, 5, kBuf, 4, 0, Unreadable<WT_SOCKADDR>(), 16) == -1,
                            "sendto(5, 0x7f0, 4, 0, 0x10, 16) returned -1"};
         }},
        {"accept into an unreadable address", kFault, kErr, [](Arena &a) {
             int *length = a.Put(16);
             return Outcome{TX_accept(kInvalidSocket, 5, Unreadable<WT_SOCKADDR>(), length) == kInvalidSocket,
                            "accept(5, 0x10, " + Hex(length) + ") returned -1"};
         }},
        {"accept with an unreadable length", kFault, kErr, [](Arena &a) {
             TestSockAddrIn *address = PutSockAddr(a, SockAddr(10, 0, 0, 1, 80));
             return Outcome{TX_accept(kInvalidSocket, 5, Sa(address), Unreadable<int>()) == kInvalidSocket,
                            "accept(5, " + Hex(address) + ", 0x10) returned -1"};
         }},
        {"getsockname into an unreadable address", kFault, kErr, [](Arena &a) {
             int *length = a.Put(16);
             return Outcome{TX_getsockname(-1, 5, Unreadable<WT_SOCKADDR>(), length) == -1,
                            "getsockname(5, 0x10, " + Hex(length) + ") returned -1"};
         }},
        {"getpeername with an unreadable length", kFault, kErr, [](Arena &a) {
             TestSockAddrIn *address = PutSockAddr(a, SockAddr(10, 0, 0, 1, 80));
             return Outcome{TX_getpeername(-1, 5, Sa(address), Unreadable<int>()) == -1,
                            "getpeername(5, " + Hex(address) + ", 0x10) returned -1"};
         }},
        {"recvfrom into an unreadable address", kFault, kErr, [](Arena &a) {
             int *length = a.Put(16);
             return Outcome{TX_recvfrom(-1, 5, kBuf, 16, 0, Unreadable<WT_SOCKADDR>(), length) == -1,
                            "recvfrom(5, 0x7f0, 16, 0, 0x10, " + Hex(length) + ") returned -1"};
         }},
        // Pointers that a call passes over and succeeds all the same: the
        // address and length of sendto and recvfrom on a connected stream
        // socket, an address without a length pointer.  They are read
        // through the bounded copy, and show as the pointer's value.
        {"sendto on a connected socket, its address passed over", 0, kInf, [](Arena &) {
             return Outcome{TX_sendto(4, 5, kBuf, 4, 0, Unreadable<WT_SOCKADDR>(), 16) == 4,
                            "sendto(5, 0x7f0, 4, 0, 0x10, 16) returned 4"};
         }},
        {"recvfrom on a connected socket, its address and length passed over", 0, kInf, [](Arena &) {
             return Outcome{TX_recvfrom(12, 5, kBuf, 512, 0, Unreadable<WT_SOCKADDR>(), Unreadable<int>()) == 12,
                            "recvfrom(5, 0x7f0, 512, 0, 0x10, 0x10) returned 12"};
         }},
        {"recvfrom passing over an address without a length", 0, kInf, [](Arena &) {
             return Outcome{TX_recvfrom(12, 5, kBuf, 512, 0, Unreadable<WT_SOCKADDR>(), nullptr) == 12,
                            "recvfrom(5, 0x7f0, 512, 0, 0x10, 0x0) returned 12"};
         }},
        {"accept passing over an address without a length", 0, kInf, [](Arena &) {
             return Outcome{TX_accept(7, 5, Unreadable<WT_SOCKADDR>(), nullptr) == 7, "accept(5, 0x10, 0x0) returned 7"};
         }},
        {"select with an unreadable time-out", kFault, kErr, [](Arena &) {
             return Outcome{TX_select(-1, 1, kSet, nullptr, nullptr, Unreadable<const WT_TIMEVAL>()) == -1,
                            "select(1, 0x7f0, 0x0, 0x0, 0x10) returned -1"};
         }},
        {"gethostbyaddr of an unreadable address", kFault, kErr, [](Arena &) {
             return Outcome{TX_gethostbyaddr(nullptr, Unreadable<const char>(), 4, 2) == nullptr,
                            "gethostbyaddr(0x10, 4, 2) returned NULL"};
         }},
        {"WSAAsyncGetHostByAddr of an unreadable address", kFault, kErr, [](Arena &) {
             return Outcome{TX_WSAAsyncGetHostByAddr(nullptr, kWnd, kMsg, Unreadable<const char>(), 4, 2, kBuf, 512) ==
                                nullptr,
                            "WSAAsyncGetHostByAddr(0x2a0, 0x401, 0x10, 4, 2, 0x7f0, 512) returned NULL"};
         }},
        {"gethostbyname of an unreadable name", kFault, kErr, [](Arena &) {
             return Outcome{TX_gethostbyname(nullptr, Unreadable<const char>()) == nullptr,
                            "gethostbyname(\"0x10\") returned NULL"};
         }},
        {"getservbyname with an unreadable protocol", kFault, kErr, [](Arena &a) {
             char *name = a.PutText("ftp");
             return Outcome{TX_getservbyname(nullptr, name, Unreadable<const char>()) == nullptr,
                            "getservbyname(\"ftp\", \"0x10\") returned NULL"};
         }},
        {"WSAAsyncGetServByName of an unreadable name", kFault, kErr, [](Arena &a) {
             char *proto = a.PutText("tcp");
             return Outcome{TX_WSAAsyncGetServByName(nullptr, kWnd, kMsg, Unreadable<const char>(), proto, kBuf, 512) ==
                                nullptr,
                            "WSAAsyncGetServByName(0x2a0, 0x401, \"0x10\", \"tcp\", 0x7f0, 512) returned NULL"};
         }},
        {"gethostbyname of a name that runs into an unreadable page", kFault, kErr, [](Arena &) {
             return Outcome{TX_gethostbyname(nullptr, TextBeforeUnreadablePage("edge.example")) == nullptr,
                            "gethostbyname(\"edge.example\") returned NULL"};
         }},
        // A host entry whose addresses are shorter than four bytes: no more
        // than h_length bytes of one are read.
        {"gethostbyname of an entry with h_length 0", 0, kInf, [](Arena &a) {
             TestHostEnt *entry = PutHostEnt(a, "short", {{}}, true, 0);
             char *name = a.PutText("short");
             return Outcome{TX_gethostbyname(He(entry), name) == He(entry),
                            "gethostbyname(\"short\") returned SHORT (short)"};
         }},
        {"gethostbyaddr of an entry with h_length 2", 0, kInf, [](Arena &a) {
             TestHostEnt *entry = PutHostEnt(a, "two", {{10, 0}}, true, 2);
             char *addr = a.PutBytes(k10_0_0_1.data(), 4);
             return Outcome{TX_gethostbyaddr(He(entry), addr, 4, 2) == He(entry),
                            "gethostbyaddr(10.0.0.1, 4, 2) returned SHORT (two)"};
         }},
    };
}

// ---- The resolve group: tracers that WIRETAP.DLL does not export ----

const int kAfNoSupport = 10047, kNotInitialised = 10093, kVersionNotSupported = 10092;
const int kTryAgain = 11002;

typedef WT_ADDRINFOA TestAddrInfo;
typedef WT_ADDRINFOW TestAddrInfoW;

// A result list as getaddrinfo hands it back: one entry per address, each
// ai_addr of exactly ai_addrlen bytes, linked in order.  Returns the first.
template <typename Entry>
Entry *PutAddrInfoList(Arena &arena, const std::vector<std::pair<char *, size_t>> &addresses) {
    Entry *next = nullptr;
    for (size_t i = addresses.size(); i-- > 0;) {
        Entry entry;
        memset(&entry, 0, sizeof entry);
        entry.ai_family = addresses[i].second >= 24 ? 23 : 2;
        entry.ai_socktype = 1;
        entry.ai_addrlen = addresses[i].second;
        entry.ai_addr = reinterpret_cast<decltype(entry.ai_addr)>(addresses[i].first);
        entry.ai_next = next;
        next = arena.Put(entry);
    }
    return next;
}

// A UTF-16 text with its NUL, as a W function takes it.
WT_WCHAR *PutWide(Arena &arena, const char16_t *text) {
    std::vector<WT_WCHAR> units;
    for (; *text != 0; ++text) units.push_back(static_cast<WT_WCHAR>(*text));
    units.push_back(0);
    return reinterpret_cast<WT_WCHAR *>(arena.PutBytes(units.data(), units.size() * sizeof(WT_WCHAR)));
}

// A u_long holding four address bytes in stored order (inet_addr's result,
// inet_ntoa's argument).
WT_ULONG StoredAddress(unsigned char a, unsigned char b, unsigned char c, unsigned char d) {
    const unsigned char bytes[4] = {a, b, c, d};
    uint32_t value;
    memcpy(&value, bytes, 4);
    return static_cast<WT_ULONG>(value);
}

char *PutSockAddrIn4(Arena &arena, unsigned char a, unsigned char b, unsigned char c, unsigned char d, unsigned port) {
    return reinterpret_cast<char *>(PutSockAddr(arena, SockAddr(a, b, c, d, port)));
}

const WT_ADDRINFOA *const kHints = Fake<const WT_ADDRINFOA *>(0x7e0);
const WT_ADDRINFOW *const kHintsW = Fake<const WT_ADDRINFOW *>(0x7e0);

std::vector<TracerCase> ResolveCases() {
    std::vector<TracerCase> cases = {
        // getaddrinfo: the line is classed by the code it returns
        {"getaddrinfo giving IPv6 and IPv4", 0, kInf, [](Arena &a) {
             TestAddrInfo *list = PutAddrInfoList<TestAddrInfo>(
                 a, {{PutSockAddrIn6(a, 18481, kIn6Loopback, 0), 28}, {PutSockAddrIn4(a, 127, 0, 0, 1, 18481), 16}});
             TestAddrInfo **result = a.Put(list);
             return Outcome{TX_getaddrinfo(0, a.PutText("vm"), a.PutText("18481"), kHints, result) == 0,
                            "getaddrinfo(\"vm\", \"18481\", 0x7e0, " + Hex(result) +
                                ") returned 0 ([::1]:18481, 127.0.0.1:18481)"};
         }},
        {"getaddrinfo of an unknown host is a warning with the returned code", 0, kWrn, [](Arena &a) {
             // the result slot is not read after a failure
             TestAddrInfo **result = a.Put(Unreadable<TestAddrInfo>());
             return Outcome{TX_getaddrinfo(11001, a.PutText("nosuch.invalid"), a.PutText("80"), kHints, result) == 11001,
                            "getaddrinfo(\"nosuch.invalid\", \"80\", 0x7e0, " + Hex(result) + ") returned 11001"};
         }, 11001},
        {"getaddrinfo failing with bad flags is an error whatever the thread's code", kWouldBlock, kErr, [](Arena &a) {
             TestAddrInfo **result = a.Put(static_cast<TestAddrInfo *>(nullptr));
             return Outcome{TX_getaddrinfo(kInvalidArgument, nullptr, a.PutText("http"), kHints, result) == kInvalidArgument,
                            "getaddrinfo(\"\", \"http\", 0x7e0, " + Hex(result) + ") returned 10022"};
         }, kInvalidArgument},
        {"getaddrinfo succeeding while the thread holds an old code is information", kWouldBlock, kInf, [](Arena &a) {
             TestAddrInfo **result = a.Put(PutAddrInfoList<TestAddrInfo>(a, {{PutSockAddrIn4(a, 10, 0, 0, 1, 80), 16}}));
             return Outcome{TX_getaddrinfo(0, a.PutText("vm"), a.PutText("80"), kHints, result) == 0,
                            "getaddrinfo(\"vm\", \"80\", 0x7e0, " + Hex(result) + ") returned 0 (10.0.0.1:80)"};
         }},
        {"getaddrinfo with more addresses than are shown", 0, kInf, [](Arena &a) {
             std::vector<std::pair<char *, size_t>> addresses;
             for (unsigned char i = 1; i <= 5; ++i) addresses.push_back({PutSockAddrIn4(a, 10, 0, 0, i, 80), 16});
             TestAddrInfo **result = a.Put(PutAddrInfoList<TestAddrInfo>(a, addresses));
             return Outcome{TX_getaddrinfo(0, a.PutText("many"), nullptr, nullptr, result) == 0,
                            "getaddrinfo(\"many\", \"\", 0x0, " + Hex(result) +
                                ") returned 0 (10.0.0.1:80, 10.0.0.2:80, 10.0.0.3:80, 10.0.0.4:80, ...)"};
         }},
        {"getaddrinfo entries read only as far as ai_addrlen", 0, kInf, [](Arena &a) {
             TestAddrInfo *list = PutAddrInfoList<TestAddrInfo>(
                 a, {{PutSockAddrIn6(a, 80, kIn6LinkLocal, 3, 24), 24}, {PutSockAddrIn6(a, 80, kIn6Loopback, 0, 16), 16},
                     {nullptr, 0}});
             TestAddrInfo **result = a.Put(list);
             return Outcome{TX_getaddrinfo(0, a.PutText("odd"), nullptr, nullptr, result) == 0,
                            "getaddrinfo(\"odd\", \"\", 0x0, " + Hex(result) + ") returned 0 ([fe80::1]:80, SHORT, NULL)"};
         }},
        {"getaddrinfo of an unreadable name", kFault, kErr, [](Arena &) {
             return Outcome{TX_getaddrinfo(kFault, Unreadable<const char>(), nullptr, nullptr, nullptr) == kFault,
                            "getaddrinfo(\"0x10\", \"\", 0x0, 0x0) returned 10014"};
         }},
        // GetAddrInfoW: the texts as UTF-8
        {"GetAddrInfoW of a name outside ASCII", 0, kInf, [](Arena &a) {
             TestAddrInfoW **result =
                 a.Put(PutAddrInfoList<TestAddrInfoW>(a, {{PutSockAddrIn4(a, 192, 168, 1, 20, 443), 16}}));
             return Outcome{TX_GetAddrInfoW(0, PutWide(a, u"m\u00fcnchen\u00b7\u6771\U0001F600"), PutWide(a, u"https"),
                                            kHintsW, result) == 0,
                            "GetAddrInfoW(\"m\xc3\xbc" "nchen\xc2\xb7\xe6\x9d\xb1\xf0\x9f\x98\x80\", \"https\", 0x7e0, " +
                                Hex(result) + ") returned 0 (192.168.1.20:443)"};
         }},
        {"GetAddrInfoW of a name with control characters, escaped as any line", 0, kWrn, [](Arena &a) {
             TestAddrInfoW **result = a.Put(Unreadable<TestAddrInfoW>());
             return Outcome{TX_GetAddrInfoW(11001, PutWide(a, u"a\tb\x1b[31m\r\n"), nullptr, nullptr, result) == 11001,
                            "GetAddrInfoW(\"a\\tb\\x1b[31m\\r\\n\", \"\", 0x0, " + Hex(result) + ") returned 11001"};
         }, 11001},
        {"GetAddrInfoW failing for now", 0, kWrn, [](Arena &a) {
             TestAddrInfoW **result = a.Put(Unreadable<TestAddrInfoW>());
             return Outcome{TX_GetAddrInfoW(kTryAgain, PutWide(a, u"slow.example"), nullptr, kHintsW, result) == kTryAgain,
                            "GetAddrInfoW(\"slow.example\", \"\", 0x7e0, " + Hex(result) + ") returned 11002"};
         }, kTryAgain},
        {"GetAddrInfoW of a lone surrogate and an unreadable service", kFault, kErr, [](Arena &a) {
             return Outcome{TX_GetAddrInfoW(kFault, PutWide(a, u"a\xd800z"), Unreadable<const WT_WCHAR>(), nullptr,
                                            nullptr) == kFault,
                            "GetAddrInfoW(\"a\xef\xbf\xbdz\", \"0x10\", 0x0, 0x0) returned 10014"};
         }},
        // freeaddrinfo and FreeAddrInfoW: nothing returned, never failed
        {"freeaddrinfo", 0, kInf, [](Arena &) {
             return Outcome{TX_freeaddrinfo(77, Fake<WT_ADDRINFOA *>(0x7f0)) == 77, "freeaddrinfo(0x7f0) returned void"};
         }},
        {"freeaddrinfo with the thread's code set is no failure", kFault, kInf, [](Arena &) {
             return Outcome{TX_freeaddrinfo(-1, nullptr) == -1, "freeaddrinfo(0x0) returned void"};
         }},
        {"FreeAddrInfoW", 0, kInf, [](Arena &) {
             return Outcome{TX_FreeAddrInfoW(0, Fake<WT_ADDRINFOW *>(0x7f0)) == 0, "FreeAddrInfoW(0x7f0) returned void"};
         }},
        // getnameinfo: the buffers' texts after success, within their sizes
        {"getnameinfo of IPv6 loopback", 0, kInf, [](Arena &a) {
             char *address = PutSockAddrIn6(a, 18481, kIn6Loopback, 0);
             char *node = a.PutText("localhost");
             char *service = a.PutBytes("18481", 5);     // no NUL within its size
             return Outcome{TX_getnameinfo(0, Sa(address), 28, node, 1025, service, 5, 0) == 0,
                            "getnameinfo([::1]:18481, 28, " + Hex(node) + " (\"localhost\"), 1025, " + Hex(service) +
                                " (\"18481\"), 5, 0) returned 0"};
         }},
        {"getnameinfo failing leaves its buffers unread", 0, kWrn, [](Arena &a) {
             char *address = PutSockAddrIn4(a, 10, 0, 0, 1, 80);
             char *node = Unreadable<char>();
             return Outcome{TX_getnameinfo(11001, Sa(address), 16, node, 1025, node, 32, 4) == 11001,
                            "getnameinfo(10.0.0.1:80, 16, 0x10 (\"\"), 1025, 0x10 (\"\"), 32, 4) returned 11001"};
         }, 11001},
        {"GetNameInfoW of a link-local address", 0, kInf, [](Arena &a) {
             char *address = PutSockAddrIn6(a, 80, kIn6LinkLocal, 3);
             WT_WCHAR *node = PutWide(a, u"h\u00f6st");
             WT_WCHAR *service = PutWide(a, u"http");
             return Outcome{TX_GetNameInfoW(0, Sa(address), 28, node, 64, service, 3, 8) == 0,
                            "GetNameInfoW([fe80::1%3]:80, 28, " + Hex(node) + " (\"h\xc3\xb6st\"), 64, " + Hex(service) +
                                " (\"htt\"), 3, 8) returned 0"};
         }},
        {"GetNameInfoW of an unsupported family", kWouldBlock, kErr, [](Arena &a) {
             char *address = PutSockAddrIn4(a, 10, 0, 0, 1, 80);
             return Outcome{TX_GetNameInfoW(kAfNoSupport, Sa(address), 4, Unreadable<WT_WCHAR>(), 64, nullptr, 0, 0) ==
                                kAfNoSupport,
                            "GetNameInfoW(SHORT, 4, 0x10 (\"\"), 64, 0x0 (\"\"), 0, 0) returned 10047"};
         }, kAfNoSupport},
        // inet_addr and inet_ntoa
        {"inet_addr", 0, kInf, [](Arena &a) {
             WT_ULONG address = StoredAddress(127, 0, 0, 1);
             return Outcome{TX_inet_addr(address, a.PutText("127.0.0.1")) == address,
                            "inet_addr(\"127.0.0.1\") returned 127.0.0.1"};
         }},
        {"inet_addr of a name is information without the thread's old code", kInvalidArgument, kInf, [](Arena &a) {
             return Outcome{TX_inet_addr(0xFFFFFFFFu, a.PutText("vm")) == 0xFFFFFFFFu,
                            "inet_addr(\"vm\") returned INADDR_NONE"};
         }},
        {"inet_addr of the broadcast address is no failure", 0, kInf, [](Arena &a) {
             return Outcome{TX_inet_addr(0xFFFFFFFFu, a.PutText("255.255.255.255")) == 0xFFFFFFFFu,
                            "inet_addr(\"255.255.255.255\") returned 255.255.255.255"};
         }},
        {"inet_addr of an unreadable text", kFault, kInf, [](Arena &) {
             return Outcome{TX_inet_addr(0xFFFFFFFFu, Unreadable<const char>()) == 0xFFFFFFFFu,
                            "inet_addr(\"0x10\") returned INADDR_NONE"};
         }},
        {"inet_ntoa", 0, kInf, [](Arena &a) {
             char *text = a.PutText("10.0.0.1");
             return Outcome{TX_inet_ntoa(text, StoredAddress(10, 0, 0, 1)) == text,
                            "inet_ntoa(10.0.0.1) returned \"10.0.0.1\""};
         }},
        {"inet_ntoa failing sets no code: information", kInvalidArgument, kInf, [](Arena &) {
             return Outcome{TX_inet_ntoa(nullptr, StoredAddress(255, 255, 255, 255)) == nullptr,
                            "inet_ntoa(255.255.255.255) returned NULL"};
         }},
        // inet_pton and inet_ntop
        {"inet_pton of IPv6", 0, kInf, [](Arena &a) {
             char *address = a.PutBytes(kIn6LinkLocal.data(), 16);
             return Outcome{TX_inet_pton(1, 23, a.PutText("fe80::1"), address) == 1,
                            "inet_pton(23, \"fe80::1\", " + Hex(address) + ") returned 1 (fe80::1)"};
         }},
        {"inet_pton of IPv4", 0, kInf, [](Arena &a) {
             char *address = a.PutBytes(k10_1_2_3.data(), 4);
             return Outcome{TX_inet_pton(1, 2, a.PutText("10.1.2.3"), address) == 1,
                            "inet_pton(2, \"10.1.2.3\", " + Hex(address) + ") returned 1 (10.1.2.3)"};
         }},
        {"inet_pton of a text that is no address sets no code: information", kWouldBlock, kInf, [](Arena &a) {
             return Outcome{TX_inet_pton(0, 2, a.PutText("vm"), Unreadable<void>()) == 0,
                            "inet_pton(2, \"vm\", 0x10) returned 0"};
         }},
        {"inet_pton of an unknown family", kAfNoSupport, kErr, [](Arena &a) {
             return Outcome{TX_inet_pton(-1, 99, a.PutText("::1"), Fake<void *>(0x7f0)) == -1,
                            "inet_pton(99, \"::1\", 0x7f0) returned -1"};
         }},
        {"inet_ntop of IPv6", 0, kInf, [](Arena &a) {
             char *address = a.PutBytes(kIn6LinkLocal.data(), 16);
             char *text = a.PutText("fe80::1");
             return Outcome{TX_inet_ntop(text, 23, address, text, 46) == text,
                            "inet_ntop(23, fe80::1, " + Hex(text) + " (\"fe80::1\"), 46) returned " + Hex(text)};
         }},
        {"inet_ntop into a buffer too small", kInvalidArgument, kErr, [](Arena &a) {
             char *address = a.PutBytes(k10_1_2_3.data(), 4);
             return Outcome{TX_inet_ntop(nullptr, 2, address, Unreadable<char>(), 4) == nullptr,
                            "inet_ntop(2, 10.1.2.3, 0x10 (\"\"), 4) returned NULL"};
         }},
        {"inet_ntop of an unknown family reads no address", kAfNoSupport, kErr, [](Arena &) {
             return Outcome{TX_inet_ntop(nullptr, 99, Unreadable<void>(), kBuf, 46) == nullptr,
                            "inet_ntop(99, 0x10, 0x7f0 (\"\"), 46) returned NULL"};
         }},
        // WSAAddressToString: the text and the length it took
        {"WSAAddressToStringA of IPv6", 0, kInf, [](Arena &a) {
             char *address = PutSockAddrIn6(a, 18481, kIn6Loopback, 0);
             char *text = a.PutText("[::1]:18481");
             WT_ULONG *length = a.Put(static_cast<WT_ULONG>(12));
             return Outcome{TX_WSAAddressToStringA(0, Sa(address), 28, nullptr, text, length) == 0,
                            "WSAAddressToStringA([::1]:18481, 28, 0x0, " + Hex(text) + " (\"[::1]:18481\"), " +
                                Hex(length) + " (12)) returned 0"};
         }},
        {"WSAAddressToStringA into a buffer too small", kFault, kErr, [](Arena &a) {
             char *address = PutSockAddrIn4(a, 10, 0, 0, 1, 80);
             WT_ULONG *length = a.Put(static_cast<WT_ULONG>(12));
             return Outcome{TX_WSAAddressToStringA(-1, Sa(address), 16, nullptr, Unreadable<char>(), length) == -1,
                            "WSAAddressToStringA(10.0.0.1:80, 16, 0x0, 0x10 (\"\"), " + Hex(length) +
                                " (12)) returned -1"};
         }},
        {"WSAAddressToStringW of IPv4", 0, kInf, [](Arena &a) {
             char *address = PutSockAddrIn4(a, 192, 168, 1, 20, 8080);
             WT_WCHAR *text = PutWide(a, u"192.168.1.20:8080");
             WT_ULONG *length = a.Put(static_cast<WT_ULONG>(18));
             return Outcome{TX_WSAAddressToStringW(0, Sa(address), 16, Fake<WT_WSAPROTOCOL_INFOW *>(0x7e0), text,
                                                   length) == 0,
                            "WSAAddressToStringW(192.168.1.20:8080, 16, 0x7e0, " + Hex(text) +
                                " (\"192.168.1.20:8080\"), " + Hex(length) + " (18)) returned 0"};
         }},
        {"WSAAddressToStringW with an unreadable length", kFault, kErr, [](Arena &a) {
             char *address = PutSockAddrIn6(a, 80, kIn6Loopback, 0);
             return Outcome{TX_WSAAddressToStringW(-1, Sa(address), 28, nullptr, nullptr, Unreadable<WT_ULONG>()) == -1,
                            "WSAAddressToStringW([::1]:80, 28, 0x0, 0x0 (\"\"), 0x10 (0x10)) returned -1"};
         }},
        // WSAStringToAddress: the address it wrote, as far as its length
        {"WSAStringToAddressA of IPv6", 0, kInf, [](Arena &a) {
             char *address = PutSockAddrIn6(a, 18481, kIn6Loopback, 0);
             int *length = a.Put(28);
             return Outcome{TX_WSAStringToAddressA(0, a.PutText("[::1]:18481"), 23, nullptr, Sa(address), length) == 0,
                            "WSAStringToAddressA(\"[::1]:18481\", 23, 0x0, [::1]:18481, " + Hex(length) +
                                ") returned 0"};
         }},
        {"WSAStringToAddressA of a name", kInvalidArgument, kErr, [](Arena &a) {
             char *address = PutSockAddrIn4(a, 0, 0, 0, 0, 0);
             int *length = a.Put(16);
             return Outcome{TX_WSAStringToAddressA(-1, a.PutText("vm"), 2, nullptr, Sa(address), length) == -1,
                            "WSAStringToAddressA(\"vm\", 2, 0x0, 0.0.0.0:0, " + Hex(length) + ") returned -1"};
         }},
        {"WSAStringToAddressW of IPv4", 0, kInf, [](Arena &a) {
             char *address = PutSockAddrIn4(a, 127, 0, 0, 1, 80);
             int *length = a.Put(16);
             return Outcome{TX_WSAStringToAddressW(0, PutWide(a, u"127.0.0.1:80"), 2, nullptr, Sa(address), length) == 0,
                            "WSAStringToAddressW(\"127.0.0.1:80\", 2, 0x0, 127.0.0.1:80, " + Hex(length) +
                                ") returned 0"};
         }},
        {"WSAStringToAddressW of an unreadable text", kFault, kErr, [](Arena &) {
             return Outcome{TX_WSAStringToAddressW(-1, Unreadable<WT_WCHAR>(), 23, nullptr, nullptr, nullptr) == -1,
                            "WSAStringToAddressW(\"0x10\", 23, 0x0, NULL, 0x0) returned -1"};
         }},
        // WSAStartup returns its code; WSACleanup sets it
        {"WSAStartup", 0, kInf, [](Arena &) {
             return Outcome{TX_WSAStartup(0, 0x202, Fake<WT_WSADATA *>(0x7f0)) == 0, "WSAStartup(0x202, 0x7f0) returned 0"};
         }},
        {"WSAStartup of a version not supported", 0, kErr, [](Arena &) {
             return Outcome{TX_WSAStartup(kVersionNotSupported, 0x0303, Fake<WT_WSADATA *>(0x7f0)) == kVersionNotSupported,
                            "WSAStartup(0x303, 0x7f0) returned 10092"};
         }, kVersionNotSupported},
        {"WSACleanup", 0, kInf, [](Arena &) {
             return Outcome{TX_WSACleanup(0) == 0, "WSACleanup() returned 0"};
         }},
        {"WSACleanup before WSAStartup", kNotInitialised, kErr, [](Arena &) {
             return Outcome{TX_WSACleanup(-1) == -1, "WSACleanup() returned -1"};
         }},
        // WSASocketA and WSASocketW: the result is a socket, as for socket
        {"WSASocketW of an overlapped IPv6 socket", 0, kInf, [](Arena &) {
             return Outcome{TX_WSASocketW(108, 23, 1, 6, nullptr, 0, 0x1) == 108,
                            "WSASocketW(23, 1, 6, 0x0, 0, 0x1) returned 108"};
         }},
        {"WSASocketW failing", kAfNoSupport, kErr, [](Arena &) {
             return Outcome{TX_WSASocketW(kInvalidSocket, 99, 1, 0, nullptr, 0, 0) == kInvalidSocket,
                            "WSASocketW(99, 1, 0, 0x0, 0, 0x0) returned INVALID_SOCKET"};
         }},
        {"WSASocketA with protocol information", 0, kInf, [](Arena &) {
             return Outcome{TX_WSASocketA(12, -1, -1, -1, Fake<WT_WSAPROTOCOL_INFOA *>(0x7e0), 0, 0x81) == 12,
                            "WSASocketA(-1, -1, -1, 0x7e0, 0, 0x81) returned 12"};
         }},
        {"WSASocketA failing", kInvalidArgument, kErr, [](Arena &) {
             return Outcome{TX_WSASocketA(kInvalidSocket, 2, 3, 0, nullptr, 0, 0) == kInvalidSocket,
                            "WSASocketA(2, 3, 0, 0x0, 0, 0x0) returned INVALID_SOCKET"};
         }},
        // WSAConnect and WSAAccept: addresses as for connect and accept
        {"WSAConnect to IPv6 loopback refused", kRefused, kErr, [](Arena &a) {
             char *to = PutSockAddrIn6(a, 18482, kIn6Loopback, 0);
             return Outcome{TX_WSAConnect(-1, 108, Sa(to), 28, nullptr, nullptr, nullptr, nullptr) == -1,
                            "WSAConnect(108, [::1]:18482, 28, 0x0, 0x0, 0x0, 0x0) returned -1"};
         }},
        {"WSAConnect with caller data", 0, kInf, [](Arena &a) {
             char *to = PutSockAddrIn4(a, 10, 0, 0, 1, 80);
             return Outcome{TX_WSAConnect(0, 12, Sa(to), 16, kBuf, Fake<void *>(0x7e0), nullptr, nullptr) == 0,
                            "WSAConnect(12, 10.0.0.1:80, 16, 0x7f0, 0x7e0, 0x0, 0x0) returned 0"};
         }},
        {"WSAAccept of an IPv6 peer", 0, kInf, [](Arena &a) {
             char *peer = PutSockAddrIn6(a, 50000, kIn6Loopback, 0);
             int *len = a.Put(28);
             return Outcome{TX_WSAAccept(7, 5, Sa(peer), len, Fake<WT_FARPROC>(0x401), 0x2a) == 7,
                            "WSAAccept(5, [::1]:50000, " + Hex(len) + ", 0x401, 0x2a) returned 7"};
         }},
        {"WSAAccept passing over an address without a length", 0, kInf, [](Arena &) {
             return Outcome{TX_WSAAccept(7, 5, Unreadable<WT_SOCKADDR>(), nullptr, nullptr, 0) == 7,
                            "WSAAccept(5, 0x10, 0x0, 0x0, 0x0) returned 7"};
         }},
        {"WSAAccept failing", kNotSocket, kErr, [](Arena &) {
             return Outcome{TX_WSAAccept(kInvalidSocket, 5, nullptr, nullptr, nullptr, 0) == kInvalidSocket,
                            "WSAAccept(5, NULL, 0x0, 0x0, 0x0) returned -1"};
         }},
        // WSADuplicateSocketA and WSADuplicateSocketW
        {"WSADuplicateSocketA", 0, kInf, [](Arena &) {
             return Outcome{TX_WSADuplicateSocketA(0, 5, 1234, Fake<WT_WSAPROTOCOL_INFOA *>(0x7e0)) == 0,
                            "WSADuplicateSocketA(5, 1234, 0x7e0) returned 0"};
         }},
        {"WSADuplicateSocketA failing", kNotSocket, kErr, [](Arena &) {
             return Outcome{TX_WSADuplicateSocketA(-1, 5, 1234, nullptr) == -1,
                            "WSADuplicateSocketA(5, 1234, 0x0) returned -1"};
         }},
        {"WSADuplicateSocketW", 0, kInf, [](Arena &) {
             return Outcome{TX_WSADuplicateSocketW(0, 5, 1234, Fake<WT_WSAPROTOCOL_INFOW *>(0x7e0)) == 0,
                            "WSADuplicateSocketW(5, 1234, 0x7e0) returned 0"};
         }},
        {"WSADuplicateSocketW failing", kInvalidArgument, kErr, [](Arena &) {
             return Outcome{TX_WSADuplicateSocketW(-1, 5, 0, nullptr) == -1,
                            "WSADuplicateSocketW(5, 0, 0x0) returned -1"};
         }},
    };
    return cases;
}

// The data, event, control and extension functions, which only the engine's
// face traces (WIRETAP.DLL does not export them).
const int kIoPending = 997, kIoIncomplete = 996, kReset = 10054, kInvalidHandle = 6, kNotConnected = 10057;
const int kNotSupported = 10045, kMessageSize = 10040, kNoMemory = 8;
WT_WSABUF *const kBufs = Fake<WT_WSABUF *>(0x74fa00);
WT_OVERLAPPED *const kOverlapped = Fake<WT_OVERLAPPED *>(0x74fa10);
const WT_HANDLE kEvent = Fake<WT_HANDLE>(0x5c);

WT_DWORD *PutDword(Arena &a, WT_DWORD value) { return a.Put(value); }
WT_NETWORKEVENTS *PutEvents(Arena &a, long events, const std::vector<std::pair<int, int>> &codes) {
    WT_NETWORKEVENTS record;
    memset(&record, 0, sizeof record);
    record.lNetworkEvents = events;
    for (const std::pair<int, int> &code : codes) record.iErrorCode[code.first] = code.second;
    return a.Put(record);
}
WT_POLLFD PollFd(WT_SOCKET fd, short events, short revents) {
    WT_POLLFD entry;
    memset(&entry, 0, sizeof entry);
    entry.fd = fd;
    entry.events = events;
    entry.revents = revents;
    return entry;
}
WT_POLLFD *PutPollFds(Arena &a, const std::vector<WT_POLLFD> &entries) {
    WT_POLLFD *first = nullptr;
    // one block, so that the entries stand next to each other
    char *bytes = a.PutBytes(entries.data(), entries.size() * sizeof(WT_POLLFD));
    first = reinterpret_cast<WT_POLLFD *>(bytes);
    return first;
}
const unsigned char kAcceptExGuid[16] = {0xf1, 0x7d, 0x36, 0xb5, 0xac, 0xcb, 0xcf, 0x11,
                                         0x95, 0xca, 0x00, 0x80, 0x5f, 0x48, 0xa1, 0x92};
const unsigned long kFionbio = 0x8004667Eul, kFionread = 0x4004667Ful, kGetExtension = 0xC8000006ul;
const unsigned long kKeepalive = 0x98000004ul;

std::vector<TracerCase> MakeIoCases() {
    return {
        // WSASend: the count behind its pointer in parentheses
        {"WSASend pending", kIoPending, kWrn, [](Arena &a) {
             WT_DWORD *sent = PutDword(a, 0);
             return Outcome{TX_WSASend(-1, 92, kBufs, 1, sent, 0, kOverlapped, nullptr) == -1,
                            "WSASend(92, 0x74fa00, 1, " + Hex(sent) + " (0), 0, 0x74fa10, 0x0) returned -1"};
         }},
        {"WSASend at once", 0, kInf, [](Arena &a) {
             WT_DWORD *sent = PutDword(a, 512);
             return Outcome{TX_WSASend(0, 92, kBufs, 2, sent, 0, nullptr, nullptr) == 0,
                            "WSASend(92, 0x74fa00, 2, " + Hex(sent) + " (512), 0, 0x0, 0x0) returned 0"};
         }},
        {"WSASend on a reset connection", kReset, kErr, [](Arena &) {
             return Outcome{TX_WSASend(-1, 92, kBufs, 1, nullptr, 0, nullptr, nullptr) == -1,
                            "WSASend(92, 0x74fa00, 1, 0x0, 0, 0x0, 0x0) returned -1"};
         }},
        {"WSASend with an unreadable count", kFault, kErr, [](Arena &) {
             return Outcome{TX_WSASend(-1, 92, kBufs, 1, Unreadable<WT_DWORD>(), 0, nullptr, nullptr) == -1,
                            "WSASend(92, 0x74fa00, 1, 0x10, 0, 0x0, 0x0) returned -1"};
         }},
        {"WSASendTo an address", 0, kInf, [](Arena &a) {
             WT_DWORD *sent = PutDword(a, 20);
             TestSockAddrIn *to = PutSockAddr(a, SockAddr(10, 0, 0, 1, 53));
             return Outcome{TX_WSASendTo(0, 7, kBufs, 1, sent, 0, Sa(to), 16, nullptr, nullptr) == 0,
                            "WSASendTo(7, 0x74fa00, 1, " + Hex(sent) + " (20), 0, 10.0.0.1:53, 16, 0x0, 0x0) returned 0"};
         }},
        {"WSASendTo on a connected socket, its address passed over", 0, kInf, [](Arena &a) {
             WT_DWORD *sent = PutDword(a, 20);
             return Outcome{TX_WSASendTo(0, 7, kBufs, 1, sent, 0, Unreadable<WT_SOCKADDR>(), 16, nullptr, nullptr) == 0,
                            "WSASendTo(7, 0x74fa00, 1, " + Hex(sent) + " (20), 0, 0x10, 16, 0x0, 0x0) returned 0"};
         }},
        {"WSASendTo failing", kMessageSize, kErr, [](Arena &a) {
             TestSockAddrIn *to = PutSockAddr(a, SockAddr(10, 0, 0, 1, 53));
             return Outcome{TX_WSASendTo(-1, 7, kBufs, 1, nullptr, 0, Sa(to), 16, kOverlapped, nullptr) == -1,
                            "WSASendTo(7, 0x74fa00, 1, 0x0, 0, 10.0.0.1:53, 16, 0x74fa10, 0x0) returned -1"};
         }},
        // WSARecv: the count and the flags behind their pointers
        {"WSARecv pending", kIoPending, kWrn, [](Arena &a) {
             WT_DWORD *received = PutDword(a, 0);
             WT_DWORD *flags = PutDword(a, 0);
             return Outcome{TX_WSARecv(-1, 92, kBufs, 1, received, flags, kOverlapped, nullptr) == -1,
                            "WSARecv(92, 0x74fa00, 1, " + Hex(received) + " (0), " + Hex(flags) +
                                " (0), 0x74fa10, 0x0) returned -1"};
         }},
        {"WSARecv at once", 0, kInf, [](Arena &a) {
             WT_DWORD *received = PutDword(a, 128);
             WT_DWORD *flags = PutDword(a, 0);
             return Outcome{TX_WSARecv(0, 92, kBufs, 1, received, flags, nullptr, nullptr) == 0,
                            "WSARecv(92, 0x74fa00, 1, " + Hex(received) + " (128), " + Hex(flags) +
                                " (0), 0x0, 0x0) returned 0"};
         }},
        {"WSARecv with an unreadable flags pointer", kFault, kErr, [](Arena &a) {
             WT_DWORD *received = PutDword(a, 0);
             return Outcome{TX_WSARecv(-1, 92, kBufs, 1, received, Unreadable<WT_DWORD>(), nullptr, nullptr) == -1,
                            "WSARecv(92, 0x74fa00, 1, " + Hex(received) + " (0), 0x10, 0x0, 0x0) returned -1"};
         }},
        {"WSARecvFrom an address", 0, kInf, [](Arena &a) {
             WT_DWORD *received = PutDword(a, 48);
             WT_DWORD *flags = PutDword(a, 0);
             TestSockAddrIn *from = PutSockAddr(a, SockAddr(10, 1, 2, 3, 123));
             int *fromlen = a.Put(16);
             return Outcome{TX_WSARecvFrom(0, 7, kBufs, 1, received, flags, Sa(from), fromlen, nullptr, nullptr) == 0,
                            "WSARecvFrom(7, 0x74fa00, 1, " + Hex(received) + " (48), " + Hex(flags) +
                                " (0), 10.1.2.3:123, " + Hex(fromlen) + ", 0x0, 0x0) returned 0"};
         }},
        {"WSARecvFrom on a connected socket, its address and length passed over", 0, kInf, [](Arena &a) {
             WT_DWORD *received = PutDword(a, 48);
             WT_DWORD *flags = PutDword(a, 0);
             return Outcome{TX_WSARecvFrom(0, 7, kBufs, 1, received, flags, Unreadable<WT_SOCKADDR>(), Unreadable<int>(),
                                           nullptr, nullptr) == 0,
                            "WSARecvFrom(7, 0x74fa00, 1, " + Hex(received) + " (48), " + Hex(flags) +
                                " (0), 0x10, 0x10, 0x0, 0x0) returned 0"};
         }},
        {"WSARecvFrom too long a message", kMessageSize, kErr, [](Arena &a) {
             TestSockAddrIn *from = PutSockAddr(a, SockAddr(10, 1, 2, 3, 123));
             int *fromlen = a.Put(16);
             return Outcome{TX_WSARecvFrom(-1, 7, kBufs, 1, nullptr, nullptr, Sa(from), fromlen, nullptr, nullptr) == -1,
                            "WSARecvFrom(7, 0x74fa00, 1, 0x0, 0x0, 10.1.2.3:123, " + Hex(fromlen) +
                                ", 0x0, 0x0) returned -1"};
         }},
        {"WSAGetOverlappedResult of a finished operation", 0, kInf, [](Arena &a) {
             WT_DWORD *transferred = PutDword(a, 64);
             WT_DWORD *flags = PutDword(a, 0);
             return Outcome{TX_WSAGetOverlappedResult(1, 92, kOverlapped, transferred, 1, flags) == 1,
                            "WSAGetOverlappedResult(92, 0x74fa10, " + Hex(transferred) + " (64), 1, " + Hex(flags) +
                                " (0)) returned TRUE"};
         }},
        {"WSAGetOverlappedResult of an operation still going", kIoIncomplete, kWrn, [](Arena &a) {
             WT_DWORD *transferred = PutDword(a, 0);
             WT_DWORD *flags = PutDword(a, 0);
             return Outcome{TX_WSAGetOverlappedResult(0, 92, kOverlapped, transferred, 0, flags) == 0,
                            "WSAGetOverlappedResult(92, 0x74fa10, " + Hex(transferred) + " (0), 0, " + Hex(flags) +
                                " (0)) returned FALSE"};
         }},
        {"WSAGetOverlappedResult of a reset connection", kReset, kErr, [](Arena &) {
             return Outcome{TX_WSAGetOverlappedResult(0, 92, kOverlapped, nullptr, 1, nullptr) == 0,
                            "WSAGetOverlappedResult(92, 0x74fa10, 0x0, 1, 0x0) returned FALSE"};
         }},
        {"WSARecvEx of a whole message", 0, kInf, [](Arena &a) {
             int *flags = a.Put(0);
             return Outcome{TX_WSARecvEx(10, 5, kBuf, 16, flags) == 10,
                            "WSARecvEx(5, 0x7f0, 16, " + Hex(flags) + " (0)) returned 10"};
         }},
        {"WSARecvEx failing", kNotConnected, kErr, [](Arena &a) {
             int *flags = a.Put(0);
             return Outcome{TX_WSARecvEx(-1, 5, kBuf, 16, flags) == -1,
                            "WSARecvEx(5, 0x7f0, 16, " + Hex(flags) + " (0)) returned -1"};
         }},
        // WSAPoll: the entries as far as the count goes, each "socket asked/got"
        {"WSAPoll with one socket ready", 0, kInf, [](Arena &a) {
             WT_POLLFD *fds = PutPollFds(a, {PollFd(104, 0x300, 0x100), PollFd(108, 0x10, 0)});
             return Outcome{TX_WSAPoll(1, fds, 2, 1000) == 1,
                            "WSAPoll(" + Hex(fds) + " (104 IN/RDNORM, 108 OUT/0), 2, 1000) returned 1"};
         }},
        {"WSAPoll timing out", 0, kInf, [](Arena &a) {
             WT_POLLFD *fds = PutPollFds(a, {PollFd(104, 0x300, 0)});
             return Outcome{TX_WSAPoll(0, fds, 1, 50) == 0, "WSAPoll(" + Hex(fds) + " (104 IN/0), 1, 50) returned 0"};
         }},
        {"WSAPoll failing", kInvalidArgument, kErr, [](Arena &a) {
             WT_POLLFD *fds = PutPollFds(a, {PollFd(104, 0x300, 0)});
             return Outcome{TX_WSAPoll(-1, fds, 1, -1) == -1, "WSAPoll(" + Hex(fds) + " (104 IN/0), 1, -1) returned -1"};
         }},
        {"WSAPoll of more entries than are shown", 0, kInf, [](Arena &a) {
             std::vector<WT_POLLFD> entries;
             for (int i = 0; i < 9; ++i) entries.push_back(PollFd(100 + i, 0x300, i == 8 ? 0x102 : 0));
             WT_POLLFD *fds = PutPollFds(a, entries);
             return Outcome{TX_WSAPoll(1, fds, 9, 0) == 1,
                            "WSAPoll(" + Hex(fds) +
                                " (100 IN/0, 101 IN/0, 102 IN/0, 103 IN/0, 104 IN/0, 105 IN/0, 106 IN/0, 107 IN/0, ...), 9, 0)"
                                " returned 1"};
         }},
        {"WSAPoll of no array", kFault, kErr, [](Arena &) {
             return Outcome{TX_WSAPoll(-1, nullptr, 1, 0) == -1, "WSAPoll(0x0, 1, 0) returned -1"};
         }},
        {"WSAPoll of an unreadable array", kFault, kErr, [](Arena &) {
             return Outcome{TX_WSAPoll(-1, Unreadable<WT_POLLFD>(), 2, 0) == -1, "WSAPoll(0x10, 2, 0) returned -1"};
         }},
        // events
        {"WSAEventSelect", 0, kInf, [](Arena &) {
             return Outcome{TX_WSAEventSelect(0, 104, kEvent, 0x31) == 0,
                            "WSAEventSelect(104, 0x5c, READ|CONNECT|CLOSE) returned 0"};
         }},
        {"WSAEventSelect of no events on a non-socket", kNotSocket, kErr, [](Arena &) {
             return Outcome{TX_WSAEventSelect(-1, 104, kEvent, 0) == -1, "WSAEventSelect(104, 0x5c, 0) returned -1"};
         }},
        {"WSAEnumNetworkEvents of a refused connection", kRefused, kErr, [](Arena &a) {
             WT_NETWORKEVENTS *events = PutEvents(a, 0x10, {{4, kRefused}});
             return Outcome{TX_WSAEnumNetworkEvents(0, 104, nullptr, events) == 0,
                            "WSAEnumNetworkEvents(104, 0x0, " + Hex(events) + " (CONNECT [10061])) returned 0"};
         }},
        {"WSAEnumNetworkEvents of data and a close", 0, kInf, [](Arena &a) {
             WT_NETWORKEVENTS *events = PutEvents(a, 0x21, {});
             return Outcome{TX_WSAEnumNetworkEvents(0, 104, kEvent, events) == 0,
                            "WSAEnumNetworkEvents(104, 0x5c, " + Hex(events) + " (READ, CLOSE)) returned 0"};
         }},
        {"WSAEnumNetworkEvents of a reset after data", kReset, kErr, [](Arena &a) {
             WT_NETWORKEVENTS *events = PutEvents(a, 0x21 | 0x400, {{5, kReset}});
             return Outcome{TX_WSAEnumNetworkEvents(0, 104, kEvent, events) == 0,
                            "WSAEnumNetworkEvents(104, 0x5c, " + Hex(events) +
                                " (READ, CLOSE [10054], 0x400)) returned 0"};
         }},
        {"WSAEnumNetworkEvents of a would-block event", kWouldBlock, kWrn, [](Arena &a) {
             WT_NETWORKEVENTS *events = PutEvents(a, 0x2, {{1, kWouldBlock}});
             return Outcome{TX_WSAEnumNetworkEvents(0, 104, kEvent, events) == 0,
                            "WSAEnumNetworkEvents(104, 0x5c, " + Hex(events) + " (WRITE [10035])) returned 0"};
         }},
        {"WSAEnumNetworkEvents of nothing", 0, kInf, [](Arena &a) {
             WT_NETWORKEVENTS *events = PutEvents(a, 0, {});
             return Outcome{TX_WSAEnumNetworkEvents(0, 104, kEvent, events) == 0,
                            "WSAEnumNetworkEvents(104, 0x5c, " + Hex(events) + " (NONE)) returned 0"};
         }},
        {"WSAEnumNetworkEvents failing leaves its record unread", kNotSocket, kErr, [](Arena &) {
             return Outcome{TX_WSAEnumNetworkEvents(-1, 104, kEvent, Unreadable<WT_NETWORKEVENTS>()) == -1,
                            "WSAEnumNetworkEvents(104, 0x5c, 0x10) returned -1"};
         }},
        {"WSACreateEvent", 0, kInf, [](Arena &) {
             return Outcome{TX_WSACreateEvent(kEvent) == kEvent, "WSACreateEvent() returned 0x5c"};
         }},
        {"WSACreateEvent failing", kNoMemory, kErr, [](Arena &) {
             return Outcome{TX_WSACreateEvent(nullptr) == nullptr, "WSACreateEvent() returned NULL"};
         }},
        {"WSACloseEvent", 0, kInf, [](Arena &) {
             return Outcome{TX_WSACloseEvent(1, kEvent) == 1, "WSACloseEvent(0x5c) returned TRUE"};
         }},
        {"WSACloseEvent of a bad handle", kInvalidHandle, kErr, [](Arena &) {
             return Outcome{TX_WSACloseEvent(0, kEvent) == 0, "WSACloseEvent(0x5c) returned FALSE"};
         }},
        {"WSAResetEvent", 0, kInf, [](Arena &) {
             return Outcome{TX_WSAResetEvent(1, kEvent) == 1, "WSAResetEvent(0x5c) returned TRUE"};
         }},
        {"WSAResetEvent of a bad handle", kInvalidHandle, kErr, [](Arena &) {
             return Outcome{TX_WSAResetEvent(0, Fake<WT_HANDLE>(0x7e0)) == 0, "WSAResetEvent(0x7e0) returned FALSE"};
         }},
        {"WSASetEvent", 0, kInf, [](Arena &) {
             return Outcome{TX_WSASetEvent(1, kEvent) == 1, "WSASetEvent(0x5c) returned TRUE"};
         }},
        {"WSASetEvent of a closed handle", kInvalidHandle, kErr, [](Arena &) {
             return Outcome{TX_WSASetEvent(0, kEvent) == 0, "WSASetEvent(0x5c) returned FALSE"};
         }},
        {"WSAWaitForMultipleEvents signalled", 0, kInf, [](Arena &a) {
             const WT_HANDLE handles[2] = {kEvent, Fake<WT_HANDLE>(0x60)};
             WT_HANDLE *list = reinterpret_cast<WT_HANDLE *>(a.PutBytes(handles, sizeof handles));
             return Outcome{TX_WSAWaitForMultipleEvents(1, 2, list, 0, 5000, 0) == 1,
                            "WSAWaitForMultipleEvents(2, " + Hex(list) + " (0x5c, 0x60), 0, 5000, 0) returned 1"};
         }},
        {"WSAWaitForMultipleEvents timing out", 0, kInf, [](Arena &a) {
             WT_HANDLE *list = a.Put(kEvent);
             return Outcome{TX_WSAWaitForMultipleEvents(258, 1, list, 0, 100, 0) == 258,
                            "WSAWaitForMultipleEvents(1, " + Hex(list) + " (0x5c), 0, 100, 0) returned 258"};
         }},
        {"WSAWaitForMultipleEvents failing", kInvalidHandle, kErr, [](Arena &a) {
             WT_HANDLE *list = a.Put(kEvent);
             return Outcome{TX_WSAWaitForMultipleEvents(0xFFFFFFFFu, 1, list, 1, 0xFFFFFFFFu, 1) == 0xFFFFFFFFu,
                            "WSAWaitForMultipleEvents(1, " + Hex(list) + " (0x5c), 1, INFINITE, 1) returned -1"};
         }},
        // WSAIoctl: the common codes named, their buffers shown
        {"WSAIoctl FIONBIO", 0, kInf, [](Arena &a) {
             WT_ULONG *on = a.Put(static_cast<WT_ULONG>(1));
             WT_DWORD *bytes = PutDword(a, 0);
             return Outcome{TX_WSAIoctl(0, 5, kFionbio, on, 4, nullptr, 0, bytes, nullptr, nullptr) == 0,
                            "WSAIoctl(5, FIONBIO, " + Hex(on) + " (1), 4, 0x0, 0, " + Hex(bytes) +
                                " (0), 0x0, 0x0) returned 0"};
         }},
        {"WSAIoctl FIONREAD", 0, kInf, [](Arena &a) {
             WT_ULONG *count = a.Put(static_cast<WT_ULONG>(37));
             WT_DWORD *bytes = PutDword(a, 4);
             return Outcome{TX_WSAIoctl(0, 5, kFionread, nullptr, 0, count, 4, bytes, nullptr, nullptr) == 0,
                            "WSAIoctl(5, FIONREAD, 0x0, 0, " + Hex(count) + " (37), 4, " + Hex(bytes) +
                                " (4), 0x0, 0x0) returned 0"};
         }},
        {"WSAIoctl fetching AcceptEx", 0, kInf, [](Arena &a) {
             char *guid = a.PutBytes(kAcceptExGuid, 16);
             void *function = Fake<void *>(0x7bc81234);
             void **out = a.Put(function);
             WT_DWORD *bytes = PutDword(a, sizeof(void *));
             return Outcome{TX_WSAIoctl(0, 5, kGetExtension, guid, 16, out, sizeof(void *), bytes, nullptr, nullptr) == 0,
                            "WSAIoctl(5, SIO_GET_EXTENSION_FUNCTION_POINTER, " + Hex(guid) + " (ACCEPTEX), 16, " +
                                Hex(out) + " (0x7bc81234), " + std::to_string(sizeof(void *)) + ", " + Hex(bytes) + " (" +
                                std::to_string(sizeof(void *)) + "), 0x0, 0x0) returned 0"};
         }},
        {"WSAIoctl fetching an unknown function", kInvalidArgument, kErr, [](Arena &a) {
             const unsigned char unknown[16] = {1, 0, 0, 0, 2, 0, 3, 0, 4, 5, 6, 7, 8, 9, 10, 11};
             char *guid = a.PutBytes(unknown, 16);
             void **out = a.Put(static_cast<void *>(nullptr));
             return Outcome{TX_WSAIoctl(-1, 5, kGetExtension, guid, 16, out, sizeof(void *), nullptr, nullptr, nullptr) == -1,
                            "WSAIoctl(5, SIO_GET_EXTENSION_FUNCTION_POINTER, " + Hex(guid) +
                                " ({00000001-0002-0003-0405-060708090a0b}), 16, " + Hex(out) + ", " +
                                std::to_string(sizeof(void *)) + ", 0x0, 0x0, 0x0) returned -1"};
         }},
        {"WSAIoctl SIO_KEEPALIVE_VALS with too short a buffer", kFault, kErr, [](Arena &a) {
             const uint32_t values[3] = {1, 7200000, 1000};
             char *in = a.PutBytes(values, sizeof values);
             return Outcome{TX_WSAIoctl(-1, 5, kKeepalive, in, 8, nullptr, 0, nullptr, nullptr, nullptr) == -1,
                            "WSAIoctl(5, SIO_KEEPALIVE_VALS, " + Hex(in) + ", 8, 0x0, 0, 0x0, 0x0, 0x0) returned -1"};
         }},
        {"WSAIoctl SIO_KEEPALIVE_VALS", 0, kInf, [](Arena &a) {
             const uint32_t values[3] = {1, 7200000, 1000};
             char *in = a.PutBytes(values, sizeof values);
             return Outcome{TX_WSAIoctl(0, 5, kKeepalive, in, 12, nullptr, 0, nullptr, nullptr, nullptr) == 0,
                            "WSAIoctl(5, SIO_KEEPALIVE_VALS, " + Hex(in) + " (1, 7200000, 1000), 12, 0x0, 0, 0x0, 0x0, 0x0)"
                            " returned 0"};
         }},
        {"WSAIoctl of an unknown code, pending", kIoPending, kWrn, [](Arena &) {
             return Outcome{TX_WSAIoctl(-1, 5, 0x88000099ul, kBuf, 4, nullptr, 0, nullptr, kOverlapped, nullptr) == -1,
                            "WSAIoctl(5, 0x88000099, 0x7f0, 4, 0x0, 0, 0x0, 0x74fa10, 0x0) returned -1"};
         }},
        // the extension functions
        {"AcceptEx pending", kIoPending, kWrn, [](Arena &a) {
             WT_DWORD *received = PutDword(a, 0);
             return Outcome{TX_AcceptEx(0, 5, 6, kBuf, 0, 32, 32, received, kOverlapped) == 0,
                            "AcceptEx(5, 6, 0x7f0, 0, 32, 32, " + Hex(received) + " (0), 0x74fa10) returned FALSE"};
         }},
        {"AcceptEx at once", 0, kInf, [](Arena &a) {
             WT_DWORD *received = PutDword(a, 12);
             return Outcome{TX_AcceptEx(1, 5, 6, kBuf, 64, 32, 32, received, kOverlapped) == 1,
                            "AcceptEx(5, 6, 0x7f0, 64, 32, 32, " + Hex(received) + " (12), 0x74fa10) returned TRUE"};
         }},
        {"ConnectEx pending", kIoPending, kWrn, [](Arena &a) {
             TestSockAddrIn *to = PutSockAddr(a, SockAddr(127, 0, 0, 1, 5000));
             return Outcome{TX_ConnectEx(0, 6, Sa(to), 16, nullptr, 0, nullptr, kOverlapped) == 0,
                            "ConnectEx(6, 127.0.0.1:5000, 16, 0x0, 0, 0x0, 0x74fa10) returned FALSE"};
         }},
        {"ConnectEx refused", kRefused, kErr, [](Arena &a) {
             TestSockAddrIn *to = PutSockAddr(a, SockAddr(127, 0, 0, 1, 5000));
             WT_DWORD *sent = PutDword(a, 0);
             return Outcome{TX_ConnectEx(0, 6, Sa(to), 16, kBuf, 4, sent, kOverlapped) == 0,
                            "ConnectEx(6, 127.0.0.1:5000, 16, 0x7f0, 4, " + Hex(sent) + " (0), 0x74fa10) returned FALSE"};
         }},
        {"ConnectEx at once", 0, kInf, [](Arena &a) {
             TestSockAddrIn *to = PutSockAddr(a, SockAddr(127, 0, 0, 1, 5000));
             return Outcome{TX_ConnectEx(1, 6, Sa(to), 16, nullptr, 0, nullptr, kOverlapped) == 1,
                            "ConnectEx(6, 127.0.0.1:5000, 16, 0x0, 0, 0x0, 0x74fa10) returned TRUE"};
         }},
        {"ConnectEx at once passes over the count without a send buffer", 0, kInf, [](Arena &a) {
             TestSockAddrIn *to = PutSockAddr(a, SockAddr(127, 0, 0, 1, 5000));
             return Outcome{TX_ConnectEx(1, 6, Sa(to), 16, nullptr, 0, Unreadable<WT_DWORD>(), kOverlapped) == 1,
                            "ConnectEx(6, 127.0.0.1:5000, 16, 0x0, 0, 0x10, 0x74fa10) returned TRUE"};
         }},
        {"DisconnectEx", 0, kInf, [](Arena &) {
             return Outcome{TX_DisconnectEx(1, 6, nullptr, 2, 0) == 1, "DisconnectEx(6, 0x0, 0x2, 0) returned TRUE"};
         }},
        {"DisconnectEx of an unconnected socket", kNotConnected, kErr, [](Arena &) {
             return Outcome{TX_DisconnectEx(0, 6, kOverlapped, 0, 0) == 0,
                            "DisconnectEx(6, 0x74fa10, 0x0, 0) returned FALSE"};
         }},
        {"TransmitFile", 0, kInf, [](Arena &) {
             return Outcome{TX_TransmitFile(1, 6, Fake<WT_HANDLE>(0x88), 0, 0, nullptr, nullptr, 0) == 1,
                            "TransmitFile(6, 0x88, 0, 0, 0x0, 0x0, 0x0) returned TRUE"};
         }},
        {"TransmitFile pending", kIoPending, kWrn, [](Arena &) {
             return Outcome{TX_TransmitFile(0, 6, Fake<WT_HANDLE>(0x88), 4096, 0, kOverlapped, nullptr, 0x20) == 0,
                            "TransmitFile(6, 0x88, 4096, 0, 0x74fa10, 0x0, 0x20) returned FALSE"};
         }},
        {"GetAcceptExSockaddrs", 0, kInf, [](Arena &a) {
             TestSockAddrIn *local = PutSockAddr(a, SockAddr(127, 0, 0, 1, 5000));
             TestSockAddrIn *remote = PutSockAddr(a, SockAddr(127, 0, 0, 1, 49822));
             WT_SOCKADDR **localPointer = a.Put(Sa(local));
             WT_SOCKADDR **remotePointer = a.Put(Sa(remote));
             int *localLength = a.Put(16);
             int *remoteLength = a.Put(16);
             TX_GetAcceptExSockaddrs(0, kBuf, 0, 32, 32, localPointer, localLength, remotePointer, remoteLength);
             return Outcome{true, "GetAcceptExSockaddrs(0x7f0, 0, 32, 32, " + Hex(localPointer) + " (127.0.0.1:5000), " +
                                      Hex(localLength) + " (16), " + Hex(remotePointer) + " (127.0.0.1:49822), " +
                                      Hex(remoteLength) + " (16)) returned void"};
         }},
        {"GetAcceptExSockaddrs with unreadable pointers", 0, kInf, [](Arena &) {
             TX_GetAcceptExSockaddrs(0, kBuf, 0, 32, 32, Unreadable<WT_SOCKADDR *>(), Unreadable<int>(), nullptr, nullptr);
             return Outcome{true, "GetAcceptExSockaddrs(0x7f0, 0, 32, 32, 0x10, 0x10, 0x0, 0x0) returned void"};
         }},
    };
}

// The completions of overlapped operations that a traced call started:
// each case notes its operation, and takes it out again after its call;
// each has an OVERLAPPED of its own (threads run the cases at once).
std::vector<TracerCase> CompletionCases() {
    const WT_HANDLE port = Fake<WT_HANDLE>(0x64);
    return {
        {"GetQueuedCompletionStatus of a socket's receive", 0, kInf, [=](Arena &a) {
             WT_OVERLAPPED *const overlapped = Fake<WT_OVERLAPPED *>(0x74fa10);
             WT_DWORD *transferred = PutDword(a, 5);
             WT_ULONG_PTR *key = a.Put<WT_ULONG_PTR>(1);
             WT_OVERLAPPED **dequeued = a.Put(overlapped);
             NoteOperation(92, overlapped, "WSARecv", true, kBuf, 16);
             bool same = TX_GetQueuedCompletionStatus(1, port, transferred, key, dequeued, 4294967295u) == 1;
             EndOperation(overlapped);
             return Outcome{same, "GetQueuedCompletionStatus(0x64, " + Hex(transferred) + " (5), " + Hex(key) + ", " +
                                      Hex(dequeued) + " (0x74fa10 WSARecv on 92), 4294967295) returned TRUE"};
         }},
        {"GetQueuedCompletionStatus of a send on a reset connection", kReset, kErr, [=](Arena &a) {
             WT_OVERLAPPED *const overlapped = Fake<WT_OVERLAPPED *>(0x74fb10);
             WT_DWORD *transferred = PutDword(a, 0);
             WT_ULONG_PTR *key = a.Put<WT_ULONG_PTR>(1);
             WT_OVERLAPPED **dequeued = a.Put(overlapped);
             NoteOperation(-1, overlapped, "WSASend", false, kBuf, 16);
             bool same = TX_GetQueuedCompletionStatus(0, port, transferred, key, dequeued, 0) == 0;
             EndOperation(overlapped);
             return Outcome{same, "GetQueuedCompletionStatus(0x64, " + Hex(transferred) + " (0), " + Hex(key) + ", " +
                                      Hex(dequeued) + " (0x74fb10 WSASend on -1), 0) returned FALSE"};
         }},
        // Of the entries removed, only the one that a traced call started.
        {"GetQueuedCompletionStatusEx of a file's read and a socket's receive", 0, kInf, [=](Arena &a) {
             WT_OVERLAPPED *const overlapped = Fake<WT_OVERLAPPED *>(0x74fc10);
             struct Entry {
                 uintptr_t key;
                 WT_OVERLAPPED *overlapped;
                 uintptr_t status;
                 uint32_t bytes;
             };
             Entry *entries = static_cast<Entry *>(a.Take(2 * sizeof(Entry), alignof(Entry)));
             const Entry file = {2, Fake<WT_OVERLAPPED *>(0x74fb00), 0, 9}, received = {1, overlapped, 0, 5};
             a.Write(&entries[0], &file, sizeof file);
             a.Write(&entries[1], &received, sizeof received);
             WT_ULONG *removed = a.Put<WT_ULONG>(2);
             NoteOperation(92, overlapped, "WSARecv", true, kBuf, 16);
             bool same = TX_GetQueuedCompletionStatusEx(1, port, entries, 8, removed, 100, 1) == 1;
             EndOperation(overlapped);
             return Outcome{same, "GetQueuedCompletionStatusEx(0x64, " + Hex(entries) +
                                      " (0x74fc10 WSARecv on 92, 5 bytes), 8, " + Hex(removed) +
                                      " (2), 100, 1) returned TRUE"};
         }},
        {"GetQueuedCompletionStatusEx of an aborted send", 0, kInf, [=](Arena &a) {
             WT_OVERLAPPED *const overlapped = Fake<WT_OVERLAPPED *>(0x74fd10);
             struct Entry {
                 uintptr_t key;
                 WT_OVERLAPPED *overlapped;
                 uintptr_t status;
                 uint32_t bytes;
             };
             const Entry aborted = {1, overlapped, 0xC0000120u, 0};
             Entry *entries = a.Put(aborted);
             WT_ULONG *removed = a.Put<WT_ULONG>(1);
             NoteOperation(93, overlapped, "WSASend", false, kBuf, 16);
             bool same = TX_GetQueuedCompletionStatusEx(1, port, entries, 1, removed, 0, 0) == 1;
             EndOperation(overlapped);
             return Outcome{same, "GetQueuedCompletionStatusEx(0x64, " + Hex(entries) +
                                      " (0x74fd10 WSASend on 93, 0 bytes, status 0xc0000120), 1, " + Hex(removed) +
                                      " (1), 0, 0) returned TRUE"};
         }},
        {"GetOverlappedResult of an accept", 0, kInf, [](Arena &a) {
             WT_OVERLAPPED *const overlapped = Fake<WT_OVERLAPPED *>(0x74fe10);
             WT_DWORD *transferred = PutDword(a, 0);
             NoteOperation(93, overlapped, "AcceptEx", true, nullptr, 0);
             bool same = TX_GetOverlappedResult(1, Fake<WT_HANDLE>(93), overlapped, transferred, 1) == 1;
             EndOperation(overlapped);
             return Outcome{same, "GetOverlappedResult(0x5d, 0x74fe10 (AcceptEx on 93), " + Hex(transferred) +
                                      " (0), 1) returned TRUE"};
         }},
        {"GetOverlappedResult of a receive still going", kIoIncomplete, kWrn, [](Arena &a) {
             WT_OVERLAPPED *const overlapped = Fake<WT_OVERLAPPED *>(0x74ff10);
             WT_DWORD *transferred = PutDword(a, 0);
             NoteOperation(93, overlapped, "WSARecvFrom", true, kBuf, 16);
             bool same = TX_GetOverlappedResult(0, Fake<WT_HANDLE>(93), overlapped, transferred, 0) == 0;
             EndOperation(overlapped);
             return Outcome{same, "GetOverlappedResult(0x5d, 0x74ff10 (WSARecvFrom on 93), " + Hex(transferred) +
                                      " (0), 0) returned FALSE"};
         }},
        {"CompletionRoutine of a receive", 0, kInf, [](Arena &) {
             WT_OVERLAPPED *const overlapped = Fake<WT_OVERLAPPED *>(0x750010);
             NoteOperation(94, overlapped, "WSARecv", true, kBuf, 16);
             bool same = TX_CompletionRoutine(0, 0, 3, overlapped, 0) == 0;
             EndOperation(overlapped);
             return Outcome{same, "CompletionRoutine(0, 3, 0x750010 (WSARecv on 94), 0x0) returned void"};
         }},
        {"CompletionRoutine of an aborted send", 0, kErr, [](Arena &) {
             WT_OVERLAPPED *const overlapped = Fake<WT_OVERLAPPED *>(0x750110);
             NoteOperation(94, overlapped, "WSASendTo", false, kBuf, 16);
             bool same = TX_CompletionRoutine(0, 995, 0, overlapped, 0) == 0;
             EndOperation(overlapped);
             return Outcome{same, "CompletionRoutine(995, 0, 0x750110 (WSASendTo on 94), 0x0) returned void"};
         }, 995},
    };
}

std::vector<TracerCase> AllCases() {
    std::vector<TracerCase> cases = MakeCases();
    for (TracerCase &c : ResolveCases()) cases.push_back(c);
    for (TracerCase &c : MakeIoCases()) cases.push_back(std::move(c));
    for (TracerCase &c : CompletionCases()) cases.push_back(std::move(c));
    return cases;
}

}  // namespace

const std::vector<TracerCase> &TracerCases() {
    static const std::vector<TracerCase> cases = [] {
        std::vector<TracerCase> kept;
        for (TracerCase &c : AllCases()) {
            std::string function(c.what, strcspn(c.what, " "));
            if (FaceTraces(function.c_str())) kept.push_back(std::move(c));
        }
        return kept;
    }();
    return cases;
}

}  // namespace wt
