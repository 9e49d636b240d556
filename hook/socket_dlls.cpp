/*
 * The socket DLLs' rows: for each of WS2_32, WSOCK32 and MSWSOCK loaded from
 * the system's folder, its traced functions' addresses and their wrappers,
 * added to the table of wrapped addresses.
 */
#include "hook.h"

#include <atomic>
#include <wchar.h>

namespace {

struct TracedFunction {
    const char *name;
    unsigned dlls;                      /* the row's set: WT_WS2_32, ... */
    void **targets;                     /* [kSocketDllCount]: what each DLL exports */
    void *wrappers[kSocketDllCount];
};

constexpr bool SameName(const char *a, const char *b) { return *a == *b && (*a == '\0' || SameName(a + 1, b + 1)); }

/* WS2_32's wrapper of a row; WSAIoctl's is HookWSAIoctl (extension_functions.cpp). */
#define HOOK_WS2_32_WRAPPER(name) \
    (SameName(#name, "WSAIoctl") ? reinterpret_cast<void *>(HookWSAIoctl) : reinterpret_cast<void *>(Hook_kWs2_32_##name))

const TracedFunction kTracedFunctions[] = {
#define HOOK_ROW(name, dlls, ...) \
    {#name, dlls, g_targets_##name, \
     {HOOK_WS2_32_WRAPPER(name), reinterpret_cast<void *>(Hook_kWsock32_##name), \
      reinterpret_cast<void *>(Hook_kMswsock_##name)}},
    WIRETAP_TRACED_CALLS(HOOK_ROW)
#undef HOOK_ROW
};

/* Each socket DLL's rows are added once, and again when the DLL stands at
   another base (the program freed it until it unloaded, and loaded it
   again); a module reference keeps the DLL loaded otherwise, so the
   addresses stay right.  Everything that may wait (the look-ups take the
   loader lock) happens before the claim: a thread that loses the claim
   waits only for the winner's memory writes, so it may hold the loader
   lock while it waits. */
std::atomic<int> g_dllStates[kSocketDllCount];   /* 0 not seen, 1 being added, 2 added */
std::atomic<HMODULE> g_dllModules[kSocketDllCount];   /* where the added rows' addresses lie */

/* Whether module was loaded from the system's folder (a drop-in WSOCK32.DLL
   beside the program traces by itself and is left alone). */
bool FromSystemFolder(HMODULE module) {
    wchar_t path[MAX_PATH], folder[MAX_PATH];
    DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return false;
    while (n > 0 && path[n - 1] != L'\\' && path[n - 1] != L'/') --n;
    if (n == 0) return false;
    path[n - 1] = L'\0';
    UINT m = GetSystemDirectoryW(folder, MAX_PATH);
    if (m > 0 && m < MAX_PATH && _wcsicmp(path, folder) == 0) return true;
    /* A 32-bit process on 64-bit Windows loads them from SysWOW64. */
    m = GetSystemWow64DirectoryW(folder, MAX_PATH);
    return m > 0 && m < MAX_PATH && _wcsicmp(path, folder) == 0;
}

/* Whether another socket DLL's wrapper already stands for real (an export
   forwarded to WS2_32 is WS2_32's function). */
bool WrappedElsewhere(const TracedFunction &function, SocketDll dll, void *real) {
    for (unsigned other = 0; other < kSocketDllCount; ++other)
        if (other != static_cast<unsigned>(dll) && function.targets[other] == real) return true;
    return false;
}

void AddSocketDll(SocketDll dll) {
    std::atomic<int> &state = g_dllStates[dll];
    if (state.load(std::memory_order_acquire) == 2 &&
        GetModuleHandleW(kSocketDllNames[dll]) == g_dllModules[dll].load(std::memory_order_acquire))
        return;
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(0, kSocketDllNames[dll], &module)) return;      /* not loaded (yet) */
    if (!FromSystemFolder(module)) {
        FreeLibrary(module);
        return;
    }
    void *reals[kTracedCallCount];
    for (size_t i = 0; i < kTracedCallCount; ++i)
        reals[i] = (kTracedFunctions[i].dlls & kSocketDllBits[dll]) != 0
                       ? reinterpret_cast<void *>(GetProcAddress(module, kTracedFunctions[i].name))
                       : nullptr;
    if (dll == kWs2_32) {
        /* The same hooks from every thread that gets here: no claim needed. */
        void *getError = reinterpret_cast<void *>(GetProcAddress(module, "WSAGetLastError"));
        void *setError = reinterpret_cast<void *>(GetProcAddress(module, "WSASetLastError"));
        TraceClientSetErrorHooks(reinterpret_cast<TraceGetErrorHook>(getError), reinterpret_cast<TraceSetErrorHook>(setError));
    }
    int expected = 0;
    bool claimed = state.compare_exchange_strong(expected, 1);
    bool moved = !claimed && expected == 2 && g_dllModules[dll].load(std::memory_order_acquire) != module;
    if (moved) claimed = state.compare_exchange_strong(expected, 1);
    if (!claimed) {
        FreeLibrary(module);
        while (state.load(std::memory_order_acquire) != 2) YieldProcessor();
        return;
    }
    Replacement rows[kTracedCallCount];
    unsigned count = 0;
    for (size_t i = 0; i < kTracedCallCount; ++i) {
        const TracedFunction &function = kTracedFunctions[i];
        void *real = reals[i];
        if (real == nullptr || WrappedElsewhere(function, dll, real)) continue;
        function.targets[dll] = real;
        void *own = OverlappedWrapper(function.name, dll);
        rows[count++] = {real, own != nullptr ? own : function.wrappers[dll], true};
    }
    AppendReplacements(rows, count, moved);
    g_dllModules[dll].store(module, std::memory_order_release);
    state.store(2, std::memory_order_release);
}

}  // namespace

void AddSocketDlls() {
    AddSocketDll(kWs2_32);
    /* WSOCK32 and MSWSOCK load WS2_32 first: their forwarded exports are
       known by now. */
    if (g_dllStates[kWs2_32].load(std::memory_order_acquire) != 2) return;
    AddSocketDll(kWsock32);
    AddSocketDll(kMswsock);
}

bool AllSocketDllsAdded() {
    for (const std::atomic<int> &state : g_dllStates)
        if (state.load(std::memory_order_acquire) != 2) return false;
    return true;
}

/* Whether module is a socket DLL loaded again since its rows were added. */
bool SocketDllMoved(HMODULE module) {
    for (unsigned dll = 0; dll < kSocketDllCount; ++dll)
        if (module != g_dllModules[dll].load(std::memory_order_acquire) && module == GetModuleHandleW(kSocketDllNames[dll]))
            return true;
    return false;
}
