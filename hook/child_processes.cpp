/*
 * Child processes, with -f: CreateProcessA/W, CreateProcessAsUserA/W and
 * WinExec start the child suspended and trace it the same way; a child of
 * the other width is handed to the other width's wiretap.exe.
 */
#include "hook.h"

#include <atomic>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "other_width.h"

decltype(&CreateProcessA) g_createProcessA;
decltype(&CreateProcessW) g_createProcessW;
decltype(&WinExec) g_winExec;     /* only its address: HookWinExec stands for it */

DWORD g_startRva = 0;
wchar_t g_selfPath[MAX_PATH];

namespace {

decltype(&CreateProcessAsUserA) g_createProcessAsUserA;
decltype(&CreateProcessAsUserW) g_createProcessAsUserW;
std::atomic<bool> g_advapiAdded{false};

/* A child of the other width: this hook cannot start in it, so the other
   width's wiretap.exe queues its own hook's start on the child's main
   thread (--hook-child), and its exit code says how that went. */
InjectOutcome HandChildOver(const PROCESS_INFORMATION *child) {
    wchar_t own[MAX_PATH];
    wcscpy(own, g_selfPath);
    wchar_t *slash = wcsrchr(own, L'\\');
    if (slash == nullptr) return kInjectNoOtherWidth;
    slash[1] = L'\0';
    wchar_t other[MAX_PATH];
    if (!FindOtherWidthFolder(own, other, MAX_PATH, nullptr, 0)) return kInjectNoOtherWidth;
    wchar_t program[MAX_PATH + 16];
    _snwprintf(program, MAX_PATH + 16, L"%lswiretap.exe", other);
    program[MAX_PATH + 15] = L'\0';
    wchar_t arguments[kHookChildArgumentsSize];
    /* Every option crosses, but for the line channel: its ring is laid out
       by this width's wiretap.exe, so the child of the other width writes
       the log itself, held open, as it always did. */
    HookOptions crossing = g_options;
    crossing.channel[0] = '\0';
    HookChildArguments(child->dwProcessId, child->dwThreadId, crossing, arguments, sizeof arguments / sizeof arguments[0]);
    wchar_t line[MAX_PATH + 24 + kHookChildArgumentsSize];
    _snwprintf(line, sizeof line / sizeof line[0], L"\"%ls\" %ls", program, arguments);
    line[sizeof line / sizeof line[0] - 1] = L'\0';
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION helper = {};
    /* The system's CreateProcessW: the helper itself is not traced. */
    if (!g_createProcessW(program, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &helper))
        return kInjectOtherWidthFailed;
    CloseHandle(helper.hThread);
    /* It only writes into the child and queues the start, which takes no
       time of the child's own (the child is still suspended): a helper that
       has not answered within a minute is ended, and the child runs
       untraced rather than wait for ever. */
    DWORD code = kInjectOtherWidthFailed;
    if (WaitForSingleObject(helper.hProcess, 60000) != WAIT_OBJECT_0) TerminateProcess(helper.hProcess, code);
    else if (!GetExitCodeProcess(helper.hProcess, &code)) code = kInjectOtherWidthFailed;
    CloseHandle(helper.hProcess);
    return code <= kInjectOtherWidthFailed ? static_cast<InjectOutcome>(code) : kInjectOtherWidthFailed;
}

/* The child of a traced program, created suspended: the hook's start
   queued on its main thread (hook_inject.h; by the other width's
   wiretap.exe for a child of the other width), then let go unless its
   creator asked for it suspended.  The child goes on by itself once the
   hook has started there: its creator never waits for it. */
void TraceChild(const PROCESS_INFORMATION *child, DWORD flags) {
    DWORD error = GetLastError();
    /* The child is traced from its start, as under `wiretap run`. */
    HookOptions childOptions = g_options;
    childOptions.attach = 0;
    InjectOutcome outcome = IsProcess64(child->hProcess) == kOwn64
                                ? QueueHookStart(child->hProcess, child->hThread, g_selfPath, g_startRva, childOptions, nullptr)
                                : HandChildOver(child);
    if (outcome != kInjected && TraceClientDebugOn()) {
        char message[300];
        snprintf(message, sizeof message, "child process %lu runs untraced: %s", child->dwProcessId, InjectOutcomeText(outcome));
        TraceClientDebug(message);
    }
    if ((flags & CREATE_SUSPENDED) == 0) ResumeThread(child->hThread);
    SetLastError(error);
}

/* Whether a child started now is traced: not once `wiretap attach` has
   stopped (a hook handed out before goes on as the system's function), nor
   under an attach without -f. */
bool Following() { return g_options.followChildren != 0 && !PatchingStopped(); }

/* The flags the hooks below start the child with: suspended, when it is to
   be traced (TracedChild). */
DWORD ChildFlags(DWORD flags, bool follow) { return follow ? flags | CREATE_SUSPENDED : flags; }

BOOL TracedChild(BOOL created, const PROCESS_INFORMATION *information, DWORD flags, bool follow) {
    if (created && follow) TraceChild(information, flags);
    return created;
}

BOOL WINAPI HookCreateProcessAsUserA(HANDLE token, LPCSTR application, LPSTR command,
                                     LPSECURITY_ATTRIBUTES processAttributes, LPSECURITY_ATTRIBUTES threadAttributes,
                                     BOOL inherit, DWORD flags, LPVOID environment, LPCSTR folder,
                                     LPSTARTUPINFOA startup, LPPROCESS_INFORMATION information) {
    bool follow = Following();
    return TracedChild(g_createProcessAsUserA(token, application, command, processAttributes, threadAttributes,
                                              inherit, ChildFlags(flags, follow), environment, folder, startup,
                                              information),
                       information, flags, follow);
}

BOOL WINAPI HookCreateProcessAsUserW(HANDLE token, LPCWSTR application, LPWSTR command,
                                     LPSECURITY_ATTRIBUTES processAttributes, LPSECURITY_ATTRIBUTES threadAttributes,
                                     BOOL inherit, DWORD flags, LPVOID environment, LPCWSTR folder,
                                     LPSTARTUPINFOW startup, LPPROCESS_INFORMATION information) {
    bool follow = Following();
    return TracedChild(g_createProcessAsUserW(token, application, command, processAttributes, threadAttributes,
                                              inherit, ChildFlags(flags, follow), environment, folder, startup,
                                              information),
                       information, flags, follow);
}

}  // namespace

