/*
 * Failures made on purpose: `wiretap run -e inject=SET:ACTION[:when=EXPR]`.
 * SET names the functions as -e trace= does (contract/trace_set.h); ACTION
 * is one of
 *   error=CODE   the call is not made: it returns its row's failure value
 *                (contract/traced_calls.h) with CODE (a number or a name,
 *                WSAECONNREFUSED) where the program reads it;
 *   short=N      the call is made with at most N bytes (1 or more): the
 *                calls with a length (contract/call_facts.h, HasLength);
 *   delay=MS     the call is made after MS milliseconds (0 to 600000);
 * and when= says which of the calls of SET, counted from 1 in each process:
 * N (the Nth only), N+ (the Nth and every one after it), N+S (the Nth and
 * every Sth after it); without it, every call.
 *
 * The parsed form is a fixed-size plain record, so that it travels inside
 * the hook's settings to the children and to the other width byte for byte
 * (tracing/hook_inject.h).
 */
#ifndef WIRETAP_CONTRACT_CALL_INJECTION_H
#define WIRETAP_CONTRACT_CALL_INJECTION_H

#include <stddef.h>
#include <stdint.h>

#include "contract/trace_set.h"

enum InjectionAction : uint32_t { kInjectNone = 0, kInjectError = 1, kInjectShort = 2, kInjectDelay = 3 };

enum {
    kMaxCallInjections = 8,         /* -e inject= given at most this many times */
    kMaxInjectionDelay = 600000,    /* delay=: ten minutes */
    kMaxInjectionCount = 1000000000 /* when='s numbers */
};

/* One -e inject=. */
struct CallInjection {
    uint32_t rows[kTraceSetWords];  /* the rows injected into: bit (row % 32) of word (row / 32) */
    uint32_t action;                /* InjectionAction */
    uint32_t value;                 /* the code, the bytes, the milliseconds */
    uint32_t first;                 /* when=: the first call injected, from 1 */
    uint32_t step;                  /* and then every step-th; 0: that call alone */
};

struct CallInjections {
    uint32_t count;
    CallInjection items[kMaxCallInjections];
};

inline bool InjectionTakesRow(const CallInjection &injection, unsigned row) {
    return ((injection.rows[row >> 5] >> (row & 31)) & 1u) != 0;
}

/* Reads "SET:ACTION[:when=EXPR]" into *injection.  False, with why in
   problem ("no error code named 'WSAECONNREFUZED'"), for a SET that names
   no traced function (or none that the action applies to), an action that
   is not one, a code name that is not one, short= on a function named that
   has no length, error= on one named that cannot fail, or a malformed
   when=.  A class (%data) takes those of its functions that the action
   applies to. */
bool ParseCallInjection(const char *text, CallInjection *injection, char *problem, size_t problemSize);

/* The when= counting of one injection: seen is the count kept for it (0
   before its first call); the call that comes now is injected or not
   (*inject), and the count to keep next is returned.  The count stays
   below first + step, however many calls come. */
uint32_t NextInjectionCount(const CallInjection &injection, uint32_t seen, bool *inject);

#endif /* WIRETAP_CONTRACT_CALL_INJECTION_H */
