/*
 * The shim's start-up and its threads: settings from the environment, the
 * system's socket functions, WIRETAP.DLL, and switching tracing on and off
 * per thread.
 *
 * Loader lock: DllMain does only what is safe under it (read the
 * environment, create a lock, take a thread slot).  Everything that loads a
 * DLL happens on the first call of any export (EnsureShimReady), outside
 * DllMain.  A thread's trace is switched off when the thread ends through a
 * fiber-local slot's callback, which the system runs on the ending thread
 * before its DLL_THREAD_DETACH and outside the loader lock, so that
 * WSADisableTrace (which takes WIRETAP's lock) never waits under the loader
 * lock for a thread that waits for the loader lock inside WSAEnableTrace.
 * Systems without fiber-local slots get the same from DLL_THREAD_DETACH.
 */
#include "shim.h"

#include <atomic>
#include <stdint.h>

ShimTracers g_shimTracers;

namespace {

enum SystemDll { Ws2, Wsock };

void WINAPI ThreadEnding(void *value);

struct SystemFunction {
    const char *name;
    SystemDll dll;
    void **slot;
    void (*failure)(void);
};

const SystemFunction kSystemFunctions[] = {
#define SHIM_SYSTEM_ROW(name, bytes, dll, failure) {#name, dll, &ShimTarget_##name, ShimFailure_##name},
    SHIM_TRACED_FUNCTIONS(SHIM_SYSTEM_ROW)
    SHIM_FORWARDED_FUNCTIONS(SHIM_SYSTEM_ROW)
#undef SHIM_SYSTEM_ROW
};

/* WIRETAP's control exports that the shim uses. */
struct WiretapControls {
    decltype(&WSASetupTrace) setupTrace;
    decltype(&WSAEnableTrace) enableTrace;
    decltype(&WSADisableTrace) disableTrace;
};

/* Settings, read once at process attach. */
bool g_settingsValid = false;
char g_logPath[256];                    /* empty: WIRETAP's default file */
unsigned int g_flags = TRACE_FLAG_ALL;

/* Start-up on first call. */
HINSTANCE g_self = nullptr;
CRITICAL_SECTION g_readyLock;
std::atomic<bool> g_ready{false};

/* Set once by EnsureShimReady when WIRETAP.DLL and the hooks are there. */
bool g_traced = false;
WiretapControls g_controls;
TraceGetErrorHook g_getError = nullptr;
TraceSetErrorHook g_setError = nullptr;

/* The thread slot: holds the thread's identifier once the thread has
   switched tracing on. */
typedef DWORD(WINAPI *FlsAllocFn)(PFLS_CALLBACK_FUNCTION);
typedef PVOID(WINAPI *FlsGetValueFn)(DWORD);
typedef BOOL(WINAPI *FlsSetValueFn)(DWORD, PVOID);
typedef BOOL(WINAPI *FlsFreeFn)(DWORD);
FlsGetValueFn g_flsGetValue = nullptr;
FlsSetValueFn g_flsSetValue = nullptr;
FlsFreeFn g_flsFree = nullptr;
DWORD g_threadSlot = TLS_OUT_OF_INDEXES;
bool g_slotIsFiberLocal = false;
volatile bool g_processEnding = false;

/* WIRETAP_FLAGS: decimal, or hexadecimal after 0x; 32 bits; nothing else. */
bool ParseFlags(const char *text, unsigned int *flags) {
    unsigned int base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
    }
    if (*text == '\0') return false;
    unsigned long long value = 0;
    for (; *text != '\0'; ++text) {
        unsigned int digit;
        char c = *text;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned int>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<unsigned int>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<unsigned int>(c - 'A' + 10);
        else return false;
        value = value * base + digit;
        if (value > 0xFFFFFFFFull) return false;
    }
    *flags = static_cast<unsigned int>(value);
    return true;
}

/* WIRETAP_LOG names the log file; unset or empty leaves WIRETAP's default.
   A path longer than the 255 characters WIRETAP keeps would send the lines
   to a file of another name, so it counts as malformed. */
