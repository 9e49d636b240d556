/*
 * The overlapped operations under way on traced sockets: the tracing face
 * notes each one a traced call starts (WSARecv, WSASend, AcceptEx, ...),
 * and its completion is traced where the program learns of it
 * (GetQueuedCompletionStatus, GetOverlappedResult, a completion routine).
 * An OVERLAPPED that is not here is a program's own (a file's) and its
 * completion writes nothing.
 *
 * A small table of fixed size: an entry goes when its completion is seen,
 * when its socket is closed, or, the table being full, when a newer one
 * needs its place (the oldest goes).  An entry that holds a program's
 * completion routine is never pushed out and outlives its socket's close
 * (the routine is still called, with the abort's code): only its completion
 * takes it.  A short lock guards the table, held for a few memory writes,
 * never across a call or a line.
 */
#ifndef WIRETAP_TRACES_OVERLAPPED_TABLE_H
#define WIRETAP_TRACES_OVERLAPPED_TABLE_H

#include <stddef.h>
#include <stdint.h>

#include "wiretap.h"

enum {
    kOverlappedSlots = 64,
    kOverlappedBuffers = 4,     /* the first buffers of an operation, for -v */
};

/* A buffer as WSABUF lays it out (its length, then its data). */
struct OverlappedBuffer {
    WT_ULONG len;
    char *buf;
};

struct OverlappedOperation {
    WT_SOCKET socket;
    const void *overlapped;             /* the program's OVERLAPPED, the key */
    const char *operation;              /* "WSARecv", ...: a static text */
    bool received;                      /* data comes in (else it goes out) */
    void *routine;                      /* the program's completion routine, or null */
    unsigned bufferCount;               /* of buffers, at most kOverlappedBuffers */
    OverlappedBuffer buffers[kOverlappedBuffers];
};

/* Notes op (its overlapped the key; one already there under the same key
   is replaced, unless its routine is still to be called).  False when it
   could not be noted: that, or the table is full of entries with
   completion routines. */
bool RememberOverlapped(const OverlappedOperation &op);
/* Copies the entry of overlapped into *op; false when there is none. */
bool FindOverlapped(const void *overlapped, OverlappedOperation *op);
/* The entry of overlapped taken out (copied into *op when op is not
   null); false when there was none. */
bool TakeOverlapped(const void *overlapped, OverlappedOperation *op = nullptr);
/* The socket is closed: its entries without a routine go. */
void ForgetSocketOperations(WT_SOCKET socket);
/* How many entries the table holds (for tests). */
unsigned OverlappedCount();
/* Empties the table (for tests). */
void ClearOverlapped();

#endif /* WIRETAP_TRACES_OVERLAPPED_TABLE_H */
