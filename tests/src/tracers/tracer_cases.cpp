// The table of tracer cases: one row per traced call.
#include "tracer_cases.h"

#include <stdio.h>

#include "test_support.h"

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
    return OwnLine(c.severity, message, c.code);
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
const std::vector<unsigned char> k10_1_2_3 = {10, 1, 2, 3};

std::vector<TracerCase> MakeCases() {
    return {
        // accept (1): the result is a socket, shown as an integer
        {"accept failing", kNotSocket, kErr, [](Arena &) {
             return Outcome{TX_accept(kInvalidSocket, 5, nullptr, nullptr) == kInvalidSocket,
                            "accept(5, NULL, 0x0) returned -1"};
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
             TestSockAddrIn *to = PutSockAddr(a, SockAddr(10, 0, 0, 1, 80, 23));
             return Outcome{TX_connect(0, 12, Sa(to), 16) == 0, "connect(12, 10.0.0.1:80, 16) returned 0"};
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

}  // namespace

const std::vector<TracerCase> &TracerCases() {
    static const std::vector<TracerCase> cases = [] {
        std::vector<TracerCase> kept;
        for (TracerCase &c : MakeCases()) {
            std::string function(c.what, strcspn(c.what, " "));
            if (FaceTraces(function.c_str())) kept.push_back(std::move(c));
        }
        return kept;
    }();
    return cases;
}

}  // namespace wt
