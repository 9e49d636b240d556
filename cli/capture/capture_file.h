/*
 * The capture file of `wiretap run --capture`: the traced sockets' data
 * (contract/capture_record.h) as a pcapng file that Wireshark and tshark
 * read.  One section, one interface of raw IP packets (LINKTYPE_RAW), and
 * an Enhanced Packet Block for each packet, its comment naming the
 * process, thread, socket and call.
 *
 * Each socket is a TCP or UDP conversation between its local and peer
 * addresses, made up (documentation addresses, a port of its own) where
 * they are not known.  A TCP conversation opens with SYN, SYN-ACK and ACK
 * (from the side that connected, or the peer of an accepted socket; the
 * local side when its first record is data), carries each side's bytes in
 * call order with sequence numbers that add up, and ends with a FIN from
 * the side that closed or shut down (a receive of nothing is the peer's
 * FIN).  Both ends of one connection traced (a loopback connection within
 * the run) are one conversation: a byte that one end sent and the other
 * received is written once.  A call's data comes in records of at most
 * kCaptureChunk bytes; they are joined into packets of up to 65535 bytes
 * of IP (a UDP datagram whole, a larger TCP write in several packets).
 *
 * Every record is in the file when CaptureFileAdd returns (the file is
 * flushed), so that a run cut short leaves a file readable up to its last
 * record.
 */
#ifndef WIRETAP_CLI_CAPTURE_CAPTURE_FILE_H
#define WIRETAP_CLI_CAPTURE_CAPTURE_FILE_H

#include <stdint.h>

#include "contract/capture_record.h"

struct CaptureFile;

/* Creates (or empties) the file and writes the section and the interface;
   null when it cannot be written. */
CaptureFile *OpenCaptureFile(const char *path);
/* The record of process pid into the file; false when the file could not
   be written. */
bool CaptureFileAdd(CaptureFile *file, uint32_t pid, const CaptureRecord &record);
/* The packets written so far. */
unsigned long long CaptureFilePackets(const CaptureFile *file);
/* Writes what is left of calls still in pieces, and closes the file. */
void CloseCaptureFile(CaptureFile *file);

#endif /* WIRETAP_CLI_CAPTURE_CAPTURE_FILE_H */
