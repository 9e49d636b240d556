/*
 * The shared client side of the wrapping DLLs: settings, the engine, and
 * the threads' traces (see trace_client.h for the order of use and locks).
 */
#include "trace_client.h"

#include <atomic>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "contract/flags_text.h"
#include "contract/log_pattern.h"
#include "call_sites.h"
#include "contract/trace_set.h"
#include "held_log.h"
#include "line/trace_options.h"
#include "line_channel.h"
#include "log_check.h"
#include "traces/trace_table.h"

uint32_t g_traceClientLeftOut[kTraceSetWords];

namespace {

void WINAPI ThreadEnding(void *value);

const char *g_who = "WIRETAP";

/* Settings.  g_settingsProblem is why they cannot be used (empty: they can). */
char g_logPattern[kTraceLogPathMax + 1];    /* empty: WIRETAP's default file */
bool g_patternPerThread = false;            /* holds %t */
unsigned int g_flags = TRACE_FLAG_ALL;
bool g_debug = false;
TraceOptions g_lineOptions;                 /* handed to the engine by TraceClientStart */
char g_settingsProblem[400];
TraceOutput g_output = kTraceOutputSync;
char g_channelName[kLineChannelNameSize];

/* Set by TraceClientStart and TraceClientSetErrorHooks. */
std::atomic<bool> g_traced{false};
TraceGetErrorHook g_getError = nullptr;
TraceSetErrorHook g_setError = nullptr;
/* The log of every thread when the pattern holds no %t, expanded once. */
char g_processLog[kTraceLogPathMax + 1];

/* The thread slot: holds the thread's identifier once the thread has
   switched tracing on. */
typedef DWORD(WINAPI *FlsAllocFn)(PFLS_CALLBACK_FUNCTION);
typedef PVOID(WINAPI *FlsGetValueFn)(DWORD);
typedef BOOL(WINAPI *FlsSetValueFn)(DWORD, PVOID);
typedef BOOL(WINAPI *FlsFreeFn)(DWORD);
FlsGetValueFn g_flsGetValue = nullptr;
FlsSetValueFn g_flsSetValue = nullptr;
FlsFreeFn g_flsFree = nullptr;
DWORD g_threadSlot = TLS_OUT_OF_INDEXES;
bool g_slotIsFiberLocal = false;
/* With a fiber-local slot: marks a thread whose slot's callback has ended
   its trace while the thread ends.  The system runs those callbacks before
   the threads' detach notifications (Wine does), and a record registered
   after them would never be removed: a later thread given the same
   identifier would take it for its own. */
DWORD g_endedSlot = TLS_OUT_OF_INDEXES;
volatile bool g_processEnding = false;

/* Stopping (TraceClientStoppable): the calls whose line is under way, and
   whether lines are stopped.  The time of tracing is numbered, and each
   thread's slot of times (g_timeSlot) holds the one it started its trace
   in. */
bool g_stoppable = false;
std::atomic<int> g_callsUnderWay{0};
std::atomic<bool> g_stopped{false};
std::atomic<uintptr_t> g_time{1};
DWORD g_timeSlot = TLS_OUT_OF_INDEXES;

void AllocateThreadSlot() {
    /* kernel32 is loaded in every process: GetModuleHandle and
       GetProcAddress on it load nothing. */
    HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    FlsAllocFn flsAlloc = nullptr;
    if (kernel32 != nullptr) {
        flsAlloc = reinterpret_cast<FlsAllocFn>(reinterpret_cast<void *>(GetProcAddress(kernel32, "FlsAlloc")));
        g_flsGetValue = reinterpret_cast<FlsGetValueFn>(reinterpret_cast<void *>(GetProcAddress(kernel32, "FlsGetValue")));
        g_flsSetValue = reinterpret_cast<FlsSetValueFn>(reinterpret_cast<void *>(GetProcAddress(kernel32, "FlsSetValue")));
        g_flsFree = reinterpret_cast<FlsFreeFn>(reinterpret_cast<void *>(GetProcAddress(kernel32, "FlsFree")));
    }
    if (flsAlloc != nullptr && g_flsGetValue != nullptr && g_flsSetValue != nullptr && g_flsFree != nullptr) {
        g_threadSlot = flsAlloc(ThreadEnding);
        if (g_threadSlot != FLS_OUT_OF_INDEXES) {
            g_slotIsFiberLocal = true;
            g_endedSlot = TlsAlloc();
            return;
        }
    }
    g_threadSlot = TlsAlloc();
}

/* The calling thread's record goes without a "stopped" line: its trace
   belongs to a time of tracing that is over.  As WSADisableTrace, the
   table's lock is taken only to remove the record. */
void DropThreadTrace() {
    ThreadTrace *trace = nullptr;
    TraceExit exit;
    while ((exit = LeaveThreadTrace(&trace)) == kTraceStillNested) {
    }
    if (exit == kTraceLastExit) RemoveThreadTrace(trace);
    CloseThreadHeldLog();
}

/* Whether the calling thread's trace was started in an earlier time of
   tracing (or tracing is stopped). */
bool TraceOfAnotherTime() {
    if (!g_stoppable) return false;
    if (g_stopped.load(std::memory_order_acquire)) return true;
    return g_timeSlot != TLS_OUT_OF_INDEXES &&
           reinterpret_cast<uintptr_t>(TlsGetValue(g_timeSlot)) != g_time.load(std::memory_order_acquire);
}

void *ThreadSlotValue() {
    if (g_threadSlot == TLS_OUT_OF_INDEXES) return nullptr;
    return g_slotIsFiberLocal ? g_flsGetValue(g_threadSlot) : TlsGetValue(g_threadSlot);
}

void SetThreadSlotValue(void *value) {
    if (g_threadSlot == TLS_OUT_OF_INDEXES) return;
    if (g_slotIsFiberLocal) g_flsSetValue(g_threadSlot, value);
    else TlsSetValue(g_threadSlot, value);
}

void *CurrentThreadMark() { return reinterpret_cast<void *>(static_cast<uintptr_t>(GetCurrentThreadId())); }

/* The trace of the thread that holds value in its slot ends, when that is
   the calling thread (a slot freed while the DLL unloads hands every
   thread's value to the unloading thread). */
void EndThreadTrace(void *value) {
    if (g_traced.load(std::memory_order_acquire) && value != nullptr && value == CurrentThreadMark()) {
        if (TraceOfAnotherTime()) {
            DropThreadTrace();
            return;
        }
        WSADisableTrace();
        CloseThreadHeldLog();
    }
}

/* The fiber-local slot's callback: the thread (or, at unload, the DLL) ends.
   It may run under the system's fiber-local-storage lock: WSADisableTrace
   only, which waits for nothing but the engine's own table lock. */
void WINAPI ThreadEnding(void *value) {
    if (g_processEnding) return;
    EndThreadTrace(value);
    if (value != nullptr && value == CurrentThreadMark() && g_endedSlot != TLS_OUT_OF_INDEXES)
        TlsSetValue(g_endedSlot, value);
}

/* Whether the calling thread's trace was ended by its slot's callback. */
bool ThreadTraceEnded() { return g_endedSlot != TLS_OUT_OF_INDEXES && TlsGetValue(g_endedSlot) == CurrentThreadMark(); }

void SetProblem(const char *text) {
    if (g_settingsProblem[0] == '\0') snprintf(g_settingsProblem, sizeof g_settingsProblem, "%s", text);
}

void SetPattern(const char *pattern) {
    size_t n = strlen(pattern);
    if (n > kTraceLogPathMax || !TraceLogPatternFits(pattern)) {
        g_logPattern[0] = '\0';
        SetProblem("not tracing: the log path is longer than 255 characters (WIRETAP would write to a shorter name)");
        return;
    }
    memcpy(g_logPattern, pattern, n + 1);
    g_patternPerThread = strstr(g_logPattern, "%t") != nullptr;
}

/* The file a thread of this process writes (the calling thread's, for a
   pattern with %t), as WIRETAP would name it. */
bool LogOfThisThread(char *out, unsigned size) {
    if (g_logPattern[0] == '\0') {
        char temp[MAX_PATH];
        DWORD n = GetTempPathA(sizeof temp, temp);
        if (n == 0 || n >= sizeof temp) return false;
        return snprintf(out, size, "%sWIRELOG.LOG", temp) < static_cast<int>(size);
    }
    return ExpandTraceLogPattern(g_logPattern, GetCurrentProcessId(), GetCurrentThreadId(), out, size);
}

/* Whether the log can be opened for appending, as WIRETAP will (see
   log_check.h: a missing log is created, empty, and kept). */
bool LogOpens(const char *path) {
    bool created = false;
    DWORD error = 0;
    if (!CheckTraceLogA(path, &created, &error)) return false;
    if (created) {
        char message[400];
        snprintf(message, sizeof message, "created the log %s (empty until its first line)", path);
        TraceClientDebug(message);
    }
    return true;
}

}  // namespace

