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
 *
 * The files, one job each:
 *   replacements.cpp         the table of wrapped addresses
 *   wrappers.cpp             the traced wrappers, one per function for each DLL
 *   injected_calls.cpp       -e inject=: which calls are injected (injected_call.h: how)
 *   extension_functions.cpp  WSAIoctl's extension functions (AcceptEx, ...)
 *   completions.cpp          overlapped operations' starts and completions
 *   socket_dlls.cpp          each socket DLL's rows, added once it is loaded
 *   import_patching.cpp      pointing the modules' import slots at the wrappers
 *   untraced_report.cpp      WIRETAP_DEBUG: the socket imports left untraced
 *   loader_hooks.cpp         LoadLibrary* and GetProcAddress
 *   child_processes.cpp      with -f: CreateProcess*, WinExec, the other width
 *   hook_start.cpp           the start of tracing, and DllMain
 * This header declares what they share.
 */
#ifndef WIRETAP_HOOK_H
#define WIRETAP_HOOK_H

#include <windows.h>

#include "hook_inject.h"
#include "trace_client.h"

/* ---- The start (hook_start.cpp) ---- */

extern HINSTANCE g_self;
extern HookOptions g_options;

/* ---- The wrapped addresses (replacements.cpp) ---- */

struct Replacement {
    void *real;
    void *wrapper;
    /* A traced socket function: it stands in for its real function only in
       imports from a socket DLL and in answers of GetProcAddress on one.
       Wine's WS2_32 forwards some functions to KERNEL32 (WSASetEvent is
       SetEvent), and a program's own SetEvent is not a socket call. */
    bool socketCall = false;
};

void *WrapperOf(void *address, bool socketCalls = true);
void AppendReplacements(const Replacement *rows, unsigned count, bool moved = false);
bool IsWrapper(void *address);

/* The row for the function name of kernel32 (or another system DLL),
   whose address it also stores in *real, stood in for by hook. */
template <typename Fn>
Replacement Replace(HMODULE kernel32, const char *name, Fn *real, Fn hook) {
    *real = reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(kernel32, name)));
    return {reinterpret_cast<void *>(*real), reinterpret_cast<void *>(hook)};
}

/* ---- The traced wrappers (wrappers.cpp) ---- */

/* The system's socket DLLs whose imports are wrapped, in the order they are
   added: WS2_32 first, so that a function another DLL forwards to it keeps
   WS2_32's wrapper. */
enum SocketDll { kWs2_32, kWsock32, kMswsock, kSocketDllCount };
const wchar_t *const kSocketDllNames[kSocketDllCount] = {L"ws2_32.dll", L"wsock32.dll", L"mswsock.dll"};
const unsigned kSocketDllBits[kSocketDllCount] = {WT_WS2_32, WT_WSOCK32, WT_MSWSOCK};

/* For each row: what each socket DLL exports (g_targets_<name>, by
   SocketDll) and the wrapper for each (Hook_<dll>_<name>). */
#define HOOK_DECLARE_WRAPPERS(name, dlls, ordinal, bytes, Result, failure, params, ...) \
    extern void *g_targets_##name[kSocketDllCount]; \
    Result WINAPI Hook_kWs2_32_##name params; \
    Result WINAPI Hook_kWsock32_##name params; \
    Result WINAPI Hook_kMswsock_##name params;
WIRETAP_TRACED_CALLS(HOOK_DECLARE_WRAPPERS)
#undef HOOK_DECLARE_WRAPPERS

/* ---- The failures made on purpose, -e inject= (injected_calls.cpp) ---- */

/* Set once by the start when the settings hold an injection: a wrapper
   reads it before anything else and, while it is false, goes on as
   without injections. */
extern bool g_injecting;

struct TakenInjection {
    uint32_t action;    /* InjectionAction */
    uint32_t value;
};
/* Counts the call of row for every injection whose set holds it (when=,
   counted per process); true, with what to do, when one of them (the
   first given) injects it.  Never for an error= on a row that cannot
   fail.  Only the program's calls get here: the hook's own go to the
   system's functions, not through a wrapper. */
bool TakeInjection(unsigned row, TakenInjection *taken);
/* Whether an injection's set holds row (counting nothing). */
bool RowMayBeInjected(unsigned row);
/* From the start: the injections of the settings. */
void UseInjections(const CallInjections &injections);
/* ---- wiretap run --capture (capture.cpp) ---- */

/* Set by the start when the run captures and the line channel is there. */
extern bool g_captureOn;
/* A data call's bytes (size of them at data, or as many as transferred
   says of the buffers) as capture records of event (contract/
   capture_record.h); peer: the call's own address of the other end (a
   datagram's), its length at peerLength or peerLengthValue. */
void CaptureData(uint8_t event, const char *call, WT_SOCKET s, const char *data, int size, const WT_SOCKADDR *peer,
                 const int *peerLength, int peerLengthValue);
