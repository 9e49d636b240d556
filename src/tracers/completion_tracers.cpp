/*
 * The tracers of the completions of overlapped socket operations
 * (contract/traced_calls.h, WIRETAP_ROWS_COMPLETIONS).  WIRETAP.DLL exports
 * none of them: the hook DLL calls them where the program learns that an
 * operation completed.  Each writes a line only for an OVERLAPPED that a
 * traced call noted (traces/overlapped_table.h); the caller takes the entry
 * out afterwards.  The OVERLAPPED shows with the operation and its socket,
 * "0x74fa10 (WSARecv on 120)", and with values on (-v) the data that a
 * receive brought, as WSARecv's buffers show it: " (5 \"hello\")".
 */
#include <stdint.h>
#include <stdio.h>

#include "line/call_bracket.h"
#include "line/line_writer.h"
#include "platform/platform.h"
#include "traces/overlapped_table.h"
#include "traces/trace_table.h"
#include "tracers/formatters.h"
#include "tracers/io_formatters.h"
#include "tracers/trace_call.h"
#include "tracers/tracers.h"

namespace {

/* "0x22fd50 (0x74fa10 WSARecv on 120)" where shown (the pointer the line
   names) differs from the OVERLAPPED itself (GetQueuedCompletionStatus's
   pointer to it), "0x74fa10 (WSARecv on 120)" where it is the OVERLAPPED;
   the received data of bytes bytes inside the parentheses with values on. */
void FormatOperation(char *out, size_t size, const CallBracket *call, const void *shown, const OverlappedOperation &op,
                     uint64_t bytes, const char *after = "") {
    if (size == 0) return;
    int n;
    if (shown != op.overlapped)
        n = snprintf(out, size, "0x%zx (0x%zx %s on %lld%s", PointerValue(shown), PointerValue(op.overlapped),
                     op.operation, SocketValue(op.socket), after);
    else
        n = snprintf(out, size, "0x%zx (%s on %lld%s", PointerValue(shown), op.operation, SocketValue(op.socket), after);
    size_t at = n < 0 ? 0 : static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
    if (ValuesOn(call) && op.received && bytes > 0 && at + 2 < size)
        FormatBuffersValue(out + at, size - at - 1, reinterpret_cast<const WT_WSABUF *>(op.buffers), op.bufferCount, bytes, ValueSize(call), kMemoryChecked);
    while (at < size - 1 && out[at] != '\0') ++at;
    if (at + 1 < size) {
        out[at++] = ')';
        out[at] = '\0';
    }
}

/* The 32-bit count behind pointer when the call says it holds one. */
uint64_t CountIf(bool holds, const WT_DWORD *pointer) {
    uint32_t count;
    if (!holds || pointer == nullptr || !CopyProcessMemory(&count, pointer, sizeof count)) return 0;
    return count;
}

}  // namespace

extern "C" WT_BOOL WIRETAP_API TX_GetQueuedCompletionStatus(WT_BOOL result, WT_HANDLE CompletionPort,
                                                            WT_DWORD *lpNumberOfBytesTransferred,
                                                            WT_ULONG_PTR *lpCompletionKey, WT_OVERLAPPED **lpOverlapped,
                                                            WT_DWORD dwMilliseconds) {
    if (!IsAnyThreadTracing()) return result;
    WT_OVERLAPPED *overlapped = nullptr;
    OverlappedOperation op;
    if (lpOverlapped == nullptr || !CopyProcessMemory(&overlapped, lpOverlapped, sizeof overlapped) ||
        !FindOverlapped(overlapped, &op))
        return result;
    /* A packet that was dequeued, whatever its outcome, has its count. */
    TraceEngineCall(result == 0, [=](const CallBracket *call) {
        char transferred[kDetailTextSize];
        char returned[kResultTextSize];
        FormatCountAt(transferred, sizeof transferred, lpNumberOfBytesTransferred, kMemoryChecked);
        FormatBoolResult(returned, sizeof returned, result);
        const uint64_t bytes = CountIf(true, lpNumberOfBytesTransferred);
        WriteLineWithValue(
            call,
            [&](auto emit, const char *value) {
                return emit(kTracerLine_GetQueuedCompletionStatus, PointerValue(CompletionPort), transferred,
                            PointerValue(lpCompletionKey), value, static_cast<unsigned long>(dwMilliseconds), returned);
            },
            [&](char *out, size_t size) { FormatOperation(out, size, call, lpOverlapped, op, bytes); });
    }, kOverlappedWarnings);
    return result;
}

/* An OVERLAPPED_ENTRY as Windows lays it out at either width. */
struct PortEntry {
    uintptr_t key;
    const void *overlapped;
    uintptr_t status;       /* Internal: the operation's NTSTATUS */
    uint32_t bytes;
};

