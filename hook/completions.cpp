/*
 * Completions: the overlapped operations that traced calls start on
 * sockets (WSARecv, WSARecvFrom, WSASend, WSASendTo, AcceptEx, ConnectEx)
 * are noted in the table of operations under way
 * (traces/overlapped_table.h) before the system's call, and dropped when
 * the call neither completed nor went on (WSA_IO_PENDING).  Their
 * completions are traced where the program learns of them:
 * GetQueuedCompletionStatus(Ex) and GetOverlappedResult (KERNEL32's, stood in
 * for in every module's imports), WSAGetOverlappedResult, and the
 * program's completion routine, which the system reaches through
 * CompletionThunk: the line is written, the entry taken out, and the
 * program's routine called with the same arguments.  closesocket drops a
 * socket's entries.  A completion of anything not noted (a file's) is
 * passed on with no line.
 *
 * An entry that holds a program's routine is taken out only by the thunk
 * (or by the start's own failure), never pushed out of the table: the
 * routine is always reached.  When the table has no room for it, the
 * system gets the program's routine itself and the operation goes
 * untraced.
 */
#include "hook.h"

#include "capture_after.h"

#include <string.h>

#include "platform/platform.h"
#include "traces/overlapped_table.h"

namespace {

const DWORD kIoPending = 997;       /* WSA_IO_PENDING, ERROR_IO_PENDING */
const DWORD kIoIncomplete = 996;    /* WSA_IO_INCOMPLETE, ERROR_IO_INCOMPLETE */

/* x86: the walk of the callers (-k) goes through this frame from the
   wrapper's to the program's. */
#if defined(__i386__)
#define HOOK_KEEP_FRAME() __asm__ volatile("" : : "r"(__builtin_frame_address(0)))
#else
#define HOOK_KEEP_FRAME() ((void)0)
#endif

void WIRETAP_API CompletionThunk(WT_DWORD dwError, WT_DWORD cbTransferred, WT_OVERLAPPED *lpOverlapped, WT_DWORD dwFlags);

/* Notes an operation about to start; false when it is not noted (no
   OVERLAPPED, tracing stopped, or no room for one with a routine). */
bool Note(WT_SOCKET s, WT_OVERLAPPED *overlapped, const char *operation, bool received, const WT_WSABUF *buffers,
          WT_DWORD count, WT_COMPLETION_ROUTINE routine) {
    if (overlapped == nullptr || PatchingStopped()) return false;
    OverlappedOperation op = {};
    op.socket = s;
    op.overlapped = overlapped;
    op.operation = operation;
    op.received = received;
    op.routine = reinterpret_cast<void *>(routine);
    /* As far as the caller said: its count of buffers, read through the
       bounded copy. */
    const char *from = reinterpret_cast<const char *>(buffers);
    for (WT_DWORD i = 0; from != nullptr && i < count && op.bufferCount < kOverlappedBuffers; ++i)
        if (CopyProcessMemory(&op.buffers[op.bufferCount], from + i * sizeof(OverlappedBuffer), sizeof(OverlappedBuffer)))
            ++op.bufferCount;
    return RememberOverlapped(op);
}

/* One buffer of a call that takes a plain one (AcceptEx, ConnectEx). */
bool NoteOne(WT_SOCKET s, WT_OVERLAPPED *overlapped, const char *operation, bool received, void *data, WT_DWORD length) {
    OverlappedBuffer buffer = {length, static_cast<char *>(data)};
    return Note(s, overlapped, operation, received,
                data != nullptr && length > 0 ? reinterpret_cast<const WT_WSABUF *>(&buffer) : nullptr, 1, nullptr);
}

/* After the system's call: an operation that neither completed nor goes
   on will have no completion. */
void Started(WT_OVERLAPPED *overlapped, bool succeeded) {
    if (succeeded) return;
    DWORD error = GetLastError();
    if (error != kIoPending) TakeOverlapped(overlapped);
    SetLastError(error);
}

/* A completion that the program learned of (done: the operation is over,
   whatever its outcome): its entry goes, unless a routine is still to
   be called for it. */
void Completed(const void *overlapped, bool done) {
    if (!done || overlapped == nullptr) return;
    DWORD error = GetLastError();
    OverlappedOperation op;
    if (FindOverlapped(overlapped, &op) && op.routine == nullptr) TakeOverlapped(overlapped);
    SetLastError(error);
}
bool Done(BOOL result) { return result != 0 || GetLastError() != kIoIncomplete; }

/* ---- The line's wrappers: the system's call takes routine, the line shows shown ---- */

#define HOOK_ROUTINE_WRAPPER(name, params, callArgs, ...) \
    int WINAPI Traced_##name params { \
        WIRETAP_TRACED_WRAPPER_CALL_AFTER(g_targets_##name[kWs2_32], name, int, ROW_PARAMS_##name, callArgs, \
                                          if (g_captureOn) CaptureAfter<kTracedRow_##name>::Call(result, __VA_ARGS__), \
                                          __VA_ARGS__) \
    }
