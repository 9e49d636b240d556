// The trace table: enabling, nesting, disabling, the table's limits, the
// default and cut log paths, the line label and the started/stopped lines.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "test_support.h"
#include "wiretap.h"
#ifndef _WIN32
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "line/trace_options.h"
#include "platform/platform.h"
#include "traces/trace_table.h"
#endif

namespace {

std::string TracePathOfThisThread() {
    char path[512] = {0};
    WSAGetTraceFile(path, sizeof path);
    return path;
}

const char *ProbePath() { return getenv("WIRETAP_PROBE"); }

class TraceTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(WSAGetTraceUsage(), 0) << "a record of an earlier test is still registered";
        log_ = wt::TempPath("trace-table");
    }
    void TearDown() override {
        while (WSADisableTrace()) {
        }
        wt::RemoveFile(log_);
    }
    std::string log_;
};

TEST_F(TraceTableTest, EnableNestsAndOnlyTheOutermostWritesLines) {
    ASSERT_EQ(WSAEnableTrace(log_.c_str(), TRACE_FLAG_SOCKETS), 1);
    std::string other = wt::TempPath("trace-table-other");
    // The second enable only counts: it keeps the first path and flags and writes nothing.
    ASSERT_EQ(WSAEnableTrace(other.c_str(), TRACE_FLAG_WARNINGS), 1);
    EXPECT_EQ(TracePathOfThisThread(), log_);
    EXPECT_EQ(static_cast<unsigned>(WSAGetTraceFlags()), TRACE_FLAG_SOCKETS);
    EXPECT_EQ(WSAGetTraceUsage(), 1) << "the usage count counts threads, not enables";
    ASSERT_EQ(WSAEnableTrace(nullptr, 0), 1);
    EXPECT_EQ(WSAGetTraceUsage(), 1);

    EXPECT_EQ(WSADisableTrace(), 1);
    EXPECT_EQ(WSADisableTrace(), 1);
    EXPECT_EQ(WSAGetTraceUsage(), 1) << "one enable is still unmatched";
    EXPECT_EQ(WSASetTraceFile(log_.c_str()), 1);
    std::vector<std::string> lines = wt::SplitLines(wt::ReadFile(log_));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(wt::IsStartedLine(lines[0], wt::SelfLabel())) << lines[0];

    EXPECT_EQ(WSADisableTrace(), 1);
    EXPECT_EQ(WSAGetTraceUsage(), 0);
    lines = wt::SplitLines(wt::ReadFile(log_));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(wt::IsStoppedLine(lines[1], wt::SelfLabel())) << lines[1];
    EXPECT_FALSE(wt::FileExists(other));

    EXPECT_EQ(WSADisableTrace(), 0) << "no record left";
    EXPECT_EQ(WSASetTraceFile(log_.c_str()), 0);
}

TEST_F(TraceTableTest, StartedAndStoppedLinesAreExact) {
    ASSERT_EQ(WSAEnableTrace(log_.c_str(), 1), 1);
    ASSERT_EQ(WSADisableTrace(), 1);
    std::string text = wt::ReadFile(log_);
    char id[32];
    snprintf(id, sizeof id, "0x%X", wt::CurrentThreadIdForTest());
    // "<LABEL> INF: started process 0x<ID> trace on MM-DD-YYYY hh:mm:ss" CR LF, twice
    std::string started = wt::OwnLine(wt::kInf, std::string("started process ") + id + " trace on {t}");
    std::string stopped = wt::OwnLine(wt::kInf, std::string("stopped process ") + id + " trace on {t}");
    EXPECT_TRUE(wt::LogMatches(text, {started.substr(0, started.size() - 2), stopped.substr(0, stopped.size() - 2)}))
        << text;
    // upper-case hexadecimal, no leading zeros
    EXPECT_NE(id[2], '0');
}

TEST_F(TraceTableTest, FlagsZeroAreStoredAsAll) {
    ASSERT_EQ(WSAEnableTrace(log_.c_str(), 0), 1);
    EXPECT_EQ(WSAGetTraceFlags(), -1);
    EXPECT_EQ(static_cast<unsigned>(WSAGetTraceFlags()), TRACE_FLAG_ALL);
}

