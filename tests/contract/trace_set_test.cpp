// The set of traced functions and the status filter (contract/trace_set.h):
// names, classes, "!", all and none, and what is said of a word that is
// none of them.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "contract/trace_set.h"

namespace {

// The functions that a set traces.
std::set<std::string> Traced(const TraceSet &set) {
    std::set<std::string> names;
    for (unsigned row = 0; row < kTracedCallCount; ++row)
        if (!TraceSetLeavesOut(set.leftOut, row)) names.insert(kCallFacts[row].name);
    return names;
}

std::set<std::string> OfClass(CallClass callClass, bool in) {
    std::set<std::string> names;
    for (const CallFacts &facts : kCallFacts)
        if ((facts.callClass == callClass) == in) names.insert(facts.name);
    return names;
}

std::set<std::string> AllBut(std::set<std::string> left) {
    std::set<std::string> names;
    for (const CallFacts &facts : kCallFacts)
        if (left.count(facts.name) == 0) names.insert(facts.name);
    return names;
}

TEST(TraceSetTest, NamesClassesAndTheirInverse) {
    struct Case {
        const char *text;
        std::set<std::string> traced;
    };
    std::set<std::string> resolveAndConnect = OfClass(kClassResolve, true);
    resolveAndConnect.insert("connect");
    const Case cases[] = {
        {"connect", {"connect"}},
        {"connect,getaddrinfo", {"connect", "getaddrinfo"}},
        {"connect,connect", {"connect"}},
        {"!select", AllBut({"select"})},
        {"!connect,send", AllBut({"connect", "send"})},
        {"!!connect", {"connect"}},
        {"%resolve", OfClass(kClassResolve, true)},
        {"%socket", OfClass(kClassSocket, true)},
        {"%data", OfClass(kClassData, true)},
        {"%wait", OfClass(kClassWait, true)},
        {"%control", OfClass(kClassControl, true)},
        {"!%wait", OfClass(kClassWait, false)},
        {"%resolve,connect", resolveAndConnect},
        {"all", AllBut({})},
        {"none", {}},
        {"!all", {}},
        {"!none", AllBut({})},
        {"WSAConnect", {"WSAConnect"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        TraceSet set;
        char problem[200] = "";
        ASSERT_TRUE(ParseTraceSet(c.text, &set, problem, sizeof problem)) << problem;
        EXPECT_EQ(Traced(set), c.traced);
        // No bit past the last row: a set of all the rows is all zeros.
        if (c.traced.size() == kTracedCallCount)
            for (uint32_t word : set.leftOut) EXPECT_EQ(word, 0u);
    }
}

TEST(TraceSetTest, EveryClassHasItsFunctions) {
    for (unsigned c = 0; c < kClassCount; ++c) {
        SCOPED_TRACE(CallClassName(static_cast<CallClass>(c)));
        EXPECT_FALSE(OfClass(static_cast<CallClass>(c), true).empty());
    }
}

TEST(TraceSetTest, AWordThatIsNoneIsNamedWithTheNearestName) {
    struct Case {
        const char *text;
        const char *problem;
    };
    const Case cases[] = {
        {"conect", "no traced function named 'conect' (did you mean 'connect'?)"},
        {"connect,sedn", "no traced function named 'sedn' (did you mean 'send'?)"},
        {"wsaconnect", "no traced function named 'wsaconnect' (did you mean 'WSAConnect'?)"},
        {"open", "no traced function named 'open'"},
        {"%sock", "no class named '%sock' (the classes: %resolve, %socket, %data, %wait, %control)"},
        {"%", "no class named '%' (the classes: %resolve, %socket, %data, %wait, %control)"},
        {"", "an empty name in ''"},
        {"connect,", "an empty name in 'connect,'"},
        {"!", "an empty name in ''"},
        {"connect,,send", "an empty name in 'connect,,send'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        TraceSet set;
        for (uint32_t &word : set.leftOut) word = 0x5A5A5A5Au;
        char problem[200] = "";
        EXPECT_FALSE(ParseTraceSet(c.text, &set, problem, sizeof problem));
        EXPECT_STREQ(problem, c.problem);
        for (uint32_t word : set.leftOut) EXPECT_EQ(word, 0x5A5A5A5Au);
    }
}

TEST(TraceSetTest, StatusFailedOrSuccessful) {
    struct Case {
        const char *text;
        bool valid;
        unsigned status;
    };
    const Case cases[] = {
        {"failed", true, kStatusFailed},         {"successful", true, kStatusSuccessful},
        {"!successful", true, kStatusFailed},    {"!failed", true, kStatusSuccessful},
        {"all", true, kStatusAll},               {"failed,successful", true, kStatusAll},
        {"!all", false, 0},                      {"failed,", false, 0},
        {"", false, 0},                          {"fail", false, 0},
        {"unfinished", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        unsigned status = 77;
        EXPECT_EQ(ParseTraceStatus(c.text, &status), c.valid);
        EXPECT_EQ(status, c.valid ? c.status : 77u);
    }
}

}  // namespace