bool ReadSettings() {
    DWORD n = GetEnvironmentVariableA("WIRETAP_LOG", g_logPath, sizeof g_logPath);
    if (n >= sizeof g_logPath) return false;
    if (n == 0) g_logPath[0] = '\0';
    char text[64];
    n = GetEnvironmentVariableA("WIRETAP_FLAGS", text, sizeof text);
    if (n >= sizeof text) return false;
    if (n == 0) {
        g_flags = TRACE_FLAG_ALL;
        return true;
    }
    return ParseFlags(text, &g_flags);
}

void AllocateThreadSlot() {
    HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    FlsAllocFn flsAlloc = nullptr;
    if (kernel32 != nullptr) {
        flsAlloc = reinterpret_cast<FlsAllocFn>(reinterpret_cast<void *>(GetProcAddress(kernel32, "FlsAlloc")));
        g_flsGetValue = reinterpret_cast<FlsGetValueFn>(reinterpret_cast<void *>(GetProcAddress(kernel32, "FlsGetValue")));
        g_flsSetValue = reinterpret_cast<FlsSetValueFn>(reinterpret_cast<void *>(GetProcAddress(kernel32, "FlsSetValue")));
        g_flsFree = reinterpret_cast<FlsFreeFn>(reinterpret_cast<void *>(GetProcAddress(kernel32, "FlsFree")));
    }
    if (flsAlloc != nullptr && g_flsGetValue != nullptr && g_flsSetValue != nullptr && g_flsFree != nullptr) {
        g_threadSlot = flsAlloc(ThreadEnding);
        if (g_threadSlot != FLS_OUT_OF_INDEXES) {
            g_slotIsFiberLocal = true;
            return;
        }
    }
    g_threadSlot = TlsAlloc();
}

void *ThreadSlotValue() {
    if (g_threadSlot == TLS_OUT_OF_INDEXES) return nullptr;
    return g_slotIsFiberLocal ? g_flsGetValue(g_threadSlot) : TlsGetValue(g_threadSlot);
}

void SetThreadSlotValue(void *value) {
    if (g_threadSlot == TLS_OUT_OF_INDEXES) return;
    if (g_slotIsFiberLocal) g_flsSetValue(g_threadSlot, value);
    else TlsSetValue(g_threadSlot, value);
}

void *CurrentThreadMark() { return reinterpret_cast<void *>(static_cast<uintptr_t>(GetCurrentThreadId())); }

/* The trace of the thread that holds value in its slot ends, when that is
   the calling thread (a slot freed while the shim unloads hands every
   thread's value to the unloading thread). */
void EndThreadTrace(void *value) {
    if (g_traced && value != nullptr && value == CurrentThreadMark()) g_controls.disableTrace();
}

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

bool ResolveSystemFunctions() {
    HMODULE ws2 = LoadSystemDll("ws2_32.dll");
    HMODULE wsock = LoadSystemDll("wsock32.dll");
    for (const SystemFunction &function : kSystemFunctions) {
        HMODULE module = function.dll == Ws2 ? ws2 : wsock;
        FARPROC real = module != nullptr ? GetProcAddress(module, function.name) : nullptr;
        *function.slot = real != nullptr ? reinterpret_cast<void *>(real) : reinterpret_cast<void *>(function.failure);
    }
    if (ws2 == nullptr) return false;
    g_getError = reinterpret_cast<TraceGetErrorHook>(reinterpret_cast<void *>(GetProcAddress(ws2, "WSAGetLastError")));
    g_setError = reinterpret_cast<TraceSetErrorHook>(reinterpret_cast<void *>(GetProcAddress(ws2, "WSASetLastError")));
    return g_getError != nullptr && g_setError != nullptr;
}

template <typename Fn>
bool FindExport(HMODULE module, const char *name, Fn *out) {
    FARPROC address = GetProcAddress(module, name);
    *out = reinterpret_cast<Fn>(reinterpret_cast<void *>(address));
    return address != nullptr;
}