void TraceClientAttach(const char *who) {
    g_who = who;
    AttachTraceTable();
    AllocateThreadSlot();
    HeldLogAttach();
}

bool TraceClientDebugOn() { return g_debug; }

void TraceClientDebug(const char *text) {
    if (!g_debug) return;
    char line[700];
    int n = snprintf(line, sizeof line, "%s: %s\r\n", g_who, text);
    if (n < 0) return;
    if (n >= static_cast<int>(sizeof line)) n = sizeof line - 1;
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written;
    if (error != nullptr && error != INVALID_HANDLE_VALUE) WriteFile(error, line, static_cast<DWORD>(n), &written, nullptr);
}

namespace {

/* An option variable: unset or empty is 0, "1" is 1; anything else is a
   problem that leaves the process untraced. */
void ReadSwitch(const char *name, unsigned *value) {
    char text[16];
    DWORD n = GetEnvironmentVariableA(name, text, sizeof text);
    if (n == 0) {
        *value = 0;
    } else if (n == 1 && (text[0] == '0' || text[0] == '1')) {
        *value = static_cast<unsigned>(text[0] - '0');
    } else {
        char problem[120];
        snprintf(problem, sizeof problem, "not tracing: %s must be 0 or 1", name);
        SetProblem(problem);
    }
}

/* The n characters of text (a buffer of size) as a decimal number of at
   most max. */
bool ReadNumber(const char *text, DWORD n, DWORD size, unsigned max, unsigned *value) {
    unsigned number = 0;
    bool digits = n < size;
    for (DWORD i = 0; digits && i < n; ++i) {
        digits = text[i] >= '0' && text[i] <= '9' && number <= max;
        number = number * 10 + static_cast<unsigned>(text[i] - '0');
    }
    if (!digits || number > max) return false;
    *value = number;
    return true;
}

void ReadLineOptions() {
    ReadSwitch("WIRETAP_STAMPS", &g_lineOptions.stamps);
    ReadSwitch("WIRETAP_DURATIONS", &g_lineOptions.durations);
    ReadSwitch("WIRETAP_VALUES", &g_lineOptions.values);
    char text[16];
    DWORD n = GetEnvironmentVariableA("WIRETAP_STACK", text, sizeof text);
    unsigned frames = 0;
    if (n > 0 && !ReadNumber(text, n, sizeof text, kMaxStackFrames, &frames)) {
        char problem[120];
        snprintf(problem, sizeof problem, "not tracing: WIRETAP_STACK must be a number from 0 to %d",
                 static_cast<int>(kMaxStackFrames));
        SetProblem(problem);
    }
    g_lineOptions.stackFrames = frames;
    n = GetEnvironmentVariableA("WIRETAP_STRSIZE", text, sizeof text);
    if (n == 0) return;
    unsigned size = 0;
    if (!ReadNumber(text, n, sizeof text, kMaxValueSize, &size) || size == 0) {
        char problem[120];
        snprintf(problem, sizeof problem, "not tracing: WIRETAP_STRSIZE must be a number from 1 to %d",
                 static_cast<int>(kMaxValueSize));
        SetProblem(problem);
        return;
    }
    g_lineOptions.valueSize = size;
}

/* WIRETAP_TRACE (the functions traced, as -e trace= reads them) and
   WIRETAP_STATUS (failed or successful, as -e status=). */
void ReadCallFilters() {
    char text[2048];
    char problem[300];
    DWORD n = GetEnvironmentVariableA("WIRETAP_TRACE", text, sizeof text);
    if (n >= sizeof text) {
        SetProblem("not tracing: WIRETAP_TRACE is longer than 2047 characters");
    } else if (n > 0) {
        TraceSet set;
        char why[200];
        if (!ParseTraceSet(text, &set, why, sizeof why)) {
            snprintf(problem, sizeof problem, "not tracing: WIRETAP_TRACE: %s", why);
            SetProblem(problem);
        } else {
            TraceClientUseTraceSet(set.leftOut);
        }
    }
    n = GetEnvironmentVariableA("WIRETAP_STATUS", text, sizeof text);
    if (n > 0 && (n >= sizeof text || !ParseTraceStatus(text, &g_lineOptions.status))) {
        snprintf(problem, sizeof problem, "not tracing: WIRETAP_STATUS \"%.40s%s\" is not failed or successful",
                 n < sizeof text ? text : "", n < sizeof text ? "" : "...");
        SetProblem(problem);
    }
}

}  // namespace

