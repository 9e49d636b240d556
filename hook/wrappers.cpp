/*
 * The traced wrappers: one per function for each DLL of its row
 * (contract/traced_calls.h), each calling what its own DLL exports.
 */
#include "hook.h"

#define HOOK_TARGETS(name, ...) void *g_targets_##name[kSocketDllCount];
WIRETAP_TRACED_CALLS(HOOK_TARGETS)
#undef HOOK_TARGETS

#define HOOK_WRAPPER(name, Result, params, dll, ...) \
    Result WINAPI Hook_##dll##_##name params { \
        WIRETAP_TRACED_WRAPPER_BODY(g_targets_##name[dll], name, Result, params, ##__VA_ARGS__) \
    }
#define HOOK_WRAPPERS(name, dlls, ordinal, bytes, Result, failure, params, format, placeholders, ...) \
    HOOK_WRAPPER(name, Result, params, kWs2_32, ##__VA_ARGS__) \
    HOOK_WRAPPER(name, Result, params, kWsock32, ##__VA_ARGS__) \
    HOOK_WRAPPER(name, Result, params, kMswsock, ##__VA_ARGS__)
WIRETAP_TRACED_CALLS(HOOK_WRAPPERS)
#undef HOOK_WRAPPERS
#undef HOOK_WRAPPER
