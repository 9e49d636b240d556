/* The host side of the platform layer: POSIX and Linux. */
#include "platform/platform.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>


static_assert(sizeof(pthread_mutex_t) <= sizeof(PlatformLock::storage), "lock storage too small");

static pthread_mutex_t *NativeLock(PlatformLock *lock) {
    return reinterpret_cast<pthread_mutex_t *>(lock->storage);
}

void CreatePlatformLock(PlatformLock *lock) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(NativeLock(lock), &attr);
    pthread_mutexattr_destroy(&attr);
}

void DestroyPlatformLock(PlatformLock *lock) { pthread_mutex_destroy(NativeLock(lock)); }
void EnterPlatformLock(PlatformLock *lock) { pthread_mutex_lock(NativeLock(lock)); }
void LeavePlatformLock(PlatformLock *lock) { pthread_mutex_unlock(NativeLock(lock)); }

uint32_t CurrentThreadId() {
    /* gettid is a system call; the id never changes for a thread */
    static thread_local uint32_t t_threadId;
    if (t_threadId == 0) t_threadId = static_cast<uint32_t>(syscall(SYS_gettid));
    return t_threadId;
}

/* The host has no module handles: any non-null value stands for the
   executable, whose name comes from /proc/self/exe. */
static const char kExecutableToken = 0;

void *ExecutableModule() { return const_cast<char *>(&kExecutableToken); }

size_t ExecutableFileName(void *module, char *out, size_t size) {
    if (size == 0) return 0;
    out[0] = '\0';
    if (module == nullptr) return 0;
    ssize_t n = readlink("/proc/self/exe", out, size);
    if (n <= 0 || static_cast<size_t>(n) >= size) {  /* readlink does not terminate; a full buffer may be cut */
        out[0] = '\0';
        return 0;
    }
    out[n] = '\0';
    return static_cast<size_t>(n);
}

size_t TemporaryDirectory(char *out, size_t size) {
    if (size == 0) return 0;
    const char *dir = getenv("TMPDIR");
    if (dir == nullptr || dir[0] == '\0') dir = "/tmp";
    size_t length = strlen(dir);
    if (length >= size) {
        out[0] = '\0';
        return 0;
    }
    memcpy(out, dir, length + 1);
    return length;
}

bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }
const char kPathSeparator = '/';

/* A write the system took only part of (a full disk) is cut back to the
   file's length before it, so that the file ends where a whole append
   ended.  Only bytes that are this write's are cut: the file's last done
   bytes must be the first done bytes of data (another writer's append
   after it is left alone); they are read through a descriptor of the same
   file opened for reading, as the log's is opened for writing only.  True
   when cut back; errno stays the write's. */
static bool CutBackShortWrite(int fd, const void *data, size_t done) {
    const int error = errno;
    bool cut = false;
    struct stat status;
    char self[48];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    int reader = open(self, O_RDONLY | O_CLOEXEC);
    if (reader >= 0 && fstat(fd, &status) == 0 && static_cast<uint64_t>(status.st_size) >= done) {
        const off_t start = status.st_size - static_cast<off_t>(done);
        const char *bytes = static_cast<const char *>(data);
        char piece[4096];
        bool ours = true;
        for (size_t at = 0; ours && at < done;) {
            size_t want = done - at < sizeof piece ? done - at : sizeof piece;
            ssize_t got = pread(reader, piece, want, start + static_cast<off_t>(at));
            if (got < 0 && errno == EINTR) continue;
            ours = got == static_cast<ssize_t>(want) && memcmp(piece, bytes + at, want) == 0;
            at += want;
        }
        while (ours && !cut) {
            cut = ftruncate(fd, start) == 0;
            if (!cut && errno != EINTR) break;
        }
    }
    if (reader >= 0) close(reader);
    errno = error;
    return cut;
}

/* Writes all of size bytes, finishing a short write, and cuts back one
   that the system refused the rest of: size, 0, or (the cut failed)
   fewer. */
static size_t WriteWhole(int fd, const void *data, size_t size) {
    const char *bytes = static_cast<const char *>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, bytes + done, size - done);
        if (n > 0) done += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR) continue;
        else break;     /* ENOSPC, EFBIG (past RLIMIT_FSIZE, SIGXFSZ ignored), EIO */
    }
    if (done > 0 && done < size && CutBackShortWrite(fd, data, done)) done = 0;
    return done;
}

static size_t AppendToFile(const char *path, const void *data, size_t size) {
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return 0;
    size_t done = WriteWhole(fd, data, size);
    const int error = errno;
    close(fd);
    errno = error;
    return done;
}

static int64_t CurrentTime() {
    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) return -1;
    return static_cast<int64_t>(now.tv_sec);
}

static int64_t CurrentTimeMicros() {
    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) return -1;
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

/* getpid is a system call: the id is kept, and forgotten in a forked child. */
static uint32_t s_processId;
static void ForgetProcessId() { s_processId = 0; }

uint32_t CurrentProcessId() {
    static const int s_registered = pthread_atfork(nullptr, nullptr, ForgetProcessId);
    (void)s_registered;
    if (s_processId == 0) s_processId = static_cast<uint32_t>(getpid());
    return s_processId;
}

