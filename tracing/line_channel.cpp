/* The line channel of `wiretap run` (see line_channel.h). */
#include "line_channel.h"

#include <windows.h>

#include <atomic>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "contract/log_pattern.h"
#include "platform/platform.h"

namespace {

/* The section's layout is shared by wiretap.exe and every hook DLL of one
   build: change it together with kChannelVersion. */
enum : uint32_t {
    kChannelMagic = 0x4C505457u,    /* "WTPL" */
    kChannelVersion = 5,
    kRings = 16,
    kRingSlots = 4096,              /* a power of two */
    kHeaderBytes = 65536,           /* the header's view; a ring's view starts at a multiple of it */
    kSlotSize = 2048,
    kSlotData = kSlotSize - 8,      /* the path and the line */
    kBatchSize = 64 * 1024,
    kPrefetchAhead = 16,            /* records the drainer reads ahead */
    kOpenLogs = 16,
    kOwnWaitMs = 200,               /* how long a process draining its own ring waits for a record of its own */
    /* How long wiretap.exe waits for a claimed record of a living writer: a
       copy takes microseconds, and a record passed over while its writer
       still copies is appended by that writer itself.  Longer holds up a
       process whose threads were ended in their copies (ExitProcess ends
       every other thread wherever it is) for that long each. */
    kStuckMs = 200,
    /* How long a writer waits for room in a full ring whose mark does not
       move before it takes the ring over (HandOverRing), and how long it
       then waits for a drainer that holds the ring's drainer word. */
    kHandOverMs = 1500,
};

struct ChannelSlot {
    /* The slot's sequence less its index (SequenceOf): ticket: free for
       it; ticket + 1: its record is published; ticket + 2: claimed. */
    std::atomic<uint32_t> word;
    uint16_t pathLength;
    uint16_t lineLength;
    char bytes[kSlotData];
};
static_assert(sizeof(ChannelSlot) == kSlotSize, "a slot is kSlotSize bytes");

/* A slot's word holds its sequence less the slot's index, so that zero
   pages are a ring whose every slot is free for its first ticket: the
   section is never written through when it is made, a ring given back is
   not rewritten, and a page costs nothing until a record is put there. */
uint32_t SlotIndex(uint32_t ticket) { return ticket & (kRingSlots - 1); }

uint32_t SequenceOf(const ChannelSlot *slot, uint32_t ticket) {
    return slot->word.load(std::memory_order_acquire) + SlotIndex(ticket);
}

void SetSequence(ChannelSlot *slot, uint32_t ticket, uint32_t sequence) {
    slot->word.store(sequence - SlotIndex(ticket), std::memory_order_release);
}

/* The sequence from expected to desired in one exchange; false (and the
   word as it was into expected) when it was not expected. */
bool ExchangeSequence(ChannelSlot *slot, uint32_t ticket, uint32_t *expected, uint32_t desired) {
    uint32_t word = *expected - SlotIndex(ticket);
    if (slot->word.compare_exchange_strong(word, desired - SlotIndex(ticket), std::memory_order_acq_rel)) return true;
    *expected = word + SlotIndex(ticket);
    return false;
}

struct ChannelRing {
    std::atomic<uint32_t> owner;        /* the writing process's id; 0: free */
    std::atomic<uint32_t> drainer;      /* the id of the process draining it now; 0: none */
    std::atomic<uint32_t> drained;      /* the next ticket to take */
    /* The batch wiretap.exe is appending, told before its bytes go out:
       its tickets, its length and the log's size under the append lock (the
       log is the one its records name).  While doubt is 1 and the mark
       still stands at its first ticket, the bytes may or may not be in the
       log; a process that takes its ring over reads them back there. */
    std::atomic<uint32_t> doubt;
    uint32_t doubtBegin;
    uint32_t doubtEnd;
    uint32_t doubtLength;
    uint32_t doubtAtLow;
    uint32_t doubtAtHigh;
    /* 1: wiretap.exe drains the ring no more (its words were found in a
       state that no writer leaves); its writer goes straight to the log,
       and no later process takes it. */
    std::atomic<uint32_t> refused;
    /* 1: its writer found the ring full and its mark standing still for
       kHandOverMs (wiretap.exe stopped, or its drainer word held by another
       process): the writer drains the ring itself from then on and writes
       its later lines straight to the log; wiretap.exe takes nothing more
       from it while that writer lives. */
    std::atomic<uint32_t> handedOver;
    uint32_t unused0[5];
    std::atomic<uint32_t> reserve;      /* the next ticket to hand out */
    uint32_t unused1[15];
};
static_assert(sizeof(ChannelRing) == 128, "a ring's words are two cache lines");

struct ChannelHeader {
    uint32_t magic;
    uint32_t version;
    uint32_t launcherPid;
    uint32_t size;
    std::atomic<uint32_t> heartbeat;    /* wiretap.exe's tick count at its last pass */
    std::atomic<uint32_t> closed;       /* 1: wiretap.exe takes no more lines */
    uint32_t unused[26];
    ChannelRing rings[kRings];
    /* The run's log as given (%p and %t unexpanded) or its default file:
       a record for any other path is not appended by wiretap.exe, so a
       writer puts such a line straight into its file. */
    char logPattern[kTraceLogPathMax + 1];
};

static_assert(sizeof(ChannelHeader) <= kHeaderBytes, "the header fits its view");
const size_t kRingBytes = static_cast<size_t>(kRingSlots) * kSlotSize;
const size_t kSectionSize = kHeaderBytes + kRings * kRingBytes;

/* A record's bytes are copied and compared inline, a few at a time: the C
   runtime's memcpy, memcmp and strlen are calls into a system DLL (Wine's
   go byte by byte), paid for every record by every writer and the drainer. */
inline void CopyBytes(char *to, const char *from, size_t n) {
    for (; n >= 4; n -= 4, to += 4, from += 4) {
        uint32_t word;
        __builtin_memcpy(&word, from, 4);
        __builtin_memcpy(to, &word, 4);
    }
    while (n-- > 0) *to++ = *from++;
}

inline bool SameBytes(const char *a, const char *b, size_t n) {
    for (; n >= 4; n -= 4, a += 4, b += 4) {
        uint32_t x, y;
        __builtin_memcpy(&x, a, 4);
        __builtin_memcpy(&y, b, 4);
        if (x != y) return false;
    }
    for (; n > 0; --n)
        if (*a++ != *b++) return false;
    return true;
}

/* Whether path, of length bytes, is pattern with each %p and %t as
   ExpandTraceLogPattern writes a number there (1 to 10 digits).  A
   pattern of numbers side by side could take long to match against a
   path of digits: past a bound of steps the path is taken as not fitting. */
bool FitsFrom(const char *pattern, const char *path, size_t length, unsigned *steps) {
    for (;;) {
        if (++*steps > 4096) return false;
        if (*pattern == '\0') return length == 0;
        if (pattern[0] == '%' && (pattern[1] == 'p' || pattern[1] == 't')) {
            for (size_t n = 1; n <= 10 && n <= length && path[n - 1] >= '0' && path[n - 1] <= '9'; ++n)
                if (FitsFrom(pattern + 2, path + n, length - n, steps)) return true;
            return false;
        }
        if (length == 0 || *path != *pattern) return false;
        ++pattern;
        ++path;
        --length;
    }
}

bool PathFitsPattern(const char *pattern, const char *path, size_t length) {
    unsigned steps = 0;
    return FitsFrom(pattern, path, length, &steps);
}

/* Whether the bytes are one line as the line writer ends it: CR LF at the
   end and no CR, LF or NUL before it, but for a CR LF in front that ends a
   torn line left before. */
bool IsWholeLine(const char *line, size_t length) {
    if (length >= 5 && line[0] == '\r' && line[1] == '\n') {
        line += 2;
        length -= 2;
    }
    if (length < 3 || line[length - 2] != '\r' || line[length - 1] != '\n') return false;
    for (size_t i = 0; i + 2 < length; ++i)
        if (line[i] == '\0' || line[i] == '\r' || line[i] == '\n') return false;
    return true;
}

/* wiretap.exe maps the whole section; a traced process the header and its
   own ring. */
ChannelSlot *SlotsOf(ChannelHeader *header, unsigned ring) {
    char *base = reinterpret_cast<char *>(header) + kHeaderBytes;
    return reinterpret_cast<ChannelSlot *>(base + ring * kRingBytes);
}

/* Where a drain puts its appends: the batch of the ring's tickets from
   begin up to end. */
typedef size_t (*AppendFn)(void *context, ChannelRing *ring, uint32_t begin, uint32_t end, const char *path,
                           const char *data, size_t size);

/* Consecutive records of one path, gathered into one append. */
struct DrainBatch {
    char path[kSlotData + 1];
    size_t pathLength;
    bool pathFits;      /* the path is one of the run's logs */
    char data[kBatchSize];
    size_t length;
};

/* A pause in the middle of freeing a batch's slots, that a test sets in
   wiretap.exe through WIRETAP_TEST_FREE_PAUSE_MS to end it there; 0
   otherwise. */
DWORD g_testFreePauseMs = 0;

/* Appends the batch, frees the slots of the tickets from *drained up to end
   and moves the ring's mark.  Slots are freed in ticket order, so that a
   drainer ended among them leaves freed slots only in front of the mark
   (RecoverMark). */
void FlushBatch(ChannelRing *ring, ChannelSlot *slots, DrainBatch *batch, uint32_t *drained, uint32_t end,
                AppendFn append, void *context) {
    bool appended = batch->length > 0;
    if (appended) append(context, ring, *drained, end, batch->path, batch->data, batch->length);
    batch->length = 0;
    for (uint32_t t = *drained; t != end; ++t) {
        if (g_testFreePauseMs != 0 && t == *drained + (end - *drained) / 2 && t != *drained) Sleep(g_testFreePauseMs);
        SetSequence(&slots[SlotIndex(t)], t, t + kRingSlots);
    }
    *drained = end;
    ring->drained.store(end, std::memory_order_release);
    if (appended) ring->doubt.store(0, std::memory_order_release);
}

/* What becomes of a record that is not yet published: its writer is
   waiting for the slot (the word holds its ticket), copying into it (the
   word holds ticket + 2: claimed), or gone. */
enum PendingRecord {
    kPendingWait,           /* waited for (or, without waiting, the drain ends) */
    kPendingDropUnclaimed,  /* dropped if its writer has not claimed the slot; that writer then appends straight */
    kPendingDrop,           /* dropped: its writer is gone */
};
typedef PendingRecord (*PendingFn)(void *context, uint32_t ticket, bool claimed, unsigned waited);

/* How a drain treats the records it finds, and what it found. */
typedef bool (*CaptureFn)(void *context, const char *record, size_t length);
struct DrainAsk {
    PendingFn pending;
    void *pendingContext;
    bool waitForWriter;
    const char *pattern;    /* the logs a record may name (PathFitsPattern) */
    unsigned dropped;       /* out: records dropped that were not a line of those logs */
    bool broken;            /* out: a mark or slot word that no writer leaves; the drain ended there */
    uint32_t mark;          /* out: where the drain left the ring's mark */
    /* Where capture records go (null: they are dropped, as when a process
       drains its own ring), and how many it did not take. */
    CaptureFn capture;
    void *captureContext;
    unsigned badCaptures;   /* out */
};

/* Takes the ring's records in order, up to limit (exclusive), through
   append; consecutive records of one path go out in one append.  A record
   not yet published is asked about through ask->pending: waited for (when
   ask->waitForWriter; otherwise the drain ends there) or dropped whole.  A
   record that is not one line of the run's logs is dropped and counted.
   The ring's words are the writers' to write: a limit more than the ring's
   slots past the mark, or a slot word that says neither free, claimed nor
   published, ends the drain with what was taken so far appended, and
   ask->broken set.  Returns the records taken or dropped. */
unsigned DrainRing(ChannelRing *ring, ChannelSlot *slots, uint32_t limit, DrainBatch *batch, AppendFn append,
                   void *appendContext, DrainAsk *ask) {
    uint32_t drained = ring->drained.load(std::memory_order_acquire);
    uint32_t t = drained;
    unsigned taken = 0;
    batch->length = 0;
    unsigned waited = 0;
    ask->mark = drained;
    if (limit - drained > kRingSlots) {
        ask->broken = true;
        return 0;
    }
    while (t != limit) {
        ChannelSlot *slot = &slots[SlotIndex(t)];
        /* A slot's record is another core's writing: its lines are asked
           for a few records ahead, so that the waits overlap. */
        if (limit - t > kPrefetchAhead) {
            const char *ahead = reinterpret_cast<const char *>(&slots[SlotIndex(t + kPrefetchAhead)]);
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + 64);
        }
        uint32_t sequence = SequenceOf(slot, t);
        if (sequence != t + 1 && sequence != t && sequence != t + 2) {
            ask->broken = true;
            break;
        }
        if (sequence != t + 1) {
            PendingRecord what = ask->pending(ask->pendingContext, t, sequence == t + 2, waited);
            if (what != kPendingWait) {
                FlushBatch(ring, slots, batch, &drained, t, append, appendContext);
                /* Dropped by one exchange of the word as it was seen, so
                   that a writer publishing at that moment either wins (its
                   record is taken) or finds its slot passed over (and
                   appends straight). */
                uint32_t seen = SequenceOf(slot, t);
                if (seen != t + 1 && seen != t && seen != t + 2) continue;    /* found broken when asked again */
                if (seen == t + 1 || (what == kPendingDropUnclaimed && seen != t)) continue;   /* asked again */
                if (!ExchangeSequence(slot, t, &seen, t + kRingSlots)) continue;
                ++t;
                ++taken;
                drained = t;
                ring->drained.store(t, std::memory_order_release);
                waited = 0;
                continue;
            }
            if (!ask->waitForWriter) break;
            /* What is gathered goes out first: it frees slots that the
               awaited writer may need. */
            FlushBatch(ring, slots, batch, &drained, t, append, appendContext);
            ++waited;
            if (waited < 64) YieldProcessor();
            else if (waited < 128) SwitchToThread();
            else Sleep(1);
            continue;
        }
        waited = 0;
        /* Read once: the slot is the writer's memory, and what is checked
           is the copy. */
        size_t pathLength = slot->pathLength, lineLength = slot->lineLength;
        if (pathLength == kCaptureRecordPathLength && pathLength + lineLength <= kSlotData &&
            SameBytes(slot->bytes, kCaptureRecordPath, pathLength)) {
            /* A capture record: the lines before it go out, and it is handed
               over (a copy of it, in the batch's room) on its own. */
            FlushBatch(ring, slots, batch, &drained, t, append, appendContext);
            if (ask->capture != nullptr) {
                CopyBytes(batch->data, slot->bytes + pathLength, lineLength);
                if (!ask->capture(ask->captureContext, batch->data, lineLength)) ++ask->badCaptures;
            }
            FlushBatch(ring, slots, batch, &drained, t + 1, append, appendContext);
            ++t;
            ++taken;
            continue;
        }
        bool whole = pathLength + lineLength <= kSlotData && pathLength > 0;
        if (whole) {
            bool samePath = batch->length > 0 && batch->pathLength == pathLength &&
                            SameBytes(batch->path, slot->bytes, pathLength);
            if (batch->length > 0 && (!samePath || batch->length + lineLength > kBatchSize))
                FlushBatch(ring, slots, batch, &drained, t, append, appendContext);
            if (batch->length == 0) {
                CopyBytes(batch->path, slot->bytes, pathLength);
                batch->path[pathLength] = '\0';
                batch->pathLength = pathLength;
                batch->pathFits = PathFitsPattern(ask->pattern, batch->path, pathLength);
            }
            CopyBytes(batch->data + batch->length, slot->bytes + pathLength, lineLength);
            whole = batch->pathFits && IsWholeLine(batch->data + batch->length, lineLength);
        }
        if (!whole) {
            /* Not a line of the run's logs: dropped whole. */
            FlushBatch(ring, slots, batch, &drained, t, append, appendContext);
            FlushBatch(ring, slots, batch, &drained, t + 1, append, appendContext);
            ++t;
            ++taken;
            ++ask->dropped;
            continue;
        }
        batch->length += lineLength;
        ++t;
        ++taken;
    }
    FlushBatch(ring, slots, batch, &drained, t, append, appendContext);
    ask->mark = drained;
    return taken;
}

