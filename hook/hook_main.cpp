/*
 * The hook DLL of `wiretap run` (WIRETAP_HOOK.DLL): loaded into a traced
 * process before its entry point (hook_inject.h), it points the
 * import slots of every loaded module for the traced functions of WS2_32,
 * WSOCK32 and MSWSOCK at traced wrappers made from the table of traced
 * functions (contract/traced_calls.h, each row naming its DLLs), and catches
 * what would bring in more: LoadLibraryA/W/ExA/ExW (new modules are
 * patched after the load), GetProcAddress (a traced function's address is
 * answered with its wrapper) and, with -f, CreateProcessA/W,
 * CreateProcessAsUserA/W and WinExec (the child starts suspended and is
 * traced the same way).
 *
 * A slot is matched by the address it holds, not by the name it was bound
 * by: imports by name and by ordinal match alike, and so does a WSOCK32
 * import that the system's WSOCK32 forwards to WS2_32.  Each function has a
 * wrapper per DLL, and each wrapper calls what its own DLL exports, so
 * WSOCK32's getsockopt and setsockopt keep their Winsock 1.1 option numbers.
 * Never patched: this DLL, the system's socket DLLs (WS2_32,
 * WSOCK32, MSWSOCK) and the loader's own (NTDLL, KERNEL32, KERNELBASE),
 * which import no socket function and whose loader entries call each other.
 *
 * Locks: DllMain creates the patch lock and a thread slot and loads
 * nothing.  The patch lock is held only around changing one slot's page
 * protection and writing it, and nothing under it waits for another lock.
 * Module lists, look-ups and loads happen outside it.  The table of wrapped
 * addresses only grows, each DLL's rows published once; a socket DLL that
 * the program unloads and loads again at another base gets its rows'
 * addresses changed in place (each row keeps its wrapper).
 */
#include <windows.h>

#include <atomic>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "hook_inject.h"
#include "other_width.h"
#include "trace_client.h"

