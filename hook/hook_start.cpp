/*
 * The start of tracing (WiretapHookStart, the DLL's one export) and
 * DllMain.
 */
#include "hook.h"

#include "dll_entry.h"

#include <stdint.h>
#include <string.h>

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

}  // namespace

/* The start of tracing, on the process's main thread once its DLLs have
   initialised, before its entry point (hook_inject.h). */
extern "C" DWORD WINAPI WiretapHookStart(void *argument) {
    const HookOptions *options = static_cast<const HookOptions *>(argument);
    if (options == nullptr || options->size != sizeof(HookOptions) || memchr(options->log, '\0', sizeof options->log) == nullptr ||
        memchr(options->channel, '\0', sizeof options->channel) == nullptr)
        return kHookBadOptions;
    g_options = *options;
    TraceOptions lineOptions = {};
    lineOptions.stamps = g_options.stamps != 0;
    /* With -f a log may hold a parent and its children: each line names its process. */
    lineOptions.processes = g_options.followChildren != 0;
    lineOptions.durations = g_options.durations != 0;
    lineOptions.values = g_options.values != 0;
    lineOptions.valueSize = g_options.valueSize <= kMaxValueSize ? g_options.valueSize : static_cast<unsigned>(kMaxValueSize);
    lineOptions.status = g_options.status <= kStatusSuccessful ? g_options.status : static_cast<unsigned>(kStatusAll);
    TraceClientUseSettings(g_options.log, g_options.flags, g_options.debug != 0, lineOptions);
    TraceClientUseTraceSet(g_options.leftOut);
    TraceClientUseOutput(g_options.channel[0] != '\0' ? kTraceOutputChannel : kTraceOutputSync, g_options.channel);
    if (!TraceClientStart()) return TraceClientLogUnusable() ? kHookNoLog : kHookNotTraced;

    /* Pinned: the wrappers it hands out stay valid for the process's life. */
    HMODULE pinned;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&WiretapHookStart), &pinned);
    GetModuleFileNameW(g_self, g_selfPath, MAX_PATH);
    g_startRva = static_cast<DWORD>(reinterpret_cast<uintptr_t>(&WiretapHookStart) - reinterpret_cast<uintptr_t>(g_self));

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
        if (loader[i].real == nullptr) return kHookNotTraced;
    AppendReplacements(loader, count);
    AddSocketDlls();
    AddProcessCreators();
    PatchAllModules();
    return kHookTracing;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
    return TraceClientDllMain(self, reason, reserved, AttachHook);
}
