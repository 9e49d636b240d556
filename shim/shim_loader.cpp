/*
 * The shim's start-up: the system's socket functions behind its exports,
 * then the shared client side (settings, WIRETAP.DLL, the threads' traces:
 * wrappers/trace_client.cpp).
 *
 * Loader lock: DllMain does only what is safe under it (read the
 * environment, create a lock, take a thread slot).  Everything that loads a
 * DLL happens on the first call of any export (EnsureShimReady), outside
 * DllMain.  The ready lock is held only by a thread making the shim's first
 * call, around the loads; a thread waits for it only in its own first call
 * of an export, which no thread makes while holding the loader lock or the
 * fiber-local-storage lock (the thread-end path calls no export).
 */
#include "shim.h"

#include <atomic>

namespace {

enum SystemDll { Ws2, Wsock };

struct SystemFunction {
    const char *name;
    SystemDll dll;
    void **slot;
    void (*failure)(void);
};

const SystemFunction kSystemFunctions[] = {
#define SHIM_SYSTEM_ROW(name, bytes, dll, failure, ...) {#name, dll, &ShimTarget_##name, ShimFailure_##name},
    SHIM_TRACED_FUNCTIONS(SHIM_SYSTEM_ROW)
    SHIM_FORWARDED_FUNCTIONS(SHIM_SYSTEM_ROW)
#undef SHIM_SYSTEM_ROW
};

HINSTANCE g_self = nullptr;
CRITICAL_SECTION g_readyLock;
std::atomic<bool> g_ready{false};

bool SystemDllPath(const char *name, char *out, size_t size) {
    UINT n = GetSystemDirectoryA(out, static_cast<UINT>(size));
    if (n == 0 || n >= size) return false;
    size_t used = n;
    if (out[used - 1] != '\\') out[used++] = '\\';
    for (; *name != '\0'; ++name) {
        if (used + 1 >= size) return false;
        out[used++] = *name;
    }
    out[used] = '\0';
    return true;
}

/* By full path: the bare name would find the shim itself. */
HMODULE LoadSystemDll(const char *name) {
    char path[MAX_PATH];
    if (!SystemDllPath(name, path, sizeof path)) return nullptr;
    HMODULE module = LoadLibraryA(path);
    if (module == g_self) {
        FreeLibrary(module);
        return nullptr;
    }
    return module;
}

/* The slots, and the system's error-code functions (null when WS2_32 is
   not there). */
void ResolveSystemFunctions(TraceGetErrorHook *getError, TraceSetErrorHook *setError) {
    HMODULE ws2 = LoadSystemDll("ws2_32.dll");
    HMODULE wsock = LoadSystemDll("wsock32.dll");
    for (const SystemFunction &function : kSystemFunctions) {
        HMODULE module = function.dll == Ws2 ? ws2 : wsock;
        FARPROC real = module != nullptr ? GetProcAddress(module, function.name) : nullptr;
        *function.slot = real != nullptr ? reinterpret_cast<void *>(real) : reinterpret_cast<void *>(function.failure);
    }
    *getError = nullptr;
    *setError = nullptr;
    if (ws2 == nullptr) return;
    *getError = reinterpret_cast<TraceGetErrorHook>(reinterpret_cast<void *>(GetProcAddress(ws2, "WSAGetLastError")));
    *setError = reinterpret_cast<TraceSetErrorHook>(reinterpret_cast<void *>(GetProcAddress(ws2, "WSASetLastError")));
}

}  // namespace

extern "C" void EnsureShimReady(void) {
    if (g_ready.load(std::memory_order_acquire)) return;
    DWORD error = GetLastError();
    EnterCriticalSection(&g_readyLock);
    if (!g_ready.load(std::memory_order_relaxed)) {
        TraceGetErrorHook getError;
        TraceSetErrorHook setError;
        ResolveSystemFunctions(&getError, &setError);
        if (getError == nullptr || setError == nullptr) TraceClientDebug("not tracing: the system's WS2_32 cannot be loaded");
        else if (TraceClientStart()) TraceClientSetErrorHooks(getError, setError);
        g_ready.store(true, std::memory_order_release);
    }
    LeaveCriticalSection(&g_readyLock);
    SetLastError(error);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        g_self = self;
        InitializeCriticalSection(&g_readyLock);
        TraceClientAttach(self, "WIRETAP drop-in WSOCK32.DLL");
        TraceClientReadEnvironment();
        break;
    case DLL_THREAD_DETACH:
        TraceClientThreadDetach();
        break;
    case DLL_PROCESS_DETACH:
        TraceClientDetach(reserved != nullptr);
        if (reserved == nullptr) DeleteCriticalSection(&g_readyLock);
        break;
    default:
        break;
    }
    return TRUE;
}
