/*
 * What each traced call is, as its row states it (contract/traced_calls.h):
 * its class, for a filter of the calls traced, and what the log reader
 * learns of the call's socket from its line.  kCallFacts holds one entry
 * per row, in the rows' order; FindCallFacts finds one by name.  A fact
 * that names an argument the row does not have does not compile.
 */
#ifndef WIRETAP_CONTRACT_CALL_FACTS_H
#define WIRETAP_CONTRACT_CALL_FACTS_H

#include "contract/traced_calls.h"

enum CallClass : unsigned {
    kClassResolve = WIRETAP_CLASS_resolve,   /* name and address look-ups */
    kClassSocket = WIRETAP_CLASS_socket,     /* making, binding, connecting, accepting, shutting, closing */
    kClassData = WIRETAP_CLASS_data,         /* sending and receiving */
    kClassWait = WIRETAP_CLASS_wait,         /* select, poll, events, completions */
    kClassControl = WIRETAP_CLASS_control,   /* options, ioctl, start-up, clean-up, blocking hooks */
    kClassCount
};

/* "resolve", "socket", "data", "wait", "control". */
constexpr const char *CallClassName(CallClass callClass) {
    return callClass == kClassResolve   ? "resolve"
           : callClass == kClassSocket  ? "socket"
           : callClass == kClassData    ? "data"
           : callClass == kClassWait    ? "wait"
           : callClass == kClassControl ? "control"
                                        : "";
}

/* Which way the bytes that a call counts went. */
enum ByteWay : unsigned { kNoBytes, kBytesSent, kBytesReceived };

constexpr bool SameCallText(const char *a, const char *b) {
    return *a == *b && (*a == '\0' || SameCallText(a + 1, b + 1));
}
/* Whether word is one of the blank-separated names. */
constexpr bool NamesWord(const char *names, const char *word) {
    while (*names != '\0') {
        const char *p = names, *w = word;
        while (*p != '\0' && *p != ' ' && *p == *w) ++p, ++w;
        if (*w == '\0' && w != word && (*p == ' ' || *p == '\0')) return true;
        while (*p != '\0' && *p != ' ') ++p;
        names = *p == ' ' ? p + 1 : p;
    }
    return false;
}

/* Reached only while a fact names an argument that its row does not have,
   which makes the table no constant. */
inline void AFactNamesAnArgumentItsRowDoesNotHave() {}

struct CallFacts {
    const char *name;
    CallClass callClass;
    const char *placeholders;           /* the row's, to check the facts' arguments */
    ByteWay bytes = kNoBytes;
    const char *count = nullptr;        /* the argument that counts the bytes; null: the result does */
    const char *peer = nullptr;         /* the argument that is the peer's address */
    const char *listening = nullptr;    /* an accept-like call's listening socket */
    const char *accepted = nullptr;     /* and the socket it accepts on */
    const char *completed = nullptr;    /* an overlapped operation completes: the argument that holds its count */
    /* How many bytes the call may move: a length argument (send's len), or
       an array of WSABUF (lpBuffers) and its count (dwBufferCount). */
    const char *length = nullptr;
    const char *buffers = nullptr;
    const char *bufferCount = nullptr;
    bool canFail = true;                /* the result can say the call failed (not void, a hook, a yes or no) */

    constexpr CallFacts(const char *name_, unsigned callClass_, const char *placeholders_, bool canFail_ = true)
        : name(name_), callClass(static_cast<CallClass>(callClass_)), placeholders(placeholders_), canFail(canFail_) {}

    constexpr const char *Argument(const char *argument) const {
        return NamesWord(placeholders, argument) ? argument : (AFactNamesAnArgumentItsRowDoesNotHave(), argument);
    }
    /* A count: an argument's, or "result". */
    constexpr CallFacts Counted(ByteWay way, const char *argument) const {
        CallFacts facts = *this;
        facts.bytes = way;
        facts.count = SameCallText(argument, "result") ? nullptr : Argument(argument);
        return facts;
    }
    constexpr CallFacts With_sent(const char *argument) const { return Counted(kBytesSent, argument); }
    constexpr CallFacts With_received(const char *argument) const { return Counted(kBytesReceived, argument); }
    constexpr CallFacts With_peer(const char *argument) const {
        CallFacts facts = *this;
        facts.peer = Argument(argument);
        return facts;
    }
    constexpr CallFacts With_listening(const char *argument) const {
        CallFacts facts = *this;
        facts.listening = Argument(argument);
        return facts;
    }
    constexpr CallFacts With_accepted(const char *argument) const {
        CallFacts facts = *this;
        facts.accepted = Argument(argument);
        return facts;
    }
    constexpr CallFacts With_completed(const char *argument) const {
        CallFacts facts = *this;
        facts.completed = Argument(argument);
        return facts;
    }
    constexpr CallFacts With_length(const char *argument) const {
        CallFacts facts = *this;
        facts.length = Argument(argument);
        return facts;
    }
    constexpr CallFacts With_buffers(const char *argument) const {
        CallFacts facts = *this;
        facts.buffers = Argument(argument);
        return facts;
    }
    constexpr CallFacts With_buffer_count(const char *argument) const {
        CallFacts facts = *this;
        facts.bufferCount = Argument(argument);
        return facts;
    }
    /* The call has a length that can be cut: a length argument, or buffers
       and their count. */
    constexpr bool HasLength() const { return length != nullptr || (buffers != nullptr && bufferCount != nullptr); }
};

/* Whether a result of the kind can say that the call failed: "returned
   void", a previous hook and WSAIsBlocking's yes or no never do. */
#define WIRETAP_CAN_FAIL_number 1
#define WIRETAP_CAN_FAIL_socket 1
#define WIRETAP_CAN_FAIL_accepted 1
#define WIRETAP_CAN_FAIL_handle 1
#define WIRETAP_CAN_FAIL_hook 0
#define WIRETAP_CAN_FAIL_boolean 1
#define WIRETAP_CAN_FAIL_code 1
#define WIRETAP_CAN_FAIL_void 0
#define WIRETAP_CAN_FAIL_is_blocking 0
#define WIRETAP_CAN_FAIL_protoent 1
#define WIRETAP_CAN_FAIL_servent 1
#define WIRETAP_CAN_FAIL_own 1

#define WIRETAP_FACT_ITEM(fact, argument) .With_##fact(#argument)
#define WIRETAP_FACTS_ROW(V, name, dlls, ordinal, bytes, Result, failure, facts, tracer, shows, params) \
    CallFacts(#name, WIRETAP_CAT(WIRETAP_CLASS_, WIRETAP_CLASS_OF(facts)), WIRETAP_PLACEHOLDERS(params), \
              WIRETAP_CAN_FAIL_##shows != 0) \
        WIRETAP_EACH(WIRETAP_FACT_ITEM, WIRETAP_NOTHING, WIRETAP_FACTS_OF(facts)),
constexpr CallFacts kCallFacts[] = {WIRETAP_ROWS(WIRETAP_FACTS_ROW, ~)};
#undef WIRETAP_FACTS_ROW
#undef WIRETAP_FACT_ITEM
static_assert(sizeof kCallFacts / sizeof kCallFacts[0] == kTracedCallCount, "one entry per row");

/* The facts of a traced function by name, or null. */
constexpr const CallFacts *FindCallFacts(const char *name) {
    for (const CallFacts &facts : kCallFacts)
        if (SameCallText(facts.name, name)) return &facts;
    return nullptr;
}

#endif /* WIRETAP_CONTRACT_CALL_FACTS_H */
