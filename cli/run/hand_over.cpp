#include "hand_over.h"

#include <windows.h>

#include <vector>

#include "child_process.h"
#include "command_line.h"
#include "other_width.h"
#include "run_outcome.h"
#include "wide_text.h"

int HandOver(const std::wstring &folder, const std::string &program) {
    std::wstring other = folder + L"wiretap.exe";
    std::wstring line = L"\"" + other + L"\"" + ArgumentsAfterProgram(GetCommandLineW());
    std::vector<wchar_t> writable(line.begin(), line.end());
    writable.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!StartProcess(other.c_str(), writable.data(), 0, &startup, &process)) {
        DWORD error = GetLastError();
        Say(program + " is a " + (kOwn64 ? "32" : "64") + "-bit program, and " + WideToAnsi(other) +
            " could not be started (error " + std::to_string(error) + ")");
        return kExitCannotTrace;
    }
    SetConsoleCtrlHandler(IgnoreInterrupt, TRUE);
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = kExitCannotTrace;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    SetConsoleCtrlHandler(IgnoreInterrupt, FALSE);
    return static_cast<int>(code);
}
