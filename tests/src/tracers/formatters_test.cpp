// The value formatters called directly (host build: internals visible):
// their texts, the short and null cases, and buffers that are too small.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>

#include <string>
#include <vector>

#include "tracers/formatters.h"

namespace {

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
    ServEntLayout service = {ftp, nullptr, 0, tcp};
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
    ServEntLayout service = {&longName[0], nullptr, 0, nullptr};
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
    EXPECT_EQ(SocketValue(static_cast<WT_SOCKET>(0xFFFFFFFFu)), -1);
    EXPECT_EQ(MaskValue(static_cast<uint32_t>(static_cast<WT_LONG>(-1))), 0xFFFFFFFFul);
    EXPECT_EQ(PointerValue(nullptr), 0ul);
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
    static const uint32_t setBytes[3] = {2, 132, 140};
    static const uint32_t emptySet[1] = {0};
    static uint32_t tooMany[65];
    tooMany[0] = 1000;   // a count past the set's 64 sockets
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
}

}  // namespace
