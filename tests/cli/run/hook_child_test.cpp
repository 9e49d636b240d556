// The hand-over of a traced program's child to the other width's wiretap.exe
// (other_width.h): the hook's whole settings record as --hook-child
// arguments, read back as it was written, anything else refused, and the
// record's settings in force in the child that wiretap.exe --hook-child
// starts the hook in (here one of this width, which it starts the same way).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <string.h>

#include <sstream>
#include <string>
#include <vector>

#include "hook_inject.h"
#include "other_width.h"
#include "test_support.h"
#include "windows_run_support.h"

namespace {

std::string Narrow(const wchar_t *text) {
    std::string out;
    for (; *text != L'\0'; ++text) out += static_cast<char>(*text);
    return out;
}

// The arguments split at blanks (they hold none of their own).
std::vector<std::string> Words(const std::string &text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// ParseHookChildArguments over words (what follows "--hook-child").
bool Parse(std::vector<std::string> words, DWORD *pid, DWORD *tid, HookOptions *options) {
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(&word[0]);
    return ParseHookChildArguments(static_cast<int>(argv.size()), argv.data(), pid, tid, options);
}

// A record with every field set, none to a value another shares.
HookOptions FullRecord() {
    HookOptions options;
    memset(&options, 0, sizeof options);
    options.size = sizeof options;
    options.flags = 0x8000AB02;
    options.followChildren = 1;
    options.debug = 1;
    options.stamps = 1;
    options.durations = 1;
    options.values = 1;
    options.valueSize = 1000;
    strcpy(options.log, "C:\\traces\\\xe9t\xe9 \"x\"\\c-%p-%t.log");
    strcpy(options.channel, "Local\\wiretap-lines-1234-5678");
    return options;
}

std::vector<std::string> ArgumentsOf(DWORD pid, DWORD tid, const HookOptions &options) {
    wchar_t text[kHookChildArgumentsSize];
    HookChildArguments(pid, tid, options, text, kHookChildArgumentsSize);
    std::vector<std::string> words = Words(Narrow(text));
    EXPECT_GE(words.size(), 1u);
    EXPECT_EQ(words[0], "--hook-child");
    words.erase(words.begin());
    return words;
}

TEST(HookChildArguments, CarryTheWholeRecord) {
    const HookOptions records[] = {FullRecord(), [] {
                                       HookOptions none;
                                       memset(&none, 0, sizeof none);
                                       none.size = sizeof none;
                                       return none;
                                   }()};
    for (const HookOptions &written : records) {
        std::vector<std::string> words = ArgumentsOf(4294967295u, 36, written);
        ASSERT_EQ(words.size(), 4u);
        EXPECT_EQ(words[0], "4294967295");
        EXPECT_EQ(words[1], "36");
        EXPECT_EQ(words[2], std::to_string(kHookChildForm));
        DWORD pid = 0, tid = 0;
        HookOptions read;
        memset(&read, 0xCC, sizeof read);
        ASSERT_TRUE(Parse(words, &pid, &tid, &read));
        EXPECT_EQ(pid, 4294967295u);
        EXPECT_EQ(tid, 36u);
        EXPECT_EQ(memcmp(&read, &written, sizeof read), 0) << "the record read back differs from the one written";
    }
}

TEST(HookChildArguments, RefuseWhatTheyDoNotWrite) {
    const std::vector<std::string> good = ArgumentsOf(12, 34, FullRecord());
    ASSERT_EQ(good.size(), 4u);
    const std::string record = good[3];
    HookOptions otherSize = FullRecord();
    otherSize.size += 4;
    struct Case {
        const char *what;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"another form", {"12", "34", std::to_string(kHookChildForm + 1), record}},
        {"no form", {"12", "34", record}},
        {"a word more", {"12", "34", good[2], record, "x"}},
        {"a byte less", {"12", "34", good[2], record.substr(0, record.size() - 2)}},
        {"a byte more", {"12", "34", good[2], record + "00"}},
        {"half a byte more", {"12", "34", good[2], record + "0"}},
        {"a digit that is not hexadecimal", {"12", "34", good[2], "g" + record.substr(1)}},
        {"upper case", {"12", "34", good[2], "A" + record.substr(1)}},
        {"a record of another size", ArgumentsOf(12, 34, otherSize)},
        {"a process that is not a number", {"x12", "34", good[2], record}},
        {"a negative thread", {"12", "-34", good[2], record}},
        {"a thread in hexadecimal", {"12", "0x22", good[2], record}},
        {"nothing", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DWORD pid = 0, tid = 0;
        HookOptions read;
        EXPECT_FALSE(Parse(c.words, &pid, &tid, &read));
    }
    DWORD pid = 0, tid = 0;
    HookOptions read;
    EXPECT_TRUE(Parse(good, &pid, &tid, &read)) << "the arguments the cases are made from";
}

// wiretap.exe --hook-child starts its hook in a suspended program with the
// record's settings: its flags, its log, stamps and durations.
TEST(HookChild, StartsTheHookWithTheRecordsSettings) {
    const std::string bin = wt::PathFromEnvironment("WIRETAP_BIN");
    const std::string sample = wt::PathFromEnvironment("WIRETAP_SAMPLES") + "\\sample_ws2.exe";
    const std::string folder = wt::FreshFolder("hookchild");
    std::wstring line = L"\"" + std::wstring(sample.begin(), sample.end()) + L"\" one";
    std::vector<wchar_t> writable(line.begin(), line.end());
    writable.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child = {};
    ASSERT_TRUE(CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                               &startup, &child));

    HookOptions options;
    memset(&options, 0, sizeof options);
    options.size = sizeof options;
    options.flags = 2;      // errors and warnings
    options.stamps = 1;
    options.durations = 1;
    const std::string pattern = folder + "\\c-%p.log";
    strcpy(options.log, pattern.c_str());
    wchar_t arguments[kHookChildArgumentsSize];
    HookChildArguments(child.dwProcessId, child.dwThreadId, options, arguments, kHookChildArgumentsSize);
    const std::string wiretap = bin + "\\wiretap.exe";
    std::wstring helperLine = L"\"" + std::wstring(wiretap.begin(), wiretap.end()) + L"\" " + arguments;
    std::vector<wchar_t> helperWritable(helperLine.begin(), helperLine.end());
    helperWritable.push_back(L'\0');
    PROCESS_INFORMATION helper = {};
    BOOL helperStarted = CreateProcessW(nullptr, helperWritable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                        &startup, &helper);
    DWORD helperCode = DWORD(-1);
    if (helperStarted) {
        WaitForSingleObject(helper.hProcess, 60000);
        GetExitCodeProcess(helper.hProcess, &helperCode);
        CloseHandle(helper.hThread);
        CloseHandle(helper.hProcess);
    }
    ResumeThread(child.hThread);
    EXPECT_EQ(WaitForSingleObject(child.hProcess, 60000), WAIT_OBJECT_0);
    DWORD childCode = DWORD(-1);
    GetExitCodeProcess(child.hProcess, &childCode);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    ASSERT_TRUE(helperStarted) << GetLastError();
    EXPECT_EQ(helperCode, static_cast<DWORD>(kInjected)) << InjectOutcomeText(static_cast<InjectOutcome>(helperCode));
    EXPECT_EQ(childCode, 0u);

    const std::string log = wt::ReadFile(folder + "\\c-" + std::to_string(child.dwProcessId) + ".log");
    const std::string stamp = "{T} [pid " + std::to_string(child.dwProcessId) + " tid " + std::to_string(child.dwThreadId) + "] ";
    char thread[16];
    snprintf(thread, sizeof thread, "0x%lX", child.dwThreadId);
    EXPECT_TRUE(wt::LogMatches(log, {
                                        stamp + "SAMPLE_WS2 INF: started process " + thread + " trace on {t}",
                                        stamp + "SAMPLE_WS2 ERR: closesocket(-1) returned -1 [10038] <{D}>",
                                        stamp + "SAMPLE_WS2 INF: stopped process " + thread + " trace on {t}",
                                    }))
        << log;
}

}  // namespace