void TraceClientReadEnvironment() {
    char text[64];
    DWORD n = GetEnvironmentVariableA("WIRETAP_DEBUG", text, sizeof text);
    g_debug = n == 1 && text[0] == '1';

    char path[kTraceLogPathMax + 2];
    n = GetEnvironmentVariableA("WIRETAP_LOG", path, sizeof path);
    if (n >= sizeof path) SetProblem("not tracing: the log path is longer than 255 characters (WIRETAP would write to a shorter name)");
    else SetPattern(n == 0 ? "" : path);

    n = GetEnvironmentVariableA("WIRETAP_FLAGS", text, sizeof text);
    if (n == 0) {
        g_flags = TRACE_FLAG_ALL;
    } else if (n >= sizeof text || !ParseTraceFlags(text, &g_flags)) {
        char problem[200];
        snprintf(problem, sizeof problem,
                 "not tracing: WIRETAP_FLAGS \"%.40s%s\" is not a mask (decimal, or hexadecimal after 0x; 32 bits)",
                 n < sizeof text ? text : "", n < sizeof text ? "" : "...");
        SetProblem(problem);
    }
    ReadLineOptions();
    ReadCallFilters();

    n = GetEnvironmentVariableA("WIRETAP_SYNC", text, sizeof text);
    g_output = n == 1 && text[0] == '1' ? kTraceOutputSync : kTraceOutputHeld;
}

