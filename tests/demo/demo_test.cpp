// One run of the demo: it exits 0, and its two logs hold every kind of line
// the session makes, each ended by CR LF.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

std::vector<std::string> Labelled(const std::vector<std::string> &lines) {
    std::vector<std::string> out;
    for (const std::string &line : lines) out.push_back("WIRETAP_DEMO " + line);
    return out;
}

bool EveryLineEndsWithCrLf(const std::string &text) {
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        if (at == 0 || text[at - 1] != '\r') return false;
    return !text.empty() && text.back() == '\n';
}

TEST(DemoTest, SessionLogsHoldEveryKindOfLine) {
    const char *demo = getenv("WIRETAP_DEMO");
    ASSERT_NE(demo, nullptr) << "WIRETAP_DEMO names the demo program";
    std::string mainLog = wt::TempPath("demo-main"), threadLog = wt::TempPath("demo-thread");
    ASSERT_EQ(wt::RunProcess(demo, {"--log", mainLog, "--thread-log", threadLog}), 0);

    std::string main = wt::ReadFile(mainLog), thread = wt::ReadFile(threadLog);
    EXPECT_TRUE(EveryLineEndsWithCrLf(main)) << main;
    EXPECT_TRUE(EveryLineEndsWithCrLf(thread)) << thread;
    std::string missing;
    EXPECT_TRUE(wt::LogHasLines(main, Labelled({
        "INF: started process 0x{#main} trace on {t}",
        "INF: connect({client}, 127.0.0.1:{port}, 16) returned 0",
        "WRN: recv({accepted}, {p}, 64, 0) returned -1 [10035]",
        "ERR: connect({refused}, 127.0.0.1:{idle}, 16) returned -1 [10061]",
        "WRN: gethostbyname(\"wiretap-demo.invalid\") returned NULL [{notFound}]",
        "INF: getservbyname(\"ftp\", \"tcp\") returned 21 (ftp)",
        "INF: WSAAsyncGetHostByName({p}, 0x8001, \"localhost\", {p}, 1024) returned {p}",
        "INF: stopped process 0x{#main} trace on {t}",
    }), &missing)) << "missing: " << missing << "\n" << main;
    EXPECT_TRUE(wt::LogHasLines(thread, Labelled({
        "INF: started process 0x{#second} trace on {t}",
        "INF: recvfrom({udp}, {p}, 16, 0, 127.0.0.1:{port}, {p}) returned 4",
        "WRN: recvfrom({udp}, {p}, 16, 0, 127.0.0.1:{port}, {p}) returned -1 [10035]",
        "INF: stopped process 0x{#second} trace on {t}",
    }), &missing)) << "missing: " << missing << "\n" << thread;
}

}  // namespace