/* ---- The traced process's side. ---- */

ChannelHeader *g_header = nullptr;
ChannelRing *g_ring = nullptr;
ChannelSlot *g_slots = nullptr;
HANDLE g_launcher = nullptr;
uint32_t g_pid = 0;
std::atomic<bool> g_direct{false};          /* wiretap.exe is gone: straight to the log */
std::atomic<uint32_t> g_lastAsked{0};       /* when the system was last asked about wiretap.exe */
CRITICAL_SECTION g_ownDrainLock;
DrainBatch g_ownBatch;                      /* under g_ownDrainLock */
char g_logPattern[kTraceLogPathMax + 1];    /* the header's, as it was when the ring was taken */

bool LauncherGone() {
    if (g_direct.load(std::memory_order_relaxed)) return true;
    if (g_header->closed.load(std::memory_order_acquire) != 0) return true;
    if (g_ring->refused.load(std::memory_order_acquire) != 0) return true;
    uint32_t now = GetTickCount();
    if (now - g_header->heartbeat.load(std::memory_order_relaxed) < kLauncherStaleMs) return false;
    uint32_t asked = g_lastAsked.load(std::memory_order_relaxed);
    if (now - asked < kLauncherStaleMs || !g_lastAsked.compare_exchange_strong(asked, now)) return false;
    return WaitForSingleObject(g_launcher, 0) != WAIT_TIMEOUT;
}

