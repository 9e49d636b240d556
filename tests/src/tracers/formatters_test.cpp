// The value formatters called directly (internals: the host build's static
// library, or WIRETAP.DLL's objects on Windows):
// their texts, the short and null cases, and buffers that are too small.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>

#include <string>
#include <vector>

#ifdef _WIN32
// The structures as the system declares them, in this build's width.
#include <winsock2.h>
#endif
#include "test_support.h"
#include "tracers/formatters.h"
#include "tracers/io_formatters.h"

namespace {

// A service entry by its fields' names: 64-bit Windows stores s_proto
// before s_port.
ServEntLayout ServEnt(char *name, char *proto) {
    ServEntLayout entry;
    memset(&entry, 0, sizeof entry);
    entry.s_name = name;
    entry.s_proto = proto;
    return entry;
}

SockAddrLayout SockAddrBytes(std::vector<unsigned char> bytes) {
    SockAddrLayout address;
    memset(&address, 0, sizeof address);
    memcpy(&address, bytes.data(), bytes.size());
    return address;
}

struct SockAddrCase {
    const char *what;
    std::vector<unsigned char> bytes;   // family (2), port (2), address (4)
    const char *expected;
};

TEST(FormattersTest, SockAddrShowsAddressAndPortInHostOrder) {
    const SockAddrCase cases[] = {
        {"all zero", {0, 0, 0, 0, 0, 0, 0, 0}, "0.0.0.0:0"},
        {"loopback port 80", {2, 0, 0x00, 0x50, 127, 0, 0, 1}, "127.0.0.1:80"},
        {"port 8080", {2, 0, 0x1F, 0x90, 192, 168, 1, 20}, "192.168.1.20:8080"},
        {"port 65535, never negative", {2, 0, 0xFF, 0xFF, 255, 255, 255, 255}, "255.255.255.255:65535"},
        {"another family, same bytes", {17, 0, 0x00, 0x50, 10, 0, 0, 1}, "10.0.0.1:80"},
        {"family 23 stored big-endian is another family", {0, 23, 0x00, 0x50, 10, 0, 0, 1}, "10.0.0.1:80"},
        {"family 0x0117 is another family", {23, 1, 0x00, 0x50, 10, 0, 0, 1}, "10.0.0.1:80"},
    };
    for (const SockAddrCase &c : cases) {
        SCOPED_TRACE(c.what);
        SockAddrLayout address = SockAddrBytes(c.bytes);
        char out[kSockAddrTextSize];
        EXPECT_STREQ(FormatSockAddr(out, sizeof out, &address), c.expected);
        EXPECT_STREQ(FormatSockAddrOfLength(out, sizeof out, &address, 16), c.expected);
        EXPECT_STREQ(FormatSockAddrOfLength(out, sizeof out, &address, 8), c.expected);
        int length = 16;
        EXPECT_STREQ(FormatSockAddrOfLengthAt(out, sizeof out, &address, &length), c.expected);
        EXPECT_STREQ(FormatSockAddrOfLengthAt(out, sizeof out, &address, nullptr), c.expected);
    }
    char out[kSockAddrTextSize];
    EXPECT_STREQ(FormatSockAddr(out, sizeof out, nullptr), "NULL");
    EXPECT_STREQ(FormatSockAddrOfLength(out, sizeof out, nullptr, 0), "NULL");
    EXPECT_STREQ(FormatSockAddrOfLengthAt(out, sizeof out, nullptr, nullptr), "NULL");
}

// A stated length shorter than the eight bytes read: not one byte is read.
// The address lies at the very end of its storage, so that a read past it
// would be a read past the array (and show under the address sanitizer).
TEST(FormattersTest, SockAddrShorterThanEightBytesIsNotRead) {
    for (int length : {-1, 0, 1, 4, 7}) {
        SCOPED_TRACE(length);
        std::vector<unsigned char> storage(length > 0 ? length : 1, 0x41);
        const SockAddrLayout *address = reinterpret_cast<const SockAddrLayout *>(storage.data());
        char out[kSockAddrTextSize];
        EXPECT_STREQ(FormatSockAddrOfLength(out, sizeof out, address, length), "SHORT");
        EXPECT_STREQ(FormatSockAddrOfLengthAt(out, sizeof out, address, &length), "SHORT");
    }
    std::vector<unsigned char> exact = {2, 0, 0x00, 0x15, 10, 1, 2, 3};
    const SockAddrLayout *address = reinterpret_cast<const SockAddrLayout *>(exact.data());
    char out[kSockAddrTextSize];
    EXPECT_STREQ(FormatSockAddrOfLength(out, sizeof out, address, 8), "10.1.2.3:21");
}

// An AF_INET6 socket address (family 23): 28 bytes, the flow information
// never shown, the scope id only when it is not zero.
std::vector<unsigned char> In6Bytes(unsigned port, std::vector<unsigned char> address, uint32_t scope) {
    std::vector<unsigned char> bytes = {23, 0, static_cast<unsigned char>(port >> 8), static_cast<unsigned char>(port),
                                        0xDE, 0xAD, 0xBE, 0xEF};
    address.resize(16, 0);
    bytes.insert(bytes.end(), address.begin(), address.end());
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(scope >> (8 * i)));
    return bytes;
}

