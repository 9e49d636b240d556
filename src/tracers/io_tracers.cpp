/*
 * The tracers of the Winsock 2 data, readiness, event and control functions
 * and of the MSWSOCK extension functions.  WIRETAP.DLL exports none of
 * them: the hook DLL of `wiretap run` and the drop-in WSOCK32.DLL link them
 * in.  Here are the ones that a decoder shapes (-v buffers, addresses,
 * poll entries, events, control codes); the rest are made from their rows
 * (made_tracers.cpp).  Each is the pattern of the Winsock 1.1 tracers, with two
 * differences: WSA_IO_PENDING and WSA_IO_INCOMPLETE are warnings (the
 * operation goes on), and WSAEnumNetworkEvents is classed by the codes of
 * the events it reports.
 *
 * What a pointer points to is shown in parentheses after its value
 * (io_formatters.h).
 */
#include <stdint.h>

#include "line/call_bracket.h"
#include "line/line_writer.h"
#include "platform/platform.h"
#include "traces/trace_table.h"
#include "text/text.h"
#include "tracers/formatters.h"
#include "tracers/io_formatters.h"
#include "tracers/trace_call.h"
#include "tracers/tracers.h"

namespace {

const int kSocketError = -1;
const WT_DWORD kWaitFailed = 0xFFFFFFFFu;   /* WSA_WAIT_FAILED */
const WT_DWORD kInfinite = 0xFFFFFFFFu;     /* WSA_INFINITE */

unsigned long DwordValue(WT_DWORD value) { return static_cast<unsigned long>(value); }
size_t HandleValue(const void *handle) { return PointerValue(handle); }
template <typename Function>
size_t FunctionValue(Function function) {
    return static_cast<size_t>(reinterpret_cast<uintptr_t>(function));
}

const SockAddrLayout *Layout(const WT_SOCKADDR *address) { return reinterpret_cast<const SockAddrLayout *>(address); }

/* What a call may pass over and still succeed is read through the bounded
   copy whatever its outcome: WSASendTo's and WSARecvFrom's address and
   length on a connection-oriented socket, ConnectEx's count without a send
   buffer. */
const CallerMemory kPassedOver = kMemoryChecked;

/* The line of a data call with values on: its buffers (data: the bytes
   they hold, FormatBuffersValue) after the pointer of their array, the
   line's first, in the room that the rest of the line leaves them.
   line(emit, format, buffers) hands format and the line's arguments, the
   buffers' text among them, to emit.  memory: how the array and the data
   are read. */
template <typename Line>
void WriteBuffersLine(const CallBracket *call, const char *lineFormat, const WT_WSABUF *buffers, WT_DWORD count,
                      uint64_t data, CallerMemory memory, Line line) {
    char format[kValueFormatSize];
    ValueFormat(format, sizeof format, lineFormat, 1u);
    WriteLineWithValue(
        call, [&](auto emit, const char *value) { return line(emit, format, value); },
        [=](char *out, size_t size) {
            FormatBuffersValue(out, size, buffers, static_cast<unsigned long>(count), data, ValueSize(call), memory);
        });
}

/* What a WSARecv or WSARecvFrom received is known after a call that
   succeeded at once, from its count; after one that failed or is pending
   the buffers show their lengths only. */
uint64_t ReceivedData(int result, const WT_DWORD *received) {
    uint32_t count;
    if (result != 0 || received == nullptr || !CopyProcessMemory(&count, received, sizeof count)) return 0;
    return count;
}

}  // namespace

/* ---- Data ---- */

/* With values on (-v), the buffers follow the pointer of their WSABUF
   array (WriteBuffersLine). */