void TraceClientUseOutput(TraceOutput output, const char *channel) {
    g_output = output;
    snprintf(g_channelName, sizeof g_channelName, "%s", channel != nullptr ? channel : "");
}

void TraceClientUseSettings(const char *pattern, unsigned int flags, bool debug, const TraceOptions &options) {
    g_debug = debug;
    g_flags = flags;
    g_lineOptions = options;
    SetPattern(pattern);
}

void TraceClientUseTraceSet(const uint32_t *leftOut) {
    memcpy(g_traceClientLeftOut, leftOut, sizeof g_traceClientLeftOut);
}

namespace {

/* TraceClientStart's message, said by the first thread to finish it. */
std::atomic<bool> g_startSaid{false};
std::atomic<bool> g_logUnusable{false};
void SayStart(const char *text) {
    if (!g_startSaid.exchange(true)) TraceClientDebug(text);
}

/* The engine's options, set once by the first thread to start, before any
   thread traces; the others wait for it. */
std::atomic<int> g_optionsState{0};     /* 0 not set, 1 being set, 2 set */

void SetOptionsOnce() {
    int state = 0;
    if (!g_optionsState.compare_exchange_strong(state, 1)) {
        while (g_optionsState.load(std::memory_order_acquire) != 2) Sleep(0);
        return;
    }
    TraceOptions options = g_lineOptions;
    options.threadSlots = kTraceClientThreads;
    TraceOutput output = g_output;
    if (output == kTraceOutputChannel && !LineChannelAttach(g_channelName)) {
        TraceClientDebug(g_stoppable ? "wiretap's line channel cannot be had: each line is appended to its log itself"
                                     : "wiretap's line channel cannot be had: each thread writes its log itself, held open");
        output = g_stoppable ? kTraceOutputSync : kTraceOutputHeld;
    }
    switch (output) {
    case kTraceOutputSync:
        options.sink = nullptr;
        break;
    case kTraceOutputHeld:
        options.sink = HeldLogSink;
        break;
    case kTraceOutputChannel:
        options.sink = LineChannelSink;
        break;
    }
    options.sinkContext = nullptr;
    options.callSites = options.stackFrames != 0 ? WriteCallSites : nullptr;
    if (!SetTraceOptions(&options)) TraceClientDebug("no memory for a table of every thread: 128 threads trace at once");
    g_optionsState.store(2, std::memory_order_release);
}

/* A thread that cannot trace is named once. */
std::atomic<bool> g_refusalSaid{false};
void SayRefused() {
    if (!g_debug || g_refusalSaid.exchange(true)) return;
    char message[300];
    int capacity = TraceTableCapacity();
    if (WSAGetTraceUsage() >= capacity)
        snprintf(message, sizeof message, "thread %lu is not traced: %d threads trace already, the most at once (it is "
                 "traced from its first call after one of them ends)", GetCurrentThreadId(), capacity);
    else
        snprintf(message, sizeof message, "thread %lu is not traced: no memory for its record (it is tried again at its "
                 "next call)", GetCurrentThreadId());
    TraceClientDebug(message);
}

}  // namespace