size_t AppendStraight(void *, ChannelRing *, uint32_t, uint32_t, const char *path, const char *data, size_t size) {
    return g_platformCalls.appendToFile(path, data, size);
}

char g_doubtBytes[kBatchSize];              /* under g_ownDrainLock */

/* A ring taken over from a drainer that was ended while it freed slots
   (after their batch was appended, or after it dropped a record) has freed
   slots in front of its mark: their sequence is a later round's.  Their
   tickets were taken, and so was the rest of the batch in doubt when they
   are its first: the mark moves past them (and that rest is freed).
   Without it the drain would wait at the first of them for good, and so
   would every writer of the ring.  True when the mark moved. */
bool RecoverMark() {
    uint32_t drained = g_ring->drained.load(std::memory_order_acquire);
    uint32_t reserve = g_ring->reserve.load(std::memory_order_acquire);
    uint32_t t = drained;
    while (t != reserve && static_cast<int32_t>(SequenceOf(&g_slots[SlotIndex(t)], t) - t) >= static_cast<int32_t>(kRingSlots))
        ++t;
    if (t == drained) return false;
    uint32_t begin = g_ring->doubtBegin, end = g_ring->doubtEnd;
    if (g_ring->doubt.load(std::memory_order_acquire) == 1 && begin == drained && t - begin <= end - begin &&
        end - begin <= kRingSlots) {
        for (; t != end; ++t) SetSequence(&g_slots[SlotIndex(t)], t, t + kRingSlots);
    }
    g_ring->drained.store(t, std::memory_order_release);
    g_ring->doubt.store(0, std::memory_order_release);
    return true;
}

