/*
 * The dropin's start-up: the system's socket functions behind its exports,
 * then the shared client side (settings, WIRETAP.DLL, the threads' traces:
 * tracing/trace_client.cpp).
 *
 * Loader lock: DllMain does only what is safe under it (read the
 * environment, take a thread slot).  Everything that loads a DLL happens on
 * the first call of any export (EnsureDropInReady), outside DllMain.  No
 * thread waits for another to get the dropin ready: each thread that finds it
 * not ready yet does the same loads and look-ups itself, which give the
 * same values, and the first to finish says so.  A thread that holds the
 * loader lock (a socket call from a DllMain or a thread-local destructor)
 * thus never waits for one that waits for the loader lock inside LoadLibrary.
 */
#include "dropin.h"

#include "dll_entry.h"

#include <atomic>

namespace {

struct SystemFunction {
    const char *name;
    unsigned dlls;          /* WT_WS2_32, WT_WSOCK32, ... (contract/traced_calls.h) */
    void **slot;
    void (*failure)(void);
};

const SystemFunction kSystemFunctions[] = {
#define DROPIN_SYSTEM_ROW(name, dlls, ...) {#name, dlls, &DropInTarget_##name, DropInFailure_##name},
    DROPIN_TRACED_FUNCTIONS(DROPIN_SYSTEM_ROW)
    DROPIN_FORWARDED_FUNCTIONS(DROPIN_SYSTEM_ROW)
#undef DROPIN_SYSTEM_ROW
};

HINSTANCE g_self = nullptr;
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

/* By full path: the bare name would find the dropin itself. */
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
        /* A traced function that WSOCK32 does not export has a wrapper
           that nothing calls: it keeps its failure stub. */
        HMODULE module = (function.dlls & WT_WSOCK32) == 0 ? nullptr : WT_FROM_WS2_32(function.dlls) ? ws2 : wsock;
        FARPROC real = module != nullptr ? GetProcAddress(module, function.name) : nullptr;
        *function.slot = real != nullptr ? reinterpret_cast<void *>(real) : reinterpret_cast<void *>(function.failure);
    }
    *getError = nullptr;
    *setError = nullptr;
    if (ws2 == nullptr) return;
    *getError = reinterpret_cast<TraceGetErrorHook>(reinterpret_cast<void *>(GetProcAddress(ws2, "WSAGetLastError")));
    *setError = reinterpret_cast<TraceSetErrorHook>(reinterpret_cast<void *>(GetProcAddress(ws2, "WSASetLastError")));
}

/* DllMain's process attach: what is safe under the loader lock. */
void AttachDropIn(HINSTANCE self) {
    g_self = self;
    TraceClientAttach("WIRETAP drop-in WSOCK32.DLL");
    TraceClientReadEnvironment();
}

}  // namespace

extern "C" void EnsureDropInReady(void) {
    if (g_ready.load(std::memory_order_acquire)) return;
    DWORD error = GetLastError();
    TraceGetErrorHook getError;
    TraceSetErrorHook setError;
    ResolveSystemFunctions(&getError, &setError);
    if (getError == nullptr || setError == nullptr) TraceClientDebug("not tracing: the system's WS2_32 cannot be loaded");
    else if (TraceClientStart()) TraceClientSetErrorHooks(getError, setError);
    g_ready.store(true, std::memory_order_release);
    SetLastError(error);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
    return TraceClientDllMain(self, reason, reserved, AttachDropIn);
}
