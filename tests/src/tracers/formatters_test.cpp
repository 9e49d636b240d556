// The value formatters called directly (internals: the host build's static
// library, or WIRETAP.DLL's objects on Windows):
// their texts, the short and null cases, and buffers that are too small.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#ifdef _WIN32
// The structures as the system declares them, in this build's width.
#include <winsock2.h>
#endif
#include "tracers/formatters.h"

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
        {"another family, same bytes", {23, 0, 0x00, 0x50, 10, 0, 0, 1}, "10.0.0.1:80"},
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
    EXPECT_STREQ(FormatSocketResult(out, sizeof out, 0xFFFFFFFFu), "returned INVALID_SOCKET");
    EXPECT_STREQ(FormatSocketResult(out, sizeof out, 0xFFFFFFFEu), "returned -2");
    EXPECT_STREQ(FormatSocketResult(out, sizeof out, 12), "returned 12");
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
        check(FormatAddrArgument(small, size, address, 4));
        check(FormatTimeval(small, size, &time));
        check(FormatIntResult(small, size, -1));
        check(FormatSocketResult(small, size, 0xFFFFFFFFu));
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

}  // namespace
