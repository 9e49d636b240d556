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
#include <type_traits>
#include <string>
#include <vector>

#include "contract/traced_calls.h"
#include "tracers/formatters.h"
#include "traces/overlapped_table.h"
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
    int length = in.ConsumeIntegralInRange<int>(-4, 32);     // an IPv6 address has 28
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

// ---- The resolve group's structures ----

// A pointer that a failed call leaves: real storage or one that no process
// can read; the tracers read it only through the bounded copy.
template <typename T>
T *AfterFailure(FuzzedDataProvider &in, Pool &pool, size_t bytes) {
    if (in.ConsumeBool()) return reinterpret_cast<T *>(static_cast<uintptr_t>(0x10));
    return reinterpret_cast<T *>(pool.Bytes(Exactly(in, bytes)));
}

// A UTF-16 text with its NUL, any units (lone surrogates too), or null.
const WT_WCHAR *MaybeWide(FuzzedDataProvider &in, Pool &pool) {
    if (in.ConsumeBool()) return nullptr;
    size_t count = in.ConsumeIntegralInRange<size_t>(0, 200);
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < count; ++i) {
        uint16_t unit = in.ConsumeIntegral<uint16_t>();
        if (unit == 0) unit = 0xD800;
        bytes.push_back(static_cast<uint8_t>(unit));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return reinterpret_cast<const WT_WCHAR *>(pool.Bytes(bytes));
}

// A buffer that a successful call filled: exactly size bytes (of units of
// unit bytes), not necessarily with a NUL.
template <typename T>
T *FilledUnits(FuzzedDataProvider &in, Pool &pool, uint32_t size) {
    return reinterpret_cast<T *>(pool.Bytes(Exactly(in, static_cast<size_t>(size) * sizeof(T))));
}

// A result list of getaddrinfo: entries whose ai_addr holds exactly
// ai_addrlen bytes (or is null), in the slot that *ppResult reads.
template <typename Entry>
Entry **MakeAddrInfoResult(FuzzedDataProvider &in, Pool &pool) {
    Entry *next = nullptr;
    int count = in.ConsumeIntegralInRange<int>(0, 7);
    for (int i = 0; i < count; ++i) {
        Entry entry = {};
        SizedAddress sized = MakeSockAddr(in, pool);
        entry.ai_addr = sized.address;
        entry.ai_addrlen = sized.length > 0 ? static_cast<size_t>(sized.length) : 0;
        if (in.ConsumeBool()) entry.ai_addrlen = in.ConsumeIntegral<uint32_t>() & 0x7;
        entry.ai_next = next;
        next = pool.Put(entry);
    }
    return pool.Put(next);
}

// What a failed call may leave behind a pointer it was given: null, storage
// of exactly the size, or an address that cannot be read at all.
template <typename T>
T *Behind(FuzzedDataProvider &in, Pool &pool, size_t size = sizeof(T)) {
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0: return nullptr;
    case 1: return reinterpret_cast<T *>(pool.Bytes(Exactly(in, size)));
    default: return reinterpret_cast<T *>(static_cast<uintptr_t>(in.ConsumeIntegralInRange<unsigned>(1, 0xfff)));
    }
}
// The same for a call that succeeded: never unreadable (the system wrote it).
template <typename T>
T *Filled(FuzzedDataProvider &in, Pool &pool, bool failed, size_t size = sizeof(T)) {
    if (failed) return Behind<T>(in, pool, size);
    return in.ConsumeBool() ? nullptr : reinterpret_cast<T *>(pool.Bytes(Exactly(in, size)));
}

void Check(bool same) {
    if (!same) __builtin_trap();    // a tracer must return exactly its result
}

// ---- The made rows: each argument and the result by its kind ----