namespace {

HINSTANCE g_self = nullptr;
HookOptions g_options;
CRITICAL_SECTION g_patchLock;

/* ---- The wrapped addresses: (the system's function, its stand-in) ---- */

struct Replacement {
    void *real;
    void *wrapper;
    /* A traced socket function: it stands in for its real function only in
       imports from a socket DLL and in answers of GetProcAddress on one.
       Wine's WS2_32 forwards some functions to KERNEL32 (WSASetEvent is
       SetEvent), and a program's own SetEvent is not a socket call. */
    bool socketCall = false;
};
/* Every function for each socket DLL, and the loader's and process creators' functions. */
const unsigned kMaxReplacements = 3 * kTracedCallCount + 16;
Replacement g_replacements[kMaxReplacements];
std::atomic<unsigned> g_replacementCount{0};
/* Rows are appended by one thread at a time: the claim is taken, the rows
   written, then the count published. */
std::atomic<bool> g_appending{false};

/* The stand-in for address; a socket function's only where socketCalls
   (an import from a socket DLL, or a function asked of one). */
void *WrapperOf(void *address, bool socketCalls = true) {
    unsigned n = g_replacementCount.load(std::memory_order_acquire);
    for (unsigned i = 0; i < n; ++i)
        if (__atomic_load_n(&g_replacements[i].real, __ATOMIC_ACQUIRE) == address)
            return socketCalls || !g_replacements[i].socketCall ? g_replacements[i].wrapper : nullptr;
    return nullptr;
}

/* moved: the rows' DLL was loaded again, elsewhere; a row whose wrapper is
   in the table already takes the new address there (a reader sees the old
   address or the new one, each with the same wrapper). */
void AppendReplacements(const Replacement *rows, unsigned count, bool moved = false) {
    bool expected = false;
    while (!g_appending.compare_exchange_weak(expected, true, std::memory_order_acquire)) {
        expected = false;
        YieldProcessor();   /* the holder only writes memory: this is brief */
    }
    unsigned n = g_replacementCount.load(std::memory_order_relaxed);
    for (unsigned i = 0; i < count; ++i) {
        unsigned same = 0;
        while (moved && same < n && g_replacements[same].wrapper != rows[i].wrapper) ++same;
        if (moved && same < n) {
            __atomic_store_n(&g_replacements[same].real, rows[i].real, __ATOMIC_RELEASE);
        } else if (n < kMaxReplacements && WrapperOf(rows[i].real) == nullptr) {
            g_replacements[n++] = rows[i];
        }
    }
    g_replacementCount.store(n, std::memory_order_release);
    g_appending.store(false, std::memory_order_release);
}

/* ---- The traced wrappers: one per function for each DLL of its row ---- */

/* The system's socket DLLs whose imports are wrapped, in the order they are
   added: WS2_32 first, so that a function another DLL forwards to it keeps
   WS2_32's wrapper. */
enum SocketDll { kWs2_32, kWsock32, kMswsock, kSocketDllCount };
const wchar_t *const kSocketDllNames[kSocketDllCount] = {L"ws2_32.dll", L"wsock32.dll", L"mswsock.dll"};
const unsigned kSocketDllBits[kSocketDllCount] = {WT_WS2_32, WT_WSOCK32, WT_MSWSOCK};

#define HOOK_TARGETS(name, ...) void *g_targets_##name[kSocketDllCount];
WIRETAP_TRACED_CALLS(HOOK_TARGETS)
#undef HOOK_TARGETS

#define HOOK_WRAPPER(name, Result, params, dll, ...) \
    Result WINAPI Hook_##dll##_##name params { \
        WIRETAP_TRACED_WRAPPER_BODY(g_targets_##name[dll], name, Result, params, ##__VA_ARGS__) \
    }
#define HOOK_WRAPPERS(name, dlls, ordinal, bytes, Result, failure, params, format, placeholders, ...) \
    HOOK_WRAPPER(name, Result, params, kWs2_32, ##__VA_ARGS__) \
    HOOK_WRAPPER(name, Result, params, kWsock32, ##__VA_ARGS__) \
    HOOK_WRAPPER(name, Result, params, kMswsock, ##__VA_ARGS__)
WIRETAP_TRACED_CALLS(HOOK_WRAPPERS)
#undef HOOK_WRAPPERS
#undef HOOK_WRAPPER

struct TracedFunction {
    const char *name;
    unsigned dlls;                      /* the row's set: WT_WS2_32, ... */
    void **targets;                     /* [kSocketDllCount]: what each DLL exports */
    void *wrappers[kSocketDllCount];
};

/* ---- WSAIoctl hands out the extension functions ---- */

/* A program that fetches AcceptEx and the others through
   WSAIoctl(SIO_GET_EXTENSION_FUNCTION_POINTER) gets the traced wrapper of
   the pointer handed out.  The function's WS2_32 wrapper serves for it:
   WS2_32 exports none of them, so that slot of their rows is free to hold
   the pointer.  A pointer that is a wrapped export already (MSWSOCK's own)
   gets that export's wrapper; a second, different pointer for the same
   function (another provider) is handed on untraced. */
const WT_DWORD kGetExtensionFunctionPointer = 0xC8000006u;

struct Extension {
    GUID id;            /* WSAID_ACCEPTEX, ... (mswsock.h) */
    void **slot;
    void *wrapper;
};
#define HOOK_EXTENSION(name, ...) \
    {{__VA_ARGS__}, &g_targets_##name[kWs2_32], reinterpret_cast<void *>(Hook_kWs2_32_##name)}
const Extension kExtensions[] = {
    HOOK_EXTENSION(AcceptEx, 0xb5367df1, 0xcbac, 0x11cf, {0x95, 0xca, 0x00, 0x80, 0x5f, 0x48, 0xa1, 0x92}),
    HOOK_EXTENSION(ConnectEx, 0x25a207b9, 0xddf3, 0x4660, {0x8e, 0xe9, 0x76, 0xe5, 0x8c, 0x74, 0x06, 0x3e}),
    HOOK_EXTENSION(DisconnectEx, 0x7fda2e11, 0x8630, 0x436f, {0xa0, 0x31, 0xf5, 0x36, 0xa6, 0xee, 0xc1, 0x57}),
    HOOK_EXTENSION(GetAcceptExSockaddrs, 0xb5367df2, 0xcbac, 0x11cf, {0x95, 0xca, 0x00, 0x80, 0x5f, 0x48, 0xa1, 0x92}),
    HOOK_EXTENSION(TransmitFile, 0xb5367df0, 0xcbac, 0x11cf, {0x95, 0xca, 0x00, 0x80, 0x5f, 0x48, 0xa1, 0x92}),
};
#undef HOOK_EXTENSION

/* The wrapper to hand out for the extension function id that WSAIoctl
   gave as function, or null to hand the pointer on as it is. */
void *ExtensionWrapper(const GUID *id, void *function) {
    if (function == nullptr) return nullptr;
    void *wrapped = WrapperOf(function);
    if (wrapped != nullptr) return wrapped;
    for (const Extension &extension : kExtensions) {
        if (memcmp(&extension.id, id, sizeof *id) != 0) continue;
        void *expected = nullptr;
        if (__atomic_compare_exchange_n(extension.slot, &expected, function, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE) ||
            expected == function)
            return extension.wrapper;
        return nullptr;
    }
    return nullptr;
}

int WINAPI HookWSAIoctl(WT_SOCKET s, WT_DWORD dwIoControlCode, void *lpvInBuffer, WT_DWORD cbInBuffer,
                        void *lpvOutBuffer, WT_DWORD cbOutBuffer, WT_DWORD *lpcbBytesReturned,
                        WT_OVERLAPPED *lpOverlapped, WT_COMPLETION_ROUTINE lpCompletionRoutine) {
    /* The line shows the pointer the system handed out. */
    int result = Hook_kWs2_32_WSAIoctl(s, dwIoControlCode, lpvInBuffer, cbInBuffer, lpvOutBuffer, cbOutBuffer,
                                       lpcbBytesReturned, lpOverlapped, lpCompletionRoutine);
    /* The system read the GUID and wrote the pointer: both are there. */
    if (result == 0 && dwIoControlCode == kGetExtensionFunctionPointer && lpvInBuffer != nullptr &&
        cbInBuffer >= sizeof(GUID) && lpvOutBuffer != nullptr && cbOutBuffer >= sizeof(void *)) {
        GUID id;
        void *function;
        memcpy(&id, lpvInBuffer, sizeof id);
        memcpy(&function, lpvOutBuffer, sizeof function);
        void *wrapper = ExtensionWrapper(&id, function);
        if (wrapper != nullptr) memcpy(lpvOutBuffer, &wrapper, sizeof wrapper);
    }
    return result;
}

constexpr bool SameName(const char *a, const char *b) { return *a == *b && (*a == '\0' || SameName(a + 1, b + 1)); }

/* WS2_32's wrapper of a row; WSAIoctl's is the one above. */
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
        rows[count++] = {real, function.wrappers[dll], true};
    }
    AppendReplacements(rows, count, moved);
    g_dllModules[dll].store(module, std::memory_order_release);
    state.store(2, std::memory_order_release);
}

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

/* ---- Patching import slots ---- */

void WriteSlot(void **slot, void *value) {
    EnterCriticalSection(&g_patchLock);
    MEMORY_BASIC_INFORMATION page;
    if (VirtualQuery(slot, &page, sizeof page) == sizeof page) {
        DWORD writable = PAGE_READWRITE | PAGE_EXECUTE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_WRITECOPY;
        if (page.Protect & writable) {
            *slot = value;
        } else {
            bool executable = (page.Protect & (PAGE_EXECUTE | PAGE_EXECUTE_READ)) != 0;
            DWORD old;
            if (VirtualProtect(slot, sizeof *slot, executable ? PAGE_EXECUTE_READWRITE : PAGE_READWRITE, &old)) {
                *slot = value;
                VirtualProtect(slot, sizeof *slot, old, &old);
            }
        }
    }
    LeaveCriticalSection(&g_patchLock);
}

void PatchSlots(void **slot, bool fromSocketDll) {
    for (; *slot != nullptr; ++slot) {
        void *wrapper = WrapperOf(*slot, fromSocketDll);
        if (wrapper != nullptr) WriteSlot(slot, wrapper);
    }
}

bool IsSocketDll(const char *name);

/* Struct of a delay-load descriptor (delayimp.h), RVA form. */
struct DelayLoadDescriptor {
    DWORD attributes, dllName, module, iat, names, boundIat, unloadIat, timeStamp;
};

void SayUntracedImports(HMODULE module, char *base, const IMAGE_IMPORT_DESCRIPTOR *import);

void PatchModule(HMODULE module) {
    char *base = reinterpret_cast<char *>(module);
    IMAGE_DOS_HEADER *dos = reinterpret_cast<IMAGE_DOS_HEADER *>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return;
    /* The headers of the process's own width: PE32 in a 32-bit process,
       PE32+ in a 64-bit one (whose import slots are 64-bit pointers). */
    IMAGE_NT_HEADERS *nt = reinterpret_cast<IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR_MAGIC) return;
    const IMAGE_DATA_DIRECTORY *directories = nt->OptionalHeader.DataDirectory;
    DWORD count = nt->OptionalHeader.NumberOfRvaAndSizes;
    if (count > IMAGE_DIRECTORY_ENTRY_IMPORT && directories[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress != 0) {
        auto *import = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + directories[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress);
        const IMAGE_IMPORT_DESCRIPTOR *first = import;
        for (; import->Name != 0; ++import)
            if (import->FirstThunk != 0)
                PatchSlots(reinterpret_cast<void **>(base + import->FirstThunk), IsSocketDll(base + import->Name));
        if (TraceClientDebugOn()) SayUntracedImports(module, base, first);
    }
    if (count > IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT && directories[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT].VirtualAddress != 0) {
        auto *delay = reinterpret_cast<DelayLoadDescriptor *>(base + directories[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT].VirtualAddress);
        for (; delay->dllName != 0; ++delay)
            if ((delay->attributes & 1) != 0 && delay->iat != 0)
                PatchSlots(reinterpret_cast<void **>(base + delay->iat), IsSocketDll(base + delay->dllName));
    }
}

/* ---- WIRETAP_DEBUG: the socket functions a module imports untraced ---- */

/* Left untraced on purpose: they would be most of the lines and carry no
   error.  By name, and by their ordinals, which WS2_32 and WSOCK32 share. */
const char *const kUntracedOnPurpose[] = {"htonl",    "htons",    "ntohl",           "ntohs",          "WSAHtonl",
                                          "WSAHtons", "WSANtohl", "WSANtohs",        "__WSAFDIsSet",   "WSAGetLastError",
                                          "WSASetLastError"};
const WORD kUntracedOrdinalsOnPurpose[] = {8, 9, 14, 15, 111, 112, 151};

bool IsWrapper(void *address) {
    unsigned n = g_replacementCount.load(std::memory_order_acquire);
    for (unsigned i = 0; i < n; ++i)
        if (g_replacements[i].wrapper == address) return true;
    return false;
}

bool IsSocketDll(const char *name) {
    return _stricmp(name, "ws2_32.dll") == 0 || _stricmp(name, "wsock32.dll") == 0 || _stricmp(name, "mswsock.dll") == 0;
}

/* The modules already named, each once; a short claim guards the list. */
const unsigned kMaxReported = 256;
HMODULE g_reported[kMaxReported];
unsigned g_reportedCount = 0;
std::atomic<bool> g_reporting{false};

bool ClaimReport(HMODULE module) {
    bool expected = false;
    while (!g_reporting.compare_exchange_weak(expected, true, std::memory_order_acquire)) {
        expected = false;
        YieldProcessor();
    }
    bool fresh = g_reportedCount < kMaxReported;
    for (unsigned i = 0; i < g_reportedCount && fresh; ++i)
        if (g_reported[i] == module) fresh = false;
    if (fresh) g_reported[g_reportedCount++] = module;
    g_reporting.store(false, std::memory_order_release);
    return fresh;
}

void AppendName(char *list, size_t size, size_t *at, const char *name) {
    size_t length = strlen(name);
    if (*at + length + 8 >= size) {
        if (*at + 5 < size && strcmp(list + (*at >= 3 ? *at - 3 : 0), "...") != 0) *at += snprintf(list + *at, size - *at, ", ...");
        return;
    }
    *at += snprintf(list + *at, size - *at, "%s%s", *at > 0 ? ", " : "", name);
}

/* Once per module, after its slots are patched: the socket functions it
   imports whose slots hold no wrapper, the byte-order helpers and the
   error-code pair aside.  Delay-load imports are left out: their slots
   hold the loader's thunk until the first call. */
void SayUntracedImports(HMODULE module, char *base, const IMAGE_IMPORT_DESCRIPTOR *import) {
    char list[480];
    size_t at = 0;
    list[0] = '\0';
    for (; import->Name != 0; ++import) {
        const char *dll = base + import->Name;
        if (!IsSocketDll(dll) || import->FirstThunk == 0 || import->OriginalFirstThunk == 0) continue;
        auto *names = reinterpret_cast<const IMAGE_THUNK_DATA32 *>(base + import->OriginalFirstThunk);
        void **slots = reinterpret_cast<void **>(base + import->FirstThunk);
        for (size_t i = 0; names[i].u1.AddressOfData != 0; ++i) {
            if (IsWrapper(slots[i])) continue;
            char name[96];
            if (IMAGE_SNAP_BY_ORDINAL32(names[i].u1.Ordinal)) {
                WORD ordinal = static_cast<WORD>(IMAGE_ORDINAL32(names[i].u1.Ordinal));
                bool onPurpose = false;
                for (WORD o : kUntracedOrdinalsOnPurpose) onPurpose = onPurpose || (o == ordinal && _stricmp(dll, "mswsock.dll") != 0);
                if (onPurpose) continue;
                snprintf(name, sizeof name, "%s ordinal %u", dll, ordinal);
            } else {
                const char *imported = reinterpret_cast<const char *>(
                    reinterpret_cast<const IMAGE_IMPORT_BY_NAME *>(base + names[i].u1.AddressOfData)->Name);
                bool onPurpose = false;
                for (const char *kept : kUntracedOnPurpose) onPurpose = onPurpose || strcmp(kept, imported) == 0;
                if (onPurpose) continue;
                snprintf(name, sizeof name, "%s", imported);
            }
            AppendName(list, sizeof list, &at, name);
        }
    }
    if (at == 0 || !ClaimReport(module)) return;
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    const char *file = path + n;
    while (file > path && file[-1] != '\\' && file[-1] != '/') --file;
    char message[640];
    snprintf(message, sizeof message, "%s imports socket functions that are not traced: %s", file, list);
    TraceClientDebug(message);
}

bool NeverPatched(HMODULE module) {
    if (module == g_self) return true;
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return true;
    const wchar_t *name = path + n;
    while (name > path && name[-1] != L'\\' && name[-1] != L'/') --name;
    static const wchar_t *const kSystem[] = {L"ws2_32.dll", L"wsock32.dll", L"mswsock.dll",
                                             L"ntdll.dll", L"kernel32.dll", L"kernelbase.dll"};
    for (const wchar_t *system : kSystem)
        if (_wcsicmp(name, system) == 0) return true;
    return false;
}

typedef BOOL(WINAPI *EnumProcessModulesFn)(HANDLE, HMODULE *, DWORD, DWORD *);
EnumProcessModulesFn g_enumProcessModules = nullptr;

void PatchAllModules() {
    HMODULE modules[1024];
    DWORD needed = 0;
    if (g_enumProcessModules == nullptr || !g_enumProcessModules(GetCurrentProcess(), modules, sizeof modules, &needed))
        return;
    DWORD count = needed / sizeof(HMODULE);
    if (count > 1024) count = 1024;
    for (DWORD i = 0; i < count; ++i) {
        /* A reference of its own keeps the module mapped while it is read. */
        HMODULE held = nullptr;
        if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(modules[i]), &held))
            continue;
        if (held == modules[i] && !NeverPatched(held)) PatchModule(held);
        FreeLibrary(held);
    }
}

void AddProcessCreators();

/* After anything that may have loaded modules: new socket DLLs, new slots. */
void AfterLoad() {
    DWORD error = GetLastError();
    AddSocketDlls();
    AddProcessCreators();
    PatchAllModules();
    SetLastError(error);
}

/* ---- The loader's functions and CreateProcess ---- */

decltype(&LoadLibraryA) g_loadLibraryA;
decltype(&LoadLibraryW) g_loadLibraryW;
decltype(&LoadLibraryExA) g_loadLibraryExA;
decltype(&LoadLibraryExW) g_loadLibraryExW;
decltype(&GetProcAddress) g_getProcAddress;
decltype(&CreateProcessA) g_createProcessA;
decltype(&CreateProcessW) g_createProcessW;
decltype(&CreateProcessAsUserA) g_createProcessAsUserA;
decltype(&CreateProcessAsUserW) g_createProcessAsUserW;
decltype(&WinExec) g_winExec;     /* only its address: HookWinExec stands for it */

const DWORD kNoCodeLoad = LOAD_LIBRARY_AS_DATAFILE | 0x40 /* AS_DATAFILE_EXCLUSIVE */ | 0x20 /* AS_IMAGE_RESOURCE */;

HMODULE WINAPI HookLoadLibraryA(LPCSTR name) {
    HMODULE module = g_loadLibraryA(name);
    if (module != nullptr) AfterLoad();
    return module;
}
HMODULE WINAPI HookLoadLibraryW(LPCWSTR name) {
    HMODULE module = g_loadLibraryW(name);
    if (module != nullptr) AfterLoad();
    return module;
}
HMODULE WINAPI HookLoadLibraryExA(LPCSTR name, HANDLE file, DWORD flags) {
    HMODULE module = g_loadLibraryExA(name, file, flags);
    if (module != nullptr && (flags & kNoCodeLoad) == 0) AfterLoad();
    return module;
}
HMODULE WINAPI HookLoadLibraryExW(LPCWSTR name, HANDLE file, DWORD flags) {
    HMODULE module = g_loadLibraryExW(name, file, flags);
    if (module != nullptr && (flags & kNoCodeLoad) == 0) AfterLoad();
    return module;
}

/* Whether module is one of the socket DLLs, by its file name. */
bool IsSocketModule(HMODULE module) {
    wchar_t path[MAX_PATH];
    DWORD n = module != nullptr ? GetModuleFileNameW(module, path, MAX_PATH) : 0;
    if (n == 0 || n >= MAX_PATH) return false;
    const wchar_t *file = path + n;
    while (file > path && file[-1] != L'\\' && file[-1] != L'/') --file;
    for (const wchar_t *socketDll : kSocketDllNames)
        if (_wcsicmp(file, socketDll) == 0) return true;
    return false;
}

FARPROC WINAPI HookGetProcAddress(HMODULE module, LPCSTR name) {
    FARPROC address = g_getProcAddress(module, name);
    if (address == nullptr) return nullptr;
    DWORD error = GetLastError();
    const bool socketDll = IsSocketModule(module);
    SetLastError(error);
    void *wrapper = WrapperOf(reinterpret_cast<void *>(address), socketDll);
    if (wrapper == nullptr && (!AllSocketDllsAdded() || SocketDllMoved(module))) {
        /* A socket DLL loaded in a way that was not seen (a dependency of a
           DLL loaded by the loader itself), or loaded again: its rows now. */
        AddSocketDlls();
        SetLastError(error);
        wrapper = WrapperOf(reinterpret_cast<void *>(address), socketDll);
    }
    return wrapper != nullptr ? reinterpret_cast<FARPROC>(wrapper) : address;
}

DWORD g_startRva = 0;
wchar_t g_selfPath[MAX_PATH];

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
    HookChildArguments(child->dwProcessId, child->dwThreadId, g_options, arguments, sizeof arguments / sizeof arguments[0]);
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
    InjectOutcome outcome = IsProcess64(child->hProcess) == kOwn64
                                ? QueueHookStart(child->hProcess, child->hThread, g_selfPath, g_startRva, g_options, nullptr)
                                : HandChildOver(child);
    if (outcome != kInjected && TraceClientDebugOn()) {
        char message[300];
        snprintf(message, sizeof message, "child process %lu runs untraced: %s", child->dwProcessId, InjectOutcomeText(outcome));
        TraceClientDebug(message);
    }
    if ((flags & CREATE_SUSPENDED) == 0) ResumeThread(child->hThread);
    SetLastError(error);
}