void CaptureBuffers(uint8_t event, const char *call, WT_SOCKET s, const WT_WSABUF *buffers, WT_DWORD count,
                    const WT_DWORD *transferred, const WT_SOCKADDR *peer, const int *peerLength, int peerLengthValue);
/* A connect, accept, shutdown or close of the socket. */
void CaptureEvent(uint8_t event, const char *call, WT_SOCKET s);

/* ---- WSAIoctl's extension functions (extension_functions.cpp) ---- */

/* WS2_32's wrapper of WSAIoctl: it hands out the wrappers of the
   extension functions. */
int WINAPI HookWSAIoctl(WT_SOCKET s, WT_DWORD dwIoControlCode, void *lpvInBuffer, WT_DWORD cbInBuffer,
                        void *lpvOutBuffer, WT_DWORD cbOutBuffer, WT_DWORD *lpcbBytesReturned,
                        WT_OVERLAPPED *lpOverlapped, WT_COMPLETION_ROUTINE lpCompletionRoutine);

/* ---- Completions (completions.cpp) ---- */

/* The wrapper that stands for the row name's made wrapper in dll's imports
   (it notes or ends overlapped operations around it), or null. */
void *OverlappedWrapper(const char *name, SocketDll dll);
/* KERNEL32's GetQueuedCompletionStatus(Ex) and GetOverlappedResult, stood in
   for in every module's imports. */
void AddCompletionRows();

/* ---- The socket DLLs' rows (socket_dlls.cpp) ---- */

void AddSocketDlls();
bool AllSocketDllsAdded();
bool SocketDllMoved(HMODULE module);

/* ---- Patching import slots (import_patching.cpp) ---- */

/* Held around changing one slot's page protection and writing it; DllMain
   creates it. */
extern CRITICAL_SECTION g_patchLock;
typedef BOOL(WINAPI *EnumProcessModulesFn)(HANDLE, HMODULE *, DWORD, DWORD *);
/* K32EnumProcessModules, found by the start. */
extern EnumProcessModulesFn g_enumProcessModules;
bool IsSocketDll(const char *name);
void PatchAllModules();
/* Under `wiretap attach`: StopPatching, then every slot patched put back to
   what it held (a slot the program changed since is left as it is); the
   count put back.  ResumePatching for the next attach. */
bool PatchingStopped();
void StopPatching();
unsigned RestorePatchedSlots();
void ResumePatching();

/* ---- WIRETAP_DEBUG's untraced imports (untraced_report.cpp) ---- */

void SayUntracedImports(HMODULE module, char *base, const IMAGE_IMPORT_DESCRIPTOR *import);

/* ---- The loader's functions (loader_hooks.cpp) ---- */

extern decltype(&LoadLibraryA) g_loadLibraryA;
extern decltype(&LoadLibraryW) g_loadLibraryW;
extern decltype(&LoadLibraryExA) g_loadLibraryExA;
extern decltype(&LoadLibraryExW) g_loadLibraryExW;
extern decltype(&GetProcAddress) g_getProcAddress;

HMODULE WINAPI HookLoadLibraryA(LPCSTR name);
HMODULE WINAPI HookLoadLibraryW(LPCWSTR name);
HMODULE WINAPI HookLoadLibraryExA(LPCSTR name, HANDLE file, DWORD flags);
HMODULE WINAPI HookLoadLibraryExW(LPCWSTR name, HANDLE file, DWORD flags);
FARPROC WINAPI HookGetProcAddress(HMODULE module, LPCSTR name);

/* ---- Child processes, with -f (child_processes.cpp) ---- */

extern decltype(&CreateProcessA) g_createProcessA;
extern decltype(&CreateProcessW) g_createProcessW;
extern decltype(&WinExec) g_winExec;     /* only its address: HookWinExec stands for it */
/* What a child's start needs of this DLL: its full path and the start's RVA. */
extern DWORD g_startRva;
extern wchar_t g_selfPath[MAX_PATH];

BOOL WINAPI HookCreateProcessA(LPCSTR application, LPSTR command, LPSECURITY_ATTRIBUTES processAttributes,
                               LPSECURITY_ATTRIBUTES threadAttributes, BOOL inherit, DWORD flags, LPVOID environment,
                               LPCSTR folder, LPSTARTUPINFOA startup, LPPROCESS_INFORMATION information);
BOOL WINAPI HookCreateProcessW(LPCWSTR application, LPWSTR command, LPSECURITY_ATTRIBUTES processAttributes,
                               LPSECURITY_ATTRIBUTES threadAttributes, BOOL inherit, DWORD flags, LPVOID environment,
                               LPCWSTR folder, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION information);
UINT WINAPI HookWinExec(LPCSTR command, UINT show);
void AddProcessCreators();

#endif /* WIRETAP_HOOK_H */
