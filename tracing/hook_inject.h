/*
 * Tracing a process of one's own making: the hook DLL loaded into a
 * process created suspended and started there with the launcher's
 * settings, on the process's own main thread.  The launcher (`wiretap run`)
 * and the hook DLL itself (for the children of a traced program, with -f)
 * do it the same way:
 *
 *   1. A short routine and its data are written into the process, and the
 *      routine is queued as an APC on the main thread before that thread
 *      first runs.  The system runs the loader's work of the new process
 *      first, on the main thread, as without WIRETAP (every DLL's
 *      DllMain(PROCESS_ATTACH) and TLS callbacks), then the thread's queued
 *      APCs, then the program's entry point.
 *   2. The routine runs LoadLibraryW(hook DLL's full path), outside any
 *      loader lock, then WiretapHookStart(options): it starts the engine
 *      linked into the hook, points the import slots of every loaded module at
 *      the traced wrappers and catches later loads and look-ups.  Its
 *      result is a HookStart value.
 *   3. With a QueuedStart, the routine then signals `ready` and waits for
 *      `go`: the launcher reads the result and either lets the program go
 *      on or ends it before its entry point.  No time limit: a program
 *      whose DLLs are slow to initialise is waited for as long as it takes
 *      (or until it ends).  Without one (a traced program's child) the
 *      routine goes straight on to the program.
 *
 * The settings travel in a HookOptions block written into the process, not
 * in its environment, so the program sees the environment it would see
 * without WIRETAP.  The hook and the process are of one width (both 32-bit
 * or both 64-bit); a process of the other width goes to the other width's
 * wiretap.exe (other_width.h).
 */
#ifndef WIRETAP_HOOK_INJECT_H
#define WIRETAP_HOOK_INJECT_H

#include <windows.h>
#include <stdint.h>

#include "contract/call_injection.h"
#include "contract/trace_set.h"

/* The hook's settings, as WiretapHookStart receives them. */
struct HookOptions {
    uint32_t size;                  /* sizeof(HookOptions): a block of another build is refused */
    uint32_t flags;                 /* the trace flags of every thread */
    uint32_t followChildren;        /* 1: trace the children it starts, the same way */
    uint32_t debug;                 /* 1: WIRETAP_DEBUG's messages on the program's stderr */
    uint32_t stamps;                /* 1: time, process and thread on every line (-t) */
    uint32_t durations;             /* 1: how long each call took (-T) */
    uint32_t values;                /* 1: the values behind pointers (-v) */
    uint32_t valueSize;             /* bytes of data with values (-s N); 0: the default */
    uint32_t stackFrames;           /* where each call was made from: the call site and N - 1 callers (-k); 0: not */
    uint32_t status;                /* -e status=: TraceStatus (0: every call) */
    uint32_t leftOut[kTraceSetWords];   /* -e trace=: the rows not traced (TraceSet; 0: every row) */
    char log[256];                  /* the log; %p and %t expand; empty: WIRETAP's default */
    char channel[64];               /* wiretap.exe's line channel (line_channel.h); empty: open, append, close per line */
    uint32_t attach;                /* 1: started in a running program by `wiretap attach` (it can be stopped) */
    uint32_t detach;                /* 1: stop what `wiretap attach` started: the other fields are not read */
    CallInjections injections;      /* -e inject=: the failures made on purpose (count 0: none) */
    uint32_t capture;               /* 1: the sockets' data as capture records through the line channel (--capture) */
};

/* WiretapHookStart's results. */
enum HookStart : DWORD {
    kHookTracing = 0,
    kHookBadOptions = 1,
    kHookNotTraced = 2,             /* settings it cannot use */
    kHookNoLog = 3,                 /* the log cannot be opened */
    kHookAlreadyTraced = 4,         /* attach: the program is traced already */
    kHookNotAttached = 5,           /* detach: no tracing of `wiretap attach` to stop */
};

/* What QueueHookStart and QueuedStartOutcome found. */
enum InjectOutcome {
    kInjected,
    kInjectNoMemory,                /* the routine or the options could not be written into the process */
    kInjectNoQueue,                 /* the routine could not be queued on the main thread */
    kInjectNotLoaded,               /* LoadLibraryW of the hook failed there */
    kInjectNotStarted,              /* WiretapHookStart did not say kHookTracing */
    kInjectOtherWidth,              /* a process of the other width: the routine is this width's code */
    kInjectNoOtherWidth,            /* a process of the other width, and no wiretap.exe of that width found */
    kInjectOtherWidthFailed,        /* the other width's wiretap.exe could not be run or did not answer */
    kInjectNoThread,                /* RunHookInProcess: no thread could be made in the process */
    kInjectNoAnswer,                /* RunHookInProcess: the thread did not finish in time */
};

/* A start whose end the caller waits for (see 3. above). */
struct QueuedStart {
    HANDLE ready;                   /* this process's: signalled once the hook is loaded and started, or not */
    HANDLE go;                      /* this process's: set to let the main thread go on */
    char *remote;                   /* the routine's block in the process */
};

/* Queues the hook DLL at hookPath on mainThread of process (created
   suspended, not yet resumed), to be started with options; startRva is
   WiretapHookStart's offset in the hook's image.  wait null: the main
   thread goes on by itself once the hook has started (or failed to). */
InjectOutcome QueueHookStart(HANDLE process, HANDLE mainThread, const wchar_t *hookPath, DWORD startRva,
                             const HookOptions &options, QueuedStart *wait);
/* Once wait->ready is signalled: whether the hook was loaded and started;
   *startCode receives WiretapHookStart's result. */
InjectOutcome QueuedStartOutcome(HANDLE process, const QueuedStart &wait, DWORD *startCode);
/* Lets the main thread go on (set go) and closes this process's handles. */
void ReleaseQueuedStart(QueuedStart *wait);

/* A running process (`wiretap attach`): a thread of its own made in process
   runs the same routine, LoadLibraryW(hookPath) and WiretapHookStart(options)
   (with options.attach or options.detach set), and this waits up to
   timeoutMs for it to end; *startCode receives WiretapHookStart's result.
   None of the process's own threads runs any of it.  A thread that has not
   ended in time (the process is suspended, stopped in a debugger, or one of
   its threads holds the loader's lock) gets its options spoiled, so that
   the hook refuses them when it gets there (kHookBadOptions), and its
   blocks are left in the process: kInjectNoAnswer. */
InjectOutcome RunHookInProcess(HANDLE process, const wchar_t *hookPath, DWORD startRva, const HookOptions &options,
                               DWORD timeoutMs, DWORD *startCode);

/* WiretapHookStart's offset in the hook DLL at hookPath, read from the file
   mapped without running it; false when it is not WIRETAP's hook DLL (of
   this width). */
bool HookStartRva(const wchar_t *hookPath, DWORD *rva);

/* Text of an outcome, for messages ("the hook DLL did not load in it"). */
const char *InjectOutcomeText(InjectOutcome outcome);

#endif /* WIRETAP_HOOK_INJECT_H */
