// The append lock that writers hold under Wine, driven step by step: a fake
// clock, and at every pause the other writers' moves.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform/append_lock.h"
#include "test_support.h"

namespace {

const int32_t kDeadWriter = 0x5EED;
const int32_t kOtherWriter = 0x0DD;

// One waiter under a scripted world: every pause moves the clock on by a
// millisecond and then lets the others act.
struct Scene {
    std::atomic<int32_t> tickets{100};
    AppendLock lock{};
    uint32_t nowMs = 0;
    unsigned pauses = 0;
    uint32_t firstStalledMs = 0;   // when a pause was first told the lock stood still
    int32_t otherTicket = 0;       // the busy writer's, while it holds the lock
    std::function<void(Scene &)> others = [](Scene &) {};

    static uint32_t Now(void *context) { return static_cast<Scene *>(context)->nowMs; }
    static void Pause(void *context, unsigned, bool stalled) {
        Scene &scene = *static_cast<Scene *>(context);
        ++scene.pauses;
        if (stalled && scene.firstStalledMs == 0) scene.firstStalledMs = scene.nowMs;
        scene.nowMs += 1;
        scene.others(scene);
    }
    int32_t Take() { return TakeAppendLock(&tickets, &lock, AppendLockWaits{Now, Pause, this}); }
};

// Another writer that keeps the lock busy: it leaves it at every pause and
// takes it again, with a ticket of its own each time, before the waiter
// can; unless a claim keeps it out (a writer that ignores claims, as an
// older library would, takes it anyway).
void BusyWriter(Scene &scene, bool honoursClaims) {
    int32_t mine = scene.otherTicket;
    if (mine != 0 && scene.lock.holder.compare_exchange_strong(mine, 0)) scene.otherTicket = 0;
    if (scene.otherTicket != 0 || (honoursClaims && scene.lock.next.load() != 0)) return;
    int32_t free = 0, ticket = scene.tickets.fetch_add(1) + 1;
    if (scene.lock.holder.compare_exchange_strong(free, ticket)) scene.otherTicket = ticket;
}

TEST(AppendLock, AFreeLockIsTakenAtOnceAndLeftFree) {
    Scene scene;
    int32_t ticket = scene.Take();
    EXPECT_NE(ticket, 0);
    EXPECT_EQ(scene.lock.holder.load(), ticket);
    EXPECT_EQ(scene.pauses, 0u);
    LeaveAppendLock(&scene.lock, ticket);
    EXPECT_EQ(scene.lock.holder.load(), 0);
    EXPECT_NE(scene.Take(), ticket) << "every holding has a ticket of its own";
}

TEST(AppendLock, AWaiterIsServedWhenTheHolderLeaves) {
    Scene scene;
    scene.lock.holder = kOtherWriter;
    scene.others = [](Scene &s) {
        if (s.nowMs == 5) s.lock.holder = 0;
    };
    int32_t ticket = scene.Take();
    EXPECT_NE(ticket, 0);
    EXPECT_EQ(scene.nowMs, 5u);
    EXPECT_EQ(scene.lock.next.load(), 0);
    EXPECT_EQ(scene.firstStalledMs, 0u) << "a lock held for 5 ms is not standing still";
}

// A writer that keeps losing the race for a busy lock claims the next turn
// and gets it; it neither starves nor gives up and appends unlocked, which
// under Wine tears lines.
TEST(AppendLock, AWaiterThatKeepsLosingClaimsTheNextTurn) {
    Scene scene;
    scene.lock.holder = scene.otherTicket = kOtherWriter;
    scene.others = [](Scene &s) { BusyWriter(s, true); };
    int32_t ticket = scene.Take();
    ASSERT_NE(ticket, 0) << "the waiter gave up";
    EXPECT_EQ(scene.lock.holder.load(), ticket);
    EXPECT_GE(scene.nowMs, static_cast<uint32_t>(kAppendLockClaimMs));
    EXPECT_LE(scene.nowMs, static_cast<uint32_t>(kAppendLockClaimMs) + 2);
    EXPECT_EQ(scene.lock.next.load(), 0) << "the claim ends with the turn";
    EXPECT_EQ(scene.firstStalledMs, 0u) << "a lock changing hands is not standing still";
    // Meanwhile the other writer waits for it, and takes it once it is left.
    scene.others = [](Scene &) {};
    BusyWriter(scene, true);
    EXPECT_EQ(scene.lock.holder.load(), ticket);
    LeaveAppendLock(&scene.lock, ticket);
    BusyWriter(scene, true);
    EXPECT_NE(scene.otherTicket, 0);
    EXPECT_EQ(scene.lock.holder.load(), scene.otherTicket);
}

struct DeadCase {
    const char *what;
    int32_t holder, next;   // what a killed writer left in the lock
    uint32_t takenMs;       // when the waiter has it at the earliest
    bool stillFirst;        // the waiter was told the lock stood still before it took it
};

class AppendLockLeftByADeadWriter : public ::testing::TestWithParam<DeadCase> {};

// A held lock is taken over once it stood still for the stall time; a free
// lock kept for a claimant that never comes for it is taken after the
// borrow time, the claim cleared, so that a dead claimant slows no writer
// for long.
TEST_P(AppendLockLeftByADeadWriter, IsTakenAfterItsTime) {
    const DeadCase &c = GetParam();
    Scene scene;
    scene.lock.holder = c.holder;
    scene.lock.next = c.next;
    int32_t ticket = scene.Take();
    ASSERT_NE(ticket, 0) << "the waiter gave up";
    EXPECT_EQ(scene.lock.holder.load(), ticket);
    EXPECT_EQ(scene.lock.next.load(), 0);
    EXPECT_GE(scene.nowMs, c.takenMs);
    EXPECT_LE(scene.nowMs, 2 * c.takenMs + 2);
    if (c.stillFirst) {
        EXPECT_GE(scene.firstStalledMs, static_cast<uint32_t>(kAppendLockClaimMs)) << "it paused longer once still";
        EXPECT_LE(scene.firstStalledMs, static_cast<uint32_t>(kAppendLockClaimMs) + 2);
    } else {
        EXPECT_EQ(scene.firstStalledMs, 0u);
    }
    // The dead writer's own leave, were it ever to come, frees nothing.
    LeaveAppendLock(&scene.lock, kDeadWriter);
    EXPECT_EQ(scene.lock.holder.load(), ticket);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AppendLockLeftByADeadWriter,
    ::testing::Values(DeadCase{"Held", kDeadWriter, 0, kAppendLockStallMs, true},
                      DeadCase{"Claimed", 0, kDeadWriter, kAppendLockBorrowMs, false},
                      DeadCase{"HeldAndClaimed", kDeadWriter + 1, kDeadWriter, kAppendLockStallMs, true}),
    [](const ::testing::TestParamInfo<DeadCase> &info) { return info.param.what; });

// The convoy: a claimant that is not running (descheduled on a loaded
// machine) while its lock stands free.  Each time the waiter comes, it
// waits for the borrow time, never for the claimant, and takes the lock;
// a claimant that runs is served first (AWaiterThatKeepsLosingClaimsTheNextTurn).
TEST(AppendLock, AFreeLockIsNotKeptForAClaimantThatDoesNotCome) {
    Scene scene;
    for (int line = 0; line < 50; ++line) {
        SCOPED_TRACE(line);
        scene.lock.next = kOtherWriter;     // claimed again, by a writer that is not running
        const uint32_t before = scene.nowMs;
        int32_t ticket = scene.Take();
        ASSERT_NE(ticket, 0);
        EXPECT_LE(scene.nowMs - before, static_cast<uint32_t>(kAppendLockBorrowMs) + 2);
        EXPECT_EQ(scene.lock.next.load(), 0) << "the claim that kept it is cleared";
        LeaveAppendLock(&scene.lock, ticket);
    }
    EXPECT_EQ(scene.firstStalledMs, 0u);
}

// A lock that changes hands but never lets the waiter in (its holders
// ignore the claim) is given up after the bound; the claim goes with it.
TEST(AppendLock, AWaiterGivesUpAfterTheBoundAndDropsItsClaim) {
    Scene scene;
    scene.lock.holder = scene.otherTicket = kOtherWriter;
    scene.others = [](Scene &s) { BusyWriter(s, false); };
    EXPECT_EQ(scene.Take(), 0);
    EXPECT_GE(scene.nowMs, static_cast<uint32_t>(kAppendLockGiveUpMs));
    EXPECT_LE(scene.nowMs, static_cast<uint32_t>(kAppendLockGiveUpMs) + 2);
    EXPECT_EQ(scene.lock.next.load(), 0);
}

TEST(AppendLock, TheClockMayWrapWhileWaiting) {
    Scene scene;
    scene.nowMs = 0xFFFFFFF0u;
    scene.lock.holder = kDeadWriter;
    int32_t ticket = scene.Take();
    EXPECT_NE(ticket, 0);
    EXPECT_EQ(scene.nowMs, 0xFFFFFFF0u + static_cast<uint32_t>(kAppendLockStallMs)) << "taken over a second on";
}

// Real threads on the real clock: never two holders at once, and nobody
// gives up while the lock works.
TEST(AppendLock, ThreadsHoldItOneAtATimeAndNeverGiveUp) {
    const int kThreads = 4, kTakes = 20000;
    std::atomic<int32_t> tickets{0};
    AppendLock lock{};
    std::atomic<int> inside{0}, overlaps{0}, gaveUp{0};
    auto nowMs = [](void *) -> uint32_t {
        return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    };
    auto pause = [](void *, unsigned, bool) { std::this_thread::yield(); };
    const AppendLockWaits waits = {nowMs, pause, nullptr};
    wt::RunThreads(kThreads, [&](int) {
        for (int i = 0; i < kTakes; ++i) {
            int32_t ticket = TakeAppendLock(&tickets, &lock, waits);
            if (ticket == 0) ++gaveUp;
            if (inside.fetch_add(1) != 0) ++overlaps;
            inside.fetch_sub(1);
            LeaveAppendLock(&lock, ticket);
        }
    });
    EXPECT_EQ(gaveUp.load(), 0);
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(lock.holder.load(), 0);
    EXPECT_EQ(lock.next.load(), 0);
}

}  // namespace