// A result of its kind, and whether it is a failed call's (whose pointers a
// tracer reads through the bounded copy only).
template <typename Result>
Result FuzzResult_number(FuzzedDataProvider &in, Pool &, bool *failed) {
    const Result result = in.ConsumeBool() ? -1 : in.ConsumeIntegral<Result>();
    *failed = result == -1;
    return result;
}
template <typename Result>
Result FuzzResult_code(FuzzedDataProvider &in, Pool &, bool *failed) {
    *failed = in.ConsumeBool();
    return *failed ? in.ConsumeIntegralInRange<int>(1, INT32_MAX) : 0;
}
template <typename Result>
Result FuzzResult_socket(FuzzedDataProvider &in, Pool &, bool *failed) {
    *failed = in.ConsumeBool();
    return *failed ? static_cast<Result>(~static_cast<Result>(0)) : static_cast<Result>(in.ConsumeIntegral<uint32_t>());
}
template <typename Result>
Result FuzzResult_accepted(FuzzedDataProvider &in, Pool &pool, bool *failed) {
    return FuzzResult_socket<Result>(in, pool, failed);
}
template <typename Result>
Result FuzzResult_handle(FuzzedDataProvider &in, Pool &, bool *failed) {
    *failed = in.ConsumeBool();
    return *failed ? nullptr : Opaque<Result>(in);
}
template <typename Result>
Result FuzzResult_hook(FuzzedDataProvider &in, Pool &, bool *failed) {
    *failed = false;
    return Opaque<Result>(in);
}
template <typename Result>
Result FuzzResult_boolean(FuzzedDataProvider &in, Pool &, bool *failed) {
    const Result result = in.ConsumeBool() ? 0 : in.ConsumeIntegral<Result>();
    *failed = result == 0;
    return result;
}
template <typename Result>
Result FuzzResult_void(FuzzedDataProvider &in, Pool &, bool *failed) {
    *failed = false;
    return in.ConsumeIntegral<Result>();
}
template <typename Result>
Result FuzzResult_is_blocking(FuzzedDataProvider &in, Pool &pool, bool *failed) {
    return FuzzResult_void<Result>(in, pool, failed);
}
template <typename Result>
Result FuzzResult_protoent(FuzzedDataProvider &in, Pool &pool, bool *failed) {
    Result entry = MakeProtoEnt(in, pool);
    *failed = entry == nullptr;
    return entry;
}
template <typename Result>
Result FuzzResult_servent(FuzzedDataProvider &in, Pool &pool, bool *failed) {
    Result entry = MakeServEnt(in, pool);
    *failed = entry == nullptr;
    return entry;
}

// An argument of its kind: what a call that failed (or not) may have been
// given, or left behind a pointer.
template <typename T>
T FuzzNumber(FuzzedDataProvider &in, Pool &, bool) {
    return in.ConsumeIntegral<T>();
}
template <typename T>
T FuzzArgument_socket(FuzzedDataProvider &in, Pool &, bool) {
    return static_cast<T>(in.ConsumeIntegral<uint32_t>());
}
template <typename T>
T FuzzArgument_handle(FuzzedDataProvider &in, Pool &, bool) {
    if constexpr (std::is_pointer<T>::value) return Opaque<T>(in);
    else return static_cast<T>(in.ConsumeIntegral<uint64_t>());
}
#define FuzzArgument_number FuzzNumber
#define FuzzArgument_port FuzzNumber
#define FuzzArgument_dword FuzzNumber
#define FuzzArgument_mask FuzzNumber
#define FuzzArgument_message FuzzNumber
#define FuzzArgument_event_mask FuzzNumber
template <typename T>
T FuzzArgument_text(FuzzedDataProvider &in, Pool &pool, bool) {
    if constexpr (std::is_same<T, const char *>::value) return MaybeText(in, pool);
    else return MaybeWide(in, pool);
}
template <typename T>
T FuzzArgument_count_at(FuzzedDataProvider &in, Pool &pool, bool failed) {
    return Filled<typename std::remove_pointer<T>::type>(in, pool, failed);
}
#define FuzzArgument_int_count_at FuzzArgument_count_at

