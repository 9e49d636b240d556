// What the tracing face's options add to a line, through the engine linked
// in (both builds): stamps (a fixed clock through the platform's seam),
// durations as a wrapper hands them over, and the values behind pointers,
// each case its call and the exact line, CR LF included.
#ifdef _WIN32
#include <winsock2.h>     /* WT_NETWORKEVENTS is its WSANETWORKEVENTS */
#endif
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "line/trace_options.h"
#include "platform/platform.h"
#include "test_support.h"
#include "tracers/tracers.h"
#include "wiretap.h"

namespace {

// 2026-12-22 14:47:54.123456 on the fixed clock.
const int64_t kFixedSecond = 1798000000;
int64_t FixedMicros() { return kFixedSecond * 1000000 + 123456; }
bool FixedLocalTime(int64_t seconds, LocalDateTime *out) {
    if (seconds != kFixedSecond) return false;
    *out = LocalDateTime{2026, 12, 22, 14, 47, 54};
    return true;
}

std::string Hex(const void *p) { return wt::Format("0x%zx", static_cast<size_t>(reinterpret_cast<uintptr_t>(p))); }

// "[pid N] ": the process alone.
std::string Process() { return "[pid " + std::to_string(CurrentProcessId()) + "] "; }

std::string Stamp() {
    return "2026-12-22 14:47:54.123456 [pid " + std::to_string(CurrentProcessId()) + " tid " +
           std::to_string(CurrentThreadId()) + "] ";
}

struct OptionsCase {
    const char *what;
    TraceOptions options;
    int64_t duration;                           // handed over as the wrapper would; -1: none
    std::function<std::string()> call;          // makes the call, returns the line expected without stamp and duration
};

class LineOptions : public ::testing::Test {
protected:
    void SetUp() override {
        wt::InstallFakeHooks();
        log_ = wt::TempPath("line-options");
        g_platformCalls.currentTimeMicros = FixedMicros;
        g_platformCalls.localTime = FixedLocalTime;
    }
    void TearDown() override {
        while (WSADisableTrace()) {
        }
        SetTraceOptions(nullptr);
        g_platformCalls = kSystemPlatformCalls;
        wt::InstallNoHooks();
        wt::RemoveFile(log_);
    }
    std::string log_;
};

std::string Line(wt::Severity severity, const std::string &message, int code = 0) {
    return wt::OwnLine(severity, message, code);
}

// A WSABUF as Windows lays it out (winsock2.h is not included here).
struct WsaBuf {
    WT_ULONG len;
    char *buf;
};
WT_WSABUF *Buffers(WsaBuf *buffers) { return reinterpret_cast<WT_WSABUF *>(buffers); }

TEST_F(LineOptions, EachOptionAddsItsPartAndNothingElse) {
    static char data[] = "GET / HTTP/1.0\r\n\"q\"";
    static char received[64];
    static int32_t refused = 10061, rcvbuf = 65536, sixteen = 16, four = 4;
    static WT_ULONG nonblocking = 1;
    static struct {
        unsigned int count;
        WT_SOCKET sockets[64];
    } ready = {2, {132, 140}};
    static unsigned char peer[16] = {2, 0, 0, 80};   /* AF_INET, port 80 in network order, 0.0.0.0 */
    TraceOptions none = {}, stamps = {}, durations = {}, both = {}, values = {}, short4 = {};
    stamps.stamps = 1;
    durations.durations = 1;
    both.stamps = both.durations = 1;
    values.values = 1;
    short4.values = 1;
    short4.valueSize = 4;
    TraceOptions processes = {}, stampedProcesses = {}, timedProcesses = {};
    processes.processes = 1;
    stampedProcesses.processes = stampedProcesses.stamps = 1;
    timedProcesses.processes = timedProcesses.durations = timedProcesses.values = 1;
    // The buffers of the Winsock 2 data calls.  Bytes past what a call
    // received are there to show that they are not shown.
    static char hello[] = "hello", world[] = " world", letters[] = "abcdefghi", odd[] = "\0\"\\";
    static char inbox[] = "hello worldxxxxyyyyyyyyyyyyyyyy";
    static WsaBuf two[2] = {{5, hello}, {6, world}};
    static WsaBuf three[3] = {{2, letters}, {3, letters + 2}, {4, letters + 5}};
    static WsaBuf unreadableData[1] = {{5, wt::Unreadable<char>()}};
    static WsaBuf binary[1] = {{3, odd}};
    static WsaBuf receiving[3] = {{4, inbox}, {8, inbox + 4}, {16, inbox + 12}};
    static WsaBuf ten[10];
    for (int i = 0; i < 10; ++i) ten[i] = WsaBuf{1, letters + i % 9};
    static WT_DWORD sent = 11, count = 5, nothing = 0, flags = 0;
    WT_OVERLAPPED *const overlapped = reinterpret_cast<WT_OVERLAPPED *>(static_cast<uintptr_t>(0x74fa10));
    // Bytes that end where an unreadable page begins: a call that succeeded
    // need not have read past them (a partial send, an option that takes
    // fewer bytes than its length says), and neither may the line.
    static const char *const edge = wt::TextBeforeUnreadablePage("abcd");
    static WsaBuf beyond[2] = {{2, const_cast<char *>(edge)}, {8, const_cast<char *>(edge) + 2}};
    static WT_DWORD four32 = 4;
    auto send = [](const char *buffer, int length) {
        wt::SetFakeError(0);
        TX_send(length, 3, buffer, length, 0);
    };
    const OptionsCase cases[] = {
        {"no option: the line as ever", none, 42, [&] {
             send(data, 5);
             return Line(wt::kInf, "send(3, " + Hex(data) + ", 5, 0) returned 5");
         }},
        {"stamps", stamps, -1, [&] {
             send(data, 5);
             return Line(wt::kInf, "send(3, " + Hex(data) + ", 5, 0) returned 5");
         }},
        {"durations: after the line", durations, 1234567, [&] {
             send(data, 5);
             return Line(wt::kInf, "send(3, " + Hex(data) + ", 5, 0) returned 5");
         }},
        {"durations: after the code", durations, 42, [&] {
             wt::SetFakeError(10061);
             TX_connect(-1, 3, reinterpret_cast<const WT_SOCKADDR *>(peer), 16);
             return Line(wt::kErr, "connect(3, 0.0.0.0:80, 16) returned -1", 10061);
         }},
        {"durations: a call that was not timed has none", durations, -1, [&] {
             send(data, 5);
             return Line(wt::kInf, "send(3, " + Hex(data) + ", 5, 0) returned 5");
         }},
        {"stamps and durations", both, 7, [&] {
             send(data, 5);
             return Line(wt::kInf, "send(3, " + Hex(data) + ", 5, 0) returned 5");
         }},
        {"processes: the process before the label", processes, 42, [&] {
             send(data, 5);
             return Line(wt::kInf, "send(3, " + Hex(data) + ", 5, 0) returned 5");
         }},
        {"processes with stamps: the stamp alone, which names the process", stampedProcesses, -1, [&] {
             send(data, 5);
             return Line(wt::kInf, "send(3, " + Hex(data) + ", 5, 0) returned 5");
         }},
        {"processes with durations and values", timedProcesses, 7, [&] {
             wt::SetFakeError(10061);
             TX_connect(-1, 3, reinterpret_cast<const WT_SOCKADDR *>(peer), 16);
             return Line(wt::kErr, "connect(3, 0.0.0.0:80, 16) returned -1", 10061);
         }},
        {"values: data sent, escaped", values, -1, [&] {
             send(data, static_cast<int>(sizeof data - 1));
             return Line(wt::kInf, "send(3, " + Hex(data) + " (\"GET / HTTP/1.0\\r\\n\\\"q\\\"\"), 19, 0) returned 19");
         }},
        {"values: -s 4 cuts the data", short4, -1, [&] {
             send(data, 5);
             return Line(wt::kInf, "send(3, " + Hex(data) + " (\"GET \"...), 5, 0) returned 5");
         }},
        {"values: data received, as many bytes as returned", values, -1, [&] {
             memcpy(received, "hello world", 11);
             wt::SetFakeError(0);
             TX_recv(5, 3, received, sizeof received, 0);
             return Line(wt::kInf, "recv(3, " + Hex(received) + " (\"hello\"), 64, 0) returned 5");
         }},
        {"values: a failed recv has no data", values, -1, [&] {
             wt::SetFakeError(10035);
             TX_recv(-1, 3, received, sizeof received, 0);
             return Line(wt::kWrn, "recv(3, " + Hex(received) + ", 64, 0) returned -1", 10035);
         }},
        {"values: a failed send's buffer that cannot be read", values, -1, [&] {
             wt::SetFakeError(10014);
             TX_send(-1, 3, wt::Unreadable<const char>(), 5, 0);
             return Line(wt::kErr, "send(3, 0x10, 5, 0) returned -1", 10014);
         }},
        {"values: a partial send whose rest cannot be read shows the bytes sent", values, -1, [&] {
             wt::SetFakeError(0);
             TX_send(4, 3, edge, 16, 0);
             return Line(wt::kInf, "send(3, " + Hex(edge) + " (\"abcd\"...), 16, 0) returned 4");
         }},
        {"values: a partial sendto, -s 4 within the bytes sent", short4, -1, [&] {
             wt::SetFakeError(0);
             TX_sendto(4, 3, edge, 16, 0, reinterpret_cast<const WT_SOCKADDR *>(peer), 16);
             return Line(wt::kInf, "sendto(3, " + Hex(edge) + " (\"abcd\"...), 16, 0, 0.0.0.0:80, 16) returned 4");
         }},
        {"values: recvfrom on a connected socket, its length passed over", values, -1, [&] {
             memcpy(received, "hello world", 11);
             wt::SetFakeError(0);
             TX_recvfrom(5, 3, received, sizeof received, 0, wt::Unreadable<WT_SOCKADDR>(), wt::Unreadable<int>());
             return Line(wt::kInf, "recvfrom(3, " + Hex(received) + " (\"hello\"), 64, 0, 0x10, 0x10) returned 5");
         }},
        {"values: accept without an address passes over its length", values, -1, [&] {
             wt::SetFakeError(0);
             TX_accept(7, 5, nullptr, wt::Unreadable<int>());
             return Line(wt::kInf, "accept(5, NULL, 0x10) returned 7");
         }},
        {"values: setsockopt's length beyond what can be read", values, -1, [&] {
             wt::SetFakeError(0);
             TX_setsockopt(0, 3, 0xFFFF, 4, edge, 16);
             return Line(wt::kInf, "setsockopt(3, 65535, 4, " + Hex(edge) + ", 16) returned 0");
         }},
        {"values: SO_ERROR by name", values, -1, [&] {
             wt::SetFakeError(0);
             TX_getsockopt(0, 3, 0xFFFF, 0x1007, reinterpret_cast<char *>(&refused), &four);
             return Line(wt::kInf, "getsockopt(3, 65535, 4103, " + Hex(&refused) + " (10061 WSAECONNREFUSED), " +
                                       Hex(&four) + " (4)) returned 0");
         }},
        {"values: SO_RCVBUF as a number", values, -1, [&] {
             wt::SetFakeError(0);
             TX_getsockopt(0, 3, 0xFFFF, 0x1002, reinterpret_cast<char *>(&rcvbuf), &four);
             return Line(wt::kInf, "getsockopt(3, 65535, 4098, " + Hex(&rcvbuf) + " (65536), " + Hex(&four) +
                                       " (4)) returned 0");
         }},
        {"values: a failed getsockopt shows its length only", values, -1, [&] {
             wt::SetFakeError(10042);
             TX_getsockopt(-1, 3, 0xFFFF, 0x7777, reinterpret_cast<char *>(&rcvbuf), &four);
             return Line(wt::kErr, "getsockopt(3, 65535, 30583, " + Hex(&rcvbuf) + ", " + Hex(&four) +
                                       " (4)) returned -1", 10042);
         }},
        {"values: setsockopt's value", values, -1, [&] {
             wt::SetFakeError(0);
             TX_setsockopt(0, 3, 0xFFFF, 0x1002, reinterpret_cast<const char *>(&rcvbuf), 4);
             return Line(wt::kInf, "setsockopt(3, 65535, 4098, " + Hex(&rcvbuf) + " (65536), 4) returned 0");
         }},
        {"values: ioctlsocket's argument", values, -1, [&] {
             wt::SetFakeError(0);
             TX_ioctlsocket(0, 3, static_cast<WT_LONG>(0x8004667e), &nonblocking);
             return Line(wt::kInf, "ioctlsocket(3, 0x8004667e, " + Hex(&nonblocking) + " (1)) returned 0");
         }},
        {"values: the sockets of a select set", values, -1, [&] {
             wt::SetFakeError(0);
             TX_select(2, 0, reinterpret_cast<WT_FD_SET *>(&ready), nullptr, nullptr, nullptr);
             return Line(wt::kInf, "select(0, " + Hex(&ready) + " ([132 140]), 0x0, 0x0, NULL) returned 2");
         }},
        {"no option: WSASend's buffers as ever", none, -1, [&] {
             wt::SetFakeError(0);
             TX_WSASend(0, 3, Buffers(two), 2, &sent, 0, nullptr, nullptr);
             return Line(wt::kInf, "WSASend(3, " + Hex(two) + ", 2, " + Hex(&sent) + " (11), 0, 0x0, 0x0) returned 0");
         }},
        {"values: WSASend's two buffers, their lengths and data", values, -1, [&] {
             wt::SetFakeError(0);
             TX_WSASend(0, 3, Buffers(two), 2, &sent, 0, nullptr, nullptr);
             return Line(wt::kInf, "WSASend(3, " + Hex(two) + " (5 \"hello\", 6 \" world\"), 2, " + Hex(&sent) +
                                       " (11), 0, 0x0, 0x0) returned 0");
         }},
        {"values: -s 4 counts the data of all the buffers", short4, -1, [&] {
             wt::SetFakeError(0);
             TX_WSASend(0, 3, Buffers(three), 3, &sent, 0, nullptr, nullptr);
             return Line(wt::kInf, "WSASend(3, " + Hex(three) + " (2 \"ab\", 3 \"cd\"..., 4 \"\"...), 3, " +
                                       Hex(&sent) + " (11), 0, 0x0, 0x0) returned 0");
         }},
        {"values: more than eight buffers", values, -1, [&] {
             wt::SetFakeError(0);
             TX_WSASend(0, 3, Buffers(ten), 10, &sent, 0, nullptr, nullptr);
             return Line(wt::kInf, "WSASend(3, " + Hex(ten) +
                                       " (1 \"a\", 1 \"b\", 1 \"c\", 1 \"d\", 1 \"e\", 1 \"f\", 1 \"g\", 1 \"h\", ...), 10, " +
                                       Hex(&sent) + " (11), 0, 0x0, 0x0) returned 0");
         }},
        {"values: a failed WSASend's array that cannot be read", values, -1, [&] {
             wt::SetFakeError(10014);
             TX_WSASend(-1, 3, wt::Unreadable<WT_WSABUF>(), 1, nullptr, 0, nullptr, nullptr);
             return Line(wt::kErr, "WSASend(3, 0x10, 1, 0x0, 0, 0x0, 0x0) returned -1", 10014);
         }},
        {"values: a failed WSASend's data that cannot be read", values, -1, [&] {
             wt::SetFakeError(10014);
             TX_WSASend(-1, 3, Buffers(unreadableData), 1, nullptr, 0, nullptr, nullptr);
             return Line(wt::kErr, "WSASend(3, " + Hex(unreadableData) + " (5 0x10), 1, 0x0, 0, 0x0, 0x0) returned -1",
                         10014);
         }},
        {"values: a partial WSASend whose rest cannot be read", values, -1, [&] {
             wt::SetFakeError(0);
             TX_WSASend(0, 3, Buffers(beyond), 2, &four32, 0, nullptr, nullptr);
             return Line(wt::kInf, "WSASend(3, " + Hex(beyond) + " (2 \"ab\", 8 " + Hex(edge + 2) + "), 2, " +
                                       Hex(&four32) + " (4), 0, 0x0, 0x0) returned 0");
         }},
        {"values: a partial WSASendTo whose rest cannot be read", values, -1, [&] {
             wt::SetFakeError(0);
             TX_WSASendTo(0, 3, Buffers(beyond), 2, &four32, 0, reinterpret_cast<const WT_SOCKADDR *>(peer), 16,
                          nullptr, nullptr);
             return Line(wt::kInf, "WSASendTo(3, " + Hex(beyond) + " (2 \"ab\", 8 " + Hex(edge + 2) + "), 2, " +
                                       Hex(&four32) + " (4), 0, 0.0.0.0:80, 16, 0x0, 0x0) returned 0");
         }},
        {"values: a pending WSASend shows its data", values, -1, [&] {
             wt::SetFakeError(997);
             TX_WSASend(-1, 3, Buffers(two), 1, &nothing, 0, overlapped, nullptr);
             return Line(wt::kWrn, "WSASend(3, " + Hex(two) + " (5 \"hello\"), 1, " + Hex(&nothing) +
                                       " (0), 0, 0x74fa10, 0x0) returned -1", 997);
         }},
        {"values: WSASendTo's data, escaped", values, -1, [&] {
             wt::SetFakeError(0);
             TX_WSASendTo(0, 3, Buffers(binary), 1, &sent, 0, reinterpret_cast<const WT_SOCKADDR *>(peer), 16,
                          nullptr, nullptr);
             return Line(wt::kInf, "WSASendTo(3, " + Hex(binary) + " (3 \"\\x00\\\"\\\\\"), 1, " + Hex(&sent) +
                                       " (11), 0, 0.0.0.0:80, 16, 0x0, 0x0) returned 0");
         }},
        {"values: WSARecv of fewer bytes than its buffers hold", values, -1, [&] {
             wt::SetFakeError(0);
             TX_WSARecv(0, 3, Buffers(receiving), 3, &count, &flags, nullptr, nullptr);
             return Line(wt::kInf, "WSARecv(3, " + Hex(receiving) + " (4 \"hell\", 8 \"o\", 16), 3, " +
                                       Hex(&count) + " (5), " + Hex(&flags) + " (0), 0x0, 0x0) returned 0");
         }},
        {"values: a pending WSARecv shows the lengths only", values, -1, [&] {
             wt::SetFakeError(997);
             TX_WSARecv(-1, 3, Buffers(receiving), 3, &count, &flags, overlapped, nullptr);
             return Line(wt::kWrn, "WSARecv(3, " + Hex(receiving) + " (4, 8, 16), 3, " + Hex(&count) + " (5), " +
                                       Hex(&flags) + " (0), 0x74fa10, 0x0) returned -1", 997);
         }},
        {"values: a WSARecv without a count shows the lengths only", values, -1, [&] {
             wt::SetFakeError(0);
             TX_WSARecv(0, 3, Buffers(receiving), 2, nullptr, &flags, overlapped, nullptr);
             return Line(wt::kInf, "WSARecv(3, " + Hex(receiving) + " (4, 8), 2, 0x0, " + Hex(&flags) +
                                       " (0), 0x74fa10, 0x0) returned 0");
         }},
        {"values: WSARecvFrom's data received", values, -1, [&] {
             wt::SetFakeError(0);
             TX_WSARecvFrom(0, 3, Buffers(receiving), 2, &count, &flags, reinterpret_cast<WT_SOCKADDR *>(peer),
                            &sixteen, nullptr, nullptr);
             return Line(wt::kInf, "WSARecvFrom(3, " + Hex(receiving) + " (4 \"hell\", 8 \"o\"), 2, " +
                                       Hex(&count) + " (5), " + Hex(&flags) + " (0), 0.0.0.0:80, " + Hex(&sixteen) +
                                       ", 0x0, 0x0) returned 0");
         }},
        {"values: an address's length", values, -1, [&] {
             wt::SetFakeError(0);
             TX_getsockname(0, 3, reinterpret_cast<WT_SOCKADDR *>(peer), &sixteen);
             return Line(wt::kInf, "getsockname(3, 0.0.0.0:80, " + Hex(&sixteen) + " (16)) returned 0");
         }},
    };
    for (const OptionsCase &c : cases) {
        SCOPED_TRACE(c.what);
        SetTraceOptions(&c.options);
        ASSERT_TRUE(WSAEnableTrace(log_.c_str(), TRACE_FLAG_ALL));
        wt::LogMark mark = wt::MarkLog(log_);
        if (c.duration >= 0) SetCallDuration(c.duration);
        std::string expected = c.call();
        if (c.options.stamps) expected = Stamp() + expected;
        else if (c.options.processes) expected = Process() + expected;
        if (c.options.durations && c.duration >= 0)
            expected.insert(expected.size() - 2, wt::Format(" <%d.%06d>", static_cast<int>(c.duration / 1000000),
                                                             static_cast<int>(c.duration % 1000000)));
        EXPECT_EQ(wt::NewText(mark), expected);
        WSADisableTrace();
        SetTraceOptions(nullptr);
    }
}

// 1024 bytes that each escape to four characters do not fit in a line: the
// data takes the room that the rest of the line leaves, is cut after a
// whole escape, and the rest of the line stays.
TEST_F(LineOptions, LongDataIsCutBeforeTheLineIsFull) {
    static char data[1024];
    memset(data, 0xFF, sizeof data);
    static WsaBuf buffers[2] = {{sizeof data, data}, {4, data}};
    static WT_DWORD sent = 1028;
    struct LongCase {
        const char *what;
        std::function<void()> call;
        std::string head, tail;     // of the message, around the escapes
    };
    const LongCase cases[] = {
        {"send", [] { TX_send(1024, 3, data, 1024, 0); }, "send(3, " + Hex(data) + " (\"", "\"...), 1024, 0) returned 1024"},
        {"recv", [] { TX_recv(1024, 3, data, 2048, 0); }, "recv(3, " + Hex(data) + " (\"", "\"...), 2048, 0) returned 1024"},
        {"WSASend", [] { TX_WSASend(0, 3, Buffers(buffers), 2, &sent, 0, nullptr, nullptr); },
         "WSASend(3, " + Hex(buffers) + " (1024 \"", "\"..., ...), 2, " + Hex(&sent) + " (1028), 0, 0x0, 0x0) returned 0"},
    };
    TraceOptions most = {};
    most.values = 1;
    most.valueSize = 1024;
    const std::string empty = Line(wt::kInf, "");
    const std::string label = empty.substr(0, empty.size() - 2);
    for (const LongCase &c : cases) {
        SCOPED_TRACE(c.what);
        SetTraceOptions(&most);
        ASSERT_TRUE(WSAEnableTrace(log_.c_str(), TRACE_FLAG_ALL));
        wt::LogMark mark = wt::MarkLog(log_);
        wt::SetFakeError(0);
        c.call();
        const std::string line = wt::NewText(mark);
        WSADisableTrace();
        SetTraceOptions(nullptr);
        ASSERT_GT(line.size(), label.size() + c.head.size() + c.tail.size() + 2);
        EXPECT_EQ(line.substr(0, label.size() + c.head.size()), label + c.head);
        EXPECT_EQ(line.substr(line.size() - c.tail.size() - 2), c.tail + "\r\n");
        const std::string shown =
            line.substr(label.size() + c.head.size(), line.size() - 2 - c.tail.size() - label.size() - c.head.size());
        ASSERT_EQ(shown.size() % 4, 0u) << shown;
        for (size_t i = 0; i < shown.size(); i += 4) ASSERT_EQ(shown.substr(i, 4), "\\xff") << i;
        // The message is as long as the line allows, to within an escape and
        // the end that a cut value keeps room for.
        const size_t message = line.size() - empty.size();
        EXPECT_LE(message, 1024u);
        EXPECT_GE(message, 1024u - 4 - 11);
    }
}

TEST_F(LineOptions, StartedAndStoppedLinesTakeTheStampButNoDuration) {
    TraceOptions both = {};
    both.stamps = both.durations = 1;
    SetTraceOptions(&both);
    SetCallDuration(5);
    ASSERT_TRUE(WSAEnableTrace(log_.c_str(), TRACE_FLAG_ALL));
    WSADisableTrace();
    /* Their own date and time come from the real clock's seconds, which the
       fixed local time does not break down. */
    const std::string thread = wt::Format("0x%X", static_cast<unsigned>(CurrentThreadId()));
    EXPECT_EQ(wt::ReadFile(log_), Stamp() + Line(wt::kInf, "started process " + thread + " trace on xx-xx-xxxx xx:xx:xx") +
                                      Stamp() + Line(wt::kInf, "stopped process " + thread + " trace on xx-xx-xxxx xx:xx:xx"));
}

TEST_F(LineOptions, StartedAndStoppedLinesTakeTheProcess) {
    TraceOptions processes = {};
    processes.processes = 1;
    SetTraceOptions(&processes);
    ASSERT_TRUE(WSAEnableTrace(log_.c_str(), TRACE_FLAG_ALL));
    WSADisableTrace();
    /* The fixed local time does not break the real clock's seconds down. */
    const std::string thread = wt::Format("0x%X", static_cast<unsigned>(CurrentThreadId()));
    EXPECT_EQ(wt::ReadFile(log_), Process() + Line(wt::kInf, "started process " + thread + " trace on xx-xx-xxxx xx:xx:xx") +
                                      Process() + Line(wt::kInf, "stopped process " + thread + " trace on xx-xx-xxxx xx:xx:xx"));
}

TEST_F(LineOptions, AClockThatCannotBeReadKeepsTheStampsWidth) {
    TraceOptions stamps = {};
    stamps.stamps = 1;
    /* Another second: the stamp's local time is kept per second. */
    g_platformCalls.currentTimeMicros = [] { return (kFixedSecond + 5) * 1000000 + 1; };
    g_platformCalls.localTime = [](int64_t, LocalDateTime *) { return false; };
    SetTraceOptions(&stamps);
    ASSERT_TRUE(WSAEnableTrace(log_.c_str(), TRACE_FLAG_ALL));
    wt::LogMark mark = wt::MarkLog(log_);
    wt::SetFakeError(0);
    TX_listen(0, 3, 5);
    EXPECT_EQ(wt::NewText(mark), "xxxx-xx-xx xx:xx:xx.xxxxxx [pid " + std::to_string(CurrentProcessId()) + " tid " +
                                     std::to_string(CurrentThreadId()) + "] " +
                                     Line(wt::kInf, "listen(3, 5) returned 0"));
}

// The clock of a wrapped call is decided before the call: no clock when
// durations are off, both reads when the flags keep the call's line
// whatever it returns (or the thread's trace is not on yet: the call may
// switch it on), and the start alone when only a failure can be written.
TEST_F(LineOptions, TheCallsClockIsDecidedBeforeTheCall) {
    struct Case {
        const char *what;
        unsigned durations;
        bool tracing;
        uint32_t flags;
        CallTiming timing;
    };
    const Case cases[] = {
        {"durations off", 0, true, TRACE_FLAG_ALL, kCallUntimed},
        {"durations off, warnings only", 0, true, TRACE_FLAG_WARNINGS, kCallUntimed},
        {"the flags hold the category", 1, true, TRACE_FLAG_SOCKETS, kCallTimed},
        {"every flag", 1, true, TRACE_FLAG_ALL, kCallTimed},
        {"the thread not tracing yet", 1, false, 0, kCallTimed},
        {"warnings only: only a failure is written", 1, true, TRACE_FLAG_WARNINGS, kCallTimedIfKept},
        {"neither warnings nor the category", 1, true, 0x1u, kCallTimedIfKept},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TraceOptions options = {};
        options.durations = c.durations;
        SetTraceOptions(&options);
        if (c.tracing) {
            ASSERT_TRUE(WSAEnableTrace(log_.c_str(), c.flags));
        }
        CallClock clock;
        StartCallClock(&clock, TRACE_FLAG_SOCKETS);
        EXPECT_EQ(clock.timing, c.timing);
        StopCallClock(&clock);
        EXPECT_EQ(clock.took >= 0, c.timing == kCallTimed);
        if (c.tracing) WSADisableTrace();
        SetTraceOptions(nullptr);
    }
}

// A wrapped call as the hook DLL and the drop-in make it (traced_wrapper.h),
// the real call taking at least 3 ms.
template <typename Trace>
void WrappedCall(Trace trace) {
    CallClock clock;
    StartCallClock(&clock, TRACE_FLAG_SOCKETS);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    StopCallClock(&clock);
    HandOverCallClock(&clock);
    trace();
}

// The line of a timed call: the line without its duration, and the
// duration in microseconds (-1: the line has none).
std::pair<std::string, long long> SplitDuration(const std::string &line) {
    const size_t open = line.rfind(" <");
    if (open == std::string::npos || line.size() < 4 || line.compare(line.size() - 3, 3, ">\r\n") != 0)
        return {line, -1};
    long long seconds = 0, micros = 0;
    char end = 0;
    if (sscanf(line.c_str() + open, " <%lld.%6lld%c", &seconds, &micros, &end) != 3 || end != '>') return {line, -1};
    return {line.substr(0, open) + "\r\n", seconds * 1000000 + micros};
}

// Durations on, lines exact: a line that is kept shows the whole real call
// (its clock started before the call), whether the flags keep it from the
// start or only once it failed; a dropped line leaves no start behind for
// the next line.
TEST_F(LineOptions, AKeptLineShowsTheWholeCallAndADroppedOneLeavesNoClock) {
    static unsigned char address[16] = {2, 0, 0, 80};
    const WT_SOCKADDR *to = reinterpret_cast<const WT_SOCKADDR *>(address);
    static WT_NETWORKEVENTS refused;
    memset(&refused, 0, sizeof refused);
    refused.lNetworkEvents = 0x10;
    refused.iErrorCode[4] = 10061;
    struct Case {
        const char *what;
        uint32_t flags;
        int code;                               // the code the call leaves
        std::function<void()> call;             // the tracer, after the wrapped call
        std::string expected;                   // without the duration; empty: no line
    };
    const Case cases[] = {
        {"warnings only: a connect that succeeded is dropped", TRACE_FLAG_WARNINGS, 0,
         [&] { TX_connect(0, 12, to, 16); }, ""},
        {"warnings only: a refused connect is written", TRACE_FLAG_WARNINGS, 10061,
         [&] { TX_connect(-1, 12, to, 16); },
         Line(wt::kErr, "connect(12, 0.0.0.0:80, 16) returned -1", 10061)},
        {"neither flag: a would-block connect is dropped", 0x1u, 10035, [&] { TX_connect(-1, 12, to, 16); }, ""},
        {"warnings only: events that report a refusal are written", TRACE_FLAG_WARNINGS, 0,
         [&] { TX_WSAEnumNetworkEvents(0, 104, nullptr, &refused); },
         Line(wt::kErr, "WSAEnumNetworkEvents(104, 0x0, " + Hex(&refused) + " (CONNECT [10061])) returned 0", 10061)},
        {"sockets: a connect that succeeded is written", TRACE_FLAG_SOCKETS, 0,
         [&] { TX_connect(0, 12, to, 16); }, Line(wt::kInf, "connect(12, 0.0.0.0:80, 16) returned 0")},
    };
    TraceOptions durations = {};
    durations.durations = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetTraceOptions(&durations);
        ASSERT_TRUE(WSAEnableTrace(log_.c_str(), c.flags));
        wt::LogMark mark = wt::MarkLog(log_);
        wt::SetFakeError(c.code);
        WrappedCall(c.call);
        const std::pair<std::string, long long> line = SplitDuration(wt::NewText(mark));
        EXPECT_EQ(line.first, c.expected);
        if (!c.expected.empty()) {
            EXPECT_GE(line.second, 3000);
        } else {
            EXPECT_EQ(line.second, -1);
        }
        // A tracer called without a wrapper after it: its line has no duration.
        mark = wt::MarkLog(log_);
        wt::SetFakeError(10061);
        TX_listen(-1, 3, 5);
        EXPECT_EQ(wt::NewText(mark), Line(wt::kErr, "listen(3, 5) returned -1", 10061));
        WSADisableTrace();
        SetTraceOptions(nullptr);
    }
}

}  // namespace

