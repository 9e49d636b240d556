/*
 * The start of tracing (WiretapHookStart, the DLL's one export) and
 * DllMain.  Under `wiretap run` the start comes once, before the program's
 * entry point.  Under `wiretap attach` it comes on a thread of wiretap's
 * making in the running program, and again, with options.detach, to stop:
 * no line is begun from then on, the lines under way are let finish, and
 * every import slot patched is put back.  The DLL stays loaded (pinned):
 * a thread may still be inside a wrapper's call, and a program may keep an
 * address handed out, which then goes straight to the system's function.
 * A later attach starts it again.
 */
#include "hook.h"

#include "dll_entry.h"

#include <atomic>
#include <stdint.h>
#include <string.h>

extern "C" DWORD WINAPI WiretapHookStart(void *argument);

HINSTANCE g_self = nullptr;
HookOptions g_options;

namespace {

/* DllMain's process attach: the patch lock and a thread slot, and nothing
   loaded. */
void AttachHook(HINSTANCE self) {
    g_self = self;
    InitializeCriticalSection(&g_patchLock);
    TraceClientAttach("WIRETAP hook");
}

/* Under `wiretap attach`: a start or stop is under way (one at a time);
   tracing was started once (a later start starts it again); it runs now. */
std::atomic<bool> g_busy{false};
bool g_startedOnce = false;
bool g_attached = false;
/* Traced from its start by `wiretap run` (or as a traced program's child). */
bool g_tracedFromStart = false;

/* The loader's functions and, with -f, the process creators: their rows,
   with the system's addresses kept for the hooks.  False when one is not
   there. */
bool AddLoaderRows() {
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    g_enumProcessModules =
        reinterpret_cast<EnumProcessModulesFn>(reinterpret_cast<void *>(GetProcAddress(kernel32, "K32EnumProcessModules")));
    Replacement loader[8];
    unsigned count = 0;
    loader[count++] = Replace(kernel32, "LoadLibraryA", &g_loadLibraryA, HookLoadLibraryA);
    loader[count++] = Replace(kernel32, "LoadLibraryW", &g_loadLibraryW, HookLoadLibraryW);
    loader[count++] = Replace(kernel32, "LoadLibraryExA", &g_loadLibraryExA, HookLoadLibraryExA);
    loader[count++] = Replace(kernel32, "LoadLibraryExW", &g_loadLibraryExW, HookLoadLibraryExW);
    loader[count++] = Replace(kernel32, "GetProcAddress", &g_getProcAddress, HookGetProcAddress);
    if (g_options.followChildren) {
        loader[count++] = Replace(kernel32, "CreateProcessA", &g_createProcessA, HookCreateProcessA);
        loader[count++] = Replace(kernel32, "CreateProcessW", &g_createProcessW, HookCreateProcessW);
        loader[count++] = Replace(kernel32, "WinExec", &g_winExec, HookWinExec);
    }
    for (unsigned i = 0; i < count; ++i)
        if (loader[i].real == nullptr) return false;
    AppendReplacements(loader, count);
    AddCompletionRows();
    return true;
}

/* The stop of `wiretap attach`. */
DWORD StopAttached() {
    if (!g_attached) return kHookNotAttached;
    StopPatching();
    TraceClientStop();
    RestorePatchedSlots();
    g_attached = false;
    return kHookTracing;
}

DWORD Start() {
    const bool attach = g_options.attach != 0;
    if (attach) {
        if (g_startedOnce) TraceClientRestart();
        else TraceClientStoppable();
    }
    TraceOptions lineOptions = {};
    lineOptions.stamps = g_options.stamps != 0;
    /* With -f a log may hold a parent and its children: each line names its process. */
    lineOptions.processes = g_options.followChildren != 0;
    lineOptions.durations = g_options.durations != 0;
    lineOptions.values = g_options.values != 0;
    lineOptions.stackFrames = g_options.stackFrames <= kMaxStackFrames ? g_options.stackFrames : static_cast<unsigned>(kMaxStackFrames);
    lineOptions.valueSize = g_options.valueSize <= kMaxValueSize ? g_options.valueSize : static_cast<unsigned>(kMaxValueSize);
    lineOptions.status = g_options.status <= kStatusSuccessful ? g_options.status : static_cast<unsigned>(kStatusAll);
    TraceClientUseSettings(g_options.log, g_options.flags, g_options.debug != 0, lineOptions);
    TraceClientUseTraceSet(g_options.leftOut);
    UseInjections(g_options.injections);
    TraceClientUseOutput(g_options.channel[0] != '\0' ? kTraceOutputChannel : kTraceOutputSync, g_options.channel);
    g_captureOn = g_options.capture != 0 && g_options.channel[0] != '\0' && g_options.attach == 0;
    /* Everything that can fail comes before the start: a start refused
       leaves nothing changed. */
    if (!AddLoaderRows()) return kHookNotTraced;
    if (!TraceClientStart()) return TraceClientLogUnusable() ? kHookNoLog : kHookNotTraced;

    /* Pinned: the wrappers it hands out stay valid for the process's life. */
    HMODULE pinned;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&WiretapHookStart), &pinned);
    GetModuleFileNameW(g_self, g_selfPath, MAX_PATH);
    g_startRva = static_cast<DWORD>(reinterpret_cast<uintptr_t>(&WiretapHookStart) - reinterpret_cast<uintptr_t>(g_self));
    if (attach) {
        g_startedOnce = true;
        g_attached = true;
        ResumePatching();
    }
    AddSocketDlls();
    AddProcessCreators();
    PatchAllModules();
    return kHookTracing;
}

}  // namespace

/* The start of tracing, on the process's main thread once its DLLs have
   initialised, before its entry point (hook_inject.h); or, under `wiretap
   attach`, the start or the stop on a thread of its own. */
extern "C" DWORD WINAPI WiretapHookStart(void *argument) {
    const HookOptions *options = static_cast<const HookOptions *>(argument);
    if (options == nullptr || options->size != sizeof(HookOptions) || memchr(options->log, '\0', sizeof options->log) == nullptr ||
        memchr(options->channel, '\0', sizeof options->channel) == nullptr)
        return kHookBadOptions;
    if (options->detach == 0 && options->attach == 0) {
        g_options = *options;
        DWORD result = Start();
        if (result == kHookTracing) g_tracedFromStart = true;
        return result;
    }
    if (g_busy.exchange(true)) return kHookAlreadyTraced;
    DWORD result;
    if (options->detach != 0) {
        result = StopAttached();
    } else if (g_attached || g_tracedFromStart) {
        /* Traced already: by another attach, or from its start by `wiretap run`. */
        result = kHookAlreadyTraced;
    } else {
        g_options = *options;
        result = Start();
    }
    g_busy.store(false);
    return result;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
    return TraceClientDllMain(self, reason, reserved, AttachHook);
}
