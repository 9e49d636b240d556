/* The host library's stand-in for a DLL's attach and detach notifications. */
#include "registry/trace_registry.h"

__attribute__((constructor)) static void AttachLibrary() { AttachTraceTable(); }
__attribute__((destructor)) static void DetachLibrary() { DetachTraceTable(); }