TEST_F(TraceTableTest, NullOrEmptyPathGivesTheDefaultInTheTemporaryDirectory) {
    std::string dir = wt::TempDirectoryForTest();
    for (const char *path : {static_cast<const char *>(nullptr), ""}) {
        ASSERT_EQ(WSAEnableTrace(path, 0), 1);
        EXPECT_EQ(TracePathOfThisThread(), dir + "WIRELOG.LOG");
        ASSERT_EQ(WSADisableTrace(), 1);
        // the set path is replaced by the default again
        ASSERT_EQ(WSAEnableTrace(log_.c_str(), 0), 1);
        ASSERT_EQ(WSASetTraceFile(path), 1);
        EXPECT_EQ(TracePathOfThisThread(), dir + "WIRELOG.LOG");
        ASSERT_EQ(WSADisableTrace(), 1);
    }
    wt::RemoveFile(dir + "WIRELOG.LOG");
}

TEST_F(TraceTableTest, DefaultPathAddsASeparatorOnlyWhenMissing) {
    std::string saved = wt::TempDirectoryForTest();
    std::string base = saved.substr(0, saved.size() - 1);   // without its separator
    struct Case {
        std::string dir;
        std::string expected;
    } cases[] = {
        {base, saved + "WIRELOG.LOG"},
        {saved, saved + "WIRELOG.LOG"},
        // too long for the 255 characters of a log path: the name alone, in the current directory
        {saved + std::string(250, 'd'), "WIRELOG.LOG"},
    };
    for (const Case &c : cases) {
        wt::SetTempDirectoryForTest(c.dir);
        ASSERT_EQ(WSAEnableTrace(nullptr, 0), 1);
        EXPECT_EQ(TracePathOfThisThread(), c.expected) << c.dir;
        ASSERT_EQ(WSADisableTrace(), 1);
    }
    wt::SetTempDirectoryForTest(base);
    wt::RemoveFile(saved + "WIRELOG.LOG");
    wt::RemoveFile("WIRELOG.LOG");
}

TEST_F(TraceTableTest, LongPathIsCutTo255Characters) {
    std::string longPath(300, 'p');
    ASSERT_EQ(WSAEnableTrace(log_.c_str(), 0), 1);
    ASSERT_EQ(WSASetTraceFile(longPath.c_str()), 1);
    EXPECT_EQ(TracePathOfThisThread(), longPath.substr(0, 255));
    std::string exact(255, 'q');
    ASSERT_EQ(WSASetTraceFile(exact.c_str()), 1);
    EXPECT_EQ(TracePathOfThisThread(), exact);
    ASSERT_EQ(WSASetTraceFile(log_.c_str()), 1);
}

TEST_F(TraceTableTest, ThreadWithoutRecordIsRefused) {
    char buffer[64] = "untouched";
    EXPECT_EQ(WSADisableTrace(), 0);
    EXPECT_EQ(WSASetTraceFile(log_.c_str()), 0);
    EXPECT_EQ(WSAGetTraceFile(buffer, sizeof buffer), 0);
    EXPECT_EQ(WSAGetTraceFlags(), 0);
    EXPECT_EQ(WSASetTraceFlags(5), 0);
    EXPECT_EQ(WSAGetTraceUsage(), 0);
    EXPECT_FALSE(wt::FileExists(log_));
}

// 128 threads hold a record each; the 129th is refused; afterwards the
// table is empty and the next record takes the first slot again.
TEST_F(TraceTableTest, TableHolds128ThreadsAndIsReusedFromSlotZero) {
    const int kThreads = 128;
    std::atomic<int> enabled{0};
    std::atomic<bool> release{false};
    std::atomic<int> refused{-1};
    std::thread holders([&] {
        wt::RunThreads(kThreads, [&](int) {
            if (WSAEnableTrace(log_.c_str(), 1) == 1) enabled++;
            while (!release.load()) std::this_thread::yield();
            WSADisableTrace();
        });
    });
    while (enabled.load() < kThreads) std::this_thread::yield();
    EXPECT_EQ(WSAGetTraceUsage(), kThreads);
    std::thread extra([&] { refused = WSAEnableTrace(log_.c_str(), 1); });
    extra.join();
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(WSAGetTraceUsage(), kThreads);
    release = true;
    holders.join();
    EXPECT_EQ(enabled.load(), kThreads);
    EXPECT_EQ(WSAGetTraceUsage(), 0);
    // every holder wrote its started and its stopped line, the refused one nothing
    EXPECT_EQ(wt::SplitLines(wt::ReadFile(log_)).size(), 2u * kThreads);
#ifndef _WIN32
    EXPECT_EQ(g_traceTable.highWater.load(), 0);
    ASSERT_EQ(WSAEnableTrace(log_.c_str(), 1), 1);
    EXPECT_EQ(FindThreadTraceSlot(), 0);
#endif
}