// The case of a made row: a result of its kind, then each argument.
#define FUZZ_MADE_ARGUMENT(k, T, n) , FuzzArgument_##k<T>(in, pool, failed)
#define FUZZ_MADE_CASE(V, name, dlls, ordinal, bytes, Result, failure, facts, tracer, shows, params) \
    WIRETAP_IF_MADE(tracer)(case kCall_##name: { \
        bool failed = false; \
        Result result = FuzzResult_##shows<Result>(in, pool, &failed); \
        Check(TX_##name(result WIRETAP_EACH(FUZZ_MADE_ARGUMENT, WIRETAP_NOTHING, params)) == result); \
        break; \
    })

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

// The data, event, control and extension tracers.  A result decides
// whether the call failed (and its pointers may be anything) or succeeded
// (and what they point to is there, of the size the call says).
// The data, event, control and extension calls whose tracers are written by
// hand (the made ones are driven from their rows, below); a case each.
enum IoCall { kIo_WSASend, kIo_WSASendTo, kIo_WSARecv, kIo_WSARecvFrom, kIo_WSAPoll, kIo_WSAEnumNetworkEvents, kIo_WSAWaitForMultipleEvents, kIo_WSAIoctl, kIo_ConnectEx, kIo_GetAcceptExSockaddrs };