#define ROW_PARAMS_WSARecv \
    (WT_SOCKET, WT_WSABUF *, WT_DWORD, WT_DWORD *, WT_DWORD *, WT_OVERLAPPED *, WT_COMPLETION_ROUTINE)
#define ROW_PARAMS_WSASend (WT_SOCKET, WT_WSABUF *, WT_DWORD, WT_DWORD *, WT_DWORD, WT_OVERLAPPED *, WT_COMPLETION_ROUTINE)
#define ROW_PARAMS_WSARecvFrom \
    (WT_SOCKET, WT_WSABUF *, WT_DWORD, WT_DWORD *, WT_DWORD *, WT_SOCKADDR *, int *, WT_OVERLAPPED *, WT_COMPLETION_ROUTINE)
#define ROW_PARAMS_WSASendTo \
    (WT_SOCKET, WT_WSABUF *, WT_DWORD, WT_DWORD *, WT_DWORD, const WT_SOCKADDR *, int, WT_OVERLAPPED *, \
     WT_COMPLETION_ROUTINE)

HOOK_ROUTINE_WRAPPER(WSARecv,
                     (WT_SOCKET s, WT_WSABUF *b, WT_DWORD n, WT_DWORD *r, WT_DWORD *f, WT_OVERLAPPED *o,
                      WT_COMPLETION_ROUTINE routine, WT_COMPLETION_ROUTINE shown),
                     (s, b, n, r, f, o, routine), s, b, n, r, f, o, shown)
HOOK_ROUTINE_WRAPPER(WSASend,
                     (WT_SOCKET s, WT_WSABUF *b, WT_DWORD n, WT_DWORD *r, WT_DWORD f, WT_OVERLAPPED *o,
                      WT_COMPLETION_ROUTINE routine, WT_COMPLETION_ROUTINE shown),
                     (s, b, n, r, f, o, routine), s, b, n, r, f, o, shown)
HOOK_ROUTINE_WRAPPER(WSARecvFrom,
                     (WT_SOCKET s, WT_WSABUF *b, WT_DWORD n, WT_DWORD *r, WT_DWORD *f, WT_SOCKADDR *a, int *l,
                      WT_OVERLAPPED *o, WT_COMPLETION_ROUTINE routine, WT_COMPLETION_ROUTINE shown),
                     (s, b, n, r, f, a, l, o, routine), s, b, n, r, f, a, l, o, shown)
HOOK_ROUTINE_WRAPPER(WSASendTo,
                     (WT_SOCKET s, WT_WSABUF *b, WT_DWORD n, WT_DWORD *r, WT_DWORD f, const WT_SOCKADDR *a, int l,
                      WT_OVERLAPPED *o, WT_COMPLETION_ROUTINE routine, WT_COMPLETION_ROUTINE shown),
                     (s, b, n, r, f, a, l, o, routine), s, b, n, r, f, a, l, o, shown)

/* The routine the system gets: the thunk where the operation was noted
   with the program's. */
WT_COMPLETION_ROUTINE RoutineFor(bool noted, WT_COMPLETION_ROUTINE routine) {
    return noted && routine != nullptr ? CompletionThunk : routine;
}

/* ---- The starts ---- */

/* A call that -e inject= may make fail goes through the injecting
   wrapper: its completion is noted without a routine of the hook's. */
