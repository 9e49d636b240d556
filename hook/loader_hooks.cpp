/*
 * The loader's functions: LoadLibraryA/W/ExA/ExW (new modules are patched
 * after the load) and GetProcAddress (a traced function's address is
 * answered with its wrapper).
 */
#include "hook.h"

#include <wchar.h>

decltype(&LoadLibraryA) g_loadLibraryA;
decltype(&LoadLibraryW) g_loadLibraryW;
decltype(&LoadLibraryExA) g_loadLibraryExA;
decltype(&LoadLibraryExW) g_loadLibraryExW;
decltype(&GetProcAddress) g_getProcAddress;

namespace {

/* After anything that may have loaded modules: new socket DLLs, new slots. */
void AfterLoad() {
    if (PatchingStopped()) return;
    DWORD error = GetLastError();
    AddSocketDlls();
    AddProcessCreators();
    PatchAllModules();
    SetLastError(error);
}

const DWORD kNoCodeLoad = LOAD_LIBRARY_AS_DATAFILE | 0x40 /* AS_DATAFILE_EXCLUSIVE */ | 0x20 /* AS_IMAGE_RESOURCE */;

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

}  // namespace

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

FARPROC WINAPI HookGetProcAddress(HMODULE module, LPCSTR name) {
    FARPROC address = g_getProcAddress(module, name);
    /* Once `wiretap attach` has stopped: the system's answer, as untraced. */
    if (address == nullptr || PatchingStopped()) return address;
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
