// Windows only: a caller's memory that goes away between a call that
// succeeded and its line (another thread decommits the buffer right after
// its send) gives a line that shows it as unreadable, never a fault; and
// the copies that read it stay cheap where memory cannot go away (the
// calling thread's stack).  The engine is linked in, as the hook DLL and
// the drop-in link it.
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdint.h>
#include <string.h>

#include <string>

#include "line/trace_options.h"
#include "platform/platform.h"
#include "test_support.h"
#include "wiretap.h"

namespace {

std::string Hex(const void *p) { return wt::Format("0x%zx", static_cast<size_t>(reinterpret_cast<uintptr_t>(p))); }

// One committed page, filled with text, that a test decommits when it
// likes; released at the end.
class Page {
public:
    Page() {
        base_ = static_cast<char *>(VirtualAlloc(nullptr, kSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        if (base_ != nullptr) memset(base_, 'a', kSize);
    }
    ~Page() {
        if (base_ != nullptr) VirtualFree(base_, 0, MEM_RELEASE);
    }
    char *base() const { return base_; }
    void Decommit() { ASSERT_TRUE(VirtualFree(base_, kSize, MEM_DECOMMIT)); }
    enum { kSize = 4096 };

private:
    char *base_;
};

class MemoryGone : public ::testing::Test {
protected:
    void SetUp() override {
        wt::InstallFakeHooks();
        log_ = wt::TempPath("memory-gone");
    }
    void TearDown() override {
        while (WSADisableTrace()) {
        }
        SetTraceOptions(nullptr);
        wt::InstallNoHooks();
        wt::RemoveFile(log_);
    }
    // Traces call with -v on and returns the line it wrote.
    template <typename Call>
    std::string LineOf(Call call) {
        TraceOptions values = {};
        values.values = 1;
        SetTraceOptions(&values);
        EXPECT_TRUE(WSAEnableTrace(log_.c_str(), TRACE_FLAG_ALL));
        wt::LogMark mark = wt::MarkLog(log_);
        wt::SetFakeError(0);
        call();
        std::string line = wt::NewText(mark);
        WSADisableTrace();
        SetTraceOptions(nullptr);
        return line;
    }
    std::string log_;
};

TEST_F(MemoryGone, ASuccessfulCallsMemoryDecommittedBeforeItsLineShowsAsUnreadable) {
    struct Case {
        const char *what;
        // Makes the call on memory at gone (decommitted by then) and
        // returns the line expected.
        std::string (*call)(char *gone);
    };
    const Case cases[] = {
        {"send's data: the line without its value",
         [](char *gone) {
             TX_send(5, 3, gone, 5, 0);
             return wt::OwnLine(wt::kInf, "send(3, " + Hex(gone) + ", 5, 0) returned 5");
         }},
        {"sendto's address: the pointer's value",
         [](char *gone) {
             static const char data[] = "hello";
             TX_sendto(5, 3, data, 5, 0, reinterpret_cast<const WT_SOCKADDR *>(gone), 16);
             return wt::OwnLine(wt::kInf, "sendto(3, " + Hex(data) + " (\"hello\"), 5, 0, " + Hex(gone) +
                                              ", 16) returned 5");
         }},
        {"connect's address: the pointer's value",
         [](char *gone) {
             TX_connect(0, 3, reinterpret_cast<const WT_SOCKADDR *>(gone), 16);
             return wt::OwnLine(wt::kInf, "connect(3, " + Hex(gone) + ", 16) returned 0");
         }},
        {"setsockopt's value: the line without it",
         [](char *gone) {
             TX_setsockopt(0, 3, 0xFFFF, 0x1002, gone, 4);
             return wt::OwnLine(wt::kInf, "setsockopt(3, 65535, 4098, " + Hex(gone) + ", 4) returned 0");
         }},
        {"gethostbyname's name: the pointer's value",
         [](char *gone) {
             static char name[] = "gateway", address[4] = {10, 1, 2, 3};
             static char *addresses[] = {address, nullptr};
             // A hostent as Windows lays it out (winsock2.h is not included here).
             static struct {
                 char *h_name;
                 char **h_aliases;
                 short h_addrtype, h_length;
                 char **h_addr_list;
             } entry = {name, nullptr, 2, 4, addresses};
             TX_gethostbyname(reinterpret_cast<WT_HOSTENT *>(&entry), gone);
             return wt::OwnLine(wt::kInf, "gethostbyname(\"" + Hex(gone) + "\") returned 10.1.2.3 (gateway)");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Page page;
        ASSERT_NE(page.base(), nullptr);
        // Read once while it is there, so that the thread remembers the
        // region as readable; then it goes.
        char first[8];
        ASSERT_TRUE(CopyUsedMemory(first, page.base(), sizeof first));
        page.Decommit();
        std::string expected;
        std::string line = LineOf([&] { expected = c.call(page.base()); });
        EXPECT_EQ(line, expected);
    }
}

TEST_F(MemoryGone, TheCopiesReportMemoryThatWentAfterTheyFoundItReadable) {
    Page page;
    ASSERT_NE(page.base(), nullptr);
    char bytes[16];
    ASSERT_TRUE(CopyUsedMemory(bytes, page.base() + 100, sizeof bytes));
    EXPECT_EQ(std::string(bytes, sizeof bytes), std::string(16, 'a'));
    char text[32];
    page.base()[110] = '\0';
    ASSERT_TRUE(CopyUsedText(text, sizeof text, page.base() + 100));
    EXPECT_STREQ(text, "aaaaaaaaaa");
    page.Decommit();
    SetLastError(1234);
    EXPECT_FALSE(CopyUsedMemory(bytes, page.base() + 100, sizeof bytes));
    EXPECT_FALSE(CopyProcessMemory(bytes, page.base() + 200, sizeof bytes));
    EXPECT_FALSE(CopyUsedText(text, sizeof text, page.base() + 100));
    EXPECT_FALSE(CopyProcessText(text, sizeof text, page.base() + 300));
    EXPECT_STREQ(text, "");
    EXPECT_EQ(GetLastError(), 1234u);
}

TEST_F(MemoryGone, ATextThatRunsIntoAPageThatWentIsCutThere) {
    // Two pages: the text fills the end of the first, the second goes.
    char *base = static_cast<char *>(VirtualAlloc(nullptr, 8192, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(base, nullptr);
    memset(base, 'b', 8192);
    char text[64];
    ASSERT_TRUE(CopyUsedText(text, sizeof text, base + 4090));   // the region is remembered
    ASSERT_TRUE(VirtualFree(base + 4096, 4096, MEM_DECOMMIT));
    EXPECT_TRUE(CopyUsedText(text, sizeof text, base + 4090));
    EXPECT_STREQ(text, "bbbbbb");
    VirtualFree(base, 0, MEM_RELEASE);
}

TEST_F(MemoryGone, AGuardPageIsNotReadAndKeepsItsGuard) {
    char *base = static_cast<char *>(VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE | PAGE_GUARD));
    ASSERT_NE(base, nullptr);
    char bytes[8];
    EXPECT_FALSE(CopyUsedMemory(bytes, base, sizeof bytes));
    MEMORY_BASIC_INFORMATION region;
    ASSERT_EQ(VirtualQuery(base, &region, sizeof region), sizeof region);
    EXPECT_NE(region.Protect & PAGE_GUARD, 0u);
    VirtualFree(base, 0, MEM_RELEASE);
}

TEST_F(MemoryGone, TheCallersStackIsReadWhole) {
    char onStack[40];
    for (size_t i = 0; i < sizeof onStack; ++i) onStack[i] = static_cast<char>('0' + i % 10);
    onStack[sizeof onStack - 1] = '\0';
    char copy[sizeof onStack];
    ASSERT_TRUE(CopyUsedMemory(copy, onStack, sizeof onStack));
    EXPECT_EQ(memcmp(copy, onStack, sizeof onStack), 0);
    char text[sizeof onStack];
    ASSERT_TRUE(CopyUsedText(text, sizeof text, onStack));
    EXPECT_STREQ(text, onStack);
}

}  // namespace