int64_t MonotonicMicros() {
    const int saved = errno;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    errno = saved;
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

/* The C library's steady clock reads the time stamp counter without a
   system call where it can. */
int64_t SpanStart() { return MonotonicMicros(); }

int64_t MicrosSince(int64_t spanStart) {
    const int64_t micros = MonotonicMicros() - spanStart;
    return micros > 0 ? micros : 0;
}

static bool LocalTime(int64_t seconds, LocalDateTime *out) {
    time_t t = static_cast<time_t>(seconds);
    if (static_cast<int64_t>(t) != seconds) return false;
    /* The C library guards its time-zone state with a lock of its own,
       which the thread sanitizer cannot see: this one stands in for it
       (it is held around no file and no line). */
    static pthread_mutex_t s_zoneLock = PTHREAD_MUTEX_INITIALIZER;
    pthread_mutex_lock(&s_zoneLock);
    tzset();
    struct tm tm;
    bool converted = localtime_r(&t, &tm) != nullptr;
    pthread_mutex_unlock(&s_zoneLock);
    if (!converted) return false;
    out->year = tm.tm_year + 1900;
    out->month = tm.tm_mon + 1;
    out->day = tm.tm_mday;
    out->hour = tm.tm_hour;
    out->minute = tm.tm_min;
    out->second = tm.tm_sec;
    return true;
}

/* The open log is the file descriptor, kept in the pointer's bits plus one
   (so that descriptor 0 is not null). */
OpenLog *OpenLogForAppend(const char *path) {
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    return reinterpret_cast<OpenLog *>(static_cast<intptr_t>(fd) + 1);
}

size_t AppendToOpenLog(OpenLog *log, const void *data, size_t size) {
    return WriteWhole(static_cast<int>(reinterpret_cast<intptr_t>(log) - 1), data, size);
}

size_t AppendToOpenLogNoting(OpenLog *log, const void *data, size_t size, void (*noteOffset)(void *context, uint64_t offset),
                             void *context) {
    struct stat status;
    if (fstat(static_cast<int>(reinterpret_cast<intptr_t>(log) - 1), &status) == 0)
        noteOffset(context, static_cast<uint64_t>(status.st_size));
    return AppendToOpenLog(log, data, size);
}

void CloseOpenLog(OpenLog *log) {
    if (log != nullptr) close(static_cast<int>(reinterpret_cast<intptr_t>(log) - 1));
}

size_t ReadFileAt(const char *path, uint64_t offset, void *out, size_t size) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char *bytes = static_cast<char *>(out);
    size_t done = 0;
    while (done < size) {
        ssize_t n = pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (n > 0) done += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR) continue;
        else break;
    }
    close(fd);
    return done;
}

const PlatformCalls kSystemPlatformCalls = {AppendToFile, CurrentTime, CurrentTimeMicros, LocalTime};
PlatformCalls g_platformCalls = kSystemPlatformCalls;

/* process_vm_readv on the own process fails with EFAULT on memory that
   cannot be read.  It only tests here: the copy itself is an ordinary read,
   so that the sanitizers still check it against the object's bounds. */
static bool IsReadable(const void *from, size_t size) {
    int error = errno;
    char scratch[256];
    bool readable = true;
    for (size_t done = 0; readable && done < size;) {
        size_t piece = size - done < sizeof scratch ? size - done : sizeof scratch;
        struct iovec local = {scratch, piece};
        struct iovec remote = {const_cast<char *>(static_cast<const char *>(from)) + done, piece};
        readable = process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(piece);
        done += piece;
    }
    errno = error;
    return readable;
}

bool CopyProcessMemory(void *out, const void *from, size_t size) {
    if (!IsReadable(from, size)) return false;
    memcpy(out, from, size);
    return true;
}

/* Page by page: the first byte of a page tells whether the page can be
   read; within it the text is read only up to its NUL. */
bool CopyProcessText(char *out, size_t size, const char *from) {
    static const uintptr_t kPiece = 4096;
    size_t length = 0;
    while (length < size - 1) {
        uintptr_t at = reinterpret_cast<uintptr_t>(from) + length;
        size_t piece = static_cast<size_t>(kPiece - at % kPiece);
        if (piece > size - 1 - length) piece = size - 1 - length;
        if (!IsReadable(from + length, 1)) break;
        size_t n = strnlen(from + length, piece);
        memcpy(out + length, from + length, n);
        length += n;
        if (n < piece) break;
    }
    out[length] = '\0';
    return length > 0 || size == 1 || IsReadable(from, 1);
}

/* Memory that a call which succeeded has just used is read directly here,
   as it always was: the host build runs programs whose threads do not take
   memory away under a call, and the sanitizers check every such read
   against its object's bounds. */
bool CopyUsedMemory(void *out, const void *from, size_t size) {
    if (size > 0) memcpy(out, from, size);
    return true;
}

bool CopyUsedText(char *out, size_t size, const char *from) {
    size_t n = strnlen(from, size - 1);
    memcpy(out, from, n);
    out[n] = '\0';
    return true;
}

void ReleaseCallerMemoryReads() {}
