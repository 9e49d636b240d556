/*
 * The control exports: the error-code hooks, switching a thread's trace on
 * and off, its log path and flags, the usage count and the version.  Each
 * asks the trace table, then the line writer.
 */
#include "line/call_bracket.h"
#include "line/line_writer.h"
#include "traces/trace_table.h"
#include "text/text.h"
#include "contract/control_lines.h"
#include "contract/version.h"
#include "wiretap.h"

/* WSASetupTrace (ordinal 1000) */
extern "C" int WIRETAP_API WSASetupTrace(const TraceHooks *hooks) {
    /* A null record installs no hooks, like a record of two nulls. */
    InstallErrorHooks(hooks != nullptr ? hooks->getError : nullptr, hooks != nullptr ? hooks->setError : nullptr);
    return 1;
}

/* WSAEnableTrace (ordinal 1001) */
extern "C" int WIRETAP_API WSAEnableTrace(const char *path, unsigned int flags) {
    /* The label asks the system for the executable's name, which may wait
       for the loader lock: never while the table lock is held, or a thread
       ending under the loader lock that waits for the table would deadlock
       with this one. */
    /* A nested enable keeps its record and needs no label.  Only this
       thread can register its record, so the answer holds until it does. */
    char label[kTraceNameSize] = "";
    if (FindThreadTrace() == nullptr) MakeTraceLabel(label, sizeof label);
    /* The table lock is held only while the slot is claimed, never across
       the started line: a thread ended in the middle of its write
       (TerminateThread) would leave it held for good, and every later
       thread's enable would wait for it.  Only this thread reads or writes
       its record, so its path and line need no lock. */
    ThreadTrace *trace = nullptr;
    TraceEntry entry = EnterThreadTrace(label, flags, &trace);
    if (entry == kTraceRegistered) {
        SetTracePath(trace, path);
        char timestamp[kTimestampSize];
        WriteControlLine(trace, TRACE_LINE_STARTED, static_cast<unsigned long>(trace->threadId),
                         FormatTimestamp(timestamp, sizeof timestamp));
    }
    return entry == kTraceRefused ? 0 : 1;
}

/* WSADisableTrace (ordinal 1002) */
extern "C" int WIRETAP_API WSADisableTrace(void) {
    /* The stopped line is written while the record is still registered,
       and outside the table lock, which only its removal takes. */
    ThreadTrace *trace = nullptr;
    TraceExit exit = LeaveThreadTrace(&trace);
    if (exit == kTraceLastExit) {
        char timestamp[kTimestampSize];
        WriteControlLine(trace, TRACE_LINE_STOPPED, static_cast<unsigned long>(trace->threadId),
                         FormatTimestamp(timestamp, sizeof timestamp));
        RemoveThreadTrace(trace);
    }
    return exit == kTraceNotFound ? 0 : 1;
}

/* WSAGetTraceUsage (ordinal 1003) */
extern "C" int WIRETAP_API WSAGetTraceUsage(void) {
    return g_traceTable.usageCount.load(std::memory_order_acquire);
}

/* WSASetTraceFile (ordinal 1004) */
extern "C" int WIRETAP_API WSASetTraceFile(const char *path) {
    ThreadTrace *trace = FindThreadTrace();
    if (trace == nullptr) return 0;
    SetTracePath(trace, path);
    return 1;
}

/* WSAGetTraceFile (ordinal 1005) */
extern "C" int WIRETAP_API WSAGetTraceFile(char *buffer, int size) {
    if (buffer == nullptr || size < 1) return 0;
    ThreadTrace *trace = FindThreadTrace();
    if (trace == nullptr) return 0;
    return static_cast<int>(CopyText(buffer, static_cast<size_t>(size), trace->logPath));
}

/* WSASetTraceFlags (ordinal 1006): the new flags take effect with the next line. */
extern "C" int WIRETAP_API WSASetTraceFlags(unsigned int flags) {
    ThreadTrace *trace = FindThreadTrace();
    if (trace == nullptr) return 0;
    unsigned int previous = trace->flags;
    trace->flags = flags != 0 ? flags : TRACE_FLAG_ALL;
    return static_cast<int>(previous);
}

/* WSAGetTraceFlags (ordinal 1007) */
extern "C" int WIRETAP_API WSAGetTraceFlags(void) {
    ThreadTrace *trace = FindThreadTrace();
    return trace == nullptr ? 0 : static_cast<int>(trace->flags);
}

/* DllGetVersion (ordinal 501): the shell's version convention.  The two
   failure values are the historical ones, not today's E_POINTER and
   E_INVALIDARG. */
extern "C" WT_HRESULT WIRETAP_API DllGetVersion(WT_DLLVERSIONINFO *info) {
    if (info == nullptr) return static_cast<WT_HRESULT>(0x80000005u);
    if (info->cbSize != sizeof(WT_DLLVERSIONINFO)) return static_cast<WT_HRESULT>(0x80000003u);
    info->dwMajorVersion = WIRETAP_VERSION_MAJOR;
    info->dwMinorVersion = WIRETAP_VERSION_MINOR;
    info->dwBuildNumber = WIRETAP_VERSION_BUILD;
    info->dwPlatformID = WIRETAP_VERSION_PLATFORM;
    return 0;
}

namespace {

/* The version text agrees with the numbers: "M.mm.bbbb". */
constexpr bool VersionTextAgrees(const char *text, int major, int minor, int build) {
    int value = 0, part = 0, parts[3] = {0, 0, 0};
    for (; *text != '\0'; ++text) {
        if (*text == '.') {
            if (part >= 2) return false;
            parts[part++] = value;
            value = 0;
        } else {
            value = value * 10 + (*text - '0');
        }
    }
    parts[part] = value;
    return part == 2 && parts[0] == major && parts[1] == minor && parts[2] == build;
}
static_assert(VersionTextAgrees(WIRETAP_VERSION_TEXT, WIRETAP_VERSION_MAJOR, WIRETAP_VERSION_MINOR,
                                WIRETAP_VERSION_BUILD),
              "the version text and numbers disagree");

}  // namespace
