/*
 * The few services of the operating system that the library needs.  This
 * header is the only interface between the library and the system: one
 * implementation per build (platform_win32.cpp, platform_posix.cpp) stands
 * behind it, and nothing else includes a system header for these services.
 */
#ifndef WIRETAP_PLATFORM_H
#define WIRETAP_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

/* A re-entrant lock: the owning thread may take it again while holding it.
   Plain storage, large enough for the system's own lock record. */
struct PlatformLock {
    alignas(16) unsigned char storage[64];
};
void CreatePlatformLock(PlatformLock *lock);
void DestroyPlatformLock(PlatformLock *lock);
void EnterPlatformLock(PlatformLock *lock);
void LeavePlatformLock(PlatformLock *lock);

/* The system's identifier of the calling thread; never 0. */
uint32_t CurrentThreadId();
/* The system's identifier of the calling process. */
uint32_t CurrentProcessId();

/* A steady clock in microseconds (not the time of day), for how long a
   call takes; it keeps the thread's last error as it was. */
int64_t MonotonicMicros();

/* The start of a span that may never be measured (a call whose line is
   written only if it fails), as cheap as the machine allows: the
   processor's time stamp counter where it runs at a constant rate, else
   the steady clock.  Never negative; keeps the thread's last error. */
int64_t SpanStart();
/* Microseconds from a SpanStart of any thread of the process to now, never
   negative; reads the steady clock too, and keeps the thread's last error. */
int64_t MicrosSince(int64_t spanStart);

/* A handle of the process's executable module; may be null. */
void *ExecutableModule();

/* The executable's full file name, always terminated within size.  Returns
   its length, or 0 when it cannot be had or did not fit. */
size_t ExecutableFileName(void *module, char *out, size_t size);

/* The temporary directory, always terminated within size.  Returns its
   length, or 0 when it cannot be had or did not fit. */
size_t TemporaryDirectory(char *out, size_t size);

/* '\' everywhere; '/' too on the host. */
bool IsPathSeparator(char c);
extern const char kPathSeparator;

/* Local time broken down as the C runtime gives it; TZ is honoured. */
struct LocalDateTime {
    int year;       /* four digits */
    int month;      /* 1 to 12 */
    int day;        /* 1 to 31 */
    int hour;       /* 0 to 23 */
    int minute;
    int second;
};

/*
 * The system calls that tests may replace, so that a failing disk or a date
 * after 2038 can be shown without touching the real system.  The library
 * calls them only through this table.
 */
struct PlatformCalls {
    /* Appends size bytes to the file in one write, on a file opened for
       atomic append (created when missing, shared for reading, writing and
       deleting), then closes it; a short write is finished by further
       writes, and one that the system refused the rest of (a full disk) is
       cut back to the file's length before it, so that the file never ends
       in part of an append.  Returns the bytes that stayed: size, or 0 when
       the file could not be opened or written, or the write was cut back;
       fewer than size only when a short write could not be cut back (the
       bytes at the end of the file were not its alone), which leaves a
       torn line at the end of the file.  When fewer than size stay, the
       thread's last error (errno on the host) is the write's. */
    size_t (*appendToFile)(const char *path, const void *data, size_t size);
    /* Seconds since the start of 1970, 64-bit. */
    int64_t (*currentTime)();
    /* Microseconds since the start of 1970, 64-bit, as precise as the
       system gives them (the stamps of stamped lines). */
    int64_t (*currentTimeMicros)();
    /* Re-reads the time-zone settings and breaks seconds down as local
       time.  Returns false when the local time cannot be had. */
    bool (*localTime)(int64_t seconds, LocalDateTime *out);
};
extern PlatformCalls g_platformCalls;
extern const PlatformCalls kSystemPlatformCalls;

/*
 * A log held open for appending, for writers that append many lines to one
 * file (the tracing face): the same open as appendToFile's, and every
 * append under the same lock where the system's append is not atomic, so
 * that lines of writers that open, append and close stay whole beside them.
 */
struct OpenLog;
/* Null when the file cannot be opened (or created). */
OpenLog *OpenLogForAppend(const char *path);
/* Appends size bytes in one write (a short write finished by further
   writes, or cut back); returns the bytes that stayed, as appendToFile
   does. */
size_t AppendToOpenLog(OpenLog *log, const void *data, size_t size);
/* The same append; just before the write, noteOffset hears the file's
   size, where the bytes go.  Where appends take the lock it is told under
   the lock, so no other writer's bytes can come between; where the system
   appends atomically it is the size an instant before the write.  Not
   called when the size cannot be had. */
size_t AppendToOpenLogNoting(OpenLog *log, const void *data, size_t size, void (*noteOffset)(void *context, uint64_t offset),
                             void *context);
void CloseOpenLog(OpenLog *log);
/* Reads up to size bytes of the file at offset into out; returns the bytes
   read (0 when the file cannot be opened). */
size_t ReadFileAt(const char *path, uint64_t offset, void *out, size_t size);

/*
 * Bounded copies of the calling process's own memory, for values that a
 * caller handed over by pointer and that may point anywhere: they report
 * memory that cannot be read instead of faulting, and keep the thread's
 * last error as it was.
 */
/* Copies size bytes at from into out; false when any of them cannot be
   read (out may then be partly written). */
bool CopyProcessMemory(void *out, const void *from, size_t size);
/* Copies the text at from, at most size - 1 characters and a NUL, always
   terminated within size (size is at least 1).  False when not even its
   first character can be read; a text that runs into memory that cannot be
   read is cut there. */
bool CopyProcessText(char *out, size_t size, const char *from);
/* The same copies of memory that a call which succeeded has just used (its
   buffers, its address, the value of its option): another thread may have
   taken the memory away since, and the copy reports it instead of faulting
   where the system lets it tell.  Memory on the calling thread's stack, and
   in a region that the thread found readable a moment ago, costs no call to
   the system. */
bool CopyUsedMemory(void *out, const void *from, size_t size);
bool CopyUsedText(char *out, size_t size, const char *from);
/* Gives back what the copies took for themselves (an exception handler,
   thread slots); when the library is detached. */
void ReleaseCallerMemoryReads();

#endif /* WIRETAP_PLATFORM_H */