namespace {

// A call-site writer that names the addresses it is given, as the tracing
// face's names modules: " <- site:0x10 frame:0x20 frames:3"; and one that
// overflows the room it is given.
size_t NameCallSite(const void *site, const void *frame, unsigned frames, char *out, size_t size) {
    std::string text = wt::Format(" <- site:%p frame:%p frames:%u", site, frame, frames);
    if (text.size() > size) return 0;
    memcpy(out, text.data(), text.size());
    return text.size();
}
size_t TooLongCallSite(const void *, const void *, unsigned, char *, size_t size) { return size + 1; }

TEST_F(LineOptions, TheCallSiteAndTheInjectedMarkEndTheLineAfterTheCodeAndTheDuration) {
    const void *site = reinterpret_cast<const void *>(0x10), *frame = reinterpret_cast<const void *>(0x20);
    const std::string named = wt::Format(" <- site:%p frame:%p frames:3", site, frame);
    struct CallSiteCase {
        const char *what;
        unsigned frames;
        TraceCallSiteWriter writer;
        bool durations, set, injected;
        std::string tail;   // of the connect line, before CR LF
    };
    const CallSiteCase cases[] = {
        {"off: the line as ever", 0, NameCallSite, false, true, false, " [10061]"},
        {"on, after the code", 3, NameCallSite, false, true, false, " [10061]" + named},
        {"on, after the duration", 3, NameCallSite, true, true, false, " [10061] <0.000005>" + named},
        {"on, but no call site handed over", 3, NameCallSite, false, false, false, " [10061]"},
        {"a writer that claims more than its room adds nothing", 3, TooLongCallSite, false, true, false, " [10061]"},
        // An injected call's mark comes last, after the call site.
        {"injected: the mark after the code", 0, NameCallSite, false, true, true, " [10061] (injected)"},
        {"injected: the mark after the duration", 0, NameCallSite, true, true, true, " [10061] <0.000005> (injected)"},
        {"injected: the mark after the call site", 3, NameCallSite, true, true, true,
         " [10061] <0.000005>" + named + " (injected)"},
    };
    for (const CallSiteCase &c : cases) {
        SCOPED_TRACE(c.what);
        TraceOptions options = {};
        options.stackFrames = c.frames;
        options.callSites = c.writer;
        options.durations = c.durations ? 1 : 0;
        SetTraceOptions(&options);
        ASSERT_TRUE(WSAEnableTrace(log_.c_str(), TRACE_FLAG_ALL));
        wt::LogMark mark = wt::MarkLog(log_);
        if (c.durations) SetCallDuration(5);
        if (c.set) SetCallSite(site, frame);
        if (c.injected) SetCallInjected(true);
        wt::SetFakeError(10061);
        TX_connect(-1, 3, nullptr, 16);
        SetCallInjected(false);
        // Taken once: the next line has none.
        wt::SetFakeError(0);
        TX_listen(0, 3, 5);
        const std::string written = wt::NewText(mark);
        WSADisableTrace();
        SetTraceOptions(nullptr);
        const std::string connect = Line(wt::kErr, "connect(3, NULL, 16) returned -1", 10061);
        EXPECT_EQ(written, connect.substr(0, connect.size() - 10) + c.tail + "\r\n" +
                               Line(wt::kInf, "listen(3, 5) returned 0"));
    }
}

}  // namespace
