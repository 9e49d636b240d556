/*
 * wiretap run --capture: each data call's bytes, and the connects,
 * accepts, shutdowns and closes of the sockets, as capture records
 * (contract/capture_record.h) through the line channel to wiretap.exe,
 * which writes the capture file.  The caller's memory is read only as far
 * as the call said it used (its result or its count of bytes), through the
 * copies that report memory gone instead of faulting.  The addresses come
 * from the system's getsockname and getpeername, called directly (they are
 * no traced call of the program), and the thread's error code stays as the
 * call left it.
 */
#include "hook.h"

#include <stdio.h>
#include <string.h>

#include "contract/capture_record.h"
#include "line_channel.h"
#include "platform/platform.h"

bool g_captureOn = false;

namespace {

enum { kSockaddrRoom = 128, kAfInet = 2, kAfInet6 = 23, kSolSocket = 0xFFFF, kSoType = 0x1008 };

typedef int(WINAPI *NameFn)(WT_SOCKET, WT_SOCKADDR *, int *);
typedef int(WINAPI *OptionFn)(WT_SOCKET, int, int, char *, int *);

/* WSABUF's layout in either width. */
struct Buffer {
    uint32_t len;
    char *buf;
};

/* The address's family, port and bytes; false when it is neither IPv4 nor
   IPv6 or its bytes are not all there. */
bool AddressOf(const uint8_t *bytes, size_t length, CaptureAddress *out) {
    *out = CaptureAddress{};
    if (length < 2) return false;
    unsigned family = bytes[0] | bytes[1] << 8;
    if (family == kAfInet && length >= 8) {
        out->family = 4;
        memcpy(out->bytes, bytes + 4, 4);
    } else if (family == kAfInet6 && length >= 24) {
        out->family = 6;
        memcpy(out->bytes, bytes + 8, 16);
    } else {
        return false;
    }
    out->port = static_cast<uint16_t>(bytes[2] << 8 | bytes[3]);
    return true;
}

bool SystemName(NameFn fn, WT_SOCKET s, CaptureAddress *out) {
    uint8_t bytes[kSockaddrRoom];
    int length = sizeof bytes;
    if (fn == nullptr || fn(s, reinterpret_cast<WT_SOCKADDR *>(bytes), &length) != 0) return false;
    return AddressOf(bytes, static_cast<size_t>(length) < sizeof bytes ? length : sizeof bytes, out);
}

/* The caller's address of length bytes (at most kSockaddrRoom). */
bool CallerAddress(const WT_SOCKADDR *address, int length, CaptureAddress *out) {
    uint8_t bytes[kSockaddrRoom];
    if (address == nullptr || length <= 0) return false;
    size_t n = static_cast<size_t>(length) < sizeof bytes ? length : sizeof bytes;
    return CopyUsedMemory(bytes, address, n) && AddressOf(bytes, n, out);
}

/* The record of the socket as the system knows it: its protocol and both
   ends; false for a socket that is neither a stream nor datagrams. */
bool Begin(CaptureRecord *record, uint8_t event, const char *call, WT_SOCKET s) {
    *record = CaptureRecord{};
    record->event = event;
    record->thread = GetCurrentThreadId();
    record->socket = s;
    record->timeMicros = static_cast<uint64_t>(g_platformCalls.currentTimeMicros());
    snprintf(record->call, sizeof record->call, "%s", call);
    if (event == kCaptureClosed) {
        record->protocol = kCaptureTcp;     /* the socket is gone: the file knows what it was */
        return true;
    }
    OptionFn option = reinterpret_cast<OptionFn>(g_targets_getsockopt[kWs2_32]);
    int type = 0, length = sizeof type;
    if (option == nullptr || option(s, kSolSocket, kSoType, reinterpret_cast<char *>(&type), &length) != 0) return false;
    if (type == 1) record->protocol = kCaptureTcp;
    else if (type == 2) record->protocol = kCaptureUdp;
    else return false;
    SystemName(reinterpret_cast<NameFn>(g_targets_getsockname[kWs2_32]), s, &record->local);
    SystemName(reinterpret_cast<NameFn>(g_targets_getpeername[kWs2_32]), s, &record->peer);
    return true;
}

void Send(CaptureRecord *record) {
    uint8_t bytes[kCaptureRecordMax];
    size_t length = EncodeCaptureRecord(*record, bytes, sizeof bytes);
    if (length != 0) LineChannelCapture(bytes, length);
}

/* The data of count buffers, total bytes of them, in records of
   kCaptureChunk; it stops at memory that cannot be read. */
void SendData(CaptureRecord *record, const Buffer *buffers, size_t count, size_t total) {
    uint8_t chunk[kCaptureChunk];
    size_t filled = 0, done = 0;
    record->data = chunk;
    for (size_t i = 0; i < count && done < total; ++i) {
        Buffer buffer = buffers[i];
        for (size_t at = 0; at < buffer.len && done < total;) {
            size_t n = kCaptureChunk - filled;
            if (n > buffer.len - at) n = buffer.len - at;
            if (n > total - done) n = total - done;
            if (!CopyUsedMemory(chunk + filled, buffer.buf + at, n)) total = done;
            else {
                filled += n;
                at += n;
                done += n;
            }
            if (filled == kCaptureChunk || done == total) {
                record->size = static_cast<uint32_t>(filled);
                record->more = done < total;
                Send(record);
                filled = 0;
            }
            if (total == done) break;
        }
    }
    if (total == 0) {
        record->size = 0;
        record->more = false;
        Send(record);
    }
}

}  // namespace