BOOL WINAPI HookCreateProcessA(LPCSTR application, LPSTR command, LPSECURITY_ATTRIBUTES processAttributes,
                               LPSECURITY_ATTRIBUTES threadAttributes, BOOL inherit, DWORD flags, LPVOID environment,
                               LPCSTR folder, LPSTARTUPINFOA startup, LPPROCESS_INFORMATION information) {
    bool follow = Following();
    return TracedChild(g_createProcessA(application, command, processAttributes, threadAttributes, inherit,
                                        ChildFlags(flags, follow), environment, folder, startup, information),
                       information, flags, follow);
}

BOOL WINAPI HookCreateProcessW(LPCWSTR application, LPWSTR command, LPSECURITY_ATTRIBUTES processAttributes,
                               LPSECURITY_ATTRIBUTES threadAttributes, BOOL inherit, DWORD flags, LPVOID environment,
                               LPCWSTR folder, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION information) {
    bool follow = Following();
    return TracedChild(g_createProcessW(application, command, processAttributes, threadAttributes, inherit,
                                        ChildFlags(flags, follow), environment, folder, startup, information),
                       information, flags, follow);
}

/* WinExec as the system documents it, its child started through the traced
   CreateProcessA: kernel32's own WinExec calls CreateProcessA inside
   kernel32 (under Wine at least), where no slot is patched.  It returns
   once the child waits for input (WaitForInputIdle, when USER32 is loaded,
   with WinExec's 30 s), 33 then; the system's error code below 32 on a
   failure, ERROR_BAD_FORMAT for any other. */
UINT WINAPI HookWinExec(LPCSTR command, UINT show) {
    /* No command starts no child: the system's WinExec answers it as it
       would untraced, and the copy below never reads through the null.
       So does a WinExec once children are not followed. */
    if (command == nullptr || !Following()) return g_winExec(command, show);
    size_t n = strlen(command);
    char *line = static_cast<char *>(HeapAlloc(GetProcessHeap(), 0, n + 1));
    if (line == nullptr) return 0;
    memcpy(line, command, n + 1);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(show);
    PROCESS_INFORMATION child = {};
    UINT result = 33;
    if (HookCreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child)) {
        HMODULE user32 = GetModuleHandleW(L"user32.dll");
        typedef DWORD(WINAPI * WaitForInputIdleFn)(HANDLE, DWORD);
        WaitForInputIdleFn waitForInputIdle =
            user32 != nullptr ? reinterpret_cast<WaitForInputIdleFn>(reinterpret_cast<void *>(GetProcAddress(user32, "WaitForInputIdle")))
                              : nullptr;
        if (waitForInputIdle != nullptr) waitForInputIdle(child.hProcess, 30000);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
    } else {
        DWORD error = GetLastError();
        result = error < 32 ? error : ERROR_BAD_FORMAT;
    }
    HeapFree(GetProcessHeap(), 0, line);
    return result;
}

/* With -f: CreateProcessAsUserA/W of ADVAPI32 (and KERNEL32's W, where it
   has one) once ADVAPI32 is loaded; their rows are added once. */
void AddProcessCreators() {
    if (!g_options.followChildren || g_advapiAdded.load(std::memory_order_acquire)) return;
    HMODULE advapi32 = GetModuleHandleW(L"advapi32.dll");
    if (advapi32 == nullptr || g_advapiAdded.exchange(true)) return;
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    Replacement rows[3];
    unsigned count = 0;
    rows[count] = Replace(advapi32, "CreateProcessAsUserA", &g_createProcessAsUserA, HookCreateProcessAsUserA);
    if (rows[count].real != nullptr) ++count;
    rows[count] = Replace(advapi32, "CreateProcessAsUserW", &g_createProcessAsUserW, HookCreateProcessAsUserW);
    if (rows[count].real != nullptr) ++count;
    void *kernelW = reinterpret_cast<void *>(GetProcAddress(kernel32, "CreateProcessAsUserW"));
    if (kernelW != nullptr) {
        if (g_createProcessAsUserW == nullptr) g_createProcessAsUserW = reinterpret_cast<decltype(&CreateProcessAsUserW)>(kernelW);
        rows[count++] = {kernelW, reinterpret_cast<void *>(HookCreateProcessAsUserW)};
    }
    AppendReplacements(rows, count);
}
