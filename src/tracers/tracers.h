/*
 * The tracers' declarations, one from each row of the table: TX_<name>
 * takes the traced call's result first, then the call's own arguments, and
 * returns the result unchanged.  The functions that WIRETAP.DLL exports are
 * declared in include/wiretap.h too, and the two declarations must agree.
 */
#ifndef WIRETAP_TRACERS_TRACERS_H
#define WIRETAP_TRACERS_TRACERS_H

#include "contract/traced_calls.h"
#include "wiretap.h"

/* (Result result, parameters...), without a comma for a function without
   parameters. */
#define WIRETAP_UNPARENTHESIZE(...) __VA_ARGS__
#define WIRETAP_RESULT_FIRST_(Result, ...) (Result result __VA_OPT__(,) __VA_ARGS__)
#define WIRETAP_RESULT_FIRST_EXPANDED(Result, ...) WIRETAP_RESULT_FIRST_(Result, __VA_ARGS__)
#define WIRETAP_TRACER_PARAMETERS(Result, params) WIRETAP_RESULT_FIRST_EXPANDED(Result, WIRETAP_UNPARENTHESIZE params)

#define WIRETAP_DECLARE_TRACER(name, dlls, ordinal, bytes, Result, failure, params, ...) \
    extern "C" Result WIRETAP_API TX_##name WIRETAP_TRACER_PARAMETERS(Result, params);
WIRETAP_TRACED_CALLS(WIRETAP_DECLARE_TRACER)
#undef WIRETAP_DECLARE_TRACER

#ifdef __cplusplus
/* The bytes that a __stdcall function of type F pops on 32-bit Windows. */
template <typename F>
struct StdcallArgumentBytes;
template <typename R, typename... A>
struct StdcallArgumentBytes<R(A...)> {
    static constexpr unsigned value = (0u + ... + ((static_cast<unsigned>(sizeof(A)) + 3u) & ~3u));
};
/* Each row's bytes agree with its parameters (the sizes are those of
   32-bit Windows only). */
#define WIRETAP_CHECK_BYTES(name, dlls, ordinal, bytes, Result, failure, params, ...) \
    static_assert(sizeof(void *) != 4 || StdcallArgumentBytes<Result params>::value == bytes, \
                  #name ": the row's argument bytes disagree with its parameters");
WIRETAP_TRACED_CALLS(WIRETAP_CHECK_BYTES)
#undef WIRETAP_CHECK_BYTES
#endif

#endif /* WIRETAP_TRACERS_TRACERS_H */