bool TraceClientStart() {
    char message[700];
    if (g_settingsProblem[0] != '\0') {
        SayStart(g_settingsProblem);
        return false;
    }
    /* Several threads may get here at once: each does the same and stores
       the same values. */
    char log[kTraceLogPathMax + 1];
    if (!LogOfThisThread(log, sizeof log) || !LogOpens(log)) {
        g_logUnusable.store(true);
        snprintf(message, sizeof message, "not tracing: the log %s cannot be opened", log);
        SayStart(message);
        return false;
    }
    if (!g_patternPerThread) memcpy(g_processLog, log, sizeof log);
    SetOptionsOnce();
    char shown[80] = "";
    if (g_lineOptions.stamps || g_lineOptions.durations || g_lineOptions.values || g_lineOptions.stackFrames)
        snprintf(shown, sizeof shown, ", showing%s%s%s%s", g_lineOptions.stamps ? " stamps" : "",
                 g_lineOptions.durations ? " durations" : "", g_lineOptions.values ? " values" : "",
                 g_lineOptions.stackFrames ? " call sites" : "");
    snprintf(message, sizeof message, "tracing process %lu to %s%s with flags 0x%08X%s", GetCurrentProcessId(),
             g_patternPerThread ? g_logPattern : log, g_patternPerThread ? " (%t: one log per thread)" : "", g_flags,
             shown);
    SayStart(message);
    g_traced.store(true, std::memory_order_release);
    g_stopped.store(false, std::memory_order_seq_cst);
    return true;
}

bool TraceClientLogUnusable() { return g_logUnusable.load(); }

void TraceClientSetErrorHooks(TraceGetErrorHook getError, TraceSetErrorHook setError) {
    g_getError = getError;
    g_setError = setError;
    TraceHooks hooks = {getError, setError};
    WSASetupTrace(&hooks);
}

void TraceClientSetError(int code) {
    if (g_setError != nullptr) g_setError(code);
    else SetLastError(static_cast<DWORD>(code));
}

bool TraceClientTraced() { return g_traced.load(std::memory_order_acquire) && g_getError != nullptr; }

