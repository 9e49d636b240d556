#include "child_process.h"

BOOL StartProcess(const wchar_t *path, wchar_t *commandLine, DWORD flags, STARTUPINFOW *startup,
                  PROCESS_INFORMATION *process) {
    for (int attempt = 1;; ++attempt) {
        if (CreateProcessW(path, commandLine, nullptr, nullptr, TRUE, flags, nullptr, nullptr, startup, process))
            return TRUE;
        DWORD error = GetLastError();
        if (error != ERROR_INTERNAL_ERROR || attempt == 5) return FALSE;
        Sleep(50 * attempt);
        SetLastError(error);
    }
}

BOOL WINAPI IgnoreInterrupt(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