#define HOOK_START_INJECTABLE(name, receives, ...) \
    if (__builtin_expect(g_injecting, 0) && RowMayBeInjected(kTracedRow_##name)) { \
        bool noted = Note(s, lpOverlapped, #name, receives, lpBuffers, dwBufferCount, nullptr); \
        int result = Hook_kWs2_32_##name(__VA_ARGS__); \
        if (noted) Started(lpOverlapped, result == 0); \
        return result; \
    }

int WINAPI StartWSARecv(WT_SOCKET s, WT_WSABUF *lpBuffers, WT_DWORD dwBufferCount, WT_DWORD *lpNumberOfBytesRecvd,
                        WT_DWORD *lpFlags, WT_OVERLAPPED *lpOverlapped, WT_COMPLETION_ROUTINE lpCompletionRoutine) {
    HOOK_KEEP_FRAME();
    HOOK_START_INJECTABLE(WSARecv, true, s, lpBuffers, dwBufferCount, lpNumberOfBytesRecvd, lpFlags, lpOverlapped,
                          lpCompletionRoutine)
    bool noted = Note(s, lpOverlapped, "WSARecv", true, lpBuffers, dwBufferCount, lpCompletionRoutine);
    int result = Traced_WSARecv(s, lpBuffers, dwBufferCount, lpNumberOfBytesRecvd, lpFlags, lpOverlapped,
                                RoutineFor(noted, lpCompletionRoutine), lpCompletionRoutine);
    if (noted) Started(lpOverlapped, result == 0);
    return result;
}

int WINAPI StartWSASend(WT_SOCKET s, WT_WSABUF *lpBuffers, WT_DWORD dwBufferCount, WT_DWORD *lpNumberOfBytesSent,
                        WT_DWORD dwFlags, WT_OVERLAPPED *lpOverlapped, WT_COMPLETION_ROUTINE lpCompletionRoutine) {
    HOOK_KEEP_FRAME();
    HOOK_START_INJECTABLE(WSASend, false, s, lpBuffers, dwBufferCount, lpNumberOfBytesSent, dwFlags, lpOverlapped,
                          lpCompletionRoutine)
    bool noted = Note(s, lpOverlapped, "WSASend", false, lpBuffers, dwBufferCount, lpCompletionRoutine);
    int result = Traced_WSASend(s, lpBuffers, dwBufferCount, lpNumberOfBytesSent, dwFlags, lpOverlapped,
                                RoutineFor(noted, lpCompletionRoutine), lpCompletionRoutine);
    if (noted) Started(lpOverlapped, result == 0);
    return result;
}

int WINAPI StartWSARecvFrom(WT_SOCKET s, WT_WSABUF *lpBuffers, WT_DWORD dwBufferCount, WT_DWORD *lpNumberOfBytesRecvd,
                            WT_DWORD *lpFlags, WT_SOCKADDR *lpFrom, int *lpFromlen, WT_OVERLAPPED *lpOverlapped,
                            WT_COMPLETION_ROUTINE lpCompletionRoutine) {
    HOOK_KEEP_FRAME();
    HOOK_START_INJECTABLE(WSARecvFrom, true, s, lpBuffers, dwBufferCount, lpNumberOfBytesRecvd, lpFlags, lpFrom,
                          lpFromlen, lpOverlapped, lpCompletionRoutine)
    bool noted = Note(s, lpOverlapped, "WSARecvFrom", true, lpBuffers, dwBufferCount, lpCompletionRoutine);
    int result = Traced_WSARecvFrom(s, lpBuffers, dwBufferCount, lpNumberOfBytesRecvd, lpFlags, lpFrom, lpFromlen,
                                    lpOverlapped, RoutineFor(noted, lpCompletionRoutine), lpCompletionRoutine);
    if (noted) Started(lpOverlapped, result == 0);
    return result;
}

int WINAPI StartWSASendTo(WT_SOCKET s, WT_WSABUF *lpBuffers, WT_DWORD dwBufferCount, WT_DWORD *lpNumberOfBytesSent,
                          WT_DWORD dwFlags, const WT_SOCKADDR *lpTo, int iTolen, WT_OVERLAPPED *lpOverlapped,
                          WT_COMPLETION_ROUTINE lpCompletionRoutine) {
    HOOK_KEEP_FRAME();
    HOOK_START_INJECTABLE(WSASendTo, false, s, lpBuffers, dwBufferCount, lpNumberOfBytesSent, dwFlags, lpTo, iTolen,
                          lpOverlapped, lpCompletionRoutine)
    bool noted = Note(s, lpOverlapped, "WSASendTo", false, lpBuffers, dwBufferCount, lpCompletionRoutine);
    int result = Traced_WSASendTo(s, lpBuffers, dwBufferCount, lpNumberOfBytesSent, dwFlags, lpTo, iTolen,
                                  lpOverlapped, RoutineFor(noted, lpCompletionRoutine), lpCompletionRoutine);
    if (noted) Started(lpOverlapped, result == 0);
    return result;
}

/* AcceptEx and ConnectEx for each wrapper of theirs (an export of WSOCK32
   or MSWSOCK, or the pointer WSAIoctl handed out). */
#define HOOK_ACCEPT_EX(dll) \
    WT_BOOL WINAPI StartAcceptEx_##dll(WT_SOCKET sListenSocket, WT_SOCKET sAcceptSocket, void *lpOutputBuffer, \
                                       WT_DWORD dwReceiveDataLength, WT_DWORD dwLocalAddressLength, \
                                       WT_DWORD dwRemoteAddressLength, WT_DWORD *lpdwBytesReceived, \
                                       WT_OVERLAPPED *lpOverlapped) { \
        HOOK_KEEP_FRAME(); \
        bool noted = NoteOne(sAcceptSocket, lpOverlapped, "AcceptEx", true, lpOutputBuffer, dwReceiveDataLength); \
        WT_BOOL result = Hook_##dll##_AcceptEx(sListenSocket, sAcceptSocket, lpOutputBuffer, dwReceiveDataLength, \
                                               dwLocalAddressLength, dwRemoteAddressLength, lpdwBytesReceived, \
                                               lpOverlapped); \
        if (noted) Started(lpOverlapped, result != 0); \
        return result; \
    }