extern "C" int WIRETAP_API TX_WSASend(int result, WT_SOCKET s, WT_WSABUF *lpBuffers, WT_DWORD dwBufferCount,
                                      WT_DWORD *lpNumberOfBytesSent, WT_DWORD dwFlags, WT_OVERLAPPED *lpOverlapped,
                                      WT_COMPLETION_ROUTINE lpCompletionRoutine) {
    if (!IsAnyThreadTracing()) return result;
    TraceEngineCall(result == kSocketError, [=](const CallBracket *call) {
        char sent[kDetailTextSize];
        char returned[kResultTextSize];
        FormatCountAt(sent, sizeof sent, lpNumberOfBytesSent, MemoryOf(call));
        FormatIntResult(returned, sizeof returned, result);
        if (ValuesOn(call)) {
            /* The data the caller gave, sent or not: a partial send need
               not have read what it did not send, so that it is read
               through the bounded copy. */
            WriteBuffersLine(call, kTracerLine_WSASend, lpBuffers, dwBufferCount, kAllData, kMemoryChecked,
                             [&](auto emit, const char *format, const char *buffers) {
                return emit(format, SocketValue(s), PointerValue(lpBuffers), buffers, DwordValue(dwBufferCount),
                            sent, DwordValue(dwFlags), PointerValue(lpOverlapped),
                            FunctionValue(lpCompletionRoutine), returned);
            });
            return;
        }
        WriteCallLine(call, kTracerLine_WSASend, SocketValue(s), PointerValue(lpBuffers), DwordValue(dwBufferCount),
                      sent, DwordValue(dwFlags), PointerValue(lpOverlapped), FunctionValue(lpCompletionRoutine),
                      returned);
    }, kOverlappedWarnings);
    return result;
}

extern "C" int WIRETAP_API TX_WSASendTo(int result, WT_SOCKET s, WT_WSABUF *lpBuffers, WT_DWORD dwBufferCount,
                                        WT_DWORD *lpNumberOfBytesSent, WT_DWORD dwFlags, const WT_SOCKADDR *lpTo,
                                        int iTolen, WT_OVERLAPPED *lpOverlapped,
                                        WT_COMPLETION_ROUTINE lpCompletionRoutine) {
    if (!IsAnyThreadTracing()) return result;
    TraceEngineCall(result == kSocketError, [=](const CallBracket *call) {
        char sent[kDetailTextSize];
        char address[kSockAddrTextSize];
        char returned[kResultTextSize];
        FormatCountAt(sent, sizeof sent, lpNumberOfBytesSent, MemoryOf(call));
        FormatSockAddrOfLength(address, sizeof address, Layout(lpTo), iTolen, kPassedOver);
        FormatIntResult(returned, sizeof returned, result);
        if (ValuesOn(call)) {
            WriteBuffersLine(call, kTracerLine_WSASendTo, lpBuffers, dwBufferCount, kAllData, kMemoryChecked,
                             [&](auto emit, const char *format, const char *buffers) {
                return emit(format, SocketValue(s), PointerValue(lpBuffers), buffers, DwordValue(dwBufferCount),
                            sent, DwordValue(dwFlags), address, iTolen, PointerValue(lpOverlapped),
                            FunctionValue(lpCompletionRoutine), returned);
            });
            return;
        }
        WriteCallLine(call, kTracerLine_WSASendTo, SocketValue(s), PointerValue(lpBuffers), DwordValue(dwBufferCount),
                      sent, DwordValue(dwFlags), address, iTolen, PointerValue(lpOverlapped),
                      FunctionValue(lpCompletionRoutine), returned);
    }, kOverlappedWarnings);
    return result;
}

