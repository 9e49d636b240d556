/*
 * The wrapped addresses: (the system's function, its stand-in), looked up
 * for every import slot patched and every address GetProcAddress answers.
 * The table only grows, each DLL's rows published once (hook.h).
 */
#include "hook.h"

#include <atomic>

namespace {

/* Every function for each socket DLL, and the loader's and process creators' functions. */
const unsigned kMaxReplacements = 3 * kTracedCallCount + 16;
Replacement g_replacements[kMaxReplacements];
std::atomic<unsigned> g_replacementCount{0};
/* Rows are appended by one thread at a time: the claim is taken, the rows
   written, then the count published. */
std::atomic<bool> g_appending{false};

}  // namespace

/* The stand-in for address; a socket function's only where socketCalls
   (an import from a socket DLL, or a function asked of one). */
void *WrapperOf(void *address, bool socketCalls) {
    unsigned n = g_replacementCount.load(std::memory_order_acquire);
    for (unsigned i = 0; i < n; ++i)
        if (__atomic_load_n(&g_replacements[i].real, __ATOMIC_ACQUIRE) == address)
            return socketCalls || !g_replacements[i].socketCall ? g_replacements[i].wrapper : nullptr;
    return nullptr;
}

/* moved: the rows' DLL was loaded again, elsewhere; a row whose wrapper is
   in the table already takes the new address there (a reader sees the old
   address or the new one, each with the same wrapper). */
void AppendReplacements(const Replacement *rows, unsigned count, bool moved) {
    bool expected = false;
    while (!g_appending.compare_exchange_weak(expected, true, std::memory_order_acquire)) {
        expected = false;
        YieldProcessor();   /* the holder only writes memory: this is brief */
    }
    unsigned n = g_replacementCount.load(std::memory_order_relaxed);
    for (unsigned i = 0; i < count; ++i) {
        unsigned same = 0;
        while (moved && same < n && g_replacements[same].wrapper != rows[i].wrapper) ++same;
        if (moved && same < n) {
            __atomic_store_n(&g_replacements[same].real, rows[i].real, __ATOMIC_RELEASE);
        } else if (n < kMaxReplacements && WrapperOf(rows[i].real) == nullptr) {
            g_replacements[n++] = rows[i];
        }
    }
    g_replacementCount.store(n, std::memory_order_release);
    g_appending.store(false, std::memory_order_release);
}

/* Whether address is one of the stand-ins. */
bool IsWrapper(void *address) {
    unsigned n = g_replacementCount.load(std::memory_order_acquire);
    for (unsigned i = 0; i < n; ++i)
        if (g_replacements[i].wrapper == address) return true;
    return false;
}
