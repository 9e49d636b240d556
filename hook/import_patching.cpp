/*
 * Patching import slots: each loaded module's import and delay-load
 * import slots that hold a wrapped address are pointed at its stand-in.
 */
#include "hook.h"

#include <atomic>
#include <string.h>
#include <wchar.h>

CRITICAL_SECTION g_patchLock;

namespace {

/* Every slot patched, with what it held: the stop of `wiretap attach` puts
   each back.  Written under the patch lock; a slot that finds no room left
   under `wiretap attach` is not patched (it could not be put back).  The
   array lies in zeroed memory, untouched until used. */
struct PatchedSlot {
    void **slot;
    void *original;
    void *wrapper;
};
const unsigned kMaxPatchedSlots = 32768;
PatchedSlot g_patched[kMaxPatchedSlots];
unsigned g_patchedCount = 0;
/* Changed under the patch lock: no slot is patched once tracing has
   stopped.  Read without it by the loader's hooks. */
std::atomic<bool> g_patchingStopped{false};

/* Under the patch lock: the page made writable for the write, as it was after. */
void WriteSlotLocked(void **slot, void *value) {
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
}

void WriteSlot(void **slot, void *original, void *wrapper) {
    EnterCriticalSection(&g_patchLock);
    bool room = g_patchedCount < kMaxPatchedSlots;
    if (!g_patchingStopped && (room || !g_options.attach)) {
        WriteSlotLocked(slot, wrapper);
        if (room && *slot == wrapper) g_patched[g_patchedCount++] = {slot, original, wrapper};
    }
    LeaveCriticalSection(&g_patchLock);
}

void PatchSlots(void **slot, bool fromSocketDll) {
    for (; *slot != nullptr; ++slot) {
        void *original = *slot;
        void *wrapper = WrapperOf(original, fromSocketDll);
        if (wrapper != nullptr) WriteSlot(slot, original, wrapper);
    }
}

/* Struct of a delay-load descriptor (delayimp.h), RVA form. */
struct DelayLoadDescriptor {
    DWORD attributes, dllName, module, iat, names, boundIat, unloadIat, timeStamp;
};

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

}  // namespace

bool IsSocketDll(const char *name) {
    return _stricmp(name, "ws2_32.dll") == 0 || _stricmp(name, "wsock32.dll") == 0 || _stricmp(name, "mswsock.dll") == 0;
}

EnumProcessModulesFn g_enumProcessModules = nullptr;

bool PatchingStopped() { return g_patchingStopped.load(std::memory_order_acquire); }

void StopPatching() {
    EnterCriticalSection(&g_patchLock);
    g_patchingStopped = true;
    LeaveCriticalSection(&g_patchLock);
}

void ResumePatching() {
    EnterCriticalSection(&g_patchLock);
    g_patchingStopped = false;
    LeaveCriticalSection(&g_patchLock);
}

unsigned RestorePatchedSlots() {
    /* Patching has stopped: the list grows no more. */
    unsigned restored = 0;
    for (unsigned i = g_patchedCount; i-- > 0;) {
        const PatchedSlot &patched = g_patched[i];
        /* A reference of its own keeps the slot's module mapped while it is
           written; a module unloaded since has no slot to put back. */
        HMODULE held = nullptr;
        if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(patched.slot), &held))
            continue;
        EnterCriticalSection(&g_patchLock);
        /* A slot the program has changed since is the program's. */
        if (*patched.slot == patched.wrapper) {
            WriteSlotLocked(patched.slot, patched.original);
            ++restored;
        }
        LeaveCriticalSection(&g_patchLock);
        FreeLibrary(held);
    }
    EnterCriticalSection(&g_patchLock);
    g_patchedCount = 0;
    LeaveCriticalSection(&g_patchLock);
    return restored;
}

void PatchAllModules() {
    if (PatchingStopped()) return;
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
