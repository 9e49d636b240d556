/* The wrapping DLLs' DllMain (see dll_entry.h). */
#include "dll_entry.h"

#include "trace_client.h"

BOOL TraceClientDllMain(HINSTANCE self, DWORD reason, LPVOID reserved, void (*attach)(HINSTANCE self)) {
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
    return TRUE;
}