extern "C" int WIRETAP_API TX_WSARecv(int result, WT_SOCKET s, WT_WSABUF *lpBuffers, WT_DWORD dwBufferCount,
                                      WT_DWORD *lpNumberOfBytesRecvd, WT_DWORD *lpFlags, WT_OVERLAPPED *lpOverlapped,
                                      WT_COMPLETION_ROUTINE lpCompletionRoutine) {
    if (!IsAnyThreadTracing()) return result;
    TraceEngineCall(result == kSocketError, [=](const CallBracket *call) {
        char received[kDetailTextSize];
        char flags[kDetailTextSize];
        char returned[kResultTextSize];
        FormatCountAt(received, sizeof received, lpNumberOfBytesRecvd, MemoryOf(call));
        FormatCountAt(flags, sizeof flags, lpFlags, MemoryOf(call));
        FormatIntResult(returned, sizeof returned, result);
        if (ValuesOn(call)) {
            WriteBuffersLine(call, kTracerLine_WSARecv, lpBuffers, dwBufferCount,
                             ReceivedData(result, lpNumberOfBytesRecvd), MemoryOf(call),
                             [&](auto emit, const char *format, const char *buffers) {
                return emit(format, SocketValue(s), PointerValue(lpBuffers), buffers, DwordValue(dwBufferCount),
                            received, flags, PointerValue(lpOverlapped), FunctionValue(lpCompletionRoutine),
                            returned);
            });
            return;
        }
        WriteCallLine(call, kTracerLine_WSARecv, SocketValue(s), PointerValue(lpBuffers), DwordValue(dwBufferCount),
                      received, flags, PointerValue(lpOverlapped), FunctionValue(lpCompletionRoutine), returned);
    }, kOverlappedWarnings);
    return result;
}

extern "C" int WIRETAP_API TX_WSARecvFrom(int result, WT_SOCKET s, WT_WSABUF *lpBuffers, WT_DWORD dwBufferCount,
                                          WT_DWORD *lpNumberOfBytesRecvd, WT_DWORD *lpFlags, WT_SOCKADDR *lpFrom,
                                          int *lpFromlen, WT_OVERLAPPED *lpOverlapped,
                                          WT_COMPLETION_ROUTINE lpCompletionRoutine) {
    if (!IsAnyThreadTracing()) return result;
    TraceEngineCall(result == kSocketError, [=](const CallBracket *call) {
        char received[kDetailTextSize];
        char flags[kDetailTextSize];
        char address[kSockAddrTextSize];
        char returned[kResultTextSize];
        FormatCountAt(received, sizeof received, lpNumberOfBytesRecvd, MemoryOf(call));
        FormatCountAt(flags, sizeof flags, lpFlags, MemoryOf(call));
        FormatSockAddrOfLengthAt(address, sizeof address, Layout(lpFrom), lpFromlen, kPassedOver);
        FormatIntResult(returned, sizeof returned, result);
        if (ValuesOn(call)) {
            WriteBuffersLine(call, kTracerLine_WSARecvFrom, lpBuffers, dwBufferCount,
                             ReceivedData(result, lpNumberOfBytesRecvd), MemoryOf(call),
                             [&](auto emit, const char *format, const char *buffers) {
                return emit(format, SocketValue(s), PointerValue(lpBuffers), buffers, DwordValue(dwBufferCount),
                            received, flags, address, PointerValue(lpFromlen), PointerValue(lpOverlapped),
                            FunctionValue(lpCompletionRoutine), returned);
            });
            return;
        }
        WriteCallLine(call, kTracerLine_WSARecvFrom, SocketValue(s), PointerValue(lpBuffers), DwordValue(dwBufferCount),
                      received, flags, address, PointerValue(lpFromlen), PointerValue(lpOverlapped),
                      FunctionValue(lpCompletionRoutine), returned);
    }, kOverlappedWarnings);
    return result;
}

/* ---- Readiness and events ---- */

extern "C" int WIRETAP_API TX_WSAPoll(int result, WT_POLLFD *fdArray, WT_ULONG fds, int timeout) {
    if (!IsAnyThreadTracing()) return result;
    /* A time-out (0) is no failure: an information line. */
    TraceEngineCall(result == kSocketError, [=](const CallBracket *call) {
        char entries[kDetailTextSize];
        char returned[kResultTextSize];
        WriteCallLine(call, kTracerLine_WSAPoll, FormatPollFds(entries, sizeof entries, fdArray, fds, MemoryOf(call)),
                      static_cast<unsigned long>(fds), timeout, FormatIntResult(returned, sizeof returned, result));
    }, kOverlappedWarnings);
    return result;
}