void DriveIoTracer(FuzzedDataProvider &in, Pool &pool, IoCall call, int r, WT_SOCKET s) {
    const bool failed = in.ConsumeBool();
    const int status = failed ? -1 : (r == -1 ? 0 : r);
    const WT_BOOL done = failed ? 0 : 1;
    const WT_DWORD count = in.ConsumeIntegral<uint32_t>();
    WT_WSABUF *buffers = Opaque<WT_WSABUF *>(in);
    WT_OVERLAPPED *overlapped = Opaque<WT_OVERLAPPED *>(in);
    WT_COMPLETION_ROUTINE routine = Opaque<WT_COMPLETION_ROUTINE>(in);
    WT_HANDLE handle = Opaque<WT_HANDLE>(in);
    int *length = nullptr;
    switch (call) {
    case kIo_WSASend:
        Check(TX_WSASend(status, s, buffers, count, Filled<WT_DWORD>(in, pool, failed), count, overlapped, routine) == status);
        break;
    case kIo_WSASendTo: {
        SizedAddress sized = MakeSockAddr(in, pool);
        Check(TX_WSASendTo(status, s, buffers, count, Filled<WT_DWORD>(in, pool, failed), count, sized.address, sized.length,
                           overlapped, routine) == status);
        break;
    }
    case kIo_WSARecv: {
        WT_DWORD *received = Filled<WT_DWORD>(in, pool, failed);
        Check(TX_WSARecv(status, s, buffers, count, received, Filled<WT_DWORD>(in, pool, failed), overlapped, routine) ==
              status);
        break;
    }
    case kIo_WSARecvFrom: {
        WT_DWORD *received = Filled<WT_DWORD>(in, pool, failed);
        WT_DWORD *flags = Filled<WT_DWORD>(in, pool, failed);
        WT_SOCKADDR *address = MakeSockAddrWithLengthPointer(in, pool, &length);
        Check(TX_WSARecvFrom(status, s, buffers, count, received, flags, address, length, overlapped, routine) == status);
        break;
    }
    case kIo_WSAPoll: {
        WT_ULONG fds = in.ConsumeIntegralInRange<WT_ULONG>(0, 12);
        WT_POLLFD *array = Filled<WT_POLLFD>(in, pool, failed, fds * sizeof(WT_POLLFD));
        Check(TX_WSAPoll(status, array, fds, r) == status);
        break;
    }
    case kIo_WSAEnumNetworkEvents: {
        // After a failure the record is not read: anything will do.
        WT_NETWORKEVENTS *events = failed ? Opaque<WT_NETWORKEVENTS *>(in) : Filled<WT_NETWORKEVENTS>(in, pool, false);
        Check(TX_WSAEnumNetworkEvents(status, s, handle, events) == status);
        break;
    }
    case kIo_WSAWaitForMultipleEvents: {
        WT_DWORD events = in.ConsumeIntegralInRange<WT_DWORD>(0, 70);
        WT_DWORD result = failed ? 0xFFFFFFFFu : in.ConsumeIntegralInRange<WT_DWORD>(0, 258);
        WT_HANDLE *list = Filled<WT_HANDLE>(in, pool, failed, events * sizeof(WT_HANDLE));
        Check(TX_WSAWaitForMultipleEvents(result, events, list, in.ConsumeBool(), in.ConsumeIntegral<uint32_t>(),
                                          in.ConsumeBool()) == result);
        break;
    }
    case kIo_WSAIoctl: {
        // The known codes, and any other; buffers of exactly their stated size.
        const WT_DWORD kCodes[] = {0x8004667Eu, 0x4004667Fu, 0x40047307u, 0xC8000006u, 0x98000004u, 0x9800000Cu};
        WT_DWORD code = in.ConsumeBool() ? kCodes[in.ConsumeIntegralInRange<size_t>(0, 5)] : in.ConsumeIntegral<uint32_t>();
        WT_DWORD inSize = in.ConsumeIntegralInRange<WT_DWORD>(0, 20), outSize = in.ConsumeIntegralInRange<WT_DWORD>(0, 12);
        void *input = Filled<unsigned char>(in, pool, false, inSize);
        void *output = Filled<unsigned char>(in, pool, false, outSize);
        Check(TX_WSAIoctl(status, s, code, input, inSize, output, outSize, Filled<WT_DWORD>(in, pool, failed), overlapped,
                          routine) == status);
        break;
    }
    case kIo_ConnectEx: {
        SizedAddress sized = MakeSockAddr(in, pool);
        Check(TX_ConnectEx(done, s, sized.address, sized.length, Opaque<void *>(in), count,
                           Filled<WT_DWORD>(in, pool, failed), overlapped) == done);
        break;
    }
    case kIo_GetAcceptExSockaddrs: {
        // The pointers it fills are read through the bounded copy: they may
        // point nowhere, but what stands behind them is what it wrote (an
        // address and its own length).
        SizedAddress local = MakeSockAddr(in, pool), remote = MakeSockAddr(in, pool);
        WT_SOCKADDR *const unreadable = reinterpret_cast<WT_SOCKADDR *>(static_cast<uintptr_t>(0x10));
        WT_SOCKADDR **localAt = in.ConsumeBool() ? pool.Put(in.ConsumeBool() ? local.address : unreadable) : nullptr;
        WT_SOCKADDR **remoteAt = in.ConsumeBool() ? pool.Put(in.ConsumeBool() ? remote.address : unreadable) : nullptr;
        int *const unreadableLength = reinterpret_cast<int *>(static_cast<uintptr_t>(0x20));
        int *localLength = in.ConsumeBool() ? pool.Put(local.length) : (in.ConsumeBool() ? nullptr : unreadableLength);
        int *remoteLength = in.ConsumeBool() ? pool.Put(remote.length) : (in.ConsumeBool() ? nullptr : unreadableLength);
        Check(TX_GetAcceptExSockaddrs(r, Opaque<void *>(in), count, count, count, localAt, localLength, remoteAt,
                                      remoteLength) == r);
        break;
    }
    }
}