void RecoverUnfinishedDrain() {
    if (RecoverMark() || g_ring->doubt.load(std::memory_order_acquire) != 1) return;
    uint32_t begin = g_ring->doubtBegin, end = g_ring->doubtEnd;
    size_t length = g_ring->doubtLength;
    uint64_t at = (static_cast<uint64_t>(g_ring->doubtAtHigh) << 32) | g_ring->doubtAtLow;
    bool appended = false;
    DrainBatch *batch = &g_ownBatch;
    batch->length = 0;
    if (g_ring->drained.load(std::memory_order_acquire) == begin && end != begin && end - begin <= kRingSlots &&
        length <= kBatchSize) {
        bool whole = true;
        for (uint32_t t = begin; t != end && whole; ++t) {
            ChannelSlot *slot = &g_slots[SlotIndex(t)];
            size_t pathLength = slot->pathLength, lineLength = slot->lineLength;
            whole = SequenceOf(slot, t) == t + 1 && pathLength > 0 &&
                    pathLength + lineLength <= kSlotData && batch->length + lineLength <= length;
            if (!whole) break;
            if (t == begin) {
                memcpy(batch->path, slot->bytes, pathLength);
                batch->path[pathLength] = '\0';
            } else if (strlen(batch->path) != pathLength || memcmp(batch->path, slot->bytes, pathLength) != 0) {
                whole = false;
                break;
            }
            memcpy(batch->data + batch->length, slot->bytes + pathLength, lineLength);
            batch->length += lineLength;
        }
        appended = whole && batch->length == length && ReadFileAt(batch->path, at, g_doubtBytes, length) == length &&
                   memcmp(g_doubtBytes, batch->data, length) == 0;
    }
    batch->length = 0;
    if (appended) {
        for (uint32_t t = begin; t != end; ++t) SetSequence(&g_slots[SlotIndex(t)], t, t + kRingSlots);
        g_ring->drained.store(end, std::memory_order_release);
    }
    g_ring->doubt.store(0, std::memory_order_release);
}

/* A record of this process that is not yet published: a thread that has
   not claimed its slot after kOwnWaitMs is passed over (it appends straight
   when it gets there); one that claimed it and has not published it after
   ten times that was ended in the middle of its copy, and its record is
   dropped. */
PendingRecord OwnPending(void *context, uint32_t, bool claimed, unsigned waited) {
    uint32_t *since = static_cast<uint32_t *>(context);
    uint32_t now = GetTickCount();
    if (waited == 0) *since = now;
    if (now - *since >= 10 * kOwnWaitMs) return kPendingDrop;
    if (!claimed && now - *since >= kOwnWaitMs) return kPendingDropUnclaimed;
    return kPendingWait;
}

PendingRecord NoPending(void *, uint32_t, bool, unsigned) { return kPendingWait; }

/* The ring's drainer word: taken from nobody, from wiretap.exe once it is
   gone, or from a process that is not a drainer of the ring at all (only
   wiretap.exe and the ring's writer drain it: any other id there was
   written out of turn).  A ring handed over waits kHandOverMs at most for
   a wiretap.exe that holds the word (stopped in the middle of a pass),
   and later tries no more than once: false, and the records stay for that
   pass, or for a later try. */
bool TakeOwnRing(bool waitForLauncher) {
    uint32_t since = GetTickCount();
    for (;;) {
        uint32_t holder = 0;
        if (g_ring->drainer.compare_exchange_strong(holder, g_pid)) return true;
        if (holder == g_pid) return false;  /* cannot be: the lock of this process is held */
        if (holder != g_header->launcherPid || WaitForSingleObject(g_launcher, 0) != WAIT_TIMEOUT) {
            if (g_ring->drainer.compare_exchange_strong(holder, g_pid)) return true;
            continue;
        }
        if (g_ring->handedOver.load(std::memory_order_acquire) != 0 &&
            (!waitForLauncher || GetTickCount() - since >= kHandOverMs))
            return false;
        Sleep(0);   /* wiretap.exe's pass is under way */
    }
}

/* Once wiretap.exe is gone: the records before limit go straight to the
   log.  A writer still waiting for its own slot (which holds limit) only
   tries: the thread draining may be waiting for others' records. */
void DrainOwnRing(uint32_t limit, bool waitForOthers, bool waitForLauncher) {
    if (g_ring->drained.load(std::memory_order_acquire) == limit) return;
    if (waitForOthers) EnterCriticalSection(&g_ownDrainLock);
    else if (!TryEnterCriticalSection(&g_ownDrainLock)) return;
    if (TakeOwnRing(waitForLauncher)) {
        RecoverUnfinishedDrain();
        uint32_t since = 0;
        DrainAsk ask = {waitForOthers ? OwnPending : NoPending, &since, waitForOthers, g_logPattern, 0, false, 0, nullptr, nullptr, 0};
        DrainRing(g_ring, g_slots, limit, &g_ownBatch, AppendStraight, nullptr, &ask);
        g_ring->drainer.store(0, std::memory_order_release);
    }
    LeaveCriticalSection(&g_ownDrainLock);
}

void WriteLogDirectly() {
    g_direct.store(true, std::memory_order_relaxed);
    DrainOwnRing(g_ring->reserve.load(std::memory_order_acquire), true, false);
}

/* The ring has been full, its mark standing still, for kHandOverMs: its
   drain is stopped (wiretap.exe stopped or hung, or the drainer word held
   by a process that never frees it).  From here on this process drains
   its ring and writes its lines straight to the log, as when wiretap.exe
   is gone.  The word is told before the drainer word is taken, and
   wiretap.exe reads it after it takes that word: so either this process
   drains the ring or wiretap.exe finishes the pass it holds it for, and
   takes nothing from the ring after it. */
void HandOverRing() {
    g_ring->handedOver.store(1, std::memory_order_seq_cst);
    g_direct.store(true, std::memory_order_relaxed);
    DrainOwnRing(g_ring->reserve.load(std::memory_order_acquire), true, true);
}

}  // namespace

