/*
 * The traced exports, made from the table of traced functions.  Each calls the
 * system's function, hands the result and the same arguments to WIRETAP's
 * tracer of the same name, and returns the result; the socket error code
 * the system's function left is the one the program sees.
 */
#include "dropin.h"

#define DROPIN_TRACED_EXPORT(name, dlls, ordinal, bytes, Result, failure, params, format, placeholders, ...) \
    extern "C" Result WINAPI DropIn_##name params { \
        EnsureDropInReady(); \
        WIRETAP_TRACED_WRAPPER_BODY(DropInTarget_##name, name, Result, params, ##__VA_ARGS__) \
    }
DROPIN_TRACED_FUNCTIONS(DROPIN_TRACED_EXPORT)
#undef DROPIN_TRACED_EXPORT