bool BeginTracedCall(TracedCall *call) {
    if (!TraceClientTraced()) return false;
    call->counted = false;
    if (g_stoppable) {
        /* Counted before the test: TraceClientStop sets the flag, then
           waits for the count (both sequentially consistent). */
        g_callsUnderWay.fetch_add(1, std::memory_order_seq_cst);
        if (g_stopped.load(std::memory_order_seq_cst)) {
            g_callsUnderWay.fetch_sub(1, std::memory_order_seq_cst);
            return false;
        }
        call->counted = true;
    }
    call->error = g_getError();
    call->afterThreadEnd = false;
    /* A trace of an earlier time of tracing goes, without a line. */
    if (g_stoppable && ThreadSlotValue() != nullptr && TraceOfAnotherTime()) {
        DropThreadTrace();
        SetThreadSlotValue(nullptr);
    }
    /* Reading the slot clears the error code too (TlsGetValue, FlsGetValue). */
    if (ThreadSlotValue() == nullptr) {
        char perThread[kTraceLogPathMax + 1];
        const char *log = g_logPattern[0] != '\0' ? g_processLog : nullptr;   /* null: WIRETAP's default */
        if (g_patternPerThread &&
            ExpandTraceLogPattern(g_logPattern, GetCurrentProcessId(), GetCurrentThreadId(), perThread, sizeof perThread))
            log = perThread;
        /* A full table leaves the slot empty: the next call tries again.
           The slot is set after WSAEnableTrace has let go of the engine's lock. */
        if (!WSAEnableTrace(log, g_flags)) {
            SayRefused();
        } else if (ThreadTraceEnded()) {
            call->afterThreadEnd = true;
        } else {
            if (g_timeSlot != TLS_OUT_OF_INDEXES)
                TlsSetValue(g_timeSlot, reinterpret_cast<void *>(g_time.load(std::memory_order_acquire)));
            SetThreadSlotValue(CurrentThreadMark());
        }
    }
    g_setError(call->error);
    return true;
}

void EndTracedCall(const TracedCall *call) {
    if (call->afterThreadEnd) {
        WSADisableTrace();
        CloseThreadHeldLog();
    }
    g_setError(call->error);
    if (call->counted) g_callsUnderWay.fetch_sub(1, std::memory_order_seq_cst);
}

void TraceClientStoppable() {
    g_stoppable = true;
    if (g_timeSlot == TLS_OUT_OF_INDEXES) g_timeSlot = TlsAlloc();
}

void TraceClientStop() {
    g_stopped.store(true, std::memory_order_seq_cst);
    /* A line under way is being formatted and appended: it ends by itself
       (the line channel's drainer is still there while this waits). */
    while (g_callsUnderWay.load(std::memory_order_seq_cst) != 0) Sleep(1);
    LineChannelDetach();
}

void TraceClientRestart() {
    g_time.fetch_add(1, std::memory_order_acq_rel);
    g_settingsProblem[0] = '\0';
    g_startSaid.store(false);
    g_logUnusable.store(false);
    g_optionsState.store(0, std::memory_order_release);
}

void TraceClientThreadDetach() {
    if (!g_slotIsFiberLocal) EndThreadTrace(ThreadSlotValue());
}

void TraceClientDetach(bool processEnding) {
    if (processEnding) {
        /* The other threads are gone, perhaps in the middle of a line: the
           engine is asked nothing more, and its lock stays as it is. */
        g_processEnding = true;
        LineChannelProcessEnd();
        return;
    }
    /* Unloaded while the process goes on: the calling thread's trace ends
       here, and the engine goes with this DLL. */
    void *value = ThreadSlotValue();
    SetThreadSlotValue(nullptr);
    EndThreadTrace(value);
    if (g_slotIsFiberLocal) g_flsFree(g_threadSlot);
    else if (g_threadSlot != TLS_OUT_OF_INDEXES) TlsFree(g_threadSlot);
    if (g_endedSlot != TLS_OUT_OF_INDEXES) TlsFree(g_endedSlot);
    HeldLogDetach();
    DetachTraceTable();
}