#ifndef _WIN32
// The options size the table: WIRETAP.DLL's 128 unless more are asked for
// (the tracing face asks for every thread); as many threads as fit hold a
// record at once, the next is refused.
TEST_F(TraceTableTest, TheOptionsSizeTheTable) {
    struct SizeCase {
        unsigned asked;
        int fits;
    };
    const SizeCase cases[] = {{0, 128}, {64, 128}, {200, 200}, {129, 129}};
    for (const SizeCase &c : cases) {
        SCOPED_TRACE("asked for " + std::to_string(c.asked));
        TraceOptions options = {};
        options.threadSlots = c.asked;
        ASSERT_TRUE(SetTraceOptions(&options));
        EXPECT_EQ(TraceTableCapacity(), c.fits);
        std::atomic<int> enabled{0};
        std::atomic<bool> release{false};
        std::thread holders([&] {
            wt::RunThreads(c.fits, [&](int) {
                if (WSAEnableTrace(log_.c_str(), 1) == 1) enabled++;
                while (!release.load()) std::this_thread::yield();
                WSADisableTrace();
            });
        });
        while (enabled.load() < c.fits) std::this_thread::yield();
        int refused = -1;
        std::thread extra([&] { refused = WSAEnableTrace(log_.c_str(), 1); });
        extra.join();
        EXPECT_EQ(refused, 0);
        release = true;
        holders.join();
        EXPECT_EQ(WSAGetTraceUsage(), 0);
    }
    SetTraceOptions(nullptr);
    EXPECT_EQ(TraceTableCapacity(), 128);
}

TEST_F(TraceTableTest, FreedSlotIsReusedBeforeTheTableGrows) {
    std::atomic<int> stage{0};
    std::thread first([&] {
        WSAEnableTrace(log_.c_str(), 1);
        stage = 1;
        while (stage.load() != 2) std::this_thread::yield();
        WSADisableTrace();
        stage = 3;
    });
    while (stage.load() != 1) std::this_thread::yield();
    ASSERT_EQ(WSAEnableTrace(log_.c_str(), 1), 1);
    EXPECT_EQ(FindThreadTraceSlot(), 1);
    stage = 2;
    while (stage.load() != 3) std::this_thread::yield();
    first.join();
    EXPECT_EQ(g_traceTable.highWater.load(), 2) << "the high-water count shrinks only when the last record goes";
    int slot = -1;
    std::thread third([&] {
        WSAEnableTrace(log_.c_str(), 1);
        slot = FindThreadTraceSlot();
        WSADisableTrace();
    });
    third.join();
    EXPECT_EQ(slot, 0);
    ASSERT_EQ(WSADisableTrace(), 1);
    EXPECT_EQ(g_traceTable.highWater.load(), 0);
}

// An append of one chosen thread is held in the platform's append until the
// test lets it go, as a thread ended in the middle of its write would hold
// it for good.
struct HeldAppend {
    std::mutex mutex;
    std::condition_variable changed;
    std::thread::id heldThread;
    bool holding = false;
    bool released = false;
};
HeldAppend *s_held = nullptr;

size_t HoldingAppend(const char *path, const void *data, size_t size) {
    HeldAppend *held = s_held;
    if (std::this_thread::get_id() == held->heldThread) {
        std::unique_lock<std::mutex> lock(held->mutex);
        held->holding = true;
        held->changed.notify_all();
        held->changed.wait(lock, [&] { return held->released; });
    }
    return kSystemPlatformCalls.appendToFile(path, data, size);
}

