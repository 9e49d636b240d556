/*
 * Tracing a process of one's own making: the hook DLL loaded into a
 * suspended process and started there with the launcher's settings.  The
 * launcher (`wiretap run`) and the hook DLL itself (for the children of a
 * traced program, with -f) do it the same way:
 *
 *   1. a thread of the process runs LoadLibraryW(hook DLL's full path); its
 *      exit code is the hook's module handle (0: it did not load).  DllMain
 *      runs under that process's loader lock and does nothing that loads.
 *   2. a second thread runs WiretapHookStart(options), outside any loader
 *      lock: it starts the engine linked into the hook, points the import slots
 *      of every loaded module at the traced wrappers and catches later
 *      loads and look-ups.  Its exit code is a HookStart value.
 *
 * The settings travel in a HookOptions block written into the process, not
 * in its environment, so the program sees the environment it would see
 * without WIRETAP.  32-bit Windows only.
 */
#ifndef WIRETAP_HOOK_INJECT_H
#define WIRETAP_HOOK_INJECT_H

#include <windows.h>
#include <stdint.h>

/* The hook's settings, as WiretapHookStart receives them. */
struct HookOptions {
    uint32_t size;                  /* sizeof(HookOptions): a block of another build is refused */
    uint32_t flags;                 /* the trace flags of every thread */
    uint32_t followChildren;        /* 1: trace the children it starts, the same way */
    uint32_t debug;                 /* 1: WIRETAP_DEBUG's messages on the program's stderr */
    char log[256];                  /* the log; %p and %t expand; empty: WIRETAP's default */
    char channel[64];               /* wiretap.exe's line channel (line_channel.h); empty: open, append, close per line */
};

/* WiretapHookStart's exit codes. */
enum HookStart : DWORD {
    kHookTracing = 0,
    kHookBadOptions = 1,
    kHookNotTraced = 2,             /* settings it cannot use, or a log it cannot open */
};

/* What InjectHook did. */
enum InjectOutcome {
    kInjected,
    kInjectNoMemory,                /* the options could not be written into the process */
    kInjectNoThread,                /* no thread could be started in it */
    kInjectTimedOut,                /* a thread did not end in time */
    kInjectNotLoaded,               /* LoadLibraryW of the hook failed there */
    kInjectNotStarted,              /* WiretapHookStart did not say kHookTracing */
};

/* Loads the hook DLL at hookPath into process (suspended or running) and
   starts it with options; startRva is WiretapHookStart's offset in the
   hook's image.  *startCode receives WiretapHookStart's exit code. */
InjectOutcome InjectHook(HANDLE process, const wchar_t *hookPath, DWORD startRva, const HookOptions &options,
                         DWORD *startCode);

/* Text of an outcome, for messages ("the hook DLL did not load in it"). */
const char *InjectOutcomeText(InjectOutcome outcome);

#endif /* WIRETAP_HOOK_INJECT_H */
