/* The set of traced functions and the status filter (see trace_set.h). */
#include "contract/trace_set.h"

#include <stdio.h>
#include <string.h>

namespace {

bool SameText(const char *a, size_t n, const char *b) { return strlen(b) == n && memcmp(a, b, n) == 0; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

/* The edit distance between a[0..n) and b (a letter put in, left out,
   changed, or two side by side swapped), letters compared without case;
   a large number past 64 characters. */
unsigned Distance(const char *a, size_t n, const char *b) {
    enum { kLongest = 64 };
    const size_t m = strlen(b);
    if (n > kLongest || m > kLongest) return 1000;
    unsigned rows[3][kLongest + 1];     /* rows i-2, i-1 and i, in turn */
    for (size_t j = 0; j <= m; ++j) rows[0][j] = static_cast<unsigned>(j);
    for (size_t i = 1; i <= n; ++i) {
        unsigned *row = rows[i % 3], *up = rows[(i - 1) % 3], *upTwo = rows[(i + 1) % 3];
        row[0] = static_cast<unsigned>(i);
        for (size_t j = 1; j <= m; ++j) {
            unsigned best = up[j - 1] + (Lower(a[i - 1]) == Lower(b[j - 1]) ? 0u : 1u);
            if (up[j] + 1 < best) best = up[j] + 1;
            if (row[j - 1] + 1 < best) best = row[j - 1] + 1;
            if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) && Lower(a[i - 2]) == Lower(b[j - 1]) &&
                upTwo[j - 2] + 1 < best)
                best = upTwo[j - 2] + 1;
            row[j] = best;
        }
    }
    return rows[n % 3][m];
}

/* The row nearest to the name, when one is near enough to be a slip. */
const char *ClosestName(const char *name, size_t n) {
    const char *best = nullptr;
    unsigned bestDistance = 0;
    for (const CallFacts &facts : kCallFacts) {
        unsigned d = Distance(name, n, facts.name);
        if (best == nullptr || d < bestDistance) best = facts.name, bestDistance = d;
    }
    /* A third of the name's letters, and at least one. */
    unsigned allowed = static_cast<unsigned>(n / 3 > 0 ? n / 3 : 1);
    return best != nullptr && bestDistance <= allowed ? best : nullptr;
}

void SetBit(uint32_t *words, unsigned row) { words[row >> 5] |= 1u << (row & 31); }

}  // namespace

bool ParseTraceSet(const char *text, TraceSet *set, char *problem, size_t problemSize) {
    bool invert = false;
    while (*text == '!') invert = !invert, ++text;
    uint32_t chosen[kTraceSetWords] = {};
    const char *item = text;
    for (;;) {
        const char *end = strchr(item, ',');
        size_t n = end != nullptr ? static_cast<size_t>(end - item) : strlen(item);
        if (n == 0) {
            snprintf(problem, problemSize, "an empty name in '%s'", text);
            return false;
        }
        if (SameText(item, n, "all")) {
            for (unsigned row = 0; row < kTracedCallCount; ++row) SetBit(chosen, row);
        } else if (SameText(item, n, "none")) {
        } else if (item[0] == '%') {
            unsigned callClass = kClassCount;
            for (unsigned c = 0; c < kClassCount; ++c)
                if (SameText(item + 1, n - 1, CallClassName(static_cast<CallClass>(c)))) callClass = c;
            if (callClass == kClassCount) {
                snprintf(problem, problemSize,
                         "no class named '%.*s' (the classes: %%resolve, %%socket, %%data, %%wait, %%control)",
                         static_cast<int>(n > 64 ? 64 : n), item);
                return false;
            }
            for (unsigned row = 0; row < kTracedCallCount; ++row)
                if (kCallFacts[row].callClass == callClass) SetBit(chosen, row);
        } else {
            unsigned found = kTracedCallCount;
            for (unsigned row = 0; row < kTracedCallCount; ++row)
                if (SameText(item, n, kCallFacts[row].name)) found = row;
            if (found == kTracedCallCount) {
                const char *closest = ClosestName(item, n);
                int shown = static_cast<int>(n > 64 ? 64 : n);
                if (closest != nullptr)
                    snprintf(problem, problemSize, "no traced function named '%.*s' (did you mean '%s'?)", shown, item,
                             closest);
                else
                    snprintf(problem, problemSize, "no traced function named '%.*s'", shown, item);
                return false;
            }
            SetBit(chosen, found);
        }
        if (end == nullptr) break;
        item = end + 1;
    }
    /* Kept as the rows left out. */
    for (unsigned w = 0; w < kTraceSetWords; ++w) set->leftOut[w] = invert ? chosen[w] : ~chosen[w];
    const unsigned spare = kTraceSetWords * 32 - kTracedCallCount;
    if (spare != 0) set->leftOut[kTraceSetWords - 1] &= ~0u >> spare;
    return true;
}

bool ParseTraceStatus(const char *text, unsigned *status) {
    enum { kFailedBit = 1, kSuccessfulBit = 2 };
    bool invert = false;
    while (*text == '!') invert = !invert, ++text;
    unsigned bits = 0;
    const char *item = text;
    for (;;) {
        const char *end = strchr(item, ',');
        size_t n = end != nullptr ? static_cast<size_t>(end - item) : strlen(item);
        if (SameText(item, n, "failed")) bits |= kFailedBit;
        else if (SameText(item, n, "successful")) bits |= kSuccessfulBit;
        else if (SameText(item, n, "all")) bits |= kFailedBit | kSuccessfulBit;
        else return false;
        if (end == nullptr) break;
        item = end + 1;
    }
    if (invert) bits = ~bits & (kFailedBit | kSuccessfulBit);
    if (bits == 0) return false;
    *status = bits == kFailedBit ? kStatusFailed : bits == kSuccessfulBit ? kStatusSuccessful : kStatusAll;
    return true;
}