/* WIRETAP.DLL beside the shim, with every export the shim calls. */
bool LoadWiretap() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(g_self, path, sizeof path);
    if (n == 0 || n >= sizeof path) return false;
    DWORD folder = n;
    while (folder > 0 && path[folder - 1] != '\\' && path[folder - 1] != '/') --folder;
    static const char kName[] = "WIRETAP.DLL";
    if (folder + sizeof kName > sizeof path) return false;
    for (size_t i = 0; i < sizeof kName; ++i) path[folder + i] = kName[i];

    HMODULE wiretap = LoadLibraryA(path);
    if (wiretap == nullptr) return false;
    bool complete = FindExport(wiretap, "WSASetupTrace", &g_controls.setupTrace) &&
                    FindExport(wiretap, "WSAEnableTrace", &g_controls.enableTrace) &&
                    FindExport(wiretap, "WSADisableTrace", &g_controls.disableTrace);
#define SHIM_FIND_TRACER(name, bytes, dll, failure) \
    complete = complete && FindExport(wiretap, "TX_" #name, &g_shimTracers.name);
    SHIM_TRACED_FUNCTIONS(SHIM_FIND_TRACER)
#undef SHIM_FIND_TRACER
    if (!complete) {
        FreeLibrary(wiretap);
        return false;
    }
    TraceHooks hooks = {g_getError, g_setError};
    g_controls.setupTrace(&hooks);
    return true;
}

/* The fiber-local slot's callback: the thread (or, at unload, the shim) ends. */
void WINAPI ThreadEnding(void *value) {
    if (!g_processEnding) EndThreadTrace(value);
}

}  // namespace

extern "C" void EnsureShimReady(void) {
    if (g_ready.load(std::memory_order_acquire)) return;
    DWORD error = GetLastError();
    EnterCriticalSection(&g_readyLock);
    if (!g_ready.load(std::memory_order_relaxed)) {
        bool hooks = ResolveSystemFunctions();
        g_traced = hooks && g_settingsValid && LoadWiretap();
        g_ready.store(true, std::memory_order_release);
    }
    LeaveCriticalSection(&g_readyLock);
    SetLastError(error);
}

bool BeginShimTrace(ShimTrace *trace) {
    if (!g_traced) return false;
    trace->error = g_getError();
    /* Reading the slot clears the error code too (TlsGetValue, FlsGetValue). */
    if (ThreadSlotValue() == nullptr) {
        /* A full table leaves the slot empty: the next call tries again. */
        if (g_controls.enableTrace(g_logPath[0] != '\0' ? g_logPath : nullptr, g_flags))
            SetThreadSlotValue(CurrentThreadMark());
    }
    g_setError(trace->error);
    return true;
}

void EndShimTrace(const ShimTrace *trace) { g_setError(trace->error); }

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        g_self = self;
        InitializeCriticalSection(&g_readyLock);
        g_settingsValid = ReadSettings();
        AllocateThreadSlot();
        break;
    case DLL_THREAD_DETACH:
        if (!g_slotIsFiberLocal) EndThreadTrace(ThreadSlotValue());
        break;
    case DLL_PROCESS_DETACH:
        if (reserved != nullptr) {
            /* The process ends.  WIRETAP.DLL was loaded after the shim and
               has had its own detach already: its lock is gone, so nothing
               more is asked of it. */
            g_processEnding = true;
            break;
        }
        /* Unloaded while the process goes on: the calling thread's trace
           ends here; WIRETAP.DLL and the system DLLs stay loaded. */
        {
            void *value = ThreadSlotValue();
            SetThreadSlotValue(nullptr);
            EndThreadTrace(value);
        }
        if (g_slotIsFiberLocal) g_flsFree(g_threadSlot);
        else if (g_threadSlot != TLS_OUT_OF_INDEXES) TlsFree(g_threadSlot);
        DeleteCriticalSection(&g_readyLock);
        break;
    default:
        break;
    }
    return TRUE;
}