// While one thread is in the middle of writing its started line (or its
// stopped line), every other thread still switches its trace on, traces and
// switches it off: no lock of the table is held across a write.
TEST_F(TraceTableTest, AWriteInProgressHoldsUpNoOtherThread) {
    enum Held { kStartedLine, kStoppedLine };
    const Held cases[] = {kStartedLine, kStoppedLine};
    for (Held which : cases) {
        SCOPED_TRACE(which == kStartedLine ? "held in its started line" : "held in its stopped line");
        HeldAppend held;
        s_held = &held;
        g_platformCalls.appendToFile = HoldingAppend;
        std::string heldLog = wt::TempPath("trace-table-held");
        std::atomic<bool> heldEnabled{false};
        unsigned heldId = 0, otherId = 0;
        std::thread holder([&] {
            heldId = wt::CurrentThreadIdForTest();
            if (which == kStoppedLine) heldEnabled = WSAEnableTrace(heldLog.c_str(), 0) == 1;
            {
                std::lock_guard<std::mutex> lock(held.mutex);
                held.heldThread = std::this_thread::get_id();
            }
            if (which == kStartedLine) heldEnabled = WSAEnableTrace(heldLog.c_str(), 0) == 1;
            WSADisableTrace();
        });
        {
            std::unique_lock<std::mutex> lock(held.mutex);
            held.changed.wait(lock, [&] { return held.holding; });
        }

        std::atomic<bool> done{false};
        int enabled = -1, disabled = -1;
        std::thread other([&] {
            otherId = wt::CurrentThreadIdForTest();
            enabled = WSAEnableTrace(log_.c_str(), TRACE_FLAG_SOCKETS);
            TX_send(4, 3, nullptr, 4, 0);
            disabled = WSADisableTrace();
            done = true;
        });
        // Only a hang is waited out, far beyond any run: the held thread
        // is then let go, so that the test ends and reports it.
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done.load() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        bool doneWhileHeld = done.load();
        {
            std::lock_guard<std::mutex> lock(held.mutex);
            held.released = true;
        }
        held.changed.notify_all();
        other.join();
        holder.join();
        g_platformCalls = kSystemPlatformCalls;
        s_held = nullptr;

        EXPECT_TRUE(doneWhileHeld) << "another thread's write held this one up";
        EXPECT_EQ(enabled, 1);
        EXPECT_EQ(disabled, 1);
        EXPECT_EQ(WSAGetTraceUsage(), 0);
        const std::string label = wt::SelfLabel();
        EXPECT_TRUE(wt::LogMatches(wt::ReadFile(log_),
                                   {label + wt::Format(" INF: started process 0x%X trace on {t}", otherId),
                                    label + " INF: send(3, 0x0, 4, 0) returned 4",
                                    label + wt::Format(" INF: stopped process 0x%X trace on {t}", otherId)}))
            << wt::ReadFile(log_);
        // The held thread's lines are whole and in their order.
        EXPECT_TRUE(wt::LogMatches(wt::ReadFile(heldLog),
                                   {label + wt::Format(" INF: started process 0x%X trace on {t}", heldId),
                                    label + wt::Format(" INF: stopped process 0x%X trace on {t}", heldId)}))
            << wt::ReadFile(heldLog);
        EXPECT_TRUE(heldEnabled.load());
        wt::RemoveFile(log_);
        wt::RemoveFile(heldLog);
    }
}
#endif

// The label comes from the executable's file name: copies of the probe
// under other names show the rules.
TEST(RegistryNameTest, LabelIsTheUpperCaseBaseNameWithoutExtension) {
    ASSERT_NE(ProbePath(), nullptr) << "WIRETAP_PROBE names the probe program";
    std::string probe = ProbePath();
    std::string dir = wt::DirectoryOf(probe);
#ifdef _WIN32
    const char sep = '\\';
    const std::string exe = ".exe";
#else
    const char sep = '/';
    const std::string exe = "";
#endif
    std::string longBase(70, 'l');
    struct Case {
        std::string fileName;
        std::string label;
    } cases[] = {
        {"my.tool.exe", "MY.TOOL"},
        {"Mixed_Case-9" + exe, "MIXED_CASE-9"},
        {longBase + ".exe", std::string(63, 'L')},
#ifndef _WIN32
        {"nodot", "NODOT"},
#endif
    };
    for (const Case &c : cases) {
        std::string copy = dir + sep + c.fileName;
        ASSERT_TRUE(wt::CopyFileTo(probe, copy)) << copy;
        std::string log = wt::TempPath("name");
        EXPECT_EQ(wt::RunProcess(copy, {"enable", log}), 0) << copy;
        std::vector<std::string> lines = wt::SplitLines(wt::ReadFile(log));
        ASSERT_EQ(lines.size(), 2u) << copy;
        EXPECT_EQ(lines[0].substr(0, c.label.size() + 14), c.label + " INF: started ") << lines[0];
        EXPECT_EQ(lines[1].substr(0, c.label.size() + 14), c.label + " INF: stopped ") << lines[1];
        wt::RemoveFile(log);
        wt::RemoveFile(copy);
    }
}

}  // namespace
