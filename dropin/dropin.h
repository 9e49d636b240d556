/*
 * The drop-in WSOCK32.DLL: what its three parts share.  dropin_thunks.cpp
 * holds the slots of the system's functions and the jumps of the forwarded
 * exports, dropin_loader.cpp finds the system's functions and starts the
 * shared client side (tracing/trace_client.h), dropin_tracers.cpp makes the
 * traced exports from the table of traced functions
 * (contract/traced_calls.h).
 */
#ifndef WIRETAP_DROPIN_H
#define WIRETAP_DROPIN_H

#include "wiretap.h"
#include "dropin_exports.h"
#include "trace_client.h"

extern "C" {
/* The system's function behind each export; set by EnsureDropInReady, to the
   dropin's failure stub when the system has no such function. */
#define DROPIN_DECLARE_SLOT(name, ...) \
    extern void *DropInTarget_##name; \
    void DropInFailure_##name(void);
DROPIN_TRACED_FUNCTIONS(DROPIN_DECLARE_SLOT)
DROPIN_FORWARDED_FUNCTIONS(DROPIN_DECLARE_SLOT)
#undef DROPIN_DECLARE_SLOT

/* Called first by every export: on the first call of the process it finds
   the system's functions and WIRETAP.DLL.  Keeps the caller's error code. */
void EnsureDropInReady(void);
}

#endif /* WIRETAP_DROPIN_H */
