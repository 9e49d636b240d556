// Host only: the library's system calls swapped for test doubles, to show a
// date after 2038, a clock without local time and a failing disk; and the
// writer's internals.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <errno.h>
#include <string.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "line/line_writer.h"
#include "platform/platform.h"
#include "test_support.h"
#include "wiretap.h"

namespace {

int64_t s_fakeNow = 0;
int64_t FakeNow() { return s_fakeNow; }
bool NoLocalTime(int64_t, LocalDateTime *) { return false; }

std::vector<std::string> s_appends;
size_t RecordAppend(const char *, const void *data, size_t size) {
    s_appends.emplace_back(static_cast<const char *>(data), size);
    return size;
}
size_t FailAppend(const char *, const void *, size_t) { return 0; }

// A disk that takes, of the n-th append, only s_taken[n] bytes (all when
// s_taken has no entry or it is kWhole) and refuses the rest; what it takes
// reaches the real file.
const size_t kWhole = static_cast<size_t>(-1);
std::vector<size_t> s_taken;
size_t ShortAppend(const char *path, const void *data, size_t size) {
    size_t n = s_appends.size();
    s_appends.emplace_back(static_cast<const char *>(data), size);
    size_t take = n < s_taken.size() && s_taken[n] != kWhole && s_taken[n] < size ? s_taken[n] : size;
    if (take == 0) return 0;
    return kSystemPlatformCalls.appendToFile(path, data, take);
}

class SeamTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(WSAGetTraceUsage(), 0);
        s_appends.clear();
        log_ = wt::TempPath("seam");
    }
    void TearDown() override {
        while (WSADisableTrace()) {
        }
        g_platformCalls = kSystemPlatformCalls;
        wt::InstallNoHooks();
        wt::RemoveFile(log_);
    }
    std::string StartedStamp() {
        EXPECT_EQ(WSAEnableTrace(log_.c_str(), 0), 1);
        EXPECT_EQ(WSADisableTrace(), 1);
        std::string line = wt::SplitLines(wt::ReadFile(log_)).at(0);
        wt::RemoveFile(log_);
        return line.substr(line.rfind(" on ") + 4);
    }
    std::string log_;
};

TEST_F(SeamTest, DatesAfter2038AreFormattedInLocalTime) {
    g_platformCalls.currentTime = FakeNow;
    struct Case {
        int64_t seconds;
        const char *tz;
        const char *stamp;
    } cases[] = {
        {2208988800LL, "UTC0", "01-01-2040 00:00:00"},
        {2208988800LL, "EST5", "12-31-2039 19:00:00"},
        {2147483647LL, "UTC0", "01-19-2038 03:14:07"},
        {2147483648LL, "UTC0", "01-19-2038 03:14:08"},
        {0, "UTC0", "01-01-1970 00:00:00"},
        {4102444799LL, "UTC0", "12-31-2099 23:59:59"},
    };
    for (const Case &c : cases) {
        s_fakeNow = c.seconds;
        wt::SetEnvironment("TZ", c.tz);
        EXPECT_EQ(StartedStamp(), c.stamp) << c.seconds << " " << c.tz;
    }
    wt::SetEnvironment("TZ", "UTC0");
}

TEST_F(SeamTest, TimeWithoutLocalFormGivesAPlaceholderOfTheSameWidth) {
    g_platformCalls.localTime = NoLocalTime;
    EXPECT_EQ(StartedStamp(), "xx-xx-xxxx xx:xx:xx");
    g_platformCalls = kSystemPlatformCalls;
    g_platformCalls.currentTime = FakeNow;
    s_fakeNow = -1;     // a clock before 1970
    EXPECT_EQ(StartedStamp(), "xx-xx-xxxx xx:xx:xx");
}

TEST_F(SeamTest, EachLineIsHandedOverInOneWrite) {
    g_platformCalls.appendToFile = RecordAppend;
    wt::InstallFakeHooks();
    ASSERT_EQ(WSAEnableTrace(log_.c_str(), 0), 1);
    wt::SetFakeError(10061);
    TX_connect(-1, 12, nullptr, 16);
    ASSERT_EQ(WSADisableTrace(), 1);
    ASSERT_EQ(s_appends.size(), 3u);
    EXPECT_EQ(s_appends[1], wt::OwnLine(wt::kErr, "connect(12, NULL, 16) returned -1", 10061));
    EXPECT_TRUE(wt::IsStartedLine(s_appends[0].substr(0, s_appends[0].size() - 2), wt::SelfLabel()));
    EXPECT_FALSE(wt::FileExists(log_));
}

