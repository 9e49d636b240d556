#include "traces/overlapped_table.h"

#include <atomic>

namespace {

struct Slot {
    bool used;
    uint64_t age;       /* when it was noted: the smallest is the oldest */
    OverlappedOperation op;
};

Slot g_slots[kOverlappedSlots];
uint64_t g_noted = 0;
std::atomic_flag g_lock = ATOMIC_FLAG_INIT;

/* Held for a few memory writes and reads: a spin is enough. */
struct Hold {
    Hold() {
        while (g_lock.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~Hold() { g_lock.clear(std::memory_order_release); }
};

/* The slot of overlapped, or -1. */
int SlotOf(const void *overlapped) {
    for (int i = 0; i < kOverlappedSlots; ++i)
        if (g_slots[i].used && g_slots[i].op.overlapped == overlapped) return i;
    return -1;
}

}  // namespace

bool RememberOverlapped(const OverlappedOperation &op) {
    Hold hold;
    int slot = SlotOf(op.overlapped);
    /* One whose routine is still to be called keeps its place. */
    if (slot >= 0 && g_slots[slot].op.routine != nullptr) return false;
    for (int i = 0; slot < 0 && i < kOverlappedSlots; ++i)
        if (!g_slots[i].used) slot = i;
    /* Full: the oldest without a routine makes room. */
    for (int i = 0; slot < 0 && i < kOverlappedSlots; ++i)
        if (g_slots[i].op.routine == nullptr) slot = i;
    if (slot < 0) return false;
    if (g_slots[slot].used && g_slots[slot].op.overlapped != op.overlapped)
        for (int i = 0; i < kOverlappedSlots; ++i)
            if (g_slots[i].op.routine == nullptr && g_slots[i].age < g_slots[slot].age) slot = i;
    Slot &s = g_slots[slot];
    s.used = true;
    s.age = ++g_noted;
    s.op = op;
    if (s.op.bufferCount > kOverlappedBuffers) s.op.bufferCount = kOverlappedBuffers;
    return true;
}

bool FindOverlapped(const void *overlapped, OverlappedOperation *op) {
    if (overlapped == nullptr) return false;
    Hold hold;
    int slot = SlotOf(overlapped);
    if (slot < 0) return false;
    *op = g_slots[slot].op;
    return true;
}

bool TakeOverlapped(const void *overlapped, OverlappedOperation *op) {
    if (overlapped == nullptr) return false;
    Hold hold;
    int slot = SlotOf(overlapped);
    if (slot < 0) return false;
    if (op != nullptr) *op = g_slots[slot].op;
    g_slots[slot].used = false;
    return true;
}

void ForgetSocketOperations(WT_SOCKET socket) {
    Hold hold;
    for (Slot &s : g_slots)
        if (s.used && s.op.socket == socket && s.op.routine == nullptr) s.used = false;
}

unsigned OverlappedCount() {
    Hold hold;
    unsigned n = 0;
    for (const Slot &s : g_slots) n += s.used ? 1u : 0u;
    return n;
}

void ClearOverlapped() {
    Hold hold;
    for (Slot &s : g_slots) s.used = false;
}