bool LineChannelAttach(const char *name) {
    HANDLE section = OpenFileMappingA(FILE_MAP_WRITE, FALSE, name);
    if (section == nullptr) return false;
    void *view = MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, kHeaderBytes);
    if (view == nullptr) {
        CloseHandle(section);
        return false;
    }
    ChannelHeader *header = static_cast<ChannelHeader *>(view);
    memcpy(g_logPattern, header->logPattern, sizeof g_logPattern);
    if (header->magic != kChannelMagic || header->version != kChannelVersion || header->size != kSectionSize ||
        header->closed.load() != 0 || g_logPattern[sizeof g_logPattern - 1] != '\0') {
        UnmapViewOfFile(view);
        CloseHandle(section);
        return false;
    }
    HANDLE launcher = OpenProcess(SYNCHRONIZE, FALSE, header->launcherPid);
    if (launcher == nullptr) {
        UnmapViewOfFile(view);
        CloseHandle(section);
        return false;
    }
    uint32_t pid = GetCurrentProcessId();
    for (unsigned r = 0; r < kRings; ++r) {
        uint32_t free = 0;
        if (header->rings[r].refused.load(std::memory_order_acquire) == 0 &&
            header->rings[r].owner.compare_exchange_strong(free, pid)) {
            size_t at = kHeaderBytes + r * kRingBytes;
            void *slots = MapViewOfFile(section, FILE_MAP_WRITE, 0, static_cast<DWORD>(at), kRingBytes);
            CloseHandle(section);   /* the views keep the section */
            if (slots == nullptr) {
                /* The ring is given back as it was taken: nothing in it. */
                header->rings[r].owner.store(0, std::memory_order_release);
                CloseHandle(launcher);
                UnmapViewOfFile(view);
                return false;
            }
            InitializeCriticalSection(&g_ownDrainLock);
            g_pid = pid;
            g_launcher = launcher;
            g_slots = static_cast<ChannelSlot *>(slots);
            g_ring = &header->rings[r];
            g_header = header;
            return true;
        }
    }
    CloseHandle(launcher);
    UnmapViewOfFile(view);
    CloseHandle(section);
    return false;
}

namespace {

/* A record that cannot go into the ring: a line is appended to its log
   here; a capture record is dropped (only wiretap.exe writes the capture). */
size_t Straight(bool capture, const char *path, const char *line, size_t length) {
    return capture ? 0 : g_platformCalls.appendToFile(path, line, length);
}

size_t PutRecord(const char *path, size_t pathLength, const char *line, size_t length, bool capture) {
    if (LauncherGone()) {
        WriteLogDirectly();
        return Straight(capture, path, line, length);
    }
    /* A ticket no more than the ring's slots past the mark: the drainer
       takes any other mark for a ring written out of turn. */
    uint32_t ticket = g_ring->reserve.load(std::memory_order_acquire);
    uint32_t fullMark = 0, fullSince = 0;
    for (unsigned round = 0;; ++round) {
        uint32_t drained = g_ring->drained.load(std::memory_order_acquire);
        if (ticket - drained < kRingSlots) {
            if (g_ring->reserve.compare_exchange_weak(ticket, ticket + 1, std::memory_order_acq_rel)) break;
            continue;
        }
        /* The ring is full: wiretap.exe is behind, stopped, or gone. */
        if (round < 64) YieldProcessor();
        else if (round < 20000) SwitchToThread();
        else Sleep(1);
        if (round % 256 == 255) {
            if (LauncherGone()) {
                WriteLogDirectly();
                return Straight(capture, path, line, length);
            }
            uint32_t now = GetTickCount();
            if (round == 255 || drained != fullMark) {
                fullMark = drained;
                fullSince = now;
            } else if (now - fullSince >= kHandOverMs) {
                HandOverRing();
                return Straight(capture, path, line, length);
            }
        }
        ticket = g_ring->reserve.load(std::memory_order_acquire);
    }
    /* The slot's last record is taken (the mark is past it): the slot is
       free for the ticket, unless a drain passed over the ticket already
       (this process's own, wiretap.exe being gone, or wiretap.exe's after
       kStuckMs): the line then goes straight to the log. */
    ChannelSlot *slot = &g_slots[SlotIndex(ticket)];
    uint32_t sequence = ticket;
    if (!ExchangeSequence(slot, ticket, &sequence, ticket + 2)) return Straight(capture, path, line, length);
    CopyBytes(slot->bytes, path, pathLength);
    CopyBytes(slot->bytes + pathLength, line, length);
    slot->pathLength = static_cast<uint16_t>(pathLength);
    slot->lineLength = static_cast<uint16_t>(length);
    /* A claimed slot is passed over only after kStuckMs (its thread was
       ended in the middle of its copy, or stopped that long): the line
       then goes straight to the log. */
    uint32_t claimed = ticket + 2;
    if (!ExchangeSequence(slot, ticket, &claimed, ticket + 1))
        return Straight(capture, path, line, length);
    /* wiretap.exe went while the line was put: it goes out from here. */
    if (LauncherGone()) WriteLogDirectly();
    return length;
}

}  // namespace

size_t LineChannelSink(void *, const char *path, const char *line, size_t length) {
    size_t pathLength = strlen(path);
    /* A log that wiretap.exe does not take (a child's default log in a
       temporary folder of its own) is written here. */
    if (g_ring == nullptr || pathLength == 0 || pathLength + length > kSlotData ||
        !PathFitsPattern(g_logPattern, path, pathLength))
        return g_platformCalls.appendToFile(path, line, length);
    return PutRecord(path, pathLength, line, length, false);
}

bool LineChannelCapture(const void *record, size_t length) {
    if (g_ring == nullptr || length == 0 || kCaptureRecordPathLength + length > kSlotData) return false;
    return PutRecord(kCaptureRecordPath, kCaptureRecordPathLength, static_cast<const char *>(record), length, true) ==
           length;
}

void LineChannelProcessEnd() {
    if (g_ring == nullptr || !LauncherGone()) return;
    /* Other threads are gone, perhaps holding the lock: then nothing. */
    if (!TryEnterCriticalSection(&g_ownDrainLock)) return;
    g_direct.store(true, std::memory_order_relaxed);
    uint32_t holder = 0;
    if (g_ring->drainer.compare_exchange_strong(holder, g_pid)) {
        RecoverUnfinishedDrain();
        DrainAsk ask = {NoPending, nullptr, false, g_logPattern, 0, false, 0, nullptr, nullptr, 0};
        DrainRing(g_ring, g_slots, g_ring->reserve.load(std::memory_order_acquire), &g_ownBatch, AppendStraight,
                  nullptr, &ask);
        g_ring->drainer.store(0, std::memory_order_release);
    }
    LeaveCriticalSection(&g_ownDrainLock);
}

/* Once no thread writes (the hook DLL stopped under `wiretap attach`): what
   wiretap.exe has not taken stays in the section for it, and the views
   go.  Once wiretap.exe is gone, the ring's records go to the log first. */