TEST_F(SeamTest, FailingDiskLosesLinesAndNothingElse) {
    g_platformCalls.appendToFile = FailAppend;
    wt::InstallFakeHooks();
    ASSERT_EQ(WSAEnableTrace(log_.c_str(), 0), 1);
    wt::SetFakeError(10061);
    EXPECT_EQ(TX_connect(-1, 12, nullptr, 16), -1);
    EXPECT_EQ(wt::FakeError(), 10061);
    EXPECT_EQ(WSAGetTraceUsage(), 1);
    EXPECT_EQ(WSADisableTrace(), 1);
}

// A line the disk took only part of and that could not be cut back (the
// system's appends cut a refused write back: this disk's double does not)
// stays torn, and the next line of this process to that log starts with
// CR LF: the lines after it are whole.
TEST_F(SeamTest, TornLineIsEndedByTheNextLineToItsLog) {
    const std::string self = wt::SelfLabel();
    auto refused = [&](int socket) {
        return self + wt::Format(" ERR: connect(%d, NULL, 16) returned -1 [10061]\r\n", socket);
    };
    struct Case {
        const char *name;
        std::vector<size_t> taken;          // per append: started, lines 1 to 3, stopped
        std::vector<std::string> handed;    // lines 1 to 3 as handed to the system
        std::string logged;                 // lines 1 to 3 as they reached the log
    } cases[] = {
        {"torn, then whole", {kWhole, 20, kWhole, kWhole, kWhole},
         {refused(1), "\r\n" + refused(2), refused(3)}, refused(1).substr(0, 20) + "\r\n" + refused(2) + refused(3)},
        {"torn, refused, then whole", {kWhole, 20, 0, kWhole, kWhole},
         {refused(1), "\r\n" + refused(2), "\r\n" + refused(3)}, refused(1).substr(0, 20) + "\r\n" + refused(3)},
        {"torn twice", {kWhole, 20, 30, kWhole, kWhole},
         {refused(1), "\r\n" + refused(2), "\r\n" + refused(3)},
         refused(1).substr(0, 20) + ("\r\n" + refused(2)).substr(0, 30) + "\r\n" + refused(3)},
        {"refused whole: nothing torn", {kWhole, 0, kWhole, kWhole, kWhole},
         {refused(1), refused(2), refused(3)}, refused(2) + refused(3)},
    };
    g_platformCalls.appendToFile = ShortAppend;
    wt::InstallFakeHooks();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        s_appends.clear();
        s_taken = c.taken;
        wt::RemoveFile(log_);
        ASSERT_EQ(WSAEnableTrace(log_.c_str(), 0), 1);
        for (int socket = 1; socket <= 3; ++socket) {
            wt::SetFakeError(10061);
            EXPECT_EQ(TX_connect(-1, socket, nullptr, 16), -1);
            EXPECT_EQ(wt::FakeError(), 10061);
        }
        ASSERT_EQ(WSADisableTrace(), 1);
        ASSERT_EQ(s_appends.size(), 5u);
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(s_appends[i + 1], c.handed[i]) << "line " << i + 1;
        EXPECT_EQ(s_appends[0].substr(0, 2), self.substr(0, 2));
        EXPECT_EQ(s_appends[4].substr(0, 2), self.substr(0, 2)) << "the stopped line has no CR LF in front";
        std::string text = wt::ReadFile(log_);
        ASSERT_EQ(text.size(), s_appends[0].size() + c.logged.size() + s_appends[4].size());
        EXPECT_EQ(text.substr(0, s_appends[0].size()), s_appends[0]);
        EXPECT_EQ(text.substr(s_appends[0].size(), c.logged.size()), c.logged);
        EXPECT_EQ(text.substr(text.size() - s_appends[4].size()), s_appends[4]);
    }
    s_taken.clear();
}

// The end of a torn line is owed to its own log only.
TEST_F(SeamTest, TornLineOwesItsEndToItsOwnLogOnly) {
    const std::string self = wt::SelfLabel(), other = wt::TempPath("seam-other");
    g_platformCalls.appendToFile = ShortAppend;
    s_taken = {kWhole, 20};     // the started line whole, the first connect torn
    wt::InstallFakeHooks();
    ASSERT_EQ(WSAEnableTrace(log_.c_str(), 0), 1);
    wt::SetFakeError(10061);
    TX_connect(-1, 1, nullptr, 16);
    ASSERT_EQ(WSASetTraceFile(other.c_str()), 1);
    wt::SetFakeError(10061);
    TX_connect(-1, 2, nullptr, 16);
    ASSERT_EQ(WSASetTraceFile(log_.c_str()), 1);
    wt::SetFakeError(10061);
    TX_connect(-1, 3, nullptr, 16);
    ASSERT_EQ(WSADisableTrace(), 1);
    ASSERT_EQ(s_appends.size(), 5u);
    EXPECT_EQ(s_appends[2], self + " ERR: connect(2, NULL, 16) returned -1 [10061]\r\n");
    EXPECT_EQ(s_appends[3], "\r\n" + self + " ERR: connect(3, NULL, 16) returned -1 [10061]\r\n");
    EXPECT_EQ(wt::ReadFile(other), s_appends[2]);
    s_taken.clear();
    wt::RemoveFile(other);
}

