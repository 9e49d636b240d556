// Drives the formatters and every tracer with structures and texts built
// from the fuzzer's bytes, on a thread that traces into a temporary log.
// Every structure lives in heap storage of exactly the size that the call
// states, so that the address sanitizer sees any read past it.
#include <fuzzer/FuzzedDataProvider.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "contract/traced_calls.h"
#include "tracers/formatters.h"
#include "tracers/tracers.h"
#include "wiretap.h"

namespace {

// One case per row of the table of traced functions; a row without its case
// here is a compile error (-Werror=switch).
enum TracedCall {
#define FUZZ_CALL(name, ...) kCall_##name,
    WIRETAP_TRACED_CALLS(FUZZ_CALL)
#undef FUZZ_CALL
};

thread_local int t_error = 0;
int WIRETAP_API GetError(void) { return t_error; }
void WIRETAP_API SetError(int code) { t_error = code; }

std::string g_log;
unsigned g_calls = 0;

// Storage that the fuzzer's structures point into; freed after each input.
struct Pool {
    std::vector<std::unique_ptr<unsigned char[]>> blocks;
    unsigned char *Bytes(const std::vector<uint8_t> &bytes) {
        blocks.emplace_back(new unsigned char[bytes.empty() ? 1 : bytes.size()]);
        if (!bytes.empty()) memcpy(blocks.back().get(), bytes.data(), bytes.size());
        return blocks.back().get();
    }
    char *Text(const std::string &text) {   // NUL-terminated, as a text argument is
        std::vector<uint8_t> bytes(text.begin(), text.end());
        bytes.push_back(0);
        return reinterpret_cast<char *>(Bytes(bytes));
    }
    template <typename T>
    T *Put(const T &value) {
        blocks.emplace_back(new unsigned char[sizeof(T)]);
        memcpy(blocks.back().get(), &value, sizeof(T));
        return reinterpret_cast<T *>(blocks.back().get());
    }
};

const char *MaybeText(FuzzedDataProvider &in, Pool &pool) {
    if (in.ConsumeBool()) return nullptr;
    return pool.Text(in.ConsumeRandomLengthString(300));
}

// A socket address of a stated length: exactly that many bytes of storage.
struct SizedAddress {
    WT_SOCKADDR *address;
    int length;
};
SizedAddress MakeSockAddr(FuzzedDataProvider &in, Pool &pool) {
    if (in.ConsumeBool()) return {nullptr, in.ConsumeIntegralInRange<int>(-4, 32)};
    int length = in.ConsumeIntegralInRange<int>(-4, 16);
    std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(length > 0 ? length : 0);
    bytes.resize(length > 0 ? length : 0);
    return {reinterpret_cast<WT_SOCKADDR *>(pool.Bytes(bytes)), length};
}
// For a length given by pointer: a null pointer means the whole sockaddr_in.
WT_SOCKADDR *MakeSockAddrWithLengthPointer(FuzzedDataProvider &in, Pool &pool, int **length) {
    if (in.ConsumeBool()) {
        *length = nullptr;
        if (in.ConsumeBool()) return nullptr;
        std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(16);
        bytes.resize(16);
        return reinterpret_cast<WT_SOCKADDR *>(pool.Bytes(bytes));
    }
    SizedAddress sized = MakeSockAddr(in, pool);
    *length = pool.Put(sized.length);
    return sized.address;
}

std::vector<uint8_t> Exactly(FuzzedDataProvider &in, size_t size) {
    std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(size);
    bytes.resize(size);
    return bytes;
}

WT_HOSTENT *MakeHostEnt(FuzzedDataProvider &in, Pool &pool) {
    if (in.ConsumeBool()) return nullptr;
    HostEntLayout entry = {};
    entry.h_name = const_cast<char *>(MaybeText(in, pool));
    if (in.ConsumeBool()) {
        int count = in.ConsumeIntegralInRange<int>(0, 3);
        std::vector<char *> list;
        for (int i = 0; i < count; ++i) list.push_back(reinterpret_cast<char *>(pool.Bytes(Exactly(in, 4))));
        list.push_back(nullptr);
        std::vector<uint8_t> raw(list.size() * sizeof(char *));
        memcpy(raw.data(), list.data(), raw.size());
        entry.h_addr_list = reinterpret_cast<char **>(pool.Bytes(raw));
    }
    entry.h_addrtype = in.ConsumeIntegral<short>();
    entry.h_length = in.ConsumeIntegral<short>();
    return reinterpret_cast<WT_HOSTENT *>(pool.Put(entry));
}

WT_SERVENT *MakeServEnt(FuzzedDataProvider &in, Pool &pool) {
    if (in.ConsumeBool()) return nullptr;
    ServEntLayout entry = {};
    entry.s_name = const_cast<char *>(MaybeText(in, pool));
    entry.s_port = in.ConsumeIntegral<short>();
    entry.s_proto = const_cast<char *>(MaybeText(in, pool));
    return reinterpret_cast<WT_SERVENT *>(pool.Put(entry));
}

WT_PROTOENT *MakeProtoEnt(FuzzedDataProvider &in, Pool &pool) {
    if (in.ConsumeBool()) return nullptr;
    ProtoEntLayout entry = {};
    entry.p_name = const_cast<char *>(MaybeText(in, pool));
    entry.p_proto = in.ConsumeIntegral<short>();
    return reinterpret_cast<WT_PROTOENT *>(pool.Put(entry));
}

const WT_TIMEVAL *MakeTimeval(FuzzedDataProvider &in, Pool &pool) {
    if (in.ConsumeBool()) return nullptr;
    TimevalLayout time = {in.ConsumeIntegral<int32_t>(), in.ConsumeIntegral<int32_t>()};
    return reinterpret_cast<const WT_TIMEVAL *>(pool.Put(time));
}

// The address argument of the host-by-address calls: len bytes of storage.
const char *MakeAddr(FuzzedDataProvider &in, Pool &pool, int *len) {
    *len = in.ConsumeIntegralInRange<int>(-2, 16);
    if (in.ConsumeBool()) return nullptr;
    return reinterpret_cast<const char *>(pool.Bytes(Exactly(in, *len > 0 ? *len : 0)));
}

// A pointer that the tracers only print, never read.
template <typename T>
T Opaque(FuzzedDataProvider &in) {
    return reinterpret_cast<T>(static_cast<uintptr_t>(in.ConsumeIntegral<uint64_t>()));
}

void Check(bool same) {
    if (!same) __builtin_trap();    // a tracer must return exactly its result
}

void DriveFormatters(FuzzedDataProvider &in, Pool &pool) {
    size_t size = in.ConsumeIntegralInRange<size_t>(0, kEntryTextSize);
    std::unique_ptr<char[]> out(new char[size == 0 ? 1 : size]);
    // the bounded copy of a failed call's pointers, or the direct read
    CallerMemory memory = in.ConsumeBool() ? kMemoryChecked : kMemoryTrusted;
    SizedAddress sized = MakeSockAddr(in, pool);
    FormatSockAddrOfLength(out.get(), size, sized.address, sized.length, memory);
    int len = 0;
    const char *addr = MakeAddr(in, pool, &len);
    FormatAddrArgument(out.get(), size, addr, len, memory);
    FormatTimeval(out.get(), size, reinterpret_cast<const TimevalLayout *>(MakeTimeval(in, pool)), memory);
    FormatIntResult(out.get(), size, in.ConsumeIntegral<int32_t>());
    FormatSocketResult(out.get(), size, in.ConsumeIntegral<uint32_t>());
    FormatPointerResult(out.get(), size, static_cast<uintptr_t>(in.ConsumeIntegral<uint64_t>()));
    FormatHostEntResult(out.get(), size, reinterpret_cast<const HostEntLayout *>(MakeHostEnt(in, pool)));
    FormatServEntResult(out.get(), size, reinterpret_cast<const ServEntLayout *>(MakeServEnt(in, pool)));
    FormatProtoEntResult(out.get(), size, reinterpret_cast<const ProtoEntLayout *>(MakeProtoEnt(in, pool)));
    int textLength = in.ConsumeIntegralInRange<int>(-2, 300);
    const char *text = reinterpret_cast<const char *>(pool.Bytes(Exactly(in, textLength > 0 ? textLength : 0)));
    CopyTextWithin(out.get(), size, text, textLength);
    if (size > 0 && textLength > 0 && text[textLength - 1] == '\0') CallerText(out.get(), size, text, memory);
}

void DriveTracer(FuzzedDataProvider &in, Pool &pool) {
    const int r = in.ConsumeIntegral<int>();
    const WT_SOCKET s = in.ConsumeIntegral<uint32_t>();
    const WT_SOCKET socketResult = in.ConsumeBool() ? static_cast<WT_SOCKET>(0xFFFFFFFFu) : in.ConsumeIntegral<uint32_t>();
    const int a = in.ConsumeIntegral<int>(), b = in.ConsumeIntegral<int>();
    const unsigned msg = in.ConsumeIntegral<unsigned>();
    WT_HWND wnd = Opaque<WT_HWND>(in);
    WT_HANDLE task = in.ConsumeBool() ? nullptr : Opaque<WT_HANDLE>(in);
    char *buf = Opaque<char *>(in);
    int *length = nullptr;
    switch (static_cast<TracedCall>(in.ConsumeIntegralInRange<unsigned>(0, kTracedCallCount - 1))) {
    case kCall_accept: {
        WT_SOCKADDR *address = MakeSockAddrWithLengthPointer(in, pool, &length);
        Check(TX_accept(socketResult, s, address, length) == socketResult);
        break;
    }
    case kCall_bind: {
        SizedAddress sized = MakeSockAddr(in, pool);
        Check(TX_bind(r, s, sized.address, sized.length) == r);
        break;
    }
    case kCall_closesocket: Check(TX_closesocket(r, s) == r); break;
    case kCall_connect: {
        SizedAddress sized = MakeSockAddr(in, pool);
        Check(TX_connect(r, s, sized.address, sized.length) == r);
        break;
    }
    case kCall_getpeername: {
        WT_SOCKADDR *address = MakeSockAddrWithLengthPointer(in, pool, &length);
        Check(TX_getpeername(r, s, address, length) == r);
        break;
    }
    case kCall_getsockname: {
        WT_SOCKADDR *address = MakeSockAddrWithLengthPointer(in, pool, &length);
        Check(TX_getsockname(r, s, address, length) == r);
        break;
    }
    case kCall_getsockopt: Check(TX_getsockopt(r, s, a, b, buf, Opaque<int *>(in)) == r); break;
    case kCall_ioctlsocket: Check(TX_ioctlsocket(r, s, a, Opaque<WT_ULONG *>(in)) == r); break;
    case kCall_listen: Check(TX_listen(r, s, a) == r); break;
    case kCall_recv: Check(TX_recv(r, s, buf, a, b) == r); break;
    case kCall_recvfrom: {
        WT_SOCKADDR *address = MakeSockAddrWithLengthPointer(in, pool, &length);
        Check(TX_recvfrom(r, s, buf, a, b, address, length) == r);
        break;
    }
    case kCall_select:
        Check(TX_select(r, a, Opaque<WT_FD_SET *>(in), Opaque<WT_FD_SET *>(in), Opaque<WT_FD_SET *>(in),
                        MakeTimeval(in, pool)) == r);
        break;
    case kCall_send: Check(TX_send(r, s, buf, a, b) == r); break;
    case kCall_sendto: {
        SizedAddress sized = MakeSockAddr(in, pool);
        Check(TX_sendto(r, s, buf, a, b, sized.address, sized.length) == r);
        break;
    }
    case kCall_setsockopt: Check(TX_setsockopt(r, s, a, b, buf, in.ConsumeIntegral<int>()) == r); break;
    case kCall_shutdown: Check(TX_shutdown(r, s, a) == r); break;
    case kCall_socket: Check(TX_socket(socketResult, a, b, r) == socketResult); break;
    case kCall_gethostbyaddr: {
        int len = 0;
        const char *addr = MakeAddr(in, pool, &len);
        WT_HOSTENT *entry = MakeHostEnt(in, pool);
        Check(TX_gethostbyaddr(entry, addr, len, a) == entry);
        break;
    }
    case kCall_gethostbyname: {
        WT_HOSTENT *entry = MakeHostEnt(in, pool);
        Check(TX_gethostbyname(entry, MaybeText(in, pool)) == entry);
        break;
    }
    case kCall_getprotobyname: {
        WT_PROTOENT *entry = MakeProtoEnt(in, pool);
        Check(TX_getprotobyname(entry, MaybeText(in, pool)) == entry);
        break;
    }
    case kCall_getprotobynumber: {
        WT_PROTOENT *entry = MakeProtoEnt(in, pool);
        Check(TX_getprotobynumber(entry, a) == entry);
        break;
    }
    case kCall_getservbyname: {
        WT_SERVENT *entry = MakeServEnt(in, pool);
        const char *name = MaybeText(in, pool);
        Check(TX_getservbyname(entry, name, MaybeText(in, pool)) == entry);
        break;
    }
    case kCall_getservbyport: {
        WT_SERVENT *entry = MakeServEnt(in, pool);
        Check(TX_getservbyport(entry, a, MaybeText(in, pool)) == entry);
        break;
    }
    case kCall_gethostname: {
        // A successful call's buffer holds namelen bytes, not necessarily
        // with a NUL; after a failed call it is an unreadable pointer, since
        // it must not be read at all.
        int namelen = in.ConsumeIntegralInRange<int>(-2, 2000);
        bool failed = in.ConsumeBool();
        int result = failed ? -1 : (r == -1 ? 0 : r);
        char *name = nullptr;
        if (in.ConsumeBool()) {
            name = failed ? Opaque<char *>(in) : reinterpret_cast<char *>(pool.Bytes(Exactly(in, namelen > 0 ? namelen : 0)));
        }
        Check(TX_gethostname(result, name, namelen) == result);
        break;
    }
    case kCall_WSAAsyncSelect: Check(TX_WSAAsyncSelect(r, s, wnd, msg, a) == r); break;
    case kCall_WSAAsyncGetHostByAddr: {
        int len = 0;
        const char *addr = MakeAddr(in, pool, &len);
        Check(TX_WSAAsyncGetHostByAddr(task, wnd, msg, addr, len, a, buf, b) == task);
        break;
    }
    case kCall_WSAAsyncGetHostByName: Check(TX_WSAAsyncGetHostByName(task, wnd, msg, MaybeText(in, pool), buf, a) == task); break;
    case kCall_WSAAsyncGetProtoByNumber: Check(TX_WSAAsyncGetProtoByNumber(task, wnd, msg, a, buf, b) == task); break;
    case kCall_WSAAsyncGetProtoByName: Check(TX_WSAAsyncGetProtoByName(task, wnd, msg, MaybeText(in, pool), buf, a) == task); break;
    case kCall_WSAAsyncGetServByPort: Check(TX_WSAAsyncGetServByPort(task, wnd, msg, a, MaybeText(in, pool), buf, b) == task); break;
    case kCall_WSAAsyncGetServByName: {
        const char *name = MaybeText(in, pool);
        Check(TX_WSAAsyncGetServByName(task, wnd, msg, name, MaybeText(in, pool), buf, a) == task);
        break;
    }
    case kCall_WSACancelAsyncRequest: Check(TX_WSACancelAsyncRequest(r, task) == r); break;
    case kCall_WSASetBlockingHook: {
        WT_FARPROC previous = Opaque<WT_FARPROC>(in);
        Check(TX_WSASetBlockingHook(previous, Opaque<WT_FARPROC>(in)) == previous);
        break;
    }
    case kCall_WSAUnhookBlockingHook: Check(TX_WSAUnhookBlockingHook(r) == r); break;
    case kCall_WSACancelBlockingCall: Check(TX_WSACancelBlockingCall(r) == r); break;
    case kCall_WSAIsBlocking: Check(TX_WSAIsBlocking(r) == r); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char path[64];
    snprintf(path, sizeof path, "/tmp/wiretap_fuzz_%d.log", static_cast<int>(getpid()));
    g_log = path;
    TraceHooks hooks = {GetError, SetError};
    WSASetupTrace(&hooks);
    if (WSAEnableTrace(g_log.c_str(), 0) != 1) abort();
    atexit([] { unlink(g_log.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    Pool pool;
    // Flags decide which lines are formatted at all: every filter path is fuzzed.
    const unsigned kFlagChoices[] = {0, TRACE_FLAG_SOCKETS, TRACE_FLAG_WARNINGS, 1u};
    WSASetTraceFlags(kFlagChoices[in.ConsumeIntegralInRange<int>(0, 3)]);
    t_error = in.ConsumeIntegral<int>();
    if (in.ConsumeBool()) DriveFormatters(in, pool);
    while (in.remaining_bytes() > 0) {
        int code = t_error;
        DriveTracer(in, pool);
        if (t_error != code) __builtin_trap();  // the code survives every line
        // The writer creates the log again after it is removed.
        if (++g_calls % 4096 == 0) unlink(g_log.c_str());
    }
    return 0;
}