namespace {

/* WSAEnumNetworkEvents: a call that succeeded is classed by the codes of
   the events it reports (an error event makes an error line with that
   code, a would-block one a warning); one that failed as any other.  The
   code set back afterwards is the one the call left. */
__attribute__((noinline)) void TraceNetworkEvents(int result, WT_SOCKET s, WT_HANDLE hEventObject,
                                                  WT_NETWORKEVENTS *lpNetworkEvents) {
    bool failed = result == kSocketError;
    CallBracket call;
    BeginCallTrace(&call, failed ? 1 : 0, TRACE_FLAG_SOCKETS, kOverlappedWarnings);
    NetworkEvents events;
    /* After a failure the record was not filled: it is not read. */
    bool read = !failed && lpNetworkEvents != nullptr && ReadNetworkEvents(&events, lpNetworkEvents, kMemoryTrusted);
    if (read && call.trace != nullptr && call.trace->logPath[0] != '\0') {
        int32_t code = NetworkEventsCode(events);
        if (code != 0) {
            call.lineCode = code;
            call.severity = ClassifyLine(1, code, call.trace->flags, TRACE_FLAG_SOCKETS, kOverlappedWarnings);
        }
    }
    if (call.severity != kLineDropped) {
        char text[kDetailTextSize];
        char returned[kResultTextSize];
        WriteCallLine(&call, kTracerLine_WSAEnumNetworkEvents, SocketValue(s), HandleValue(hEventObject),
                      FormatNetworkEvents(text, sizeof text, lpNetworkEvents, read ? &events : nullptr),
                      FormatIntResult(returned, sizeof returned, result));
    }
    EndCallTrace(&call);
}

}  // namespace

extern "C" int WIRETAP_API TX_WSAEnumNetworkEvents(int result, WT_SOCKET s, WT_HANDLE hEventObject,
                                                   WT_NETWORKEVENTS *lpNetworkEvents) {
    if (!IsAnyThreadTracing()) return result;
    TraceNetworkEvents(result, s, hEventObject, lpNetworkEvents);
    return result;
}

extern "C" WT_DWORD WIRETAP_API TX_WSAWaitForMultipleEvents(WT_DWORD result, WT_DWORD cEvents, const WT_HANDLE *lphEvents,
                                                            WT_BOOL fWaitAll, WT_DWORD dwTimeout, WT_BOOL fAlertable) {
    if (!IsAnyThreadTracing()) return result;
    /* Only WSA_WAIT_FAILED fails: a time-out (WSA_WAIT_TIMEOUT, 258) is an
       information line. */
    TraceEngineCall(result == kWaitFailed, [=](const CallBracket *call) {
        char handles[kDetailTextSize];
        char timeout[kDecimalSize];
        char returned[kResultTextSize];
        if (dwTimeout == kInfinite) CopyText(timeout, sizeof timeout, "INFINITE");
        else FormatText(timeout, sizeof timeout, "%lu", DwordValue(dwTimeout));
        WriteCallLine(call, kTracerLine_WSAWaitForMultipleEvents, DwordValue(cEvents),
                      FormatHandles(handles, sizeof handles, lphEvents, cEvents, MemoryOf(call)), fWaitAll, timeout,
                      fAlertable, FormatIntResult(returned, sizeof returned, static_cast<int32_t>(result)));
    }, kOverlappedWarnings);
    return result;
}

/* ---- Control ---- */

