/* Capture records (see capture_record.h). */
#include "contract/capture_record.h"

#include <string.h>

namespace {

void Put16(uint8_t *at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void Put32(uint8_t *at, uint32_t value) {
    Put16(at, value);
    Put16(at + 2, value >> 16);
}

void Put64(uint8_t *at, uint64_t value) {
    Put32(at, static_cast<uint32_t>(value));
    Put32(at + 4, static_cast<uint32_t>(value >> 32));
}

uint32_t Get16(const uint8_t *at) { return at[0] | static_cast<uint32_t>(at[1]) << 8; }
uint32_t Get32(const uint8_t *at) { return Get16(at) | Get16(at + 2) << 16; }
uint64_t Get64(const uint8_t *at) { return Get32(at) | static_cast<uint64_t>(Get32(at + 4)) << 32; }

bool IsCallName(const char *name, size_t length) {
    if (length == 0 || length > kCaptureCallMax) return false;
    for (size_t i = 0; i < length; ++i) {
        char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return true;
}

bool IsAddress(const CaptureAddress &address) {
    if (address.family != 0 && address.family != 4 && address.family != 6) return false;
    for (unsigned i = address.family == 6 ? 16 : address.family == 4 ? 4 : 0; i < 16; ++i)
        if (address.bytes[i] != 0) return false;
    return address.family != 0 || address.port == 0;
}

void PutAddress(uint8_t *at, const CaptureAddress &address) {
    at[0] = address.family;
    at[1] = 0;
    Put16(at + 2, address.port);
    memcpy(at + 4, address.bytes, 16);
}

bool GetAddress(const uint8_t *at, CaptureAddress *address) {
    if (at[1] != 0) return false;
    address->family = at[0];
    address->port = static_cast<uint16_t>(Get16(at + 2));
    memcpy(address->bytes, at + 4, 16);
    return IsAddress(*address);
}

bool IsEvent(uint8_t event, uint8_t protocol, uint32_t size, bool more) {
    if (protocol != kCaptureTcp && protocol != kCaptureUdp) return false;
    switch (event) {
    case kCaptureSent:
    case kCaptureReceived:
        return size <= kCaptureChunk && (!more || size == kCaptureChunk);
    case kCaptureConnected:
    case kCaptureAccepted:
    case kCaptureClosed:
    case kCaptureShutDown:
        return size == 0 && !more;
    default:
        return false;
    }
}

}  // namespace

size_t EncodeCaptureRecord(const CaptureRecord &record, uint8_t *out, size_t room) {
    size_t nameLength = strnlen(record.call, sizeof record.call);
    if (!IsCallName(record.call, nameLength) || !IsAddress(record.local) || !IsAddress(record.peer) ||
        !IsEvent(record.event, record.protocol, record.size, record.more))
        return 0;
    size_t total = kCaptureHeaderSize + nameLength + record.size;
    if (total > room) return 0;
    memset(out, 0, kCaptureHeaderSize);
    out[0] = 1;
    out[1] = record.event;
    out[2] = record.protocol;
    out[3] = record.more ? 1 : 0;
    out[4] = static_cast<uint8_t>(nameLength);
    Put32(out + 8, record.thread);
    Put64(out + 12, record.socket);
    Put64(out + 20, record.timeMicros);
    PutAddress(out + 28, record.local);
    PutAddress(out + 48, record.peer);
    Put32(out + 68, record.size);
    memcpy(out + kCaptureHeaderSize, record.call, nameLength);
    if (record.size != 0) memcpy(out + kCaptureHeaderSize + nameLength, record.data, record.size);
    return total;
}

bool DecodeCaptureRecord(const uint8_t *bytes, size_t length, CaptureRecord *out) {
    if (length < kCaptureHeaderSize || bytes[0] != 1 || bytes[5] != 0 || bytes[6] != 0 || bytes[7] != 0 ||
        (bytes[3] & ~1u) != 0)
        return false;
    size_t nameLength = bytes[4];
    uint32_t size = Get32(bytes + 68);
    if (nameLength > kCaptureCallMax || size > kCaptureChunk || length != kCaptureHeaderSize + nameLength + size)
        return false;
    const char *name = reinterpret_cast<const char *>(bytes + kCaptureHeaderSize);
    if (!IsCallName(name, nameLength)) return false;
    CaptureRecord record = {};
    record.event = bytes[1];
    record.protocol = bytes[2];
    record.more = bytes[3] != 0;
    record.thread = Get32(bytes + 8);
    record.socket = Get64(bytes + 12);
    record.timeMicros = Get64(bytes + 20);
    if (!GetAddress(bytes + 28, &record.local) || !GetAddress(bytes + 48, &record.peer)) return false;
    if (!IsEvent(record.event, record.protocol, size, record.more)) return false;
    memcpy(record.call, name, nameLength);
    record.call[nameLength] = '\0';
    record.data = bytes + kCaptureHeaderSize + nameLength;
    record.size = size;
    *out = record;
    return true;
}
