// Windows only: Wine's real WSAGetLastError and WSASetLastError installed as
// the hooks.  Writing a line really opens and writes a file, which changes
// the thread's last error; the client still sees the code its call left.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <string>

#include "test_support.h"
#include "wiretap.h"

namespace {

TEST(WinsockHooksTest, CodeSurvivesALineThatReallyWritesAFile) {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    TraceHooks hooks = {WSAGetLastError, WSASetLastError};
    ASSERT_EQ(WSASetupTrace(&hooks), 1);
    std::string log = wt::TempPath("winsock");
    ASSERT_EQ(WSAEnableTrace(log.c_str(), 0), 1);

    // opening an existing file for appending leaves ERROR_ALREADY_EXISTS behind
    struct Case {
        int code;
        int result;
        const char *line;
    } cases[] = {
        {WSAECONNREFUSED, -1, "ERR: connect(7, NULL, 16) returned -1 [10061]"},
        {WSAEWOULDBLOCK, -1, "WRN: connect(7, NULL, 16) returned -1 [10035]"},
        {WSAHOST_NOT_FOUND, -1, "WRN: connect(7, NULL, 16) returned -1 [11001]"},
        {0, 0, "INF: connect(7, NULL, 16) returned 0"},
    };
    for (const Case &c : cases) {
        wt::LogMark mark = wt::MarkLog(log);
        WSASetLastError(c.code);
        EXPECT_EQ(TX_connect(c.result, 7, nullptr, 16), c.result);
        EXPECT_EQ(WSAGetLastError(), c.code);
        EXPECT_EQ(wt::NewText(mark), wt::SelfLabel() + " " + c.line + "\r\n");
    }
    ASSERT_EQ(WSADisableTrace(), 1);
    wt::InstallNoHooks();
    WSACleanup();
    wt::RemoveFile(log);
}

}  // namespace
