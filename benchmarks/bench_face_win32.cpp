/*
 * What stamps cost in the tracing face on the win32 build (the engine linked
 * in, as the hook DLL and the drop-in link it), timed with
 * QueryPerformanceCounter: a written line and a call whose line the flags
 * drop, each with stamps (and durations) on and off, alternating call by
 * call in rounds; the median round is kept.  And a call that the trace set
 * leaves out (-e trace=, WIRETAP_TRACE) through the wrappers' own body,
 * beside the same function called with nobody tracing it.  Prints "RESULT <name> <value>"
 * for scripts/bench_ratios.py.
 *
 * Beside them, what reading a caller's address costs: a successful sendto
 * line, whose address (on the caller's stack, as most are; in the heap, as
 * the rest) is read after the call, against a failed send line, which reads
 * nothing of the caller's.  Their lines go to a sink that only counts the
 * bytes, so that the file system does not hide the tracer's own work.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "contract/trace_set.h"
#include "line/trace_options.h"
#include "platform/platform.h"
#include "traces/trace_table.h"
#include "trace_client.h"
#include "traced_wrapper.h"
#include "wiretap.h"

namespace {

DWORD g_errorSlot = TLS_OUT_OF_INDEXES;
int WIRETAP_API FakeGetError(void) { return static_cast<int>(reinterpret_cast<INT_PTR>(TlsGetValue(g_errorSlot))); }
void WIRETAP_API FakeSetError(int error) { TlsSetValue(g_errorSlot, reinterpret_cast<void *>(static_cast<INT_PTR>(error))); }

double g_ticksPerSecond;

LONGLONG Now() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

/* connect(12, 0.0.0.0:80, 16) returned 0: a successful call. */
unsigned char g_address[16] = {2, 0, 0, 80};

void Options(bool stamps, bool durations) {
    TraceOptions options = {};
    options.stamps = stamps ? 1 : 0;
    options.durations = durations ? 1 : 0;
    SetTraceOptions(&options);
}

/* One traced connect as the face's wrapper makes it (traced_wrapper.h). */
int TracedConnect() {
    CallClock clock;
    StartCallClock(&clock, TRACE_FLAG_SOCKETS);
    volatile int result = 0;
    StopCallClock(&clock);
    HandOverCallClock(&clock);
    return TX_connect(result, 12, reinterpret_cast<const WT_SOCKADDR *>(g_address), 16);
}

/* Median over rounds of the ns per call, on and off alternating call by call. */
void Paired(const char *name, const std::string &log, unsigned flags, bool durations, int rounds, int calls) {
    DeleteFileA(log.c_str());
    if (!WSAEnableTrace(log.c_str(), flags)) {
        printf("RESULT failed 1\n");
        return;
    }
    std::vector<double> on, off;
    for (int r = 0; r < rounds; ++r) {
        LONGLONG onTicks = 0, offTicks = 0;
        for (int i = 0; i < calls; ++i) {
            Options(true, durations);
            LONGLONG t0 = Now();
            TracedConnect();
            LONGLONG t1 = Now();
            Options(false, false);
            LONGLONG t2 = Now();
            TracedConnect();
            LONGLONG t3 = Now();
            onTicks += t1 - t0;
            offTicks += t3 - t2;
        }
        on.push_back(static_cast<double>(onTicks) * 1e9 / g_ticksPerSecond / calls);
        off.push_back(static_cast<double>(offTicks) * 1e9 / g_ticksPerSecond / calls);
    }
    WSADisableTrace();
    DeleteFileA(log.c_str());
    std::sort(on.begin(), on.end());
    std::sort(off.begin(), off.end());
    printf("%-40s on %10.0f ns  off %10.0f ns  ratio %.2f\n", name, on[on.size() / 2], off[off.size() / 2],
           on[on.size() / 2] / off[off.size() / 2]);
    printf("RESULT %s_on_ns %.6g\nRESULT %s_off_ns %.6g\n", name, on[on.size() / 2], name, off[off.size() / 2]);
}

/* The system's connect as a program without WIRETAP calls it: a function
   the compiler cannot see into, through a pointer it cannot follow. */
__attribute__((noinline)) int WINAPI SystemConnect(WT_SOCKET s, const WT_SOCKADDR *name, int namelen) {
    volatile int result = static_cast<int>(s) + namelen - (name != nullptr ? 16 : 0);
    return result;
}
typedef int(WINAPI *ConnectFn)(WT_SOCKET, const WT_SOCKADDR *, int);
ConnectFn volatile g_untraced = SystemConnect;
void *volatile g_target = reinterpret_cast<void *>(SystemConnect);

/* The hook's wrapper of connect, made from the same body. */
__attribute__((noinline)) int WINAPI WrappedConnect(WT_SOCKET s, const WT_SOCKADDR *name, int namelen) {
    WIRETAP_TRACED_WRAPPER_BODY(g_target, connect, int, (WT_SOCKET s, const WT_SOCKADDR *name, int namelen), s, name,
                                namelen)
}
ConnectFn volatile g_wrapped = WrappedConnect;

/* Median over rounds of the ns per call: connect left out of the trace set
   through its wrapper, and the same function called with nobody tracing,
   alternating block by block (the clock costs more than either call). */
