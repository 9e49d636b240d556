// The tracer cases shared by the tracer tests: one row per traced call, its
// arguments, the message it must produce, its severity and code.
#ifndef WIRETAP_TRACER_CASES_H
#define WIRETAP_TRACER_CASES_H

#ifdef _WIN32
#include <winsock2.h>
#endif

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "test_support.h"
#include "tracers/tracers.h"
#include "wiretap.h"

namespace wt {

#ifdef _WIN32
typedef struct sockaddr_in TestSockAddrIn;
typedef struct timeval TestTimeval;
typedef struct hostent TestHostEnt;
typedef struct servent TestServEnt;
typedef struct protoent TestProtoEnt;
#else
typedef struct wt_sockaddr_in TestSockAddrIn;
typedef struct wt_timeval TestTimeval;
typedef struct wt_hostent TestHostEnt;
typedef struct wt_servent TestServEnt;
typedef struct wt_protoent TestProtoEnt;
#endif

// Memory handed to a tracer: every object lies between canary bytes, and
// the arena keeps a shadow of everything put into it, so that after the call
// any byte written by the tracer (object or canary) shows as a difference.
// An object is followed by canary bytes (never a NUL), so a read past it
// shows in the line.  Objects are changed only through Put.
class Arena {
public:
    static const unsigned char kCanary = 0xA5;
    Arena();
    void *Take(size_t size, size_t align);
    void Write(void *at, const void *data, size_t size);
    template <typename T>
    T *Put(const T &value) {
        void *p = Take(sizeof(T), alignof(T));
        Write(p, &value, sizeof(T));
        return static_cast<T *>(p);
    }
    char *PutBytes(const void *data, size_t size);     // exactly size bytes, no NUL added
    char *PutText(const char *text);                    // with its NUL
    char **PutList(const std::vector<char *> &entries); // a null is appended
    bool Untouched() const;     // every byte as put, canaries included

private:
    alignas(16) unsigned char bytes_[4096];
    unsigned char shadow_[4096];
    size_t used_;
};

// Structures as the socket interface lays them out, built from stored bytes.
TestSockAddrIn SockAddr(unsigned char a, unsigned char b, unsigned char c, unsigned char d, unsigned port,
                        short family = 2);
TestSockAddrIn *PutSockAddr(Arena &arena, const TestSockAddrIn &address);
// addresses empty: the list holds only its terminating null; withList false:
// h_addr_list itself is null.  Each address is stored with exactly its own
// bytes; length is the entry's h_length.
TestHostEnt *PutHostEnt(Arena &arena, const char *name, const std::vector<std::vector<unsigned char>> &addresses,
                        bool withList = true, short length = 4);
TestServEnt *PutServEnt(Arena &arena, const char *name, unsigned port, const char *proto);
TestProtoEnt *PutProtoEnt(Arena &arena, const char *name, short proto);
TestTimeval *PutTimeval(Arena &arena, int32_t sec, int32_t usec);

// A small value as a pointer or handle, printed the same on every build.
template <typename T>
T Fake(uintptr_t value) {
    return reinterpret_cast<T>(value);
}
// "0x%zx" of a pointer, as the library prints it on this build: all its bits.
std::string Hex(const void *pointer);


struct Outcome {
    bool sameResult;        // the tracer returned exactly the result it got
    std::string message;    // the message expected
};

struct TracerCase {
    const char *what;
    int code;               // the thread's socket error code before the call
    Severity severity;
    std::function<Outcome(Arena &)> run;   // calls the tracer with objects in the arena
    int shownCode = -1;     // the code in the line's brackets, where not the thread's (a
                            // function that returns its error code)
};

// The cases of the functions that the face under test traces (a case's
// "what" begins with its function's name).
const std::vector<TracerCase> &TracerCases();

// Whether the face under test (face_library.cpp, face_engine.cpp) has the
// tracer of function.
bool FaceTraces(const char *function);

// An overlapped operation under way on socket s (the table that the
// completion tracers read; only the engine's face has it): a receive of
// data into the buffer, or a send; EndOperation takes it out again.
void NoteOperation(WT_SOCKET s, const WT_OVERLAPPED *overlapped, const char *operation, bool received,
                   char *data, unsigned long length);
void EndOperation(const WT_OVERLAPPED *overlapped);

// The whole line that a case writes for a thread with every flag set.
std::string ExpectedLine(const TracerCase &c, const std::string &message);

}  // namespace wt

#endif