HOOK_ACCEPT_EX(kWs2_32)
HOOK_ACCEPT_EX(kWsock32)
HOOK_ACCEPT_EX(kMswsock)
#undef HOOK_ACCEPT_EX

WT_BOOL WINAPI StartConnectEx(WT_SOCKET s, const WT_SOCKADDR *name, int namelen, void *lpSendBuffer,
                              WT_DWORD dwSendDataLength, WT_DWORD *lpdwBytesSent, WT_OVERLAPPED *lpOverlapped) {
    HOOK_KEEP_FRAME();
    bool noted = NoteOne(s, lpOverlapped, "ConnectEx", false, lpSendBuffer, dwSendDataLength);
    WT_BOOL result = Hook_kWs2_32_ConnectEx(s, name, namelen, lpSendBuffer, dwSendDataLength, lpdwBytesSent, lpOverlapped);
    if (noted) Started(lpOverlapped, result != 0);
    return result;
}

/* closesocket: the socket's operations are over. */
#define HOOK_CLOSESOCKET(dll) \
    int WINAPI Close_##dll(WT_SOCKET s) { \
        HOOK_KEEP_FRAME(); \
        int result = Hook_##dll##_closesocket(s); \
        if (result == 0) ForgetSocketOperations(s); \
        return result; \
    }
HOOK_CLOSESOCKET(kWs2_32)
HOOK_CLOSESOCKET(kWsock32)
#undef HOOK_CLOSESOCKET

/* ---- The completions ---- */

WT_BOOL WINAPI CompleteWSAGetOverlappedResult(WT_SOCKET s, WT_OVERLAPPED *lpOverlapped, WT_DWORD *lpcbTransfer,
                                              WT_BOOL fWait, WT_DWORD *lpdwFlags) {
    HOOK_KEEP_FRAME();
    WT_BOOL result = Hook_kWs2_32_WSAGetOverlappedResult(s, lpOverlapped, lpcbTransfer, fWait, lpdwFlags);
    Completed(lpOverlapped, Done(result));
    return result;
}

BOOL WINAPI CompleteGetQueuedCompletionStatus(HANDLE CompletionPort, LPDWORD lpNumberOfBytesTransferred,
                                              PULONG_PTR lpCompletionKey, LPOVERLAPPED *lpOverlapped,
                                              DWORD dwMilliseconds) {
    HOOK_KEEP_FRAME();
    BOOL result = Hook_kWs2_32_GetQueuedCompletionStatus(CompletionPort, lpNumberOfBytesTransferred,
                                                         reinterpret_cast<WT_ULONG_PTR *>(lpCompletionKey),
                                                         lpOverlapped, dwMilliseconds);
    /* A packet dequeued names its OVERLAPPED, whatever its outcome. */
    LPOVERLAPPED overlapped = nullptr;
    DWORD error = GetLastError();
    if (lpOverlapped != nullptr && CopyProcessMemory(&overlapped, lpOverlapped, sizeof overlapped))
        Completed(overlapped, true);
    SetLastError(error);
    return result;
}

BOOL WINAPI CompleteGetQueuedCompletionStatusEx(HANDLE CompletionPort, LPOVERLAPPED_ENTRY lpCompletionPortEntries,
                                                ULONG ulCount, PULONG ulNumEntriesRemoved, DWORD dwMilliseconds,
                                                BOOL fAlertable) {
    HOOK_KEEP_FRAME();
    BOOL result = Hook_kWs2_32_GetQueuedCompletionStatusEx(CompletionPort, lpCompletionPortEntries, ulCount,
                                                           ulNumEntriesRemoved, dwMilliseconds, fAlertable);
    DWORD error = GetLastError();
    ULONG removed = 0;
    if (result && lpCompletionPortEntries != nullptr && ulNumEntriesRemoved != nullptr &&
        CopyProcessMemory(&removed, ulNumEntriesRemoved, sizeof removed))
        for (ULONG i = 0; i < removed && i < ulCount; ++i) {
            OVERLAPPED_ENTRY entry;
            if (CopyProcessMemory(&entry, &lpCompletionPortEntries[i], sizeof entry)) Completed(entry.lpOverlapped, true);
        }
    SetLastError(error);
    return result;
}

