/* The failures made on purpose, -e inject= (see call_injection.h). */
#include "contract/call_injection.h"

#include <stdio.h>
#include <string.h>

#include "contract/error_codes.h"

namespace {

enum { kLongestSet = 2047 };

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameTextNoCase(const char *a, size_t n, const char *b) {
    if (strlen(b) != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

bool Starts(const char *text, size_t n, const char *prefix) {
    size_t p = strlen(prefix);
    return n >= p && memcmp(text, prefix, p) == 0;
}

/* The n characters of text as a decimal number from least to most. */
bool ReadCount(const char *text, size_t n, uint32_t least, uint32_t most, uint32_t *value) {
    if (n == 0 || n > 10) return false;
    uint64_t number = 0;
    for (size_t i = 0; i < n; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        number = number * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    if (number < least || number > most) return false;
    *value = static_cast<uint32_t>(number);
    return true;
}

/* A code: a number above 0, or the name of a Windows Sockets error. */
bool ReadCode(const char *text, size_t n, uint32_t *code) {
    if (n > 0 && text[0] >= '0' && text[0] <= '9') return ReadCount(text, n, 1, 0x7FFFFFFFu, code);
    size_t count = 0;
    const WinsockError *errors = WinsockErrors(&count);
    for (size_t i = 0; i < count; ++i)
        if (SameTextNoCase(text, n, errors[i].name)) {
            *code = static_cast<uint32_t>(errors[i].code);
            return true;
        }
    return false;
}

/* when=: "N", "N+" or "N+S". */
bool ReadWhen(const char *text, size_t n, uint32_t *first, uint32_t *step) {
    const char *plus = static_cast<const char *>(memchr(text, '+', n));
    if (plus == nullptr) {
        *step = 0;
        return ReadCount(text, n, 1, kMaxInjectionCount, first);
    }
    size_t head = static_cast<size_t>(plus - text), tail = n - head - 1;
    if (!ReadCount(text, head, 1, kMaxInjectionCount, first)) return false;
    if (tail == 0) {
        *step = 1;
        return true;
    }
    return ReadCount(plus + 1, tail, 1, kMaxInjectionCount, step);
}

bool Applies(uint32_t action, const CallFacts &facts) {
    return action == kInjectError ? facts.canFail : action == kInjectShort ? facts.HasLength() : true;
}

const char *ActionName(uint32_t action) {
    return action == kInjectError ? "error=" : action == kInjectShort ? "short=" : "delay=";
}

/* The functions with a length, for a message: "send, recv, ...". */
void ListLengthCalls(char *out, size_t size) {
    size_t used = 0;
    out[0] = '\0';
    for (const CallFacts &facts : kCallFacts) {
        if (!facts.HasLength()) continue;
        int n = snprintf(out + used, size - used, used == 0 ? "%s" : ", %s", facts.name);
        if (n < 0 || static_cast<size_t>(n) >= size - used) return;
        used += static_cast<size_t>(n);
    }
}

/* The function names of set (not its classes, nor all and none) that the
   action does not apply to: the first is a problem. */
bool CheckNamedFunctions(const char *set, uint32_t action, char *problem, size_t problemSize) {
    const char *item = set;
    for (;;) {
        const char *end = strchr(item, ',');
        size_t n = end != nullptr ? static_cast<size_t>(end - item) : strlen(item);
        for (const CallFacts &facts : kCallFacts) {
            if (strlen(facts.name) != n || memcmp(item, facts.name, n) != 0 || Applies(action, facts)) continue;
            if (action == kInjectShort) {
                char calls[600];
                ListLengthCalls(calls, sizeof calls);
                snprintf(problem, problemSize, "short= on %s, a call with no length (short= takes %s)", facts.name, calls);
            } else {
                snprintf(problem, problemSize, "error= on %s, a call that cannot fail", facts.name);
            }
            return false;
        }
        if (end == nullptr) return true;
        item = end + 1;
    }
}

}  // namespace

bool ParseCallInjection(const char *text, CallInjection *injection, char *problem, size_t problemSize) {
    const char *colon = strchr(text, ':');
    if (colon == nullptr) {
        snprintf(problem, problemSize, "'%.100s' has no action (SET:error=CODE, SET:short=N or SET:delay=MS)", text);
        return false;
    }
    const size_t setLength = static_cast<size_t>(colon - text);
    if (setLength > kLongestSet) {
        snprintf(problem, problemSize, "the set is longer than %d characters", kLongestSet);
        return false;
    }
    char set[kLongestSet + 1];
    memcpy(set, text, setLength);
    set[setLength] = '\0';
    TraceSet traceSet;
    if (!ParseTraceSet(set, &traceSet, problem, problemSize)) return false;

    CallInjection parsed = {};
    parsed.first = 1;
    parsed.step = 1;
    bool haveWhen = false;
    for (const char *item = colon + 1;;) {
        const char *end = strchr(item, ':');
        size_t n = end != nullptr ? static_cast<size_t>(end - item) : strlen(item);
        const int shown = static_cast<int>(n > 100 ? 100 : n);
        uint32_t action = Starts(item, n, "error=") ? kInjectError
                          : Starts(item, n, "short=") ? kInjectShort
                          : Starts(item, n, "delay=") ? kInjectDelay
                                                      : kInjectNone;
        if (action != kInjectNone) {
            if (parsed.action != kInjectNone) {
                snprintf(problem, problemSize, "more than one action in '%.100s' (one of error=, short= and delay=)", text);
                return false;
            }
            const char *value = item + 6;
            const size_t length = n - 6;
            const int valueShown = static_cast<int>(length > 64 ? 64 : length);
            bool good = action == kInjectError   ? ReadCode(value, length, &parsed.value)
                        : action == kInjectShort ? ReadCount(value, length, 1, 0x7FFFFFFFu, &parsed.value)
                                                 : ReadCount(value, length, 0, kMaxInjectionDelay, &parsed.value);
            if (!good) {
                if (action == kInjectError)
                    snprintf(problem, problemSize,
                             "no error code named '%.*s' (a number above 0, or a name such as WSAECONNREFUSED)",
                             valueShown, value);
                else if (action == kInjectShort)
                    snprintf(problem, problemSize, "short=: '%.*s' is not a number of bytes from 1 to 2147483647",
                             valueShown, value);
                else
                    snprintf(problem, problemSize, "delay=: '%.*s' is not a number of milliseconds from 0 to %d",
                             valueShown, value, static_cast<int>(kMaxInjectionDelay));
                return false;
            }
            parsed.action = action;
        } else if (Starts(item, n, "when=")) {
            if (haveWhen) {
                snprintf(problem, problemSize, "when= given twice in '%.100s'", text);
                return false;
            }
            if (!ReadWhen(item + 5, n - 5, &parsed.first, &parsed.step)) {
                snprintf(problem, problemSize, "when=: '%.*s' is not N, N+ or N+S (N and S from 1 to %d)",
                         shown > 5 ? shown - 5 : 0, item + 5, static_cast<int>(kMaxInjectionCount));
                return false;
            }
            haveWhen = true;
        } else {
            snprintf(problem, problemSize, "'%.*s' is not error=CODE, short=N, delay=MS or when=EXPR", shown, item);
            return false;
        }
        if (end == nullptr) break;
        item = end + 1;
    }
    if (parsed.action == kInjectNone) {
        snprintf(problem, problemSize, "'%.100s' has no action (SET:error=CODE, SET:short=N or SET:delay=MS)", text);
        return false;
    }

    /* A function named outright must take the action; a class, or a set
       after !, keeps those of its functions that do. */
    const char *names = set;
    bool invert = false;
    while (*names == '!') invert = !invert, ++names;
    if (!invert && !CheckNamedFunctions(names, parsed.action, problem, problemSize)) return false;
    bool any = false, anyApplies = false;
    for (unsigned row = 0; row < kTracedCallCount; ++row) {
        if (TraceSetLeavesOut(traceSet.leftOut, row)) continue;
        any = true;
        if (!Applies(parsed.action, kCallFacts[row])) continue;
        anyApplies = true;
        parsed.rows[row >> 5] |= 1u << (row & 31);
    }
    if (!any) {
        snprintf(problem, problemSize, "'%.100s' names no traced function", set);
        return false;
    }
    if (!anyApplies) {
        snprintf(problem, problemSize, "'%.100s' names no function that %s applies to", set, ActionName(parsed.action));
        return false;
    }
    *injection = parsed;
    return true;
}

uint32_t NextInjectionCount(const CallInjection &injection, uint32_t seen, bool *inject) {
    const uint64_t call = static_cast<uint64_t>(seen) + 1;
    const uint64_t first = injection.first != 0 ? injection.first : 1;
    if (call < first) {
        *inject = false;
        return static_cast<uint32_t>(call);
    }
    if (injection.step == 0) {
        *inject = call == first;
        return static_cast<uint32_t>(first);
    }
    const uint64_t past = (call - first) % injection.step;
    *inject = past == 0;
    return static_cast<uint32_t>(first + past);
}