void LeftOut(int rounds, int calls) {
    TraceSet set;
    char problem[200];
    if (!ParseTraceSet("!connect", &set, problem, sizeof problem)) {
        printf("RESULT failed 1\n");
        return;
    }
    TraceClientUseTraceSet(set.leftOut);
    const WT_SOCKADDR *address = reinterpret_cast<const WT_SOCKADDR *>(g_address);
    std::vector<double> out, untraced;
    for (int r = 0; r < rounds; ++r) {
        LONGLONG outTicks = 0, untracedTicks = 0;
        enum { kBlock = 1000 };
        for (int i = 0; i < calls; i += kBlock) {
            LONGLONG t0 = Now();
            for (int j = 0; j < kBlock; ++j) g_wrapped(12, address, 16);
            LONGLONG t1 = Now();
            for (int j = 0; j < kBlock; ++j) g_untraced(12, address, 16);
            LONGLONG t2 = Now();
            outTicks += t1 - t0;
            untracedTicks += t2 - t1;
        }
        out.push_back(static_cast<double>(outTicks) * 1e9 / g_ticksPerSecond / calls);
        untraced.push_back(static_cast<double>(untracedTicks) * 1e9 / g_ticksPerSecond / calls);
    }
    std::sort(out.begin(), out.end());
    std::sort(untraced.begin(), untraced.end());
    printf("%-40s left out %6.1f ns  untraced %6.1f ns  ratio %.2f\n", "face_left_out", out[out.size() / 2],
           untraced[untraced.size() / 2], out[out.size() / 2] / untraced[untraced.size() / 2]);
    printf("RESULT face_left_out_ns %.6g\nRESULT face_untraced_ns %.6g\n", out[out.size() / 2],
           untraced[untraced.size() / 2]);
}

size_t g_sunkBytes;
size_t CountingSink(const char *, const void *, size_t size) {
    g_sunkBytes += size;
    return size;
}

/* sendto(12, buf, 5, 0, 10.0.0.1:80, 16) returned 5 against
   send(12, buf, 5, 0) returned -1, alternating call by call. */
void AddressPaired(const char *name, const unsigned char *heapAddress, int rounds, int calls) {
    static const char kData[] = "hello";
    unsigned char stackAddress[16] = {2, 0, 0, 80, 10, 0, 0, 1};
    const unsigned char *address = heapAddress != nullptr ? heapAddress : stackAddress;
    const PlatformCalls saved = g_platformCalls;
    g_platformCalls.appendToFile = CountingSink;
    g_sunkBytes = 0;
    if (!WSAEnableTrace("wiretap-bench-address.log", TRACE_FLAG_ALL)) {
        g_platformCalls = saved;
        printf("RESULT failed 1\n");
        return;
    }
    std::vector<double> sent, failed;
    for (int r = 0; r < rounds; ++r) {
        LONGLONG sentTicks = 0, failedTicks = 0;
        for (int i = 0; i < calls; ++i) {
            volatile int ok = 5, bad = -1;
            LONGLONG t0 = Now();
            TX_sendto(ok, 12, kData, 5, 0, reinterpret_cast<const WT_SOCKADDR *>(address), 16);
            LONGLONG t1 = Now();
            TX_send(bad, 12, kData, 5, 0);
            LONGLONG t2 = Now();
            sentTicks += t1 - t0;
            failedTicks += t2 - t1;
        }
        sent.push_back(static_cast<double>(sentTicks) * 1e9 / g_ticksPerSecond / calls);
        failed.push_back(static_cast<double>(failedTicks) * 1e9 / g_ticksPerSecond / calls);
    }
    WSADisableTrace();
    g_platformCalls = saved;
    /* Every call wrote its line (and the two control lines): a line dropped
       would make the figures meaningless. */
    if (g_sunkBytes < static_cast<size_t>(rounds) * calls * 2 * sizeof "send(12, 0x0, 5, 0) returned -1") {
        printf("RESULT failed 1\n");
        return;
    }
    std::sort(sent.begin(), sent.end());
    std::sort(failed.begin(), failed.end());
    printf("%-40s sendto %8.0f ns  failed send %8.0f ns  ratio %.2f\n", name, sent[sent.size() / 2],
           failed[failed.size() / 2], sent[sent.size() / 2] / failed[failed.size() / 2]);
    printf("RESULT %s_sendto_ns %.6g\nRESULT %s_failed_send_ns %.6g\n", name, sent[sent.size() / 2], name,
           failed[failed.size() / 2]);
}

}  // namespace

int main() {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    g_ticksPerSecond = static_cast<double>(frequency.QuadPart);
    g_errorSlot = TlsAlloc();
    AttachTraceTable();
    TraceHooks hooks = {FakeGetError, FakeSetError};
    WSASetupTrace(&hooks);
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    const std::string folder = temp;
    printf("the tracing face's stamps, win32 (median of 9 rounds, alternating call by call)\n");
    Paired("face_stamped_line", folder + "wiretap-bench-face-line.log", TRACE_FLAG_ALL, false, 9, 300);
    Paired("face_timed_line", folder + "wiretap-bench-face-timed.log", TRACE_FLAG_ALL, true, 9, 300);
    Paired("face_stamped_filtered", folder + "wiretap-bench-face-filtered.log", TRACE_FLAG_WARNINGS, false, 9, 200000);
    Paired("face_timed_filtered", folder + "wiretap-bench-face-timed-filtered.log", TRACE_FLAG_WARNINGS, true, 9, 200000);
    LeftOut(9, 2000000);
    printf("a caller's address read after the call (median of 9 rounds, lines counted, not written)\n");
    AddressPaired("face_stack_address", nullptr, 9, 20000);
    unsigned char *heap = static_cast<unsigned char *>(HeapAlloc(GetProcessHeap(), 0, 16));
    if (heap != nullptr) {
        const unsigned char address[16] = {2, 0, 0, 80, 10, 0, 0, 1};
        memcpy(heap, address, sizeof address);
        AddressPaired("face_heap_address", heap, 9, 20000);
        HeapFree(GetProcessHeap(), 0, heap);
    }
    DetachTraceTable();
    return 0;
}