extern "C" WT_BOOL WIRETAP_API TX_GetQueuedCompletionStatusEx(WT_BOOL result, WT_HANDLE CompletionPort,
                                                              void *lpCompletionPortEntries, WT_ULONG ulCount,
                                                              WT_ULONG *ulNumEntriesRemoved, WT_DWORD dwMilliseconds,
                                                              WT_BOOL fAlertable) {
    uint32_t removed = 0;
    if (!IsAnyThreadTracing() || result == 0 || lpCompletionPortEntries == nullptr || ulNumEntriesRemoved == nullptr ||
        !CopyProcessMemory(&removed, ulNumEntriesRemoved, sizeof removed))
        return result;
    /* No more entries than the call was given room for. */
    for (uint32_t i = 0; i < removed && i < ulCount; ++i) {
        PortEntry entry;
        OverlappedOperation op;
        if (!CopyProcessMemory(&entry, static_cast<const PortEntry *>(lpCompletionPortEntries) + i, sizeof entry) ||
            !FindOverlapped(entry.overlapped, &op))
            continue;
        TraceEngineCall(false, [=](const CallBracket *call) {
            char removedText[kDetailTextSize];
            char returned[kResultTextSize];
            char after[64];
            FormatCountAt(removedText, sizeof removedText, ulNumEntriesRemoved, kMemoryChecked);
            FormatBoolResult(returned, sizeof returned, result);
            if (entry.status != 0)
                snprintf(after, sizeof after, ", %lu bytes, status 0x%lx", static_cast<unsigned long>(entry.bytes),
                         static_cast<unsigned long>(entry.status));
            else
                snprintf(after, sizeof after, ", %lu bytes", static_cast<unsigned long>(entry.bytes));
            WriteLineWithValue(
                call,
                [&](auto emit, const char *value) {
                    return emit(kTracerLine_GetQueuedCompletionStatusEx, PointerValue(CompletionPort), value,
                                static_cast<unsigned long>(ulCount), removedText,
                                static_cast<unsigned long>(dwMilliseconds), static_cast<int>(fAlertable), returned);
                },
                [&](char *out, size_t size) {
                    FormatOperation(out, size, call, lpCompletionPortEntries, op, entry.status == 0 ? entry.bytes : 0,
                                    after);
                });
        }, kOverlappedWarnings);
    }
    return result;
}

extern "C" WT_BOOL WIRETAP_API TX_GetOverlappedResult(WT_BOOL result, WT_HANDLE hFile, WT_OVERLAPPED *lpOverlapped,
                                                      WT_DWORD *lpNumberOfBytesTransferred, WT_BOOL bWait) {
    if (!IsAnyThreadTracing()) return result;
    OverlappedOperation op;
    if (!FindOverlapped(lpOverlapped, &op)) return result;
    TraceEngineCall(result == 0, [=](const CallBracket *call) {
        char transferred[kDetailTextSize];
        char returned[kResultTextSize];
        FormatCountAt(transferred, sizeof transferred, lpNumberOfBytesTransferred, kMemoryChecked);
        FormatBoolResult(returned, sizeof returned, result);
        const uint64_t bytes = CountIf(result != 0, lpNumberOfBytesTransferred);
        WriteLineWithValue(
            call,
            [&](auto emit, const char *value) {
                return emit(kTracerLine_GetOverlappedResult, PointerValue(hFile), value, transferred,
                            static_cast<int>(bWait), returned);
            },
            [&](char *out, size_t size) { FormatOperation(out, size, call, lpOverlapped, op, bytes); });
    }, kOverlappedWarnings);
    return result;
}

extern "C" int WIRETAP_API TX_CompletionRoutine(int result, WT_DWORD dwError, WT_DWORD cbTransferred,
                                                WT_OVERLAPPED *lpOverlapped, WT_DWORD dwFlags) {
    if (!IsAnyThreadTracing()) return result;
    OverlappedOperation op;
    if (!FindOverlapped(lpOverlapped, &op)) return result;
    TraceEngineCodeCall(static_cast<int32_t>(dwError), [=](const CallBracket *call) {
        const uint64_t bytes = dwError == 0 ? cbTransferred : 0;
        WriteLineWithValue(
            call,
            [&](auto emit, const char *value) {
                return emit(kTracerLine_CompletionRoutine, static_cast<unsigned long>(dwError),
                            static_cast<unsigned long>(cbTransferred), value, static_cast<unsigned long>(dwFlags),
                            "returned void");
            },
            [&](char *out, size_t size) { FormatOperation(out, size, call, lpOverlapped, op, bytes); });
    });
    return result;
}
