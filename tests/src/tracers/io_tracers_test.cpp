// The engine's own tracers of the overlapped and event calls, beyond the
// case table: how WSAEnumNetworkEvents and WSA_IO_PENDING class a line.
// Linked into the engine's face only (WIRETAP.DLL does not export them).
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "test_support.h"
#include "tracer_cases.h"
#include "tracers/tracers.h"
#include "wiretap.h"

namespace {

class IoTracersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(WSAGetTraceUsage(), 0);
        wt::InstallFakeHooks();
        log_ = wt::TempPath("io_tracers");
    }
    void TearDown() override {
        while (WSADisableTrace()) {
        }
        wt::InstallNoHooks();
        wt::RemoveFile(log_);
    }
    std::string log_;
};

// WSAEnumNetworkEvents succeeds while reporting a failed event: the line is
// classed by the event's code and ends with it, and the code set back is
// the one the call left, not the event's.
TEST_F(IoTracersTest, NetworkEventsAreClassedByTheirOwnCodes) {
    ASSERT_EQ(WSAEnableTrace(log_.c_str(), TRACE_FLAG_WARNINGS), 1);
    struct Case {
        long events;
        int bit, code;
        wt::Severity severity;
        const char *shown;
    };
    const Case cases[] = {
        {0x10, 4, 10061, wt::kErr, "CONNECT [10061]"},
        {0x02, 1, 10035, wt::kWrn, "WRITE [10035]"},
        {0x21, 5, 10053, wt::kErr, "READ, CLOSE [10053]"},
        {0x01, 0, 0, wt::kInf, "READ"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        WT_NETWORKEVENTS record;
        memset(&record, 0, sizeof record);
        record.lNetworkEvents = c.events;
        record.iErrorCode[c.bit] = c.code;
        wt::SetFakeError(0);
        wt::LogMark mark = wt::MarkLog(log_);
        EXPECT_EQ(TX_WSAEnumNetworkEvents(0, 104, nullptr, &record), 0);
        std::string message = "WSAEnumNetworkEvents(104, 0x0, " + wt::Hex(&record) + " (" + c.shown + ")) returned 0";
        // A thread asking only for warnings gets no ordinary line.
        EXPECT_EQ(wt::NewText(mark), c.severity == wt::kInf ? "" : wt::OwnLine(c.severity, message, c.code));
        EXPECT_EQ(wt::FakeError(), 0);
    }
}

// WSA_IO_PENDING is a warning for the overlapped calls only: a Winsock 1.1
// call that leaves 997 keeps the class it always had, an error.
TEST_F(IoTracersTest, PendingIsAWarningOnlyForTheOverlappedCalls) {
    ASSERT_EQ(WSAEnableTrace(log_.c_str(), 0), 1);
    wt::SetFakeError(997);
    wt::LogMark mark = wt::MarkLog(log_);
    EXPECT_EQ(TX_recv(-1, 92, wt::Fake<char *>(0x7f0), 16, 0), -1);
    EXPECT_EQ(TX_WSARecv(-1, 92, wt::Fake<WT_WSABUF *>(0x7f0), 1, nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(wt::NewText(mark), wt::OwnLine(wt::kErr, "recv(92, 0x7f0, 16, 0) returned -1", 997) +
                                     wt::OwnLine(wt::kWrn, "WSARecv(92, 0x7f0, 1, 0x0, 0x0, 0x0, 0x0) returned -1", 997));
}

// A completion of an OVERLAPPED that no traced call noted (a file's) writes
// nothing, whatever its outcome; one that a call noted writes its line.
TEST_F(IoTracersTest, OnlyNotedOperationsHaveCompletionLines) {
    ASSERT_EQ(WSAEnableTrace(log_.c_str(), 0), 1);
    WT_OVERLAPPED *const file = wt::Fake<WT_OVERLAPPED *>(0x74fb00);
    WT_OVERLAPPED *const socket = wt::Fake<WT_OVERLAPPED *>(0x74fc00);
    WT_OVERLAPPED *dequeued = file;
    WT_DWORD transferred = 9;
    wt::NoteOperation(92, socket, "WSASend", false, nullptr, 0);
    wt::LogMark mark = wt::MarkLog(log_);
    for (int result : {1, 0}) {
        wt::SetFakeError(result != 0 ? 0 : 38);
        EXPECT_EQ(TX_GetQueuedCompletionStatus(result, nullptr, &transferred, nullptr, &dequeued, 0), result);
        EXPECT_EQ(TX_GetOverlappedResult(result, nullptr, file, &transferred, 1), result);
        EXPECT_EQ(TX_CompletionRoutine(0, result != 0 ? 0 : 38, 9, file, 0), 0);
        EXPECT_EQ(TX_GetQueuedCompletionStatus(result, nullptr, &transferred, nullptr, nullptr, 0), result);
    }
    EXPECT_EQ(wt::NewText(mark), "");
    wt::SetFakeError(0);
    EXPECT_EQ(TX_GetOverlappedResult(1, nullptr, socket, &transferred, 1), 1);
    wt::EndOperation(socket);
    EXPECT_EQ(TX_GetOverlappedResult(1, nullptr, socket, &transferred, 1), 1);
    EXPECT_EQ(wt::NewText(mark), wt::OwnLine(wt::kInf, "GetOverlappedResult(0x0, 0x74fc00 (WSASend on 92), " +
                                                           wt::Hex(&transferred) + " (9), 1) returned TRUE"));
}

}  // namespace