extern "C" int WIRETAP_API TX_WSAIoctl(int result, WT_SOCKET s, WT_DWORD dwIoControlCode, void *lpvInBuffer,
                                       WT_DWORD cbInBuffer, void *lpvOutBuffer, WT_DWORD cbOutBuffer,
                                       WT_DWORD *lpcbBytesReturned, WT_OVERLAPPED *lpOverlapped,
                                       WT_COMPLETION_ROUTINE lpCompletionRoutine) {
    if (!IsAnyThreadTracing()) return result;
    TraceEngineCall(result == kSocketError, [=](const CallBracket *call) {
        char code[48];
        char in[kDetailTextSize];
        char out[kDetailTextSize];
        char bytes[kDetailTextSize];
        char returned[kResultTextSize];
        uint32_t controlCode = static_cast<uint32_t>(dwIoControlCode);
        /* An out buffer is filled only by a call that succeeded. */
        if (call->failed) FormatText(out, sizeof out, "0x%zx", PointerValue(lpvOutBuffer));
        else FormatControlBuffer(out, sizeof out, controlCode, lpvOutBuffer, cbOutBuffer, false);
        WriteCallLine(call, kTracerLine_WSAIoctl, SocketValue(s), FormatControlCode(code, sizeof code, controlCode),
                      FormatControlBuffer(in, sizeof in, controlCode, lpvInBuffer, cbInBuffer, true),
                      DwordValue(cbInBuffer), out, DwordValue(cbOutBuffer),
                      FormatCountAt(bytes, sizeof bytes, lpcbBytesReturned, MemoryOf(call)), PointerValue(lpOverlapped),
                      FunctionValue(lpCompletionRoutine), FormatIntResult(returned, sizeof returned, result));
    }, kOverlappedWarnings);
    return result;
}

/* ---- The extension functions ---- */

extern "C" WT_BOOL WIRETAP_API TX_ConnectEx(WT_BOOL result, WT_SOCKET s, const WT_SOCKADDR *name, int namelen,
                                            void *lpSendBuffer, WT_DWORD dwSendDataLength, WT_DWORD *lpdwBytesSent,
                                            WT_OVERLAPPED *lpOverlapped) {
    if (!IsAnyThreadTracing()) return result;
    TraceEngineCall(result == 0, [=](const CallBracket *call) {
        char address[kSockAddrTextSize];
        char sent[kDetailTextSize];
        char returned[kResultTextSize];
        WriteCallLine(call, kTracerLine_ConnectEx, SocketValue(s),
                      FormatSockAddrOfLength(address, sizeof address, Layout(name), namelen, MemoryOf(call)), namelen,
                      PointerValue(lpSendBuffer), DwordValue(dwSendDataLength),
                      FormatCountAt(sent, sizeof sent, lpdwBytesSent, kPassedOver), PointerValue(lpOverlapped),
                      FormatBoolResult(returned, sizeof returned, result));
    }, kOverlappedWarnings);
    return result;
}

/* GetAcceptExSockaddrs returns nothing and cannot fail: result means
   nothing, and the line always reads "returned void".  The pointers it
   filled are read through the bounded copy, since a caller may pass
   anything and the function reports nothing. */
extern "C" int WIRETAP_API TX_GetAcceptExSockaddrs(int result, void *lpOutputBuffer, WT_DWORD dwReceiveDataLength,
                                                   WT_DWORD dwLocalAddressLength, WT_DWORD dwRemoteAddressLength,
                                                   WT_SOCKADDR **LocalSockaddr, int *LocalSockaddrLength,
                                                   WT_SOCKADDR **RemoteSockaddr, int *RemoteSockaddrLength) {
    if (!IsAnyThreadTracing()) return result;
    TraceEngineCall(false, [=](const CallBracket *call) {
        char local[kDetailTextSize];
        char localLength[kDetailTextSize];
        char remote[kDetailTextSize];
        char remoteLength[kDetailTextSize];
        WriteCallLine(call, kTracerLine_GetAcceptExSockaddrs, PointerValue(lpOutputBuffer), DwordValue(dwReceiveDataLength),
                      DwordValue(dwLocalAddressLength), DwordValue(dwRemoteAddressLength),
                      FormatSockAddrBehind(local, sizeof local, LocalSockaddr, LocalSockaddrLength),
                      FormatCountAt(localLength, sizeof localLength, LocalSockaddrLength, kMemoryChecked, true),
                      FormatSockAddrBehind(remote, sizeof remote, RemoteSockaddr, RemoteSockaddrLength),
                      FormatCountAt(remoteLength, sizeof remoteLength, RemoteSockaddrLength, kMemoryChecked, true),
                      "returned void");
    }, kOverlappedWarnings);
    return result;
}