BOOL WINAPI CompleteGetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred,
                                        BOOL bWait) {
    HOOK_KEEP_FRAME();
    BOOL result = Hook_kWs2_32_GetOverlappedResult(hFile, lpOverlapped, lpNumberOfBytesTransferred, bWait);
    Completed(lpOverlapped, Done(result));
    return result;
}

/* The system calls the program's routine through here (the entry holds
   it): the line, then the routine, with the program's error code as the
   system left it. */
void WIRETAP_API CompletionThunk(WT_DWORD dwError, WT_DWORD cbTransferred, WT_OVERLAPPED *lpOverlapped, WT_DWORD dwFlags) {
    OverlappedOperation op;
    if (!FindOverlapped(lpOverlapped, &op) || op.routine == nullptr) return;   /* only noted ones come here */
    DWORD error = GetLastError();
    if (!TraceSetLeavesOut(g_traceClientLeftOut, kTracedRow_CompletionRoutine)) {
        TracedCall traced;
        if (BeginTracedCall(&traced)) {
            TX_CompletionRoutine(0, dwError, cbTransferred, lpOverlapped, dwFlags);
            EndTracedCall(&traced);
        }
    }
    TakeOverlapped(lpOverlapped);
    SetLastError(error);
    reinterpret_cast<WT_COMPLETION_ROUTINE>(op.routine)(dwError, cbTransferred, lpOverlapped, dwFlags);
}

}  // namespace

void *OverlappedWrapper(const char *name, SocketDll dll) {
    struct Own {
        const char *name;
        SocketDll dll;
        void *wrapper;
    };
#define HOOK_OWN(name, dll, wrapper) {name, dll, reinterpret_cast<void *>(wrapper)}
    static const Own kOwn[] = {
        HOOK_OWN("WSARecv", kWs2_32, StartWSARecv),
        HOOK_OWN("WSASend", kWs2_32, StartWSASend),
        HOOK_OWN("WSARecvFrom", kWs2_32, StartWSARecvFrom),
        HOOK_OWN("WSASendTo", kWs2_32, StartWSASendTo),
        HOOK_OWN("AcceptEx", kWs2_32, StartAcceptEx_kWs2_32),
        HOOK_OWN("AcceptEx", kWsock32, StartAcceptEx_kWsock32),
        HOOK_OWN("AcceptEx", kMswsock, StartAcceptEx_kMswsock),
        HOOK_OWN("ConnectEx", kWs2_32, StartConnectEx),
        HOOK_OWN("closesocket", kWs2_32, Close_kWs2_32),
        HOOK_OWN("closesocket", kWsock32, Close_kWsock32),
        HOOK_OWN("WSAGetOverlappedResult", kWs2_32, CompleteWSAGetOverlappedResult),
    };
#undef HOOK_OWN
    for (const Own &own : kOwn)
        if (own.dll == dll && strcmp(own.name, name) == 0) return own.wrapper;
    return nullptr;
}

void AddCompletionRows() {
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    Replacement rows[3];
    unsigned count = 0;
    struct Kernel32Function {
        const char *name;
        void **target;
        void *wrapper;
    };
    const Kernel32Function functions[] = {
        {"GetQueuedCompletionStatus", &g_targets_GetQueuedCompletionStatus[kWs2_32],
         reinterpret_cast<void *>(CompleteGetQueuedCompletionStatus)},
        {"GetQueuedCompletionStatusEx", &g_targets_GetQueuedCompletionStatusEx[kWs2_32],
         reinterpret_cast<void *>(CompleteGetQueuedCompletionStatusEx)},
        {"GetOverlappedResult", &g_targets_GetOverlappedResult[kWs2_32],
         reinterpret_cast<void *>(CompleteGetOverlappedResult)},
    };
    for (const Kernel32Function &function : functions) {
        void *real = reinterpret_cast<void *>(GetProcAddress(kernel32, function.name));
        if (real == nullptr) continue;
        *function.target = real;
        rows[count++] = {real, function.wrapper};
    }
    AppendReplacements(rows, count);
}
