/* The host library's stand-in for a DLL's attach and detach notifications. */
#include "traces/trace_table.h"

__attribute__((constructor)) static void AttachLibrary() { AttachTraceTable(); }
__attribute__((destructor)) static void DetachLibrary() { DetachTraceTable(); }