void LineChannelDetach() {
    if (g_ring == nullptr) return;
    if (LauncherGone()) DrainOwnRing(g_ring->reserve.load(std::memory_order_acquire), true, false);
    ChannelSlot *slots = g_slots;
    ChannelHeader *header = g_header;
    g_ring = nullptr;
    g_slots = nullptr;
    g_header = nullptr;
    UnmapViewOfFile(slots);
    UnmapViewOfFile(header);
    CloseHandle(g_launcher);
    g_launcher = nullptr;
    DeleteCriticalSection(&g_ownDrainLock);
    g_direct.store(false, std::memory_order_relaxed);
}

/* ---- wiretap.exe's side. ---- */

struct HeldLog {
    char path[kSlotData + 1];
    OpenLog *log;
    unsigned lastUse;
    bool owesLineEnd;   /* its last append left a torn line that could not be cut back */
};

/* The lines a log could not take (a full disk), said at the end of the
   run; the last entry counts those of every log past the others. */
struct LostLines {
    char path[kSlotData + 1];   /* empty: a free entry */
    unsigned long long lines;
    DWORD error;                /* the write's, or the open's */
    bool opening;               /* the log could not be opened */
};

enum { kLostLogs = 8 };

/* What wiretap.exe says of a process at the end of the run. */
struct ChannelNote {
    uint32_t pid;           /* 0: a free entry; the last entry stands for every process past the others */
    unsigned dropped;       /* records that were not a line of the run's logs */
    unsigned badCaptures;   /* capture records that were not whole ones */
    bool refused;           /* its ring was refused */
};

enum { kNotes = 64 };

struct LineChannel {
    HANDLE section;
    ChannelHeader *header;
    uint32_t pid;
    char logPattern[kTraceLogPathMax + 1];
    /* Each ring's mark as wiretap.exe last saw or left it; and whether the
       ring is refused.  Kept here, where no traced process writes. */
    uint32_t mark[kRings];
    bool refused[kRings];
    /* Once the channel closes, the records each ring had then: the last
       passes take no more. */
    bool closing;
    uint32_t closeLimit[kRings];
    ChannelNote notes[kNotes];
    /* Each ring's writer as first seen in its owner word (0: none yet), and
       a handle opened then that says when it ends (null: it could not be
       opened, and the writer is counted as living). */
    uint32_t writerPid[kRings];
    HANDLE writer[kRings];
    bool writerEnded[kRings];
    uint32_t askedAt[kRings];
    HeldLog logs[kOpenLogs];
    unsigned uses;
    DrainBatch batch;
    unsigned ring;      /* the ring being drained, for WriterEnded */
    /* The record a ring's drain last stopped at, and since when. */
    uint32_t stuckTicket[kRings];
    uint32_t stuckSince[kRings];
    bool stuck[kRings];
    /* A pause between a batch's append and the move of the mark, that a
       test sets through WIRETAP_TEST_MARK_PAUSE_MS to end wiretap.exe
       there; 0 otherwise. */
    DWORD markPauseMs;
    /* WatchLineChannel's: who sees each batch, and whether it is appended. */
    LineChannelSeen seen;
    void *seenContext;
    bool keepOut;
    LostLines lost[kLostLogs];
    /* WatchLineCapture's: who takes the capture records. */
    LineChannelCaptured captured;
    void *capturedContext;
};

/* Counts the lines of data (whole lines, CR LF each; a torn one's end is
   in it) as lost to path. */
void NoteLostLines(LineChannel *channel, const char *path, const char *data, size_t size, DWORD error, bool opening) {
    unsigned long long lines = 0;
    for (size_t i = 0; i < size; ++i) lines += data[i] == '\n';
    if (lines == 0) return;
    LostLines *entry = &channel->lost[kLostLogs - 1];
    for (unsigned i = 0; i + 1 < kLostLogs; ++i) {
        LostLines *candidate = &channel->lost[i];
        if (candidate->path[0] == '\0') snprintf(candidate->path, sizeof candidate->path, "%s", path);
        if (strcmp(candidate->path, path) == 0) {
            entry = candidate;
            break;
        }
    }
    entry->lines += lines;
    entry->error = error;
    entry->opening = opening;
}

ChannelNote *NoteOf(LineChannel *channel, uint32_t pid) {
    for (unsigned i = 0; i + 1 < kNotes; ++i) {
        ChannelNote *note = &channel->notes[i];
        if (note->pid == 0) note->pid = pid;
        if (note->pid == pid) return note;
    }
    return &channel->notes[kNotes - 1];
}

/* The ring's words are in a state that no writer leaves: wiretap.exe takes
   nothing more from it, and its writer is told to write straight to its
   logs. */
void RefuseRing(LineChannel *channel, unsigned r) {
    channel->refused[r] = true;
    channel->header->rings[r].refused.store(1, std::memory_order_release);
    NoteOf(channel, channel->writerPid[r])->refused = true;
}

/* A writer whose process could not be opened is counted as living: its
   ring is drained until wiretap.exe ends. */
bool WriterEnded(LineChannel *channel, unsigned r) {
    if (channel->writerEnded[r]) return true;
    channel->writerEnded[r] = channel->writer[r] != nullptr && WaitForSingleObject(channel->writer[r], 0) != WAIT_TIMEOUT;
    return channel->writerEnded[r];
}

/* The ring's drainer word for wiretap.exe.  Only wiretap.exe and the ring's
   writer drain a ring: any other id there was written out of turn, and so
   was the writer's once it has ended; such a word is taken over. */
bool TakeDrainer(LineChannel *channel, unsigned r) {
    ChannelRing *ring = &channel->header->rings[r];
    uint32_t holder = 0;
    if (ring->drainer.compare_exchange_strong(holder, channel->pid)) return true;
    if (holder == channel->pid) return true;    /* wiretap.exe drains on one thread: written out of turn */
    if (holder == channel->writerPid[r] && !WriterEnded(channel, r)) return false;
    return ring->drainer.compare_exchange_strong(holder, channel->pid);
}

/* wiretap.exe waits for a living writer; a record of one that has ended
   never returned to its program, and is dropped whole. */
PendingRecord LauncherPending(void *context, uint32_t ticket, bool claimed, unsigned) {
    LineChannel *channel = static_cast<LineChannel *>(context);
    unsigned r = channel->ring;
    if (WriterEnded(channel, r)) return kPendingDrop;
    /* A living writer's record that stays claimed or unclaimed for
       kStuckMs belongs to a thread ended in its copy (TerminateThread, or
       ExitProcess ending the other threads): it is dropped, so that the
       process's other threads write on; otherwise a thread that is ending
       the process could wait for room in the ring for good. */
    uint32_t now = GetTickCount();
    if (!channel->stuck[r] || channel->stuckTicket[r] != ticket) {
        channel->stuck[r] = true;
        channel->stuckTicket[r] = ticket;
        channel->stuckSince[r] = now;
    }
    if (now - channel->stuckSince[r] < kStuckMs) return kPendingWait;
    /* Unclaimed that long: its writer was ended between taking its ticket
       and claiming its slot (or is that slow, and then finds its ticket
       passed over and appends the line itself). */
    return claimed ? kPendingDrop : kPendingDropUnclaimed;
}

