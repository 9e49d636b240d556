// The failures made on purpose, -e inject= (contract/call_injection.h):
// the functions an injection takes, its action and value, its when=, what is said
// of one that cannot be used, and which calls the counting injects.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "contract/call_injection.h"

namespace {

std::set<std::string> Taken(const CallInjection &injection) {
    std::set<std::string> names;
    for (unsigned row = 0; row < kTracedCallCount; ++row)
        if (InjectionTakesRow(injection, row)) names.insert(kCallFacts[row].name);
    return names;
}

std::set<std::string> Where(bool (*keep)(const CallFacts &)) {
    std::set<std::string> names;
    for (const CallFacts &facts : kCallFacts)
        if (keep(facts)) names.insert(facts.name);
    return names;
}

const std::set<std::string> kLengthCalls = {"send",    "recv",     "sendto",    "recvfrom",   "WSASend",
                                            "WSARecv", "WSASendTo", "WSARecvFrom", "WSARecvEx"};

TEST(CallInjectionTest, ReadsTheSetTheActionAndWhen) {
    struct Case {
        const char *text;
        std::set<std::string> rows;
        uint32_t action, value, first, step;
    };
    const std::set<std::string> resolveThatFail =
        Where([](const CallFacts &f) { return f.callClass == kClassResolve && f.canFail; });
    const std::set<std::string> everyOtherThan = Where([](const CallFacts &f) {
        return f.name != std::string("connect") && f.name != std::string("send");
    });
    const Case cases[] = {
        {"connect:error=WSAECONNREFUSED", {"connect"}, kInjectError, 10061, 1, 1},
        {"connect:error=wsaeconnrefused", {"connect"}, kInjectError, 10061, 1, 1},
        {"connect,WSAConnect:error=10060", {"connect", "WSAConnect"}, kInjectError, 10060, 1, 1},
        {"getaddrinfo:error=WSAHOST_NOT_FOUND", {"getaddrinfo"}, kInjectError, 11001, 1, 1},
        {"send:short=1", {"send"}, kInjectShort, 1, 1, 1},
        {"WSASend,WSARecv:short=4096", {"WSASend", "WSARecv"}, kInjectShort, 4096, 1, 1},
        {"recv:delay=0", {"recv"}, kInjectDelay, 0, 1, 1},
        {"connect:delay=600000", {"connect"}, kInjectDelay, 600000, 1, 1},
        {"connect:error=WSAETIMEDOUT:when=3", {"connect"}, kInjectError, 10060, 3, 0},
        {"connect:error=WSAETIMEDOUT:when=2+", {"connect"}, kInjectError, 10060, 2, 1},
        {"send:short=3:when=1+4", {"send"}, kInjectShort, 3, 1, 4},
        {"send:when=5+2:short=3", {"send"}, kInjectShort, 3, 5, 2},
        // A class keeps those of its functions that the action applies to.
        {"%data:short=10", kLengthCalls, kInjectShort, 10, 1, 1},
        {"%resolve:error=WSANO_DATA", resolveThatFail, kInjectError, 11004, 1, 1},
        {"!connect,send:delay=1", everyOtherThan, kInjectDelay, 1, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        CallInjection injection;
        char problem[300] = "";
        ASSERT_TRUE(ParseCallInjection(c.text, &injection, problem, sizeof problem)) << problem;
        EXPECT_EQ(Taken(injection), c.rows);
        EXPECT_EQ(injection.action, c.action);
        EXPECT_EQ(injection.value, c.value);
        EXPECT_EQ(injection.first, c.first);
        EXPECT_EQ(injection.step, c.step);
    }
}

TEST(CallInjectionTest, SaysWhatIsWrongWithASpec) {
    struct Case {
        const char *text, *problem;
    };
    const Case cases[] = {
        {"connect", "'connect' has no action (SET:error=CODE, SET:short=N or SET:delay=MS)"},
        {"connect:when=2", "'connect:when=2' has no action (SET:error=CODE, SET:short=N or SET:delay=MS)"},
        {"conect:error=1", "no traced function named 'conect' (did you mean 'connect'?)"},
        {":error=1", "an empty name in ''"},
        {"%net:error=1", "no class named '%net' (the classes: %resolve, %socket, %data, %wait, %control)"},
        {"none:error=1", "'none' names no traced function"},
        {"!all:delay=1", "'!all' names no traced function"},
        {"connect:error=WSAECONNREFUZED",
         "no error code named 'WSAECONNREFUZED' (a number above 0, or a name such as WSAECONNREFUSED)"},
        {"connect:error=", "no error code named '' (a number above 0, or a name such as WSAECONNREFUSED)"},
        {"connect:error=0", "no error code named '0' (a number above 0, or a name such as WSAECONNREFUSED)"},
        {"connect:error=-1", "no error code named '-1' (a number above 0, or a name such as WSAECONNREFUSED)"},
        {"connect:short=10",
         "short= on connect, a call with no length (short= takes recv, recvfrom, send, sendto, WSASend, WSASendTo, "
         "WSARecv, WSARecvFrom, WSARecvEx)"},
        {"send,closesocket:short=10",
         "short= on closesocket, a call with no length (short= takes recv, recvfrom, send, sendto, WSASend, "
         "WSASendTo, WSARecv, WSARecvFrom, WSARecvEx)"},
        {"%wait:short=10", "'%wait' names no function that short= applies to"},
        {"freeaddrinfo:error=1", "error= on freeaddrinfo, a call that cannot fail"},
        {"send:short=0", "short=: '0' is not a number of bytes from 1 to 2147483647"},
        {"send:short=2147483648", "short=: '2147483648' is not a number of bytes from 1 to 2147483647"},
        {"send:short=ten", "short=: 'ten' is not a number of bytes from 1 to 2147483647"},
        {"send:delay=600001", "delay=: '600001' is not a number of milliseconds from 0 to 600000"},
        {"send:delay=1s", "delay=: '1s' is not a number of milliseconds from 0 to 600000"},
        {"send:delay=1:error=1", "more than one action in 'send:delay=1:error=1' (one of error=, short= and delay=)"},
        {"send:delay=1:when=1:when=2", "when= given twice in 'send:delay=1:when=1:when=2'"},
        {"send:delay=1:when=", "when=: '' is not N, N+ or N+S (N and S from 1 to 1000000000)"},
        {"send:delay=1:when=0", "when=: '0' is not N, N+ or N+S (N and S from 1 to 1000000000)"},
        {"send:delay=1:when=+2", "when=: '+2' is not N, N+ or N+S (N and S from 1 to 1000000000)"},
        {"send:delay=1:when=2+0", "when=: '2+0' is not N, N+ or N+S (N and S from 1 to 1000000000)"},
        {"send:delay=1:when=2++", "when=: '2++' is not N, N+ or N+S (N and S from 1 to 1000000000)"},
        {"send:delay=1:when=1000000001", "when=: '1000000001' is not N, N+ or N+S (N and S from 1 to 1000000000)"},
        {"send:delay=1:when=x", "when=: 'x' is not N, N+ or N+S (N and S from 1 to 1000000000)"},
        {"send:delay=1:", "'' is not error=CODE, short=N, delay=MS or when=EXPR"},
        {"send:fail=1", "'fail=1' is not error=CODE, short=N, delay=MS or when=EXPR"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        CallInjection injection = {};
        injection.value = 77;
        char problem[300] = "";
        EXPECT_FALSE(ParseCallInjection(c.text, &injection, problem, sizeof problem));
        EXPECT_STREQ(problem, c.problem);
        EXPECT_EQ(injection.value, 77u) << "an injection refused leaves the record as it was";
    }
}

TEST(CallInjectionTest, WhenCountsTheCallsOfItsSet) {
    struct Case {
        const char *when;
        std::vector<int> injected;  // of calls 1 to 12
    };
    const Case cases[] = {
        {"", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {":when=1", {1}},
        {":when=3", {3}},
        {":when=3+", {3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {":when=3+4", {3, 7, 11}},
        {":when=1+5", {1, 6, 11}},
        {":when=2+1", {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {":when=13", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.when);
        CallInjection injection;
        char problem[300];
        ASSERT_TRUE(ParseCallInjection((std::string("send:short=1") + c.when).c_str(), &injection, problem, sizeof problem))
            << problem;
        std::vector<int> injected;
        uint32_t seen = 0;
        for (int call = 1; call <= 12; ++call) {
            bool inject = false;
            seen = NextInjectionCount(injection, seen, &inject);
            if (inject) injected.push_back(call);
            EXPECT_LT(seen, injection.first + (injection.step != 0 ? injection.step : 1)) << "the count stays bounded";
        }
        EXPECT_EQ(injected, c.injected);
    }
}

TEST(CallInjectionTest, WhenKeepsItsStepPastAnyNumberOfCalls) {
    CallInjection injection;
    char problem[300];
    ASSERT_TRUE(ParseCallInjection("send:short=1:when=1000000000+7", &injection, problem, sizeof problem)) << problem;
    // From the billionth call on, every seventh: the count kept stays small.
    bool inject = false;
    uint32_t seen = NextInjectionCount(injection, 999999999u, &inject);
    EXPECT_TRUE(inject);
    unsigned injected = 0;
    for (unsigned call = 0; call < 7 * 1000; ++call) {
        seen = NextInjectionCount(injection, seen, &inject);
        injected += inject ? 1 : 0;
    }
    EXPECT_EQ(injected, 1000u);
}

}  // namespace
