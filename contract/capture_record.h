/*
 * A capture record: what the hook DLL hands wiretap.exe through the line
 * channel of one socket call's data under `wiretap run --capture`, and what
 * wiretap.exe writes into the capture file as packets (cli/capture).
 *
 * The bytes are the traced process's writing, so the reader believes
 * nothing it could not check: DecodeCaptureRecord takes a record only when
 * every field is one the writer could have written and every length adds
 * up to the record's.  Little-endian, packed:
 *
 *   0  version (1)     1  event     2  protocol (6 TCP, 17 UDP)
 *   3  flags (bit 0: more of the same call follows)    4  call name's length
 *   5  three zero bytes
 *   8  thread id (4)   12 socket (8)   20 time, microseconds since 1970 (8)
 *   28 local address   48 peer address: each family (0 unknown, 4, 6), a
 *      zero byte, the port (2, host order), 16 address bytes (an IPv4
 *      address in the first 4, the rest zero)
 *   68 data length (4) 72 the call's name, then the data
 */
#ifndef WIRETAP_CONTRACT_CAPTURE_RECORD_H
#define WIRETAP_CONTRACT_CAPTURE_RECORD_H

#include <stddef.h>
#include <stdint.h>

enum CaptureEvent : uint8_t {
    kCaptureSent = 1,       /* data the socket sent */
    kCaptureReceived = 2,   /* data it received; none on a stream: the peer's end of the stream */
    kCaptureConnected = 3,  /* connect made: the local end opened the conversation */
    kCaptureAccepted = 4,   /* the socket accept returned: the peer opened it */
    kCaptureClosed = 5,     /* closesocket */
    kCaptureShutDown = 6,   /* shutdown of sending (SD_SEND or SD_BOTH) */
};

enum : uint8_t { kCaptureTcp = 6, kCaptureUdp = 17 };

enum {
    kCaptureHeaderSize = 72,
    kCaptureCallMax = 31,
    /* The data of one record at most: a call's data is handed over in
       pieces of this size (the line channel's slot holds one record). */
    kCaptureChunk = 1792,
    kCaptureRecordMax = kCaptureHeaderSize + kCaptureCallMax + kCaptureChunk,
};

struct CaptureAddress {
    uint8_t family;         /* 0: not known, 4: IPv4, 6: IPv6 */
    uint16_t port;
    uint8_t bytes[16];
};

struct CaptureRecord {
    uint8_t event;
    uint8_t protocol;
    bool more;
    uint32_t thread;
    uint64_t socket;
    uint64_t timeMicros;
    CaptureAddress local;
    CaptureAddress peer;
    char call[kCaptureCallMax + 1];     /* letters, digits and '_' */
    const uint8_t *data;
    uint32_t size;
};

/* The record's bytes into out; 0 when they do not fit room, or the record
   is not one that DecodeCaptureRecord takes. */
size_t EncodeCaptureRecord(const CaptureRecord &record, uint8_t *out, size_t room);
/* The record of those bytes (its data pointing into them); false when they
   are not one whole record as EncodeCaptureRecord writes it. */
bool DecodeCaptureRecord(const uint8_t *bytes, size_t length, CaptureRecord *out);

#endif /* WIRETAP_CONTRACT_CAPTURE_RECORD_H */