TEST(FormattersTest, In6SockAddrInTextForm) {
    const struct {
        const char *what;
        std::vector<unsigned char> bytes;
        const char *expected;
    } cases[] = {
        {"loopback", In6Bytes(18481, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 0), "[::1]:18481"},
        {"unspecified, port 0", In6Bytes(0, {}, 0), "[::]:0"},
        {"link-local with scope id", In6Bytes(80, {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 3),
         "[fe80::1%3]:80"},
        {"largest scope id and port",
         In6Bytes(65535, {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 0xFFFFFFFFu),
         "[fe80::1%4294967295]:65535"},
        {"documentation prefix, leading zeros dropped",
         In6Bytes(443, {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0A, 0x0B, 0xCD}, 0), "[2001:db8::a:bcd]:443"},
        {"one zero group is not compressed",
         In6Bytes(1, {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, 0), "[2001:db8:0:1:1:1:1:1]:1"},
        {"the longest zero run is compressed",
         In6Bytes(1, {0x20, 0x01, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}, 0), "[2001:0:0:1::1]:1"},
        {"of equal runs the first",
         In6Bytes(1, {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}, 0), "[2001:db8::1:0:0:1]:1"},
        {"zero run at the end", In6Bytes(1, {0xfe, 0x80}, 0), "[fe80::]:1"},
        {"no zero group",
         In6Bytes(1, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
                  0),
         "[ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff]:1"},
        {"IPv4-mapped", In6Bytes(80, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1}, 0),
         "[::ffff:127.0.0.1]:80"},
        {"the longest text fits",
         In6Bytes(65535, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
                  0xFFFFFFFFu),
         "[ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff%4294967295]:65535"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const SockAddrLayout *address = reinterpret_cast<const SockAddrLayout *>(c.bytes.data());
        char out[kSockAddrTextSize];
        EXPECT_STREQ(FormatSockAddr(out, sizeof out, address), c.expected);
        EXPECT_STREQ(FormatSockAddrOfLength(out, sizeof out, address, 28), c.expected);
        EXPECT_STREQ(FormatSockAddrOfLength(out, sizeof out, address, 28, kMemoryChecked), c.expected);
        int length = 28;
        EXPECT_STREQ(FormatSockAddrOfLengthAt(out, sizeof out, address, &length), c.expected);
        // Without a length, no more than a sockaddr_in is read.
        EXPECT_STREQ(FormatSockAddrOfLengthAt(out, sizeof out, address, nullptr), "SHORT");
    }
}

// The stated length decides how much of an IPv6 address is read: below 24
// bytes (family, port, flow information, address) it is short; from 24 to 27
// the scope id lies beyond it and is not read.  The bytes lie at the very end
// of their storage, so that a read past them shows under the address
// sanitizer.
TEST(FormattersTest, In6SockAddrIsReadOnlyAsFarAsItsLength) {
    std::vector<unsigned char> whole = In6Bytes(80, {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 3);
    for (int length : {8, 16, 23, 24, 27, 28}) {
        SCOPED_TRACE(length);
        std::vector<unsigned char> storage(whole.begin(), whole.begin() + length);
        const SockAddrLayout *address = reinterpret_cast<const SockAddrLayout *>(storage.data());
        const char *expected = length < 24 ? "SHORT" : length < 28 ? "[fe80::1]:80" : "[fe80::1%3]:80";
        char out[kSockAddrTextSize];
        EXPECT_STREQ(FormatSockAddrOfLength(out, sizeof out, address, length), expected);
        EXPECT_STREQ(FormatSockAddrOfLength(out, sizeof out, address, length, kMemoryChecked), expected);
        EXPECT_STREQ(FormatSockAddrOfLengthAt(out, sizeof out, address, &length), expected);
    }
    // An IPv4 address of eight bytes is whole, whatever IPv6 needs.
    std::vector<unsigned char> four = {2, 0, 0x00, 0x50, 10, 0, 0, 1};
    char out[kSockAddrTextSize];
    EXPECT_STREQ(FormatSockAddrOfLength(out, sizeof out, reinterpret_cast<const SockAddrLayout *>(four.data()), 8),
                 "10.0.0.1:80");
}

TEST(FormattersTest, In6AddrAlone) {
    const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    char out[kIn6AddrTextSize];
    EXPECT_STREQ(FormatIn6Addr(out, sizeof out, loopback), "::1");
    const unsigned char mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 255, 255, 255, 255};
    EXPECT_STREQ(FormatIn6Addr(out, sizeof out, mapped), "::ffff:255.255.255.255");
    char small[5];
    EXPECT_STREQ(FormatIn6Addr(small, sizeof small, mapped), "::ff");
}

TEST(FormattersTest, InAddrAndAddressArguments) {
    char out[kInAddrTextSize];
    InAddrLayout address = {{192, 168, 1, 20}};
    EXPECT_STREQ(FormatInAddr(out, sizeof out, address), "192.168.1.20");
    InAddrLayout top = {{255, 255, 255, 255}};
    EXPECT_STREQ(FormatInAddr(out, sizeof out, top), "255.255.255.255");

    std::vector<char> four = {10, 0, 0, 1};
    EXPECT_STREQ(FormatAddrArgument(out, sizeof out, four.data(), 4), "10.0.0.1");
    EXPECT_STREQ(FormatAddrArgument(out, sizeof out, four.data(), 16), "10.0.0.1");
    EXPECT_STREQ(FormatAddrArgument(out, sizeof out, nullptr, 4), "NULL");
    for (int len : {-7, 0, 3}) {
        std::vector<char> fewer(len > 0 ? len : 1, 9);
        EXPECT_STREQ(FormatAddrArgument(out, sizeof out, fewer.data(), len), "SHORT") << len;
    }
}

TEST(FormattersTest, Timeval) {
    char out[kTimevalTextSize];
    TimevalLayout five = {5, 0}, fiveAnd20 = {5, 20}, zero = {0, 0}, extremes = {-2147483647 - 1, -2147483647 - 1};
    EXPECT_STREQ(FormatTimeval(out, sizeof out, &five), "5:0");
    EXPECT_STREQ(FormatTimeval(out, sizeof out, &fiveAnd20), "5:20");
    EXPECT_STREQ(FormatTimeval(out, sizeof out, &zero), "0:0");
    EXPECT_STREQ(FormatTimeval(out, sizeof out, &extremes), "-2147483648:-2147483648");
    EXPECT_STREQ(FormatTimeval(out, sizeof out, nullptr), "NULL");
}

TEST(FormattersTest, Results) {
    char out[kResultTextSize];
    EXPECT_STREQ(FormatIntResult(out, sizeof out, -1), "returned -1");
    EXPECT_STREQ(FormatIntResult(out, sizeof out, 0), "returned 0");
    EXPECT_STREQ(FormatIntResult(out, sizeof out, -2147483647 - 1), "returned -2147483648");
    EXPECT_STREQ(FormatSocketResult(out, sizeof out, SocketValue(0xFFFFFFFFu)), "returned INVALID_SOCKET");
    EXPECT_STREQ(FormatSocketResult(out, sizeof out, SocketValue(0xFFFFFFFEu)), "returned -2");
    EXPECT_STREQ(FormatSocketResult(out, sizeof out, SocketValue(12)), "returned 12");
    EXPECT_STREQ(FormatPointerResult(out, sizeof out, 0), "returned NULL");
    EXPECT_STREQ(FormatPointerResult(out, sizeof out, 0x2A), "returned 0x2a");
    EXPECT_STREQ(FormatPointerResult(out, sizeof out, UINTPTR_MAX),
                 sizeof(uintptr_t) == 8 ? "returned 0xffffffffffffffff" : "returned 0xffffffff");
}

TEST(FormattersTest, HostEntries) {
    char out[kEntryTextSize];
    char gateway[] = "gateway";
    char address[] = {10, 1, 2, 3};
    char second[] = {10, 9, 9, 9};
    char *list[] = {address, second, nullptr};
    HostEntLayout entry = {gateway, nullptr, 2, 4, list};
    EXPECT_STREQ(FormatHostEntResult(out, sizeof out, &entry), "returned 10.1.2.3 (gateway)");
    entry.h_name = nullptr;
    EXPECT_STREQ(FormatHostEntResult(out, sizeof out, &entry), "returned 10.1.2.3 ()");
    entry.h_name = gateway;
    char *empty[] = {nullptr};
    entry.h_addr_list = empty;
    EXPECT_STREQ(FormatHostEntResult(out, sizeof out, &entry), "returned NONE (gateway)");
    entry.h_addr_list = nullptr;
    EXPECT_STREQ(FormatHostEntResult(out, sizeof out, &entry), "returned NONE (gateway)");
    EXPECT_STREQ(FormatHostEntResult(out, sizeof out, nullptr), "returned NULL");
}

TEST(FormattersTest, ServiceAndProtocolEntries) {
    char out[kEntryTextSize];
    char ftp[] = "ftp", tcp[] = "tcp";
    ServEntLayout service = ServEnt(ftp, tcp);
    const unsigned char port21[2] = {0x00, 0x15};
    memcpy(&service.s_port, port21, 2);
    EXPECT_STREQ(FormatServEntResult(out, sizeof out, &service), "returned 21 (ftp)");
    const unsigned char port65535[2] = {0xFF, 0xFF};
    memcpy(&service.s_port, port65535, 2);
    service.s_name = nullptr;
    EXPECT_STREQ(FormatServEntResult(out, sizeof out, &service), "returned 65535 ()");
    EXPECT_STREQ(FormatServEntResult(out, sizeof out, nullptr), "returned NULL");

    ProtoEntLayout protocol = {tcp, nullptr, 6};
    EXPECT_STREQ(FormatProtoEntResult(out, sizeof out, &protocol), "returned 6 (tcp)");
    protocol.p_proto = static_cast<short>(0xFFFF);
    EXPECT_STREQ(FormatProtoEntResult(out, sizeof out, &protocol), "returned -1 (tcp)");
    protocol.p_name = nullptr;
    protocol.p_proto = 17;
    EXPECT_STREQ(FormatProtoEntResult(out, sizeof out, &protocol), "returned 17 ()");
    EXPECT_STREQ(FormatProtoEntResult(out, sizeof out, nullptr), "returned NULL");
}

// A long name is cut to the buffer; nothing is written past size.
TEST(FormattersTest, LongNamesAreCutAndNothingOverruns) {
    std::string longName(1000, 'n');
    ServEntLayout service = ServEnt(&longName[0], nullptr);
    char out[kEntryTextSize + 16];
    memset(out, 'Z', sizeof out);
    FormatServEntResult(out, kEntryTextSize, &service);
    EXPECT_EQ(strlen(out), static_cast<size_t>(kEntryTextSize - 1));
    EXPECT_EQ(std::string(out).substr(0, 13), "returned 0 (n");
    for (size_t i = kEntryTextSize; i < sizeof out; ++i) EXPECT_EQ(out[i], 'Z') << i;

    char gateway[] = "gateway";
    char address[] = {10, 1, 2, 3};
    char *list[] = {address, nullptr};
    HostEntLayout host = {gateway, nullptr, 2, 4, list};
    SockAddrLayout sockaddr = SockAddrBytes({2, 0, 0xFF, 0xFF, 255, 255, 255, 255});
    TimevalLayout time = {-2147483647 - 1, -1};
    // Every formatter into a buffer of 5: four characters, terminated, no more.
    for (size_t size : {size_t{1}, size_t{5}}) {
        SCOPED_TRACE(size);
        std::vector<std::string> texts;
        char small[16];
        auto check = [&](char *result) {
            EXPECT_EQ(result, small);
            EXPECT_EQ(strlen(small), size - 1);
            for (size_t i = size; i < sizeof small; ++i) EXPECT_EQ(small[i], 'Z') << i;
            memset(small, 'Z', sizeof small);
        };
        memset(small, 'Z', sizeof small);
        check(FormatSockAddr(small, size, &sockaddr));
        check(FormatSockAddr(small, size, nullptr));
        check(FormatSockAddrOfLength(small, size, &sockaddr, 2));
        std::vector<unsigned char> in6 = In6Bytes(80, {0xfe, 0x80}, 3);
        check(FormatSockAddr(small, size, reinterpret_cast<const SockAddrLayout *>(in6.data())));
        check(FormatAddrArgument(small, size, address, 4));
        check(FormatTimeval(small, size, &time));
        check(FormatIntResult(small, size, -1));
        check(FormatSocketResult(small, size, SocketValue(0xFFFFFFFFu)));
        check(FormatSocketNumberResult(small, size, SocketValueOfWidth(0x123456789ABCull, true)));
        check(FormatPointerResult(small, size, 0x12345));
        check(FormatHostEntResult(small, size, &host));
        check(FormatServEntResult(small, size, &service));
        check(FormatProtoEntResult(small, size, nullptr));
        check(CopyTextWithin(small, size, "abcdefgh", 8));
    }
}

TEST(FormattersTest, CopyTextWithinStopsAtTheLengthOrTheNul) {
    char out[16];
    const char bytes[4] = {'a', 'b', 'c', 'd'};     // no NUL within
    EXPECT_STREQ(CopyTextWithin(out, sizeof out, bytes, 4), "abcd");
    EXPECT_STREQ(CopyTextWithin(out, sizeof out, bytes, 2), "ab");
    EXPECT_STREQ(CopyTextWithin(out, sizeof out, "ab\0cd", 5), "ab");
    EXPECT_STREQ(CopyTextWithin(out, sizeof out, bytes, 0), "");
    EXPECT_STREQ(CopyTextWithin(out, sizeof out, bytes, -3), "");
    EXPECT_STREQ(CopyTextWithin(out, sizeof out, nullptr, 10), "");
    EXPECT_STREQ(CopyTextWithin(out, 3, bytes, 4), "ab");
    // size 0 writes nothing at all
    out[0] = 'Q';
    CopyTextWithin(out, 0, bytes, 4);
    EXPECT_EQ(out[0], 'Q');
}

// A socket at each width: a 32-bit one, and a 64-bit one whose upper bits
// are clear, read as the signed 32-bit number they always did; a 64-bit one
// with an upper bit set is shown whole, so that a bad handle does not read
// as a small socket.  INVALID_SOCKET is -1 in both.
TEST(FormattersTest, SocketValuesAtEachWidth) {
    struct Case {
        uint64_t value;
        bool wide;
        long long number;
        const char *result;     // FormatSocketResult
        const char *accepted;   // FormatSocketNumberResult
    } cases[] = {
        {12, false, 12, "returned 12", "returned 12"},
        {0xFFFFFFFFull, false, -1, "returned INVALID_SOCKET", "returned -1"},
        {0xFFFFFFFEull, false, -2, "returned -2", "returned -2"},
        {0x80000000ull, false, -2147483647LL - 1, "returned -2147483648", "returned -2147483648"},
        {0x123456789ABCull, false, 1450744508, "returned 1450744508", "returned 1450744508"},
        {12, true, 12, "returned 12", "returned 12"},
        {0x7FFFFFFFull, true, 0x7FFFFFFF, "returned 2147483647", "returned 2147483647"},
        {~0ull, true, -1, "returned INVALID_SOCKET", "returned -1"},
        {0xFFFFFFFFull, true, -1, "returned INVALID_SOCKET", "returned -1"},
        {0xFFFFFFFFFFFFFFFEull, true, -2, "returned -2", "returned -2"},
        {0xFFFFFFFF80000000ull, true, -2147483647LL - 1, "returned -2147483648", "returned -2147483648"},
        {0x123456789ABCull, true, 0x123456789ABCLL, "returned 20015998343868", "returned 20015998343868"},
        {0x100000000ull, true, 0x100000000LL, "returned 4294967296", "returned 4294967296"},
        {0x100000001ull, true, 0x100000001LL, "returned 4294967297", "returned 4294967297"},
        {0x7FFFFFFFFFFFFFFFull, true, 0x7FFFFFFFFFFFFFFFLL, "returned 9223372036854775807", "returned 9223372036854775807"},
        {0x8000000000000000ull, true, -0x7FFFFFFFFFFFFFFFLL - 1, "returned -9223372036854775808",
         "returned -9223372036854775808"},
        {0xFFFFFFFE00000005ull, true, -0x1FFFFFFFBLL, "returned -8589934587", "returned -8589934587"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(wt::Format("0x%llx %s", static_cast<unsigned long long>(c.value), c.wide ? "64-bit" : "32-bit"));
        const long long number = SocketValueOfWidth(c.value, c.wide);
        EXPECT_EQ(number, c.number);
        char out[kResultTextSize];
        EXPECT_STREQ(FormatSocketResult(out, sizeof out, number), c.result);
        EXPECT_STREQ(FormatSocketNumberResult(out, sizeof out, number), c.accepted);
    }
    // the build's own width
    EXPECT_EQ(SocketValue(static_cast<WT_SOCKET>(0x7FFFFFFF)), 0x7FFFFFFF);
    if (sizeof(WT_SOCKET) == 8) {
        EXPECT_EQ(SocketValue(static_cast<WT_SOCKET>(0x123456789ABCull)), 0x123456789ABCLL);
        EXPECT_EQ(SocketValue(static_cast<WT_SOCKET>(0xFFFFFFFFull)), -1);
    } else {
        EXPECT_EQ(SocketValue(static_cast<WT_SOCKET>(0xFFFFFFFFull)), -1);
    }
}

TEST(FormattersTest, ValueHelpers) {
    // INVALID_SOCKET, all bits set at the build's width, reads -1; a
    // sign-extended handle its own value
    EXPECT_EQ(SocketValue(static_cast<WT_SOCKET>(~static_cast<WT_SOCKET>(0))), -1);
    EXPECT_EQ(SocketValue(static_cast<WT_SOCKET>(static_cast<intptr_t>(-2))), -2);
    EXPECT_EQ(SocketValue(static_cast<WT_SOCKET>(0x7FFFFFFF)), 0x7FFFFFFF);
    EXPECT_EQ(MaskValue(static_cast<uint32_t>(static_cast<WT_LONG>(-1))), 0xFFFFFFFFul);
    EXPECT_EQ(PointerValue(nullptr), 0u);
    // every bit of a pointer, at the build's width
    const uintptr_t high = sizeof(uintptr_t) == 8 ? static_cast<uintptr_t>(0x7ff6a3c41000ull) : 0xa3c41000u;
    EXPECT_EQ(PointerValue(reinterpret_cast<const void *>(high)), static_cast<size_t>(high));
    EXPECT_STREQ(TextOrEmpty(nullptr), "");
}

// Values behind pointers (-v): each case one call of a value formatter and
// the exact text that follows the pointer in the line.
struct ValueCase {
    const char *what;
    std::string text;
    const char *expected;
};

TEST(FormattersTest, ValuesBehindPointers) {
    static const char request[] = "GET / HTTP/1.0\r\n\"q\"\\\x01\xff";
    static const int32_t sixteen = 16;
    static const int32_t refused = 10061, unknown = 12345, buffer = 65536;
    static const unsigned char one[1] = {1};
    static const unsigned char linger[8] = {1, 0, 5, 0, 'x', 'y', 0, 0};
    // The sets in the build's own layout (a socket is pointer-sized on 64-bit Windows).
    static FdSetLayout set, empty, many64, wide;
    wide.fd_count = 3;
    wide.fd_array[0] = static_cast<WT_SOCKET>(~0ull);   // INVALID_SOCKET
    wide.fd_array[1] = static_cast<WT_SOCKET>(0xFFFFFFFEull);
    wide.fd_array[2] = static_cast<WT_SOCKET>(0x123456789ABCull);
    set.fd_count = 2;
    set.fd_array[0] = 132;
    set.fd_array[1] = 140;
    empty.fd_count = 0;
    many64.fd_count = 1000;   // a count past the set's 64 sockets
    const FdSetLayout *setBytes = &set, *emptySet = &empty, *tooMany = &many64;
    char out[kValueTextSize];
    const ValueCase cases[] = {
        {"data, escaped", FormatDataValue(out, sizeof out, request, sizeof request - 1, 32, kMemoryTrusted),
         " (\"GET / HTTP/1.0\\r\\n\\\"q\\\"\\\\\\x01\\xff\")"},
        {"data cut at the size shown", FormatDataValue(out, sizeof out, request, sizeof request - 1, 5, kMemoryTrusted),
         " (\"GET /\"...)"},
        {"data through the bounded copy", FormatDataValue(out, sizeof out, request, 3, 32, kMemoryChecked), " (\"GET\")"},
        {"no data: a length of 0", FormatDataValue(out, sizeof out, request, 0, 32, kMemoryTrusted), ""},
        {"no data: a failed recv's -1", FormatDataValue(out, sizeof out, request, -1, 32, kMemoryTrusted), ""},
        {"no data: a null buffer", FormatDataValue(out, sizeof out, nullptr, 5, 32, kMemoryTrusted), ""},
        {"no data: memory that cannot be read",
         FormatDataValue(out, sizeof out, reinterpret_cast<const char *>(0x10), 5, 32, kMemoryChecked), ""},
        {"a number at a pointer", FormatNumberAtValue(out, sizeof out, &sixteen, kMemoryTrusted), " (16)"},
        {"a null pointer", FormatNumberAtValue(out, sizeof out, nullptr, kMemoryTrusted), ""},
        {"a number that cannot be read",
         FormatNumberAtValue(out, sizeof out, reinterpret_cast<const void *>(0x10), kMemoryChecked), ""},
        {"SO_ERROR by name", FormatOptionValue(out, sizeof out, 0xFFFF, 0x1007, reinterpret_cast<const char *>(&refused), 4, 32, kMemoryTrusted),
         " (10061 WSAECONNREFUSED)"},
        {"SO_ERROR of no Winsock code", FormatOptionValue(out, sizeof out, 0xFFFF, 0x1007, reinterpret_cast<const char *>(&unknown), 4, 32, kMemoryTrusted),
         " (12345)"},
        {"SO_RCVBUF as a number", FormatOptionValue(out, sizeof out, 0xFFFF, 0x1002, reinterpret_cast<const char *>(&buffer), 4, 32, kMemoryTrusted),
         " (65536)"},
        {"10061 at another option is a number", FormatOptionValue(out, sizeof out, 6, 0x1007, reinterpret_cast<const char *>(&refused), 4, 32, kMemoryTrusted),
         " (10061)"},
        {"a one-byte option", FormatOptionValue(out, sizeof out, 6, 1, reinterpret_cast<const char *>(one), 1, 32, kMemoryTrusted), " (1)"},
        {"an option of another length as data", FormatOptionValue(out, sizeof out, 0xFFFF, 0x80, reinterpret_cast<const char *>(linger), 6, 32, kMemoryTrusted),
         " (\"\\x01\\x00\\x05\\x00xy\")"},
        {"an option with no length", FormatOptionValue(out, sizeof out, 0xFFFF, 0x1002, reinterpret_cast<const char *>(&buffer), 0, 32, kMemoryTrusted), ""},
        {"a select set", FormatSocketSetValue(out, sizeof out, reinterpret_cast<const FdSetLayout *>(setBytes), kMemoryTrusted),
         " ([132 140])"},
        {"a select set of sockets past 32 bits", FormatSocketSetValue(out, sizeof out, &wide, kMemoryTrusted),
         sizeof(WT_SOCKET) == 8 ? " ([-1 -2 20015998343868])" : " ([-1 -2 1450744508])"},
        {"an empty set", FormatSocketSetValue(out, sizeof out, reinterpret_cast<const FdSetLayout *>(emptySet), kMemoryTrusted), " ([])"},
        {"a null set", FormatSocketSetValue(out, sizeof out, nullptr, kMemoryTrusted), ""},
        {"a set that cannot be read", FormatSocketSetValue(out, sizeof out, reinterpret_cast<const FdSetLayout *>(0x10), kMemoryChecked), ""},
    };
    for (const ValueCase &c : cases) EXPECT_EQ(c.text, c.expected) << c.what;
    // A count past 64 reads 64 sockets and no more (the set's own array).
    std::string many = FormatSocketSetValue(out, sizeof out, reinterpret_cast<const FdSetLayout *>(tooMany), kMemoryTrusted);
    EXPECT_EQ(std::count(many.begin(), many.end(), ' '), 64) << many;
    // A buffer too small is cut and stays terminated.
    char small[12];
    EXPECT_STREQ(FormatDataValue(small, sizeof small, request, sizeof request - 1, 32, kMemoryTrusted), " (\"GET\"...)");
    // Too small for the quotes and the end: no value rather than an open quote.
    EXPECT_STREQ(FormatDataValue(small, 8, request, sizeof request - 1, 32, kMemoryTrusted), "");
    EXPECT_STREQ(FormatDataValue(small, 9, request, sizeof request - 1, 32, kMemoryTrusted), " (\"\"...)");
}

// The buffers of WSASend and WSARecv (-v): each case the text that follows
// the WSABUF array's pointer.
TEST(FormattersTest, BuffersBehindTheirArray) {
    static char hello[] = "hello", quoted[] = "a\"b\\\r\xff";
    // Bytes that end where an unreadable page begins: a read past them faults,
    // directly or through the bounded copy.
    char *edge = const_cast<char *>(wt::TextBeforeUnreadablePage("abc"));
    static WT_WSABUF two[2], edgeOfPage[2], unreadableData[1], nullData[1], ten[10], empty[2];
    two[0].len = 5, two[0].buf = hello;
    two[1].len = 6, two[1].buf = quoted;
    edgeOfPage[0].len = 8, edgeOfPage[0].buf = edge;    // 8 bytes long, 3 of them readable
    edgeOfPage[1].len = 5, edgeOfPage[1].buf = hello;
    unreadableData[0].len = 5, unreadableData[0].buf = reinterpret_cast<char *>(0x10);
    nullData[0].len = 5, nullData[0].buf = nullptr;
    for (int i = 0; i < 10; ++i) ten[i].len = 1, ten[i].buf = hello + i % 5;
    empty[0].len = 0, empty[0].buf = hello;
    empty[1].len = 5, empty[1].buf = hello;
    const WT_WSABUF *unreadable = reinterpret_cast<const WT_WSABUF *>(0x10);
    const std::string edgeShown = wt::Format(" (8 0x%zx, 5 \"hello\")", PointerValue(edge));
    char out[kValueTextSize];
    const ValueCase cases[] = {
        {"two buffers whole, escaped", FormatBuffersValue(out, sizeof out, two, 2, kAllData, 32, kMemoryTrusted),
         " (5 \"hello\", 6 \"a\\\"b\\\\\\r\\xff\")"},
        {"the data shown counts across buffers", FormatBuffersValue(out, sizeof out, two, 2, kAllData, 7, kMemoryTrusted),
         " (5 \"hello\", 6 \"a\\\"\"...)"},
        {"a buffer none of whose data is shown", FormatBuffersValue(out, sizeof out, two, 2, kAllData, 5, kMemoryTrusted),
         " (5 \"hello\", 6 \"\"...)"},
        {"received into the first buffers only", FormatBuffersValue(out, sizeof out, two, 2, 3, 32, kMemoryTrusted),
         " (5 \"hel\", 6)"},
        {"received: no more than the count, where a read past it faults",
         FormatBuffersValue(out, sizeof out, edgeOfPage, 2, 3, 32, kMemoryTrusted), " (8 \"abc\", 5)"},
        {"the same through the bounded copy", FormatBuffersValue(out, sizeof out, edgeOfPage, 2, 3, 32, kMemoryChecked),
         " (8 \"abc\", 5)"},
        {"a buffer longer than its readable bytes, through the bounded copy",
         FormatBuffersValue(out, sizeof out, edgeOfPage, 2, kAllData, 32, kMemoryChecked),
         edgeShown.c_str()},
        {"lengths only", FormatBuffersValue(out, sizeof out, two, 2, 0, 32, kMemoryTrusted), " (5, 6)"},
        {"a buffer of no length", FormatBuffersValue(out, sizeof out, empty, 2, kAllData, 32, kMemoryTrusted),
         " (0, 5 \"hello\")"},
        {"eight buffers, then the rest as ...", FormatBuffersValue(out, sizeof out, ten, 10, kAllData, 32, kMemoryTrusted),
         " (1 \"h\", 1 \"e\", 1 \"l\", 1 \"l\", 1 \"o\", 1 \"h\", 1 \"e\", 1 \"l\", ...)"},
        {"data that cannot be read: its pointer",
         FormatBuffersValue(out, sizeof out, unreadableData, 1, kAllData, 32, kMemoryChecked), " (5 0x10)"},
        {"a null buffer with a length, after a call that succeeded",
         FormatBuffersValue(out, sizeof out, nullData, 1, kAllData, 32, kMemoryTrusted), " (5 0x0)"},
        {"an array that cannot be read: no value",
         FormatBuffersValue(out, sizeof out, unreadable, 1, kAllData, 32, kMemoryChecked), ""},
        {"a null array", FormatBuffersValue(out, sizeof out, nullptr, 2, kAllData, 32, kMemoryTrusted), ""},
        {"no buffers", FormatBuffersValue(out, sizeof out, two, 0, kAllData, 32, kMemoryTrusted), ""},
    };
    for (const ValueCase &c : cases) EXPECT_EQ(c.text, c.expected) << c.what;

    // Too small a buffer: cut after a whole escape, the end kept.
    static char ff[10];
    memset(ff, 0xFF, sizeof ff);
    static WT_WSABUF cut[2];
    cut[0].len = 10, cut[0].buf = ff;
    cut[1].len = 10, cut[1].buf = ff;
    char small[40];
    EXPECT_STREQ(FormatBuffersValue(small, sizeof small, cut, 2, kAllData, 32, kMemoryTrusted),
                 " (10 \"\\xff\\xff\\xff\\xff\\xff\"..., ...)");
    // At every size the text is the whole one's beginning, cut before a
    // buffer or an escape and ended; never longer than its room.
    const std::string whole = FormatBuffersValue(out, sizeof out, cut, 2, kAllData, 32, kMemoryTrusted);
    for (size_t size = 1; size <= whole.size() + 1; ++size) {
        std::vector<char> room(size);
        const std::string text = FormatBuffersValue(room.data(), size, cut, 2, kAllData, 32, kMemoryTrusted);
        ASSERT_LT(text.size(), size);
        if (text.empty() || text == whole) continue;
        std::string kept = text;
        for (const char *end : {"\"..., ...)", "\"...)", ", ...)"}) {
            const size_t n = strlen(end);
            if (kept.size() >= n && kept.compare(kept.size() - n, n, end) == 0) {
                kept.resize(kept.size() - n);
                break;
            }
        }
        ASSERT_EQ(whole.compare(0, kept.size(), kept), 0) << text;
        const char next = whole[kept.size()];
        EXPECT_TRUE(next == '\\' || next == '"' || next == ',') << size << ": " << text;
    }
}

}  // namespace