/* The hooks below start the child suspended, then trace it (TraceChild). */
BOOL TracedChild(BOOL created, const PROCESS_INFORMATION *information, DWORD flags) {
    if (created) TraceChild(information, flags);
    return created;
}

BOOL WINAPI HookCreateProcessA(LPCSTR application, LPSTR command, LPSECURITY_ATTRIBUTES processAttributes,
                               LPSECURITY_ATTRIBUTES threadAttributes, BOOL inherit, DWORD flags, LPVOID environment,
                               LPCSTR folder, LPSTARTUPINFOA startup, LPPROCESS_INFORMATION information) {
    return TracedChild(g_createProcessA(application, command, processAttributes, threadAttributes, inherit,
                                        flags | CREATE_SUSPENDED, environment, folder, startup, information),
                       information, flags);
}

BOOL WINAPI HookCreateProcessW(LPCWSTR application, LPWSTR command, LPSECURITY_ATTRIBUTES processAttributes,
                               LPSECURITY_ATTRIBUTES threadAttributes, BOOL inherit, DWORD flags, LPVOID environment,
                               LPCWSTR folder, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION information) {
    return TracedChild(g_createProcessW(application, command, processAttributes, threadAttributes, inherit,
                                        flags | CREATE_SUSPENDED, environment, folder, startup, information),
                       information, flags);
}

