// Many threads of this process and several processes append to one log at
// once: every line arrives exactly once and whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>

#include "test_support.h"
#include "wiretap.h"

namespace {

// "send(P, 0x0, L, T) returned L" from the probe and from this process
struct LineKey {
    int process, thread, line;
    bool operator<(const LineKey &o) const {
        return std::tie(process, thread, line) < std::tie(o.process, o.thread, o.line);
    }
};

TEST(ConcurrencyTest, ThreadsAndProcessesAppendToOneLogWithoutLoss) {
    const char *probe = getenv("WIRETAP_PROBE");
    ASSERT_NE(probe, nullptr);
    const int kThreads = 16, kLines = 300;
    const int kProcesses = 4, kProcessThreads = 4;
    std::string log = wt::TempPath("shared");

    // The processes start first and this process's threads join them.
    std::vector<std::vector<std::string>> argLists;
    for (int p = 1; p <= kProcesses; ++p)
        argLists.push_back({"append", log, std::to_string(p), std::to_string(kProcessThreads), std::to_string(kLines)});
    bool processesOk = false;
    std::thread children([&] { processesOk = wt::RunProcessesTogether(probe, argLists); });
    wt::RunThreads(kThreads, [&](int t) {
        if (!WSAEnableTrace(log.c_str(), TRACE_FLAG_SOCKETS)) return;
        for (int line = 0; line < kLines; ++line) TX_send(line, 0, nullptr, line, t);
        WSADisableTrace();
    });
    children.join();
    ASSERT_TRUE(processesOk);

    std::string text = wt::ReadFile(log);
    ASSERT_EQ(text.substr(text.size() - 2), "\r\n");
    std::map<LineKey, int> seen;
    int control = 0, torn = 0;
    for (const std::string &line : wt::SplitLines(text)) {
        if (line.find(" INF: started process 0x") != std::string::npos ||
            line.find(" INF: stopped process 0x") != std::string::npos) {
            ++control;
            continue;
        }
        LineKey key;
        int len = -1, result = -2;
        char tail = 0;
        size_t label = line.find(" INF: send(");
        if (label == std::string::npos ||
            sscanf(line.c_str() + label, " INF: send(%d, 0x0, %d, %d) returned %d%c", &key.process, &len, &key.thread,
                   &result, &tail) != 4 ||
            len != result) {
            ++torn;
            continue;
        }
        key.line = len;
        seen[key]++;
    }
    EXPECT_EQ(torn, 0);
    const int kExpected = (kThreads + kProcesses * kProcessThreads) * kLines;
    int once = 0;
    for (const auto &entry : seen) once += entry.second == 1 ? 1 : 0;
    EXPECT_EQ(static_cast<int>(seen.size()), kExpected);
    EXPECT_EQ(once, kExpected) << "a line arrived more than once";
    EXPECT_EQ(control, 2 * (kThreads + kProcesses * kProcessThreads));
    printf("%d threads here and %d processes of %d threads: %d lines of %d, %d started/stopped lines, %d torn\n",
           kThreads, kProcesses, kProcessThreads, static_cast<int>(seen.size()), kExpected, control, torn);
    wt::RemoveFile(log);
}

}  // namespace
