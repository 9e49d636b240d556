/*
 * The DllMain of the two DLLs that wrap the traced functions (the drop-in
 * WSOCK32.DLL and the hook DLL of `wiretap run`): each DllMain hands its
 * arguments here with what it does itself on the process's attach, and
 * the end of a thread and of the process are the shared client's
 * (trace_client.h).
 */
#ifndef WIRETAP_TRACING_DLL_ENTRY_H
#define WIRETAP_TRACING_DLL_ENTRY_H

#include <windows.h>

/* DLL_PROCESS_ATTACH: attach(self), which does only what is safe under the
   loader lock (TraceClientAttach among it).  DLL_THREAD_DETACH:
   TraceClientThreadDetach.  DLL_PROCESS_DETACH: TraceClientDetach, the
   process ending when reserved is not null.  The thread's last error is
   kept across the process's attach and each thread's attach and detach.
   Always TRUE. */
BOOL TraceClientDllMain(HINSTANCE self, DWORD reason, LPVOID reserved, void (*attach)(HINSTANCE self));

#endif /* WIRETAP_TRACING_DLL_ENTRY_H */