// A completion of an operation that a traced call noted (or of one that it
// did not, which writes nothing): its received data in storage of its own
// length.
void DriveCompletion(FuzzedDataProvider &in, Pool &pool, TracedCall call, int r, WT_SOCKET s) {
    WT_OVERLAPPED *overlapped = Opaque<WT_OVERLAPPED *>(in);
    if (in.ConsumeBool()) {
        OverlappedOperation op = {};
        op.socket = s;
        op.overlapped = overlapped;
        op.operation = "WSARecv";
        op.received = in.ConsumeBool();
        std::vector<uint8_t> data = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 64));
        op.bufferCount = 1;
        op.buffers[0].len = static_cast<WT_ULONG>(data.size());
        op.buffers[0].buf = reinterpret_cast<char *>(pool.Bytes(data));
        RememberOverlapped(op);
    }
    WT_DWORD *count = in.ConsumeBool() ? nullptr : pool.Put(in.ConsumeIntegral<WT_DWORD>());
    const WT_DWORD value = in.ConsumeIntegral<WT_DWORD>();
    switch (call) {
    case kCall_GetQueuedCompletionStatus:
        Check(TX_GetQueuedCompletionStatus(r, Opaque<WT_HANDLE>(in), count, Opaque<WT_ULONG_PTR *>(in),
                                           in.ConsumeBool() ? nullptr : pool.Put(overlapped), value) == r);
        break;
    case kCall_GetQueuedCompletionStatusEx: {
        // entries of the OVERLAPPED_ENTRY layout, as many as the call says it
        // has room for, and a count removed that may say more
        struct Entry {
            uintptr_t key;
            WT_OVERLAPPED *overlapped;
            uintptr_t status;
            uint32_t bytes;
        };
        const WT_ULONG room = in.ConsumeIntegralInRange<WT_ULONG>(0, 4);
        std::vector<uint8_t> bytes((room == 0 ? 1 : room) * sizeof(Entry), 0);
        Entry *entries = reinterpret_cast<Entry *>(pool.Bytes(bytes));
        for (WT_ULONG i = 0; i < room; ++i)
            entries[i] = {0, in.ConsumeBool() ? overlapped : nullptr, in.ConsumeIntegral<uintptr_t>(),
                          in.ConsumeIntegral<uint32_t>()};
        WT_ULONG *removed = in.ConsumeBool() ? nullptr : pool.Put(in.ConsumeIntegral<WT_ULONG>());
        Check(TX_GetQueuedCompletionStatusEx(r, Opaque<WT_HANDLE>(in), entries, room, removed, value,
                                             in.ConsumeIntegral<int>()) == r);
        break;
    }
    case kCall_GetOverlappedResult:
        Check(TX_GetOverlappedResult(r, Opaque<WT_HANDLE>(in), overlapped, count, in.ConsumeIntegral<int>()) == r);
        break;
    default:
        Check(TX_CompletionRoutine(r, value, in.ConsumeIntegral<WT_DWORD>(), overlapped, value) == r);
        break;
    }
    ClearOverlapped();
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
    const TracedCall call = static_cast<TracedCall>(in.ConsumeIntegralInRange<unsigned>(0, kTracedCallCount - 1));
    switch (call) {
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
    case kCall_WSAAsyncGetHostByAddr: {
        int len = 0;
        const char *addr = MakeAddr(in, pool, &len);
        Check(TX_WSAAsyncGetHostByAddr(task, wnd, msg, addr, len, a, buf, b) == task);
        break;
    }
    // the resolve group: after a success the structures hold what the call
    // gave; after a failure their pointers may be anything
    case kCall_getaddrinfo: {
        bool failed = in.ConsumeBool();
        int result = failed ? (r == 0 ? 11001 : r) : 0;
        const char *node = MaybeText(in, pool);
        const char *service = MaybeText(in, pool);
        WT_ADDRINFOA **slot = failed ? Opaque<WT_ADDRINFOA **>(in) : MakeAddrInfoResult<WT_ADDRINFOA>(in, pool);
        Check(TX_getaddrinfo(result, node, service, Opaque<const WT_ADDRINFOA *>(in), slot) == result);
        break;
    }
    case kCall_GetAddrInfoW: {
        bool failed = in.ConsumeBool();
        int result = failed ? (r == 0 ? 11002 : r) : 0;
        const WT_WCHAR *node = MaybeWide(in, pool);
        const WT_WCHAR *service = failed && in.ConsumeBool() ? reinterpret_cast<const WT_WCHAR *>(uintptr_t{0x10})
                                                             : MaybeWide(in, pool);
        WT_ADDRINFOW **slot = failed ? Opaque<WT_ADDRINFOW **>(in) : MakeAddrInfoResult<WT_ADDRINFOW>(in, pool);
        Check(TX_GetAddrInfoW(result, node, service, Opaque<const WT_ADDRINFOW *>(in), slot) == result);
        break;
    }
    case kCall_getnameinfo:
    case kCall_GetNameInfoW: {
        bool failed = in.ConsumeBool();
        int result = failed ? (r == 0 ? 11001 : r) : 0;
        SizedAddress sized = MakeSockAddr(in, pool);
        uint32_t nodeSize = in.ConsumeIntegralInRange<uint32_t>(0, 1100);
        uint32_t serviceSize = in.ConsumeIntegralInRange<uint32_t>(0, 40);
        if (in.ConsumeBool()) nodeSize = 0xFFFFFFFFu;     // a size past what a buffer can hold: failed calls only
        if (!failed && nodeSize == 0xFFFFFFFFu) nodeSize = 1;
        if (call == kCall_getnameinfo) {
            char *node = failed ? Opaque<char *>(in) : FilledUnits<char>(in, pool, nodeSize);
            char *service = failed ? Opaque<char *>(in) : FilledUnits<char>(in, pool, serviceSize);
            Check(TX_getnameinfo(result, sized.address, sized.length, node, nodeSize, service, serviceSize, b) == result);
        } else {
            WT_WCHAR *node = failed ? Opaque<WT_WCHAR *>(in) : FilledUnits<WT_WCHAR>(in, pool, nodeSize);
            WT_WCHAR *service = failed ? Opaque<WT_WCHAR *>(in) : FilledUnits<WT_WCHAR>(in, pool, serviceSize);
            Check(TX_GetNameInfoW(result, sized.address, sized.length, node, nodeSize, service, serviceSize, b) ==
                  result);
        }
        break;
    }
    case kCall_inet_addr: {
        WT_ULONG result = in.ConsumeBool() ? 0xFFFFFFFFu : in.ConsumeIntegral<uint32_t>();
        Check(TX_inet_addr(result, MaybeText(in, pool)) == result);
        break;
    }
    case kCall_inet_ntoa: {
        char *result = in.ConsumeBool() ? nullptr : pool.Text(in.ConsumeRandomLengthString(20));
        Check(TX_inet_ntoa(result, in.ConsumeIntegral<uint32_t>()) == result);
        break;
    }
    case kCall_inet_pton: {
        // 1: the buffer holds the address of the family; else it is not read
        int family = in.PickValueInArray({2, 23, a});
        bool converted = in.ConsumeBool();
        int result = converted ? 1 : (r == 1 ? 0 : r);
        void *buffer = converted ? static_cast<void *>(pool.Bytes(Exactly(in, 16))) : Opaque<void *>(in);
        Check(TX_inet_pton(result, family, MaybeText(in, pool), buffer) == result);
        break;
    }
    case kCall_inet_ntop: {
        int family = in.PickValueInArray({2, 23, a});
        bool converted = in.ConsumeBool();
        const void *address = converted ? static_cast<const void *>(pool.Bytes(Exactly(in, 16)))
                                        : AfterFailure<const void>(in, pool, 16);
        uint32_t size = in.ConsumeIntegralInRange<uint32_t>(0, 80);
        char *text = converted ? FilledUnits<char>(in, pool, size) : Opaque<char *>(in);
        const char *result = converted ? text : nullptr;
        Check(TX_inet_ntop(result, family, address, text, size) == result);
        break;
    }
    case kCall_WSAAddressToStringA:
    case kCall_WSAAddressToStringW: {
        bool failed = in.ConsumeBool();
        int result = failed ? -1 : 0;
        SizedAddress sized = MakeSockAddr(in, pool);
        WT_ULONG length = in.ConsumeIntegralInRange<uint32_t>(0, 80);
        WT_ULONG *lengthAt = failed ? AfterFailure<WT_ULONG>(in, pool, sizeof(WT_ULONG)) : pool.Put(length);
        if (failed && in.ConsumeBool()) lengthAt = nullptr;
        // the address holds exactly the bytes its length states
        WT_ULONG addressLength = static_cast<WT_ULONG>(sized.length > 0 ? sized.length : 0);
        if (call == kCall_WSAAddressToStringA)
            Check(TX_WSAAddressToStringA(result, sized.address, addressLength, nullptr,
                                         failed ? Opaque<char *>(in) : FilledUnits<char>(in, pool, length), lengthAt) == result);
        else
            Check(TX_WSAAddressToStringW(result, sized.address, addressLength, nullptr,
                                         failed ? Opaque<WT_WCHAR *>(in) : FilledUnits<WT_WCHAR>(in, pool, length),
                                         lengthAt) == result);
        break;
    }
    case kCall_WSAStringToAddressA:
    case kCall_WSAStringToAddressW: {
        int result = in.ConsumeBool() ? -1 : 0;
        WT_SOCKADDR *address = MakeSockAddrWithLengthPointer(in, pool, &length);
        if (call == kCall_WSAStringToAddressA)
            Check(TX_WSAStringToAddressA(result, const_cast<char *>(MaybeText(in, pool)), b, nullptr, address, length) ==
                  result);
        else
            Check(TX_WSAStringToAddressW(result, const_cast<WT_WCHAR *>(MaybeWide(in, pool)), b, nullptr, address,
                                         length) == result);
        break;
    }
    case kCall_WSAConnect: {
        SizedAddress sized = MakeSockAddr(in, pool);
        Check(TX_WSAConnect(r, s, sized.address, sized.length, buf, buf, Opaque<void *>(in), Opaque<void *>(in)) == r);
        break;
    }
    case kCall_WSAAccept: {
        WT_SOCKADDR *address = MakeSockAddrWithLengthPointer(in, pool, &length);
        Check(TX_WSAAccept(socketResult, s, address, length, Opaque<WT_FARPROC>(in),
                           static_cast<WT_ULONG_PTR>(in.ConsumeIntegral<uint64_t>())) == socketResult);
        break;
    }
    case kCall_WSASend: DriveIoTracer(in, pool, kIo_WSASend, r, s); break;
    case kCall_WSASendTo: DriveIoTracer(in, pool, kIo_WSASendTo, r, s); break;
    case kCall_WSARecv: DriveIoTracer(in, pool, kIo_WSARecv, r, s); break;
    case kCall_WSARecvFrom: DriveIoTracer(in, pool, kIo_WSARecvFrom, r, s); break;
    case kCall_WSAPoll: DriveIoTracer(in, pool, kIo_WSAPoll, r, s); break;
    case kCall_WSAEnumNetworkEvents: DriveIoTracer(in, pool, kIo_WSAEnumNetworkEvents, r, s); break;
    case kCall_WSAWaitForMultipleEvents: DriveIoTracer(in, pool, kIo_WSAWaitForMultipleEvents, r, s); break;
    case kCall_WSAIoctl: DriveIoTracer(in, pool, kIo_WSAIoctl, r, s); break;
    case kCall_ConnectEx: DriveIoTracer(in, pool, kIo_ConnectEx, r, s); break;
    case kCall_GetAcceptExSockaddrs: DriveIoTracer(in, pool, kIo_GetAcceptExSockaddrs, r, s); break;
    case kCall_GetQueuedCompletionStatus:
    case kCall_GetQueuedCompletionStatusEx:
    case kCall_GetOverlappedResult:
    case kCall_CompletionRoutine: DriveCompletion(in, pool, call, r, s); break;
    // the made rows: each from its row
    WIRETAP_ROWS(FUZZ_MADE_CASE, ~)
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
