/*
 * The traced wrappers: one per function for each DLL of its row
 * (contract/traced_calls.h), each calling what its own DLL exports.
 */
#include "hook.h"

#include "capture_after.h"
#include "injected_call.h"

#define HOOK_TARGETS(name, ...) void *g_targets_##name[kSocketDllCount];
WIRETAP_TRACED_CALLS(HOOK_TARGETS)
#undef HOOK_TARGETS

/* With -e inject= (g_injecting) a call may be one to inject: then
   InjectedCall makes it (injected_call.h), with the row's length facts
   found among its argument names.  Without, the one test of a flag that
   stays false.  With --capture, what the call moved is captured after it
   (with the arguments it was made with: an injected short= its shorter
   ones). */
#define HOOK_WRAPPER(name, Result, failure, params, dll, names, ...) \
    Result WINAPI Hook_##dll##_##name params { \
        TakenInjection taken; \
        if (__builtin_expect(g_injecting, 0) && TakeInjection(kTracedRow_##name, &taken)) { \
            return InjectedCall<ArgumentIndex(names, kCallFacts[kTracedRow_##name].length), \
                                ArgumentIndex(names, kCallFacts[kTracedRow_##name].buffers), \
                                ArgumentIndex(names, kCallFacts[kTracedRow_##name].bufferCount), Result>( \
                g_targets_##name[dll], &TX_##name, \
                [](Result made, auto... a) { \
                    if (g_captureOn) CaptureAfter<kTracedRow_##name>::Call(made, a...); \
                }, \
                kTracedRow_##name, static_cast<long long>(failure), taken, __builtin_return_address(0), \
                WIRETAP_WRAPPER_FRAME(), ##__VA_ARGS__); \
        } \
        WIRETAP_TRACED_WRAPPER_BODY_AFTER(g_targets_##name[dll], name, Result, params, \
                                          if (g_captureOn) CaptureAfter<kTracedRow_##name>::Call(result, ##__VA_ARGS__), \
                                          ##__VA_ARGS__) \
    }
#define HOOK_WRAPPERS(name, dlls, ordinal, bytes, Result, failure, params, format, placeholders, ...) \
    HOOK_WRAPPER(name, Result, failure, params, kWs2_32, #__VA_ARGS__, ##__VA_ARGS__) \
    HOOK_WRAPPER(name, Result, failure, params, kWsock32, #__VA_ARGS__, ##__VA_ARGS__) \
    HOOK_WRAPPER(name, Result, failure, params, kMswsock, #__VA_ARGS__, ##__VA_ARGS__)
WIRETAP_TRACED_CALLS(HOOK_WRAPPERS)
#undef HOOK_WRAPPERS
#undef HOOK_WRAPPER
