/* The append lock that writers of one log hold around their write where the
   system's append is not atomic (Wine).  Its words live in memory that every
   writing process maps, so it must survive a holder killed in its append, and
   it must not starve a writer while others write on.

   A lock is two words of one cache line:
     holder  the ticket of the writer that holds it, 0 when free;
     next    the ticket of a writer that has waited long and takes it next,
             0 when none.
   A writer that has waited kAppendLockClaimMs claims the next turn; from
   then on only it may take the lock when it comes free, so a writer that
   keeps losing the race for a busy lock is served after one more holding.
   A lock that stands free with another's claim for kAppendLockBorrowMs has
   a claimant that is not running (the machine is loaded, or it was
   killed): a waiter takes it and clears the claim, so that no writer's
   lines wait on another's scheduling (a convoy: every turn going to a
   claimant that first has to be woken), while a claimant that runs takes
   the free lock long before; one that was passed over claims again when
   it runs.  A lock whose two words
   have not changed for kAppendLockStallMs belongs to a writer that was
   killed (TerminateThread): a held lock is taken over, a claim on a free
   lock is cleared.  After kAppendLockGiveUpMs a writer appends without the
   lock, so no lock stalls a writer for longer: a process that maps the
   page and holds a lock on purpose delays each line by that bound at most,
   and the line is still appended whole in one write.

   The algorithm knows no system: the clock and the pause between attempts
   are the caller's, which lets tests drive it step by step. */
#ifndef WIRETAP_PLATFORM_APPEND_LOCK_H
#define WIRETAP_PLATFORM_APPEND_LOCK_H

#include <atomic>
#include <cstdint>

struct AppendLock {
    std::atomic<int32_t> holder;
    std::atomic<int32_t> next;
};
static_assert(std::atomic<int32_t>::is_always_lock_free && sizeof(std::atomic<int32_t>) == 4,
              "the lock words are plain 32-bit words of a shared page");

enum {
    kAppendLockClaimMs = 20,
    /* Two ticks of the millisecond clock: at least one whole millisecond,
       hundreds of appends. */
    kAppendLockBorrowMs = 2,
    /* Far beyond any append that is not stuck (tens of microseconds; a few
       milliseconds on a loaded machine), and short enough that a writer
       whose peer died stalls once, visibly but briefly. */
    kAppendLockStallMs = 1000,
    kAppendLockGiveUpMs = 10000,
};

struct AppendLockWaits {
    uint32_t (*nowMs)(void *context);   /* a millisecond clock; it may wrap */
    /* Called between attempts: round counts them from 0; stalled says that
       the lock has not changed for a while, so a longer pause costs
       nothing. */
    void (*pause)(void *context, unsigned round, bool stalled);
    void *context;
};

/* Takes the lock and returns the ticket (never 0) that now holds it, or 0
   when the writer gave up and appends without it.  ticketCounter hands out
   the tickets; it is shared by every lock of the page. */
inline int32_t TakeAppendLock(std::atomic<int32_t> *ticketCounter, AppendLock *lock, const AppendLockWaits &waits) {
    int32_t ticket;
    do {
        ticket = ticketCounter->fetch_add(1) + 1;
    } while (ticket == 0);
    int32_t expected = 0;
    if (lock->next.load() == 0 && lock->holder.compare_exchange_strong(expected, ticket)) return ticket;

    const uint32_t start = waits.nowMs(waits.context);
    uint32_t since = start;                 /* when the lock last changed */
    uint32_t freeSince = start;             /* since when it stood free with another's claim */
    bool freeClaimed = false;
    int32_t seenHolder = expected, seenNext = lock->next.load();
    for (unsigned round = 0;; ++round) {
        const uint32_t now = waits.nowMs(waits.context);
        waits.pause(waits.context, round, now - since >= kAppendLockClaimMs);
        int32_t next = lock->next.load();
        if (next == 0 || next == ticket) {
            expected = 0;
            if (lock->holder.compare_exchange_strong(expected, ticket)) {
                if (next == ticket) lock->next.compare_exchange_strong(next, 0);
                return ticket;
            }
        }
        const uint32_t later = waits.nowMs(waits.context);
        /* Free, and kept for a claimant that has not come for it. */
        if (next != 0 && next != ticket && lock->holder.load() == 0) {
            if (!freeClaimed) {
                freeClaimed = true;
                freeSince = later;
            } else if (later - freeSince >= kAppendLockBorrowMs) {
                expected = 0;
                if (lock->holder.compare_exchange_strong(expected, ticket)) {
                    lock->next.compare_exchange_strong(next, 0);
                    return ticket;
                }
                freeClaimed = false;
            }
        } else {
            freeClaimed = false;
        }
        if (next == 0 && later - start >= kAppendLockClaimMs) {
            int32_t none = 0;
            if (lock->next.compare_exchange_strong(none, ticket)) seenNext = ticket;   /* not a move of others */
        }
        const int32_t holder = lock->holder.load();
        next = lock->next.load();
        if (holder != seenHolder || next != seenNext) {
            seenHolder = holder;
            seenNext = next;
            since = later;
        } else if (later - since >= kAppendLockStallMs) {
            /* Nothing moved for that long: the holder, or the claimant of a
               free lock, is dead.  A taken-over lock drops the claim too: a
               claimant that lives on waits as anyone else does. */
            int32_t dead = holder;
            if (holder != 0 && lock->holder.compare_exchange_strong(dead, ticket)) {
                lock->next.compare_exchange_strong(next, 0);
                return ticket;
            }
            dead = next;
            if (holder == 0 && next != 0 && next != ticket) lock->next.compare_exchange_strong(dead, 0);
            since = later;
        }
        if (later - start >= kAppendLockGiveUpMs) {
            int32_t mine = ticket;
            lock->next.compare_exchange_strong(mine, 0);
            return 0;
        }
    }
}

/* A holder that was taken over finds another ticket there and leaves it. */
inline void LeaveAppendLock(AppendLock *lock, int32_t ticket) {
    if (ticket == 0) return;
    lock->holder.compare_exchange_strong(ticket, 0);
}

#endif