/* A capture record of the ring being drained, with its writer's id (the
   record itself names no process: a process cannot speak for another). */
bool LauncherCapture(void *context, const char *record, size_t length) {
    LineChannel *channel = static_cast<LineChannel *>(context);
    return channel->captured(channel->capturedContext, channel->writerPid[channel->ring], record, length);
}

/* Under the append lock, just before the write: where the batch goes, and
   that it is in doubt from now on. */
void NoteBatchOffset(void *context, uint64_t offset) {
    ChannelRing *ring = static_cast<ChannelRing *>(context);
    ring->doubtAtLow = static_cast<uint32_t>(offset);
    ring->doubtAtHigh = static_cast<uint32_t>(offset >> 32);
    ring->doubt.store(1, std::memory_order_release);
}

/* The log held open for path; the least used one is closed to make room.
   The batch is told in its ring before its bytes go out. */
size_t AppendHeld(void *context, ChannelRing *ring, uint32_t begin, uint32_t end, const char *path, const char *data,
                  size_t size) {
    LineChannel *channel = static_cast<LineChannel *>(context);
    if (channel->seen != nullptr) channel->seen(channel->seenContext, path, data, size);
    if (channel->keepOut) return size;
    HeldLog *held = nullptr, *oldest = &channel->logs[0];
    for (HeldLog &entry : channel->logs) {
        if (entry.log != nullptr && strcmp(entry.path, path) == 0) {
            held = &entry;
            break;
        }
        if (entry.log == nullptr || (oldest->log != nullptr && entry.lastUse < oldest->lastUse)) oldest = &entry;
    }
    if (held == nullptr) {
        OpenLog *log = OpenLogForAppend(path);
        if (log == nullptr) {
            NoteLostLines(channel, path, data, size, GetLastError(), true);
            return 0;
        }
        CloseOpenLog(oldest->log);
        held = oldest;
        held->log = log;
        held->owesLineEnd = false;
        snprintf(held->path, sizeof held->path, "%s", path);
    }
    held->lastUse = ++channel->uses;
    /* A torn line that could not be cut back is ended first, so that the
       batch's first line stands on a line of its own. */
    if (held->owesLineEnd && AppendToOpenLog(held->log, "\r\n", 2) == 2) held->owesLineEnd = false;
    ring->doubtBegin = begin;
    ring->doubtEnd = end;
    ring->doubtLength = static_cast<uint32_t>(size);
    size_t written = AppendToOpenLogNoting(held->log, data, size, NoteBatchOffset, ring);
    if (written < size) {
        /* Appends are whole or cut back: a batch the log could not take
           is lost whole (or, torn, from its torn line on). */
        NoteLostLines(channel, path, data + written, size - written, GetLastError(), false);
        if (written > 0) held->owesLineEnd = true;
    }
    if (channel->markPauseMs != 0) Sleep(channel->markPauseMs);
    return written;
}

LineChannel *CreateLineChannel(char *name, size_t size, const char *logPattern) {
    if (strlen(logPattern) > kTraceLogPathMax) return nullptr;
    LineChannel *channel = static_cast<LineChannel *>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(LineChannel)));
    if (channel == nullptr) return nullptr;
    memcpy(channel->logPattern, logPattern, strlen(logPattern) + 1);
    channel->pid = GetCurrentProcessId();
    char pause[16];
    DWORD n = GetEnvironmentVariableA("WIRETAP_TEST_MARK_PAUSE_MS", pause, sizeof pause);
    if (n > 0 && n < sizeof pause) channel->markPauseMs = strtoul(pause, nullptr, 10);
    n = GetEnvironmentVariableA("WIRETAP_TEST_FREE_PAUSE_MS", pause, sizeof pause);
    if (n > 0 && n < sizeof pause) g_testFreePauseMs = strtoul(pause, nullptr, 10);
    snprintf(name, size, "WIRETAP_LINES_%u_%lu_%lu", static_cast<unsigned>(kChannelVersion),
             static_cast<unsigned long>(channel->pid),
             static_cast<unsigned long>(GetTickCount()));
    channel->section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                          static_cast<DWORD>(kSectionSize), name);
    if (channel->section == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
        if (channel->section != nullptr) CloseHandle(channel->section);
        HeapFree(GetProcessHeap(), 0, channel);
        return nullptr;
    }
    channel->header = static_cast<ChannelHeader *>(MapViewOfFile(channel->section, FILE_MAP_WRITE, 0, 0, kSectionSize));
    if (channel->header == nullptr) {
        CloseHandle(channel->section);
        HeapFree(GetProcessHeap(), 0, channel);
        return nullptr;
    }
    /* Zero pages, as the system hands them out: every ring free, every
       slot free for its first ticket. */
    ChannelHeader *header = channel->header;
    header->launcherPid = channel->pid;
    memcpy(header->logPattern, channel->logPattern, sizeof header->logPattern);
    header->size = static_cast<uint32_t>(kSectionSize);
    header->version = kChannelVersion;
    header->heartbeat.store(GetTickCount(), std::memory_order_relaxed);
    header->closed.store(0, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    header->magic = kChannelMagic;
    return channel;
}

void WatchLineChannel(LineChannel *channel, LineChannelSeen seen, void *context, bool append) {
    channel->seen = seen;
    channel->seenContext = context;
    channel->keepOut = !append;
}

void WatchLineCapture(LineChannel *channel, LineChannelCaptured captured, void *context) {
    channel->captured = captured;
    channel->capturedContext = context;
}

