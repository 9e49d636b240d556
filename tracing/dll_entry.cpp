/* The wrapping DLLs' DllMain (see dll_entry.h). */
#include "dll_entry.h"

#include "trace_client.h"

BOOL TraceClientDllMain(HINSTANCE self, DWORD reason, LPVOID reserved, void (*attach)(HINSTANCE self)) {
    /* What the DLL does here (reading WIRETAP_* variables that are not
       set, taking thread slots) leaves its own codes: the thread's last
       error is the program's, as a system DLL's attach leaves it. */
    const DWORD error = GetLastError();
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        attach(self);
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
    if (reason != DLL_PROCESS_DETACH) SetLastError(error);
    return TRUE;
}