BOOL WINAPI HookCreateProcessAsUserA(HANDLE token, LPCSTR application, LPSTR command,
                                     LPSECURITY_ATTRIBUTES processAttributes, LPSECURITY_ATTRIBUTES threadAttributes,
                                     BOOL inherit, DWORD flags, LPVOID environment, LPCSTR folder,
                                     LPSTARTUPINFOA startup, LPPROCESS_INFORMATION information) {
    return TracedChild(g_createProcessAsUserA(token, application, command, processAttributes, threadAttributes,
                                              inherit, flags | CREATE_SUSPENDED, environment, folder, startup,
                                              information),
                       information, flags);
}

BOOL WINAPI HookCreateProcessAsUserW(HANDLE token, LPCWSTR application, LPWSTR command,
                                     LPSECURITY_ATTRIBUTES processAttributes, LPSECURITY_ATTRIBUTES threadAttributes,
                                     BOOL inherit, DWORD flags, LPVOID environment, LPCWSTR folder,
                                     LPSTARTUPINFOW startup, LPPROCESS_INFORMATION information) {
    return TracedChild(g_createProcessAsUserW(token, application, command, processAttributes, threadAttributes,
                                              inherit, flags | CREATE_SUSPENDED, environment, folder, startup,
                                              information),
                       information, flags);
}