unsigned DrainLineChannel(LineChannel *channel) {
    ChannelHeader *header = channel->header;
    uint32_t now = GetTickCount();
    /* Stored only when the tick moves: every writer reads the word. */
    if (header->heartbeat.load(std::memory_order_relaxed) != now) header->heartbeat.store(now, std::memory_order_relaxed);
    unsigned taken = 0;
    for (unsigned r = 0; r < kRings; ++r) {
        if (channel->refused[r]) continue;
        ChannelRing *ring = &header->rings[r];
        /* The ring's writer is the process wiretap.exe first saw in its
           owner word, until that process has ended and the ring is given
           back: the word is the traced processes' to write, and a change
           of it while the writer lives is not believed. */
        if (channel->writerPid[r] == 0) {
            uint32_t owner = ring->owner.load(std::memory_order_acquire);
            if (owner == 0) continue;
            channel->writer[r] = OpenProcess(SYNCHRONIZE, FALSE, owner);
            channel->writerPid[r] = owner;
            channel->writerEnded[r] = false;
            channel->askedAt[r] = now;
            channel->stuck[r] = false;
        }
        uint32_t owner = channel->writerPid[r];
        uint32_t reserve = ring->reserve.load(std::memory_order_acquire);
        uint32_t drained = ring->drained.load(std::memory_order_acquire);
        /* The mark moves only forward (a writer drains its own ring once
           wiretap.exe is gone or closing), never past the tickets handed
           out, and these are never more than the ring's slots past it. */
        uint32_t ahead = reserve - channel->mark[r], done = drained - channel->mark[r];
        if (ahead >= 0x80000000u || done > ahead || ahead - done > kRingSlots) {
            RefuseRing(channel, r);
            continue;
        }
        channel->mark[r] = drained;
        if (channel->closing) {
            /* Past the records it had as the channel closed, a writer
               drains its own ring. */
            if (channel->closeLimit[r] - drained > reserve - drained) continue;
            reserve = channel->closeLimit[r];
        }
        if (reserve == drained) {
            /* Nothing to take: a ring whose writer ended is given back,
               the question asked every 50 ms at most. */
            if (now - channel->askedAt[r] < 50 && !channel->writerEnded[r]) continue;
            channel->askedAt[r] = now;
            if (!WriterEnded(channel, r)) continue;
            if (!TakeDrainer(channel, r)) continue;
            if (ring->reserve.load(std::memory_order_acquire) == ring->drained.load(std::memory_order_acquire)) {
                /* Every slot is free for its next ticket: the next writer
                   goes on from the ring's tickets as they stand. */
                ring->doubt.store(0, std::memory_order_relaxed);
                ring->handedOver.store(0, std::memory_order_relaxed);
                channel->stuck[r] = false;
                ring->drainer.store(0, std::memory_order_release);
                ring->owner.store(0, std::memory_order_release);
                if (channel->writer[r] != nullptr) CloseHandle(channel->writer[r]);
                channel->writer[r] = nullptr;
                channel->writerPid[r] = 0;
            } else {
                ring->drainer.store(0, std::memory_order_release);
            }
            continue;
        }
        /* A ring its writer took over is its writer's while it lives: read
           again once the drainer word is held (HandOverRing). */
        if (ring->handedOver.load(std::memory_order_acquire) != 0 && !WriterEnded(channel, r)) continue;
        if (!TakeDrainer(channel, r)) continue;   /* its writer drains it */
        if (ring->handedOver.load(std::memory_order_seq_cst) != 0 && !WriterEnded(channel, r)) {
            ring->drainer.store(0, std::memory_order_release);
            continue;
        }
        channel->ring = r;
        DrainAsk ask = {LauncherPending, channel, false, channel->logPattern, 0, false, 0,
                        channel->captured != nullptr ? LauncherCapture : nullptr, channel, 0};
        taken += DrainRing(ring, SlotsOf(header, r), reserve, &channel->batch, AppendHeld, channel, &ask);
        channel->mark[r] = ask.mark;
        if (ask.dropped != 0) NoteOf(channel, owner)->dropped += ask.dropped;
        if (ask.badCaptures != 0) NoteOf(channel, owner)->badCaptures += ask.badCaptures;
        if (ask.broken) RefuseRing(channel, r);
        ring->drainer.store(0, std::memory_order_release);
    }
    return taken;
}

unsigned long long CloseLineChannel(LineChannel *channel, void (*say)(const char *text)) {
    if (channel == nullptr) return 0;
    channel->header->closed.store(1, std::memory_order_release);
    /* What was published before the word was seen; a writer that published
       later sees the word and drains its own ring. */
    for (unsigned r = 0; r < kRings; ++r)
        channel->closeLimit[r] = channel->header->rings[r].reserve.load(std::memory_order_acquire);
    channel->closing = true;
    while (DrainLineChannel(channel) != 0) {
    }
    for (const ChannelNote &note : channel->notes) {
        if (note.pid == 0 && note.dropped == 0 && note.badCaptures == 0 && !note.refused) continue;
        char who[48], text[256];
        if (&note == &channel->notes[kNotes - 1]) snprintf(who, sizeof who, "processes past %u others", kNotes - 1);
        else snprintf(who, sizeof who, "process %lu", static_cast<unsigned long>(note.pid));
        if (note.refused) {
            snprintf(text, sizeof text,
                     "%s wrote its part of the line channel out of turn: its lines from there on were not taken", who);
            say(text);
        }
        if (note.dropped != 0) {
            snprintf(text, sizeof text, "%u %s from %s %s dropped: not a whole line of this run's logs", note.dropped,
                     note.dropped == 1 ? "record" : "records", who, note.dropped == 1 ? "was" : "were");
            say(text);
        }
        if (note.badCaptures != 0) {
            snprintf(text, sizeof text, "%u capture %s from %s %s dropped: not a whole capture record",
                     note.badCaptures, note.badCaptures == 1 ? "record" : "records", who,
                     note.badCaptures == 1 ? "was" : "were");
            say(text);
        }
    }
    unsigned long long lost = 0;
    for (const LostLines &entry : channel->lost) {
        if (entry.lines == 0) continue;
        lost += entry.lines;
        char why[64], text[kSlotData + 160];
        if (entry.opening) snprintf(why, sizeof why, "the log could not be opened, error %lu", entry.error);
        else if (entry.error == ERROR_DISK_FULL || entry.error == ERROR_HANDLE_DISK_FULL) snprintf(why, sizeof why, "the disk is full");
        else snprintf(why, sizeof why, "the log could not be written, error %lu", entry.error);
        snprintf(text, sizeof text, "%llu %s lost: %s (%s)", entry.lines, entry.lines == 1 ? "line" : "lines", why,
                 &entry == &channel->lost[kLostLogs - 1] ? "logs past the others" : entry.path);
        say(text);
    }
    for (HeldLog &entry : channel->logs) CloseOpenLog(entry.log);
    for (HANDLE writer : channel->writer)
        if (writer != nullptr) CloseHandle(writer);
    UnmapViewOfFile(channel->header);
    CloseHandle(channel->section);
    HeapFree(GetProcessHeap(), 0, channel);
    return lost;
}
