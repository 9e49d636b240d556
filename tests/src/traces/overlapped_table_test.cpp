// The table of overlapped operations under way: bounded, the oldest
// pushed out when full, a socket's entries dropped at its close, and an
// entry holding a completion routine kept until its completion.
#include <gtest/gtest.h>

#include <stdint.h>

#include <thread>
#include <vector>

#include "traces/overlapped_table.h"

namespace {

const void *Key(uintptr_t n) { return reinterpret_cast<const void *>(0x10000 + 0x40 * n); }
void *const kRoutine = reinterpret_cast<void *>(0x4000);

OverlappedOperation Op(WT_SOCKET s, uintptr_t n, const char *operation = "WSARecv", void *routine = nullptr) {
    OverlappedOperation op = {};
    op.socket = s;
    op.overlapped = Key(n);
    op.operation = operation;
    op.received = true;
    op.routine = routine;
    return op;
}

class OverlappedTableTest : public ::testing::Test {
protected:
    void SetUp() override { ClearOverlapped(); }
    void TearDown() override { ClearOverlapped(); }
};

TEST_F(OverlappedTableTest, AnEntryIsFoundUntilItIsTaken) {
    OverlappedOperation op = Op(7, 1, "WSASendTo");
    op.bufferCount = kOverlappedBuffers + 3;     // more than the table keeps
    op.buffers[0] = {5, reinterpret_cast<char *>(0x7f0)};
    ASSERT_TRUE(RememberOverlapped(op));
    OverlappedOperation found = {};
    ASSERT_TRUE(FindOverlapped(Key(1), &found));
    EXPECT_EQ(found.socket, 7u);
    EXPECT_STREQ(found.operation, "WSASendTo");
    EXPECT_EQ(found.bufferCount, static_cast<unsigned>(kOverlappedBuffers));
    EXPECT_EQ(found.buffers[0].len, 5u);
    EXPECT_FALSE(FindOverlapped(Key(2), &found));
    EXPECT_FALSE(FindOverlapped(nullptr, &found));
    // The same OVERLAPPED again: the newer operation stands in its place.
    ASSERT_TRUE(RememberOverlapped(Op(8, 1, "WSARecv")));
    EXPECT_EQ(OverlappedCount(), 1u);
    ASSERT_TRUE(TakeOverlapped(Key(1), &found));
    EXPECT_EQ(found.socket, 8u);
    EXPECT_FALSE(TakeOverlapped(Key(1)));
    EXPECT_EQ(OverlappedCount(), 0u);
}

TEST_F(OverlappedTableTest, AFullTablePushesOutItsOldest) {
    const unsigned extra = 10;
    for (unsigned i = 0; i < kOverlappedSlots + extra; ++i) ASSERT_TRUE(RememberOverlapped(Op(3, i)));
    EXPECT_EQ(OverlappedCount(), static_cast<unsigned>(kOverlappedSlots));
    OverlappedOperation found;
    for (unsigned i = 0; i < kOverlappedSlots + extra; ++i)
        EXPECT_EQ(FindOverlapped(Key(i), &found), i >= extra) << i;
    // A taken entry's place is used before any other is pushed out.
    ASSERT_TRUE(TakeOverlapped(Key(extra + 5)));
    ASSERT_TRUE(RememberOverlapped(Op(3, 1000)));
    EXPECT_TRUE(FindOverlapped(Key(extra), &found));
}

TEST_F(OverlappedTableTest, AClosedSocketsEntriesGoButNotThoseWithARoutine) {
    ASSERT_TRUE(RememberOverlapped(Op(5, 1)));
    ASSERT_TRUE(RememberOverlapped(Op(5, 2, "WSARecv", kRoutine)));
    ASSERT_TRUE(RememberOverlapped(Op(6, 3)));
    ForgetSocketOperations(5);
    OverlappedOperation found;
    EXPECT_FALSE(FindOverlapped(Key(1), &found));
    EXPECT_TRUE(FindOverlapped(Key(2), &found));   // its routine is still to be called
    EXPECT_TRUE(FindOverlapped(Key(3), &found));
    EXPECT_EQ(OverlappedCount(), 2u);
}

TEST_F(OverlappedTableTest, EntriesWithRoutinesAreNeverPushedOut) {
    for (unsigned i = 0; i < kOverlappedSlots - 1; ++i) ASSERT_TRUE(RememberOverlapped(Op(4, i, "WSARecv", kRoutine)));
    ASSERT_TRUE(RememberOverlapped(Op(4, 500)));
    // Full: the one without a routine makes room, then there is none.
    ASSERT_TRUE(RememberOverlapped(Op(4, 501)));
    OverlappedOperation found;
    EXPECT_FALSE(FindOverlapped(Key(500), &found));
    ASSERT_TRUE(RememberOverlapped(Op(4, 502, "WSARecv", kRoutine)));
    EXPECT_FALSE(RememberOverlapped(Op(4, 503)));
    EXPECT_FALSE(RememberOverlapped(Op(4, 504, "WSARecv", kRoutine)));
    // Nor replaced by a later operation on the same OVERLAPPED.
    EXPECT_FALSE(RememberOverlapped(Op(9, 0)));
    ASSERT_TRUE(FindOverlapped(Key(0), &found));
    EXPECT_EQ(found.socket, 4u);
    for (unsigned i = 0; i < kOverlappedSlots - 1; ++i) EXPECT_TRUE(FindOverlapped(Key(i), &found)) << i;
}

// Threads noting and taking their own operations: each finds its own, and
// the table ends empty.
TEST_F(OverlappedTableTest, ThreadsKeepTheirOwnEntries) {
    std::vector<std::thread> threads;
    std::vector<int> mismatches(8, 0);
    for (unsigned t = 0; t < mismatches.size(); ++t)
        threads.emplace_back([t, &mismatches] {
            for (unsigned i = 0; i < 2000; ++i) {
                uintptr_t n = t * 8 + i % 8;
                if (!RememberOverlapped(Op(t, n))) ++mismatches[t];
                OverlappedOperation found;
                if (!TakeOverlapped(Key(n), &found) || found.socket != t) ++mismatches[t];
            }
        });
    for (std::thread &thread : threads) thread.join();
    for (int m : mismatches) EXPECT_EQ(m, 0);
    EXPECT_EQ(OverlappedCount(), 0u);
}

}  // namespace