/* WinExec as the system documents it, its child started through the traced
   CreateProcessA: kernel32's own WinExec calls CreateProcessA inside
   kernel32 (under Wine at least), where no slot is patched.  It returns
   once the child waits for input (WaitForInputIdle, when USER32 is loaded,
   with WinExec's 30 s), 33 then; the system's error code below 32 on a
   failure, ERROR_BAD_FORMAT for any other. */
UINT WINAPI HookWinExec(LPCSTR command, UINT show) {
    /* No command starts no child: the system's WinExec answers it as it
       would untraced, and the copy below never reads through the null. */
    if (command == nullptr) return g_winExec(command, show);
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

template <typename Fn>
Replacement Replace(HMODULE kernel32, const char *name, Fn *real, Fn hook) {
    *real = reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(kernel32, name)));
    return {reinterpret_cast<void *>(*real), reinterpret_cast<void *>(hook)};
}

/* With -f: CreateProcessAsUserA/W of ADVAPI32 (and KERNEL32's W, where it
   has one) once ADVAPI32 is loaded; their rows are added once. */
std::atomic<bool> g_advapiAdded{false};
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
    TraceClientUseSettings(g_options.log, g_options.flags, g_options.debug != 0, lineOptions);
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
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        g_self = self;
        InitializeCriticalSection(&g_patchLock);
        TraceClientAttach("WIRETAP hook");
        break;
    case DLL_THREAD_DETACH:
        TraceClientThreadDetach();
        break;
    case DLL_PROCESS_DETACH:
        TraceClientDetach(reserved != nullptr);
        break;
    default:
        break;
    }
    return TRUE;
}
