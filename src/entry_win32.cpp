/* WIRETAP.DLL's entry point: the table lock lives from process attach to
   process detach; thread notifications do nothing. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "traces/trace_table.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        AttachTraceTable();
        break;
    case DLL_PROCESS_DETACH:
        DetachTraceTable();
        break;
    default:
        break;
    }
    return TRUE;
}