// Past RLIMIT_FSIZE (SIGXFSZ ignored) the system takes the bytes up to the
// limit, then refuses the rest with EFBIG: a real short write, as on a full
// disk, without a file system of its own.  Sets the limit to the file's size
// plus room, runs write and puts the limit back.
class FileSizeLimit {
public:
    explicit FileSizeLimit(uint64_t limit) {
        ok_ = getrlimit(RLIMIT_FSIZE, &saved_) == 0;
        struct rlimit tight = saved_;
        tight.rlim_cur = static_cast<rlim_t>(limit);
        savedSignal_ = signal(SIGXFSZ, SIG_IGN);
        ok_ = ok_ && setrlimit(RLIMIT_FSIZE, &tight) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, savedSignal_);
    }
    bool ok() const { return ok_; }

private:
    struct rlimit saved_;
    void (*savedSignal_)(int);
    bool ok_;
};

// The line the system took only part of is cut back to the log's length
// before it: the log ends at a line end, and the lines after it are whole.
TEST_F(SeamTest, RealShortWriteIsCutBackToTheLineBeforeIt) {
    const std::string self = wt::SelfLabel();
    wt::InstallFakeHooks();
    ASSERT_EQ(WSAEnableTrace(log_.c_str(), 0), 1);
    const std::string started = wt::ReadFile(log_);
    ASSERT_FALSE(started.empty());
    {
        FileSizeLimit limit(started.size() + 20);
        ASSERT_TRUE(limit.ok());
        wt::SetFakeError(10061);
        EXPECT_EQ(TX_connect(-1, 1, nullptr, 16), -1);
    }
    EXPECT_EQ(wt::FakeError(), 10061);
    EXPECT_EQ(wt::ReadFile(log_), started) << "no part of the refused line stays";
    wt::SetFakeError(10061);
    TX_connect(-1, 2, nullptr, 16);
    wt::SetFakeError(10061);
    TX_connect(-1, 3, nullptr, 16);
    EXPECT_EQ(wt::ReadFile(log_), started + self + " ERR: connect(2, NULL, 16) returned -1 [10061]\r\n" + self +
                                      " ERR: connect(3, NULL, 16) returned -1 [10061]\r\n");
    ASSERT_EQ(WSADisableTrace(), 1);
}

// Each way of appending cuts a refused write back, returns 0 with the
// write's error, and leaves a write that fits alone.
TEST_F(SeamTest, EveryAppendCutsARefusedWriteBack) {
    static uint64_t s_noted;
    struct Case {
        const char *name;
        size_t (*append)(const char *path, const std::string &data);
    } cases[] = {
        {"appendToFile",
         [](const char *path, const std::string &data) {
             return kSystemPlatformCalls.appendToFile(path, data.data(), data.size());
         }},
        {"AppendToOpenLog",
         [](const char *path, const std::string &data) {
             OpenLog *log = OpenLogForAppend(path);
             size_t written = log != nullptr ? AppendToOpenLog(log, data.data(), data.size()) : 0;
             const int error = errno;
             CloseOpenLog(log);
             errno = error;
             return written;
         }},
        {"AppendToOpenLogNoting",
         [](const char *path, const std::string &data) {
             OpenLog *log = OpenLogForAppend(path);
             size_t written = log != nullptr ? AppendToOpenLogNoting(log, data.data(), data.size(),
                                                                     [](void *, uint64_t at) { s_noted = at; }, nullptr)
                                             : 0;
             const int error = errno;
             CloseOpenLog(log);
             errno = error;
             return written;
         }},
    };
    const std::string before = "first line\r\n", line = "a line of 30 characters here\r\n";
    ASSERT_EQ(line.size(), 30u);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        wt::RemoveFile(log_);
        FILE *file = fopen(log_.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        fwrite(before.data(), 1, before.size(), file);
        fclose(file);
        s_noted = 0;
        size_t refused, fits;
        int error;
        {
            FileSizeLimit limit(before.size() + 29);     // one byte short of the line
            ASSERT_TRUE(limit.ok());
            errno = 0;
            refused = c.append(log_.c_str(), line);
            error = errno;
        }
        EXPECT_EQ(refused, 0u);
        EXPECT_EQ(error, EFBIG);
        EXPECT_EQ(wt::ReadFile(log_), before);
        {
            FileSizeLimit limit(before.size() + 30);     // room for it exactly
            ASSERT_TRUE(limit.ok());
            fits = c.append(log_.c_str(), line);
        }
        EXPECT_EQ(fits, line.size());
        EXPECT_EQ(wt::ReadFile(log_), before + line);
        if (strcmp(c.name, "AppendToOpenLogNoting") == 0) EXPECT_EQ(s_noted, before.size());
    }
}

}  // namespace