void CaptureData(uint8_t event, const char *call, WT_SOCKET s, const char *data, int size, const WT_SOCKADDR *peer,
                 const int *peerLength, int peerLengthValue) {
    if (!g_captureOn || size < 0) return;
    DWORD error = GetLastError();
    CaptureRecord record;
    if (Begin(&record, event, call, s) && !(record.protocol == kCaptureTcp && size == 0 && event == kCaptureSent)) {
        int length = peerLengthValue;
        if (peerLength != nullptr && !CopyUsedMemory(&length, peerLength, sizeof length)) length = 0;
        CaptureAddress address;
        if (record.protocol == kCaptureUdp && CallerAddress(peer, length, &address)) record.peer = address;
        Buffer buffer = {static_cast<uint32_t>(size), const_cast<char *>(data)};
        SendData(&record, &buffer, 1, static_cast<size_t>(size));
    }
    SetLastError(error);
}

void CaptureBuffers(uint8_t event, const char *call, WT_SOCKET s, const WT_WSABUF *buffers, WT_DWORD count,
                    const WT_DWORD *transferred, const WT_SOCKADDR *peer, const int *peerLength,
                    int peerLengthValue) {
    if (!g_captureOn || transferred == nullptr) return;
    DWORD error = GetLastError();
    WT_DWORD total = 0;
    CaptureRecord record;
    if (CopyUsedMemory(&total, transferred, sizeof total) && Begin(&record, event, call, s) &&
        !(record.protocol == kCaptureTcp && total == 0 && event == kCaptureSent)) {
        int length = peerLengthValue;
        if (peerLength != nullptr && !CopyUsedMemory(&length, peerLength, sizeof length)) length = 0;
        CaptureAddress address;
        if (record.protocol == kCaptureUdp && CallerAddress(peer, length, &address)) record.peer = address;
        /* The buffers' array, a few entries at a time. */
        enum { kAtOnce = 16 };
        Buffer some[kAtOnce];
        size_t left = total;
        const Buffer *from = reinterpret_cast<const Buffer *>(buffers);
        if (total == 0) SendData(&record, some, 0, 0);
        for (WT_DWORD i = 0; i < count && left > 0; i += kAtOnce) {
            size_t n = count - i < static_cast<WT_DWORD>(kAtOnce) ? count - i : static_cast<size_t>(kAtOnce);
            if (!CopyUsedMemory(some, from + i, n * sizeof(Buffer))) break;
            size_t inThese = 0;
            for (size_t k = 0; k < n; ++k) inThese += some[k].len;
            size_t take = inThese < left ? inThese : left;
            /* Pieces of one call: every record but the call's last says more. */
            record.more = false;
            SendData(&record, some, n, take);
            left -= take;
        }
    }
    SetLastError(error);
}

void CaptureEvent(uint8_t event, const char *call, WT_SOCKET s) {
    if (!g_captureOn) return;
    DWORD error = GetLastError();
    CaptureRecord record;
    if (Begin(&record, event, call, s) && (event == kCaptureClosed || record.protocol == kCaptureTcp)) Send(&record);
    SetLastError(error);
}
