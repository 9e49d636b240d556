/*
 * Which traced functions write lines: the set of `wiretap run -e trace=SET`
 * and of the drop-in's WIRETAP_TRACE.  SET is a comma-separated list of
 * function names as the rows spell them (connect, getaddrinfo), classes
 * after a % (%resolve, %socket, %data, %wait, %control: the rows' class
 * column, contract/call_facts.h), and "all" or "none"; a leading ! takes
 * every function but those named.
 *
 * The set is kept as a bit per row that says the row is NOT traced, so
 * that a set of all zeros traces everything, as without the option.  A
 * wrapper tests its row's bit (TraceSetLeavesOut) before anything else.
 */
#ifndef WIRETAP_CONTRACT_TRACE_SET_H
#define WIRETAP_CONTRACT_TRACE_SET_H

#include <stddef.h>
#include <stdint.h>

#include "contract/call_facts.h"

/* kTracedRow_<name>: a row's place in the table (and in kCallFacts). */
#define WIRETAP_ROW_INDEX(function, ...) kTracedRow_##function,
enum TracedRow : unsigned { WIRETAP_TRACED_CALLS(WIRETAP_ROW_INDEX) };
#undef WIRETAP_ROW_INDEX
#define WIRETAP_CHECK_ROW_INDEX(function, ...) \
    static_assert(SameCallText(kCallFacts[kTracedRow_##function].name, #function), #function ": its index is its row's");
WIRETAP_TRACED_CALLS(WIRETAP_CHECK_ROW_INDEX)
#undef WIRETAP_CHECK_ROW_INDEX

enum { kTraceSetWords = (kTracedCallCount + 31) / 32 };

/* The rows left out: bit (row % 32) of word (row / 32). */
struct TraceSet {
    uint32_t leftOut[kTraceSetWords];
};

inline bool TraceSetLeavesOut(const uint32_t *leftOut, unsigned row) {
    return ((leftOut[row >> 5] >> (row & 31)) & 1u) != 0;
}

/* Reads SET into *set.  False, with *set untouched and why in problem
   ("no traced function named 'conect' (did you mean 'connect'?)"), for a
   name or class that is not one, or an empty item. */
bool ParseTraceSet(const char *text, TraceSet *set, char *problem, size_t problemSize);

/* The calls of -e status=: every one, only those that failed (the warning
   and error lines), or only those that did not (the information lines). */
enum TraceStatus : unsigned { kStatusAll = 0, kStatusFailed = 1, kStatusSuccessful = 2 };

/* A comma-separated list of "failed", "successful" and "all", a leading !
   for the others: "failed" and "!successful" are kStatusFailed.  False for
   another word, an empty item, or a list that leaves no call. */
bool ParseTraceStatus(const char *text, unsigned *status);

#endif /* WIRETAP_CONTRACT_TRACE_SET_H */
