/*
 * Which calls are injected (wiretap run -e inject=): each injection counts
 * the calls of its set in this process, and says, by its when=, whether the
 * call that comes now is one it injects.  injected_call.h makes the call.
 */
#include "hook.h"

#include <atomic>
#include <string.h>

#include "injected_call.h"

bool g_injecting = false;

namespace {

CallInjections g_injections;
/* Each injection's count (NextInjectionCount), kept below its first + step. */
std::atomic<uint32_t> g_seen[kMaxCallInjections];

}  // namespace

void UseInjections(const CallInjections &injections) {
    memcpy(&g_injections, &injections, sizeof g_injections);
    if (g_injections.count > kMaxCallInjections) g_injections.count = kMaxCallInjections;
    for (std::atomic<uint32_t> &seen : g_seen) seen.store(0, std::memory_order_relaxed);
    g_injecting = g_injections.count != 0;
}

bool TakeInjection(unsigned row, TakenInjection *taken) {
    bool found = false;
    for (uint32_t i = 0; i < g_injections.count; ++i) {
        const CallInjection &injection = g_injections.items[i];
        if (!InjectionTakesRow(injection, row)) continue;
        if (injection.action == kInjectError && !kCallFacts[row].canFail) continue;
        uint32_t seen = g_seen[i].load(std::memory_order_relaxed);
        bool inject = false;
        while (!g_seen[i].compare_exchange_weak(seen, NextInjectionCount(injection, seen, &inject),
                                                std::memory_order_relaxed)) {
        }
        if (inject && !found) {
            found = true;
            taken->action = injection.action;
            taken->value = injection.value;
        }
    }
    return found;
}

bool RowMayBeInjected(unsigned row) {
    for (uint32_t i = 0; i < g_injections.count; ++i)
        if (InjectionTakesRow(g_injections.items[i], row)) return true;
    return false;
}

bool CutBuffers(const WT_WSABUF *buffers, WT_DWORD count, uint32_t limit, CutBuffer *local, WT_DWORD *kept) {
    WT_DWORD n = 0;
    uint32_t total = 0;
    for (WT_DWORD i = 0; i < count && n < kInjectedBuffers && total < limit; ++i) {
        CutBuffer buffer;
        if (!CopyProcessMemory(&buffer, reinterpret_cast<const char *>(buffers) + i * sizeof buffer, sizeof buffer))
            return false;
        if (buffer.len > limit - total) buffer.len = limit - total;
        total += buffer.len;
        local[n++] = buffer;
    }
    if (n == 0) return false;
    *kept = n;
    return true;
}
