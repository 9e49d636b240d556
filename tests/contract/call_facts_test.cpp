// The facts of the traced calls (contract/call_facts.h): one entry per row,
// found by name, with its class by name; the WIRETAP_CALL_FACTS view agrees
// with the table; every count, peer and socket fact names a placeholder of
// its row's line.
#include <gtest/gtest.h>

#include <string.h>

#include <set>
#include <sstream>
#include <string>

#include "contract/call_facts.h"

namespace {

struct ViewRow {
    const char *name;
    unsigned callClass;
    const char *facts;
};
#define CALL_FACTS_TEST_ROW(name, callClass, facts) {#name, WIRETAP_CAT(WIRETAP_CLASS_, callClass), #facts},
const ViewRow kViewRows[] = {WIRETAP_CALL_FACTS(CALL_FACTS_TEST_ROW)};
#undef CALL_FACTS_TEST_ROW

std::set<std::string> Words(const char *names) {
    std::istringstream in(names);
    std::set<std::string> words;
    for (std::string word; in >> word;) words.insert(word);
    return words;
}

TEST(CallFactsTest, OneEntryPerRowFoundByItsName) {
    ASSERT_EQ(sizeof kViewRows / sizeof kViewRows[0], static_cast<size_t>(kTracedCallCount));
    std::set<std::string> names;
    for (size_t i = 0; i < kTracedCallCount; ++i) {
        SCOPED_TRACE(kCallFacts[i].name);
        EXPECT_STREQ(kCallFacts[i].name, kViewRows[i].name);
        EXPECT_EQ(static_cast<unsigned>(kCallFacts[i].callClass), kViewRows[i].callClass);
        EXPECT_EQ(FindCallFacts(kCallFacts[i].name), &kCallFacts[i]);
        EXPECT_TRUE(names.insert(kCallFacts[i].name).second) << "a name twice";
    }
    EXPECT_EQ(FindCallFacts("WSAConnectByNameA"), nullptr);
    EXPECT_EQ(FindCallFacts("sen"), nullptr);
}

TEST(CallFactsTest, ClassesByName) {
    const char *const kNames[kClassCount] = {"resolve", "socket", "data", "wait", "control"};
    for (unsigned c = 0; c < kClassCount; ++c) EXPECT_STREQ(CallClassName(static_cast<CallClass>(c)), kNames[c]);
    // every class has its calls
    std::set<unsigned> used;
    for (const CallFacts &facts : kCallFacts) used.insert(facts.callClass);
    EXPECT_EQ(used.size(), static_cast<size_t>(kClassCount));
}

TEST(CallFactsTest, FactsNameArgumentsOfTheirLines) {
    for (const CallFacts &facts : kCallFacts) {
        SCOPED_TRACE(facts.name);
        const std::set<std::string> words = Words(facts.placeholders);
        for (const char *argument : {facts.count, facts.peer, facts.listening, facts.accepted, facts.completed})
            if (argument != nullptr) {
                EXPECT_EQ(words.count(argument), 1u) << argument;
            }
        EXPECT_EQ(facts.listening == nullptr, facts.accepted == nullptr) << "an accept names both sockets";
        if (facts.bytes == kNoBytes) {
            EXPECT_EQ(facts.count, nullptr);
        }
        // the view shows the same facts
        const std::string view = kViewRows[&facts - kCallFacts].facts;
        if (facts.bytes == kBytesSent) {
            EXPECT_NE(view.find("(sent, "), std::string::npos) << view;
        }
        if (facts.bytes == kBytesReceived) {
            EXPECT_NE(view.find("(received, "), std::string::npos) << view;
        }
        if (facts.peer != nullptr) {
            EXPECT_NE(view.find(std::string("(peer, ") + facts.peer + ")"), std::string::npos);
        }
    }
    // the count of a call counted by its result is no argument
    EXPECT_EQ(FindCallFacts("send")->bytes, kBytesSent);
    EXPECT_EQ(FindCallFacts("send")->count, nullptr);
    EXPECT_STREQ(FindCallFacts("WSARecv")->count, "lpNumberOfBytesRecvd");
}

}  // namespace
