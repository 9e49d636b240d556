/* The Windows side of the platform layer: KERNEL32 and the C runtime. */
#include "platform/platform.h"
#include "platform/append_lock.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <string.h>
#include <time.h>

#include <atomic>


static_assert(sizeof(CRITICAL_SECTION) <= sizeof(PlatformLock::storage), "lock storage too small");

static CRITICAL_SECTION *NativeLock(PlatformLock *lock) {
    return reinterpret_cast<CRITICAL_SECTION *>(lock->storage);
}

void CreatePlatformLock(PlatformLock *lock) { InitializeCriticalSection(NativeLock(lock)); }
void DestroyPlatformLock(PlatformLock *lock) { DeleteCriticalSection(NativeLock(lock)); }
void EnterPlatformLock(PlatformLock *lock) { EnterCriticalSection(NativeLock(lock)); }
void LeavePlatformLock(PlatformLock *lock) { LeaveCriticalSection(NativeLock(lock)); }

uint32_t CurrentThreadId() { return GetCurrentThreadId(); }

void *ExecutableModule() { return GetModuleHandleA(nullptr); }

size_t ExecutableFileName(void *module, char *out, size_t size) {
    if (size == 0) return 0;
    out[0] = '\0';
    if (module == nullptr || size > 0xFFFFFFFFu) return 0;
    DWORD n = GetModuleFileNameA(static_cast<HMODULE>(module), out, static_cast<DWORD>(size));
    /* A name that fills the buffer was cut, and older systems leave it
       unterminated. */
    if (n == 0 || n >= size) {
        out[0] = '\0';
        return 0;
    }
    out[n] = '\0';
    return n;
}

size_t TemporaryDirectory(char *out, size_t size) {
    if (size == 0) return 0;
    out[0] = '\0';
    if (size > 0xFFFFFFFFu) return 0;
    DWORD n = GetTempPathA(static_cast<DWORD>(size), out);
    if (n == 0 || n >= size) {      /* too long: n is the size it would need */
        out[0] = '\0';
        return 0;
    }
    return n;
}

bool IsPathSeparator(char c) { return c == '\\'; }
const char kPathSeparator = '\\';

/* On Windows an append on a handle without FILE_WRITE_DATA is atomic: the
   system moves to the end and writes in one step.  Wine does it in two
   (the file's size, then a write at that offset), so appenders of several
   threads or processes overwrite each other's lines there.  Under Wine every
   appender therefore holds an append lock (append_lock.h) around its write,
   in one page of locks that every process of the Wine server maps by name,
   chosen by a hash of the log's full path (logs that share a lock only wait
   for each other).  Taking and leaving it costs no call to the system, so a
   line costs what a bare append costs.  The page's name and layout are
   shared with every process that maps it: change both together, and the
   version in the name with them. */
static const char kAppendLockPageName[] = "WIRETAP_APPEND_LOCKS_2";
enum { kAppendLockPageSize = 4096, kAppendLocks = 63 };

/* 64-byte lines: line 0 starts with the counter that gives every holding
   of a lock its own ticket; line 1 + i starts with lock i. */
struct AppendLockPage {
    std::atomic<int32_t> tickets;
    int32_t unused0[15];
    struct {
        AppendLock lock;
        int32_t unused[14];
    } lines[kAppendLocks];
};
static_assert(sizeof(AppendLockPage) == kAppendLockPageSize, "the page is 64 lines of 64 bytes");

static bool AppendNeedsLock() {
    static std::atomic<int> s_needsLock{-1};
    int needsLock = s_needsLock.load(std::memory_order_relaxed);
    if (needsLock < 0) {
        HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        needsLock = ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr ? 1 : 0;
        s_needsLock.store(needsLock, std::memory_order_relaxed);
    }
    return needsLock != 0;
}

/* The page, mapped on the first locked append and kept, with its handle,
   for the process's life (a DLL unloaded and loaded again maps it again);
   null when it cannot be had (the appends then go unlocked). */
static AppendLockPage *AppendLocks() {
    static std::atomic<AppendLockPage *> s_page{nullptr};
    static std::atomic<bool> s_failed{false};
    AppendLockPage *page = s_page.load(std::memory_order_acquire);
    if (page != nullptr || s_failed.load(std::memory_order_relaxed)) return page;
    HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kAppendLockPageSize,
                                        kAppendLockPageName);
    if (section == nullptr) {
        s_failed.store(true, std::memory_order_relaxed);
        return nullptr;
    }
    void *view = MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, kAppendLockPageSize);
    if (view == nullptr) {
        CloseHandle(section);
        s_failed.store(true, std::memory_order_relaxed);
        return nullptr;
    }
    /* The handle stays open with the view: the name lives only as long as
       a handle to it (Wine drops it with the last handle, views or not). */
    AppendLockPage *expected = nullptr;
    if (!s_page.compare_exchange_strong(expected, static_cast<AppendLockPage *>(view), std::memory_order_acq_rel)) {
        UnmapViewOfFile(view);  /* another thread mapped it first */
        CloseHandle(section);
        return expected;
    }
    return static_cast<AppendLockPage *>(view);
}

/* The lock of a log: FNV-1a of its full path, '/' as '\' and ASCII
   letters folded, so that relative paths, either separator and any case
   pick the lock of the same full path.  Names of one file whose full paths
   differ (Wine's Z: drive for a C: path, a short 8.3 name, a link) pick
   different locks and do not keep each other out. */
static AppendLock *AppendLockOf(AppendLockPage *page, const char *path) {
    char full[MAX_PATH * 2];
    DWORD n = GetFullPathNameA(path, sizeof full, full, nullptr);
    const char *name = n > 0 && n < sizeof full ? full : path;
    uint32_t hash = 2166136261u;
    for (const char *c = name; *c != '\0'; ++c) {
        unsigned char b = static_cast<unsigned char>(*c);
        if (b == '/') b = '\\';
        else if (b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 'a' + 'A');
        hash = (hash ^ b) * 16777619u;
    }
    return &page->lines[hash % kAppendLocks].lock;
}

static uint32_t TickCountMs(void *) { return GetTickCount(); }

/* Spin briefly, then give the processor to others; sleep only while the
   lock stands still, so that a waiter keeps its chances on a busy lock. */
static void PauseForAppendLock(void *, unsigned round, bool stalled) {
    if (round < 64) YieldProcessor();
    else if (!stalled) SwitchToThread();
    else Sleep(1);
}

static const AppendLockWaits kAppendLockWaits = {TickCountMs, PauseForAppendLock, nullptr};

/* Writes all of size bytes, finishing a short write; returns the bytes
   written. */
static size_t WriteAll(HANDLE file, const void *data, size_t size) {
    const char *bytes = static_cast<const char *>(data);
    size_t done = 0;
    while (done < size) {
        DWORD written = 0;
        DWORD chunk = size - done > 0x10000000u ? 0x10000000u : static_cast<DWORD>(size - done);
        if (!WriteFile(file, bytes + done, chunk, &written, nullptr) || written == 0) break;
        done += written;
    }
    return done;
}

/* A write the system took only part of (a full disk) is cut back to the
   file's length before it, so that the file ends where a whole append
   ended: through a second handle, as the append handle may only append.
   Only bytes that are this write's are cut: the file's last done bytes
   must be the first done bytes of data (another writer's append after it,
   where appends take no lock, is left alone).  True when cut back; the
   thread's last error stays the write's. */
static bool CutBackShortWrite(HANDLE file, const void *data, size_t done) {
    const DWORD error = GetLastError();
    bool cut = false;
    HANDLE whole = ReOpenFile(file, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              0);
    LARGE_INTEGER end;
    if (whole != INVALID_HANDLE_VALUE && GetFileSizeEx(whole, &end) &&
        static_cast<uint64_t>(end.QuadPart) >= static_cast<uint64_t>(done)) {
        LARGE_INTEGER start;
        start.QuadPart = end.QuadPart - static_cast<LONGLONG>(done);
        bool ours = SetFilePointerEx(whole, start, nullptr, FILE_BEGIN) != 0;
        const char *bytes = static_cast<const char *>(data);
        char piece[4096];
        for (size_t at = 0; ours && at < done;) {
            DWORD want = done - at < sizeof piece ? static_cast<DWORD>(done - at) : static_cast<DWORD>(sizeof piece), got = 0;
            ours = ReadFile(whole, piece, want, &got, nullptr) && got == want && memcmp(piece, bytes + at, want) == 0;
            at += want;
        }
        cut = ours && SetFilePointerEx(whole, start, nullptr, FILE_BEGIN) && SetEndOfFile(whole);
    }
    if (whole != INVALID_HANDLE_VALUE) CloseHandle(whole);
    SetLastError(error);
    return cut;
}

/* WriteAll, a short write cut back: size, 0, or (the cut failed) fewer. */
static size_t WriteWhole(HANDLE file, const void *data, size_t size) {
    size_t written = WriteAll(file, data, size);
    if (written > 0 && written < size && CutBackShortWrite(file, data, written)) written = 0;
    return written;
}

/* FILE_APPEND_DATA without FILE_WRITE_DATA: the system's atomic append. */
static HANDLE OpenForAppend(const char *path) {
    return CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

/* One append, under the log's lock where it needs one (lock: null when it
   does not, or when the page cannot be had). */
static size_t LockedAppend(HANDLE file, AppendLock *lock, const void *data, size_t size) {
    if (lock == nullptr) return WriteWhole(file, data, size);
    int32_t ticket = TakeAppendLock(&AppendLocks()->tickets, lock, kAppendLockWaits);
    size_t written = WriteWhole(file, data, size);
    LeaveAppendLock(lock, ticket);
    return written;
}

static AppendLock *LockOfPath(const char *path) {
    AppendLockPage *page = AppendNeedsLock() ? AppendLocks() : nullptr;
    return page != nullptr ? AppendLockOf(page, path) : nullptr;
}

static size_t AppendToFile(const char *path, const void *data, size_t size) {
    HANDLE file = OpenForAppend(path);
    if (file == INVALID_HANDLE_VALUE) return 0;
    size_t written = LockedAppend(file, LockOfPath(path), data, size);
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (written < size) SetLastError(error);
    return written;
}

/* The handle and the lock chosen once, when the log is opened. */
struct OpenLog {
    HANDLE file;
    AppendLock *lock;
};

OpenLog *OpenLogForAppend(const char *path) {
    HANDLE file = OpenForAppend(path);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    OpenLog *log = static_cast<OpenLog *>(HeapAlloc(GetProcessHeap(), 0, sizeof(OpenLog)));
    if (log == nullptr) {
        CloseHandle(file);
        return nullptr;
    }
    log->file = file;
    log->lock = LockOfPath(path);
    return log;
}

size_t AppendToOpenLog(OpenLog *log, const void *data, size_t size) {
    return LockedAppend(log->file, log->lock, data, size);
}

size_t AppendToOpenLogNoting(OpenLog *log, const void *data, size_t size, void (*noteOffset)(void *context, uint64_t offset),
                             void *context) {
    int32_t ticket = log->lock != nullptr ? TakeAppendLock(&AppendLocks()->tickets, log->lock, kAppendLockWaits) : 0;
    LARGE_INTEGER end;
    if (GetFileSizeEx(log->file, &end)) noteOffset(context, static_cast<uint64_t>(end.QuadPart));
    size_t written = WriteWhole(log->file, data, size);
    if (log->lock != nullptr) LeaveAppendLock(log->lock, ticket);
    return written;
}

void CloseOpenLog(OpenLog *log) {
    if (log == nullptr) return;
    CloseHandle(log->file);
    HeapFree(GetProcessHeap(), 0, log);
}

size_t ReadFileAt(const char *path, uint64_t offset, void *out, size_t size) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    size_t done = 0;
    if (SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) {
        char *bytes = static_cast<char *>(out);
        while (done < size) {
            DWORD chunk = size - done > 0x10000000u ? 0x10000000u : static_cast<DWORD>(size - done), read = 0;
            if (!ReadFile(file, bytes + done, chunk, &read, nullptr) || read == 0) break;
            done += read;
        }
    }
    CloseHandle(file);
    return done;
}

/* From the system clock, not the C runtime's time(): Wine's asks for the
   time zone under a process-wide lock, which a thread ended there
   (TerminateThread) would leave held for every later line. */
static int64_t CurrentTime() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    const uint64_t kFrom1601To1970 = 116444736000000000ull;
    if (ticks < kFrom1601To1970) return 0;
    return static_cast<int64_t>((ticks - kFrom1601To1970) / 10000000);
}

/* FILETIME counts 100 ns from 1601; GetSystemTimePreciseAsFileTime (Windows 8
   and Wine) where it is, else GetSystemTimeAsFileTime. */
typedef VOID(WINAPI *PreciseTimeFn)(LPFILETIME);

static int64_t CurrentTimeMicros() {
    static std::atomic<PreciseTimeFn> s_precise{nullptr};
    static std::atomic<bool> s_looked{false};
    if (!s_looked.load(std::memory_order_acquire)) {
        HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
        const DWORD saved = GetLastError();
        FARPROC found = kernel32 != nullptr ? GetProcAddress(kernel32, "GetSystemTimePreciseAsFileTime") : nullptr;
        SetLastError(saved);
        s_precise.store(reinterpret_cast<PreciseTimeFn>(reinterpret_cast<void *>(found)), std::memory_order_relaxed);
        s_looked.store(true, std::memory_order_release);
    }
    FILETIME now;
    PreciseTimeFn precise = s_precise.load(std::memory_order_relaxed);
    if (precise != nullptr) precise(&now);
    else GetSystemTimeAsFileTime(&now);
    const uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    const uint64_t kFrom1601To1970 = 116444736000000000ull;
    if (ticks < kFrom1601To1970) return -1;
    return static_cast<int64_t>((ticks - kFrom1601To1970) / 10);
}

uint32_t CurrentProcessId() { return GetCurrentProcessId(); }

int64_t MonotonicMicros() {
    static std::atomic<int64_t> s_frequency{0};
    int64_t frequency = s_frequency.load(std::memory_order_relaxed);
    LARGE_INTEGER value;
    if (frequency == 0) {
        QueryPerformanceFrequency(&value);
        frequency = value.QuadPart > 0 ? value.QuadPart : 1;
        s_frequency.store(frequency, std::memory_order_relaxed);
    }
    QueryPerformanceCounter(&value);
    const int64_t counts = value.QuadPart;
    return counts / frequency * 1000000 + counts % frequency * 1000000 / frequency;
}

/*
 * Spans.  QueryPerformanceCounter can cost a system call (it does under
 * Wine), so a span is started with the time stamp counter where the
 * processor says it runs at a constant rate whatever the core's clock and
 * power state (CPUID 0x80000007, EDX bit 8), and its length converted with
 * the rate that the counter and the steady clock show between the
 * process's first span and now: the conversion's error is below the steady
 * clock's own granularity, since a span never began before the first one.
 * Without such a counter a span is the steady clock's.
 */
#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <x86intrin.h>

namespace {

struct SpanBase {
    std::atomic<int> state{0};      /* 0: not looked; 1: being set; 2: counter; 3: steady clock */
    int64_t counter = 0;            /* the time stamp counter at the first span */
    int64_t micros = 0;             /* the steady clock then */
};
SpanBase s_spanBase;

bool ConstantRateCounter() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid_max(0x80000000u, nullptr) < 0x80000007u) return false;
    __cpuid(0x80000007u, eax, ebx, ecx, edx);
    return (edx & (1u << 8)) != 0;
}

int SpanState() {
    int state = s_spanBase.state.load(std::memory_order_acquire);
    if (state >= 2) return state;
    int expected = 0;
    if (s_spanBase.state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
        const bool counter = ConstantRateCounter();
        if (counter) {
            s_spanBase.counter = static_cast<int64_t>(__rdtsc());
            s_spanBase.micros = MonotonicMicros();
        }
        state = counter ? 2 : 3;
        s_spanBase.state.store(state, std::memory_order_release);
        return state;
    }
    /* Another thread is looking: a few instructions. */
    while ((state = s_spanBase.state.load(std::memory_order_acquire)) < 2) YieldProcessor();
    return state;
}

}  // namespace

int64_t SpanStart() {
    if (SpanState() == 3) return MonotonicMicros();
    return static_cast<int64_t>(__rdtsc() & 0x7FFFFFFFFFFFFFFFull);
}

int64_t MicrosSince(int64_t spanStart) {
    if (SpanState() == 3) {
        const int64_t micros = MonotonicMicros() - spanStart;
        return micros > 0 ? micros : 0;
    }
    const int64_t counter = static_cast<int64_t>(__rdtsc() & 0x7FFFFFFFFFFFFFFFull);
    const int64_t micros = MonotonicMicros();
    const int64_t counts = counter - spanStart;
    const int64_t countsSinceBase = counter - s_spanBase.counter;
    const int64_t microsSinceBase = micros - s_spanBase.micros;
    if (counts <= 0 || countsSinceBase <= 0 || microsSinceBase <= 0) return 0;
    /* counts <= countsSinceBase: the span began at or after the base. */
    const double span = static_cast<double>(counts) * static_cast<double>(microsSinceBase) /
                        static_cast<double>(countsSinceBase);
    return static_cast<int64_t>(span + 0.5);
}
#else
int64_t SpanStart() { return MonotonicMicros(); }
int64_t MicrosSince(int64_t spanStart) {
    const int64_t micros = MonotonicMicros() - spanStart;
    return micros > 0 ? micros : 0;
}
#endif

/* Local time as the C runtime gives it when TZ is set (it honours TZ); by
   the system's time zone otherwise, asking the runtime nothing: the
   runtime's per-thread data is gone once it has seen a thread detach, and
   a thread's last lines may come from detach code that runs after that
   (a DLL's or the program's TLS callback). */
static bool LocalTime(int64_t seconds, LocalDateTime *out) {
    DWORD saved = GetLastError();
    char tz[2];
    bool runtime = GetEnvironmentVariableA("TZ", tz, sizeof tz) != 0;
    SetLastError(saved);
    if (runtime) {
        _tzset();
        __time64_t t = static_cast<__time64_t>(seconds);
        struct tm tm;
        if (_localtime64_s(&tm, &t) != 0) return false;
        out->year = tm.tm_year + 1900;
        out->month = tm.tm_mon + 1;
        out->day = tm.tm_mday;
        out->hour = tm.tm_hour;
        out->minute = tm.tm_min;
        out->second = tm.tm_sec;
        return true;
    }
    const uint64_t kFrom1601To1970 = 116444736000000000ull;
    if (seconds < 0) return false;
    const uint64_t ticks = static_cast<uint64_t>(seconds) * 10000000ull + kFrom1601To1970;
    FILETIME utc = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME universal, local;
    bool known = FileTimeToSystemTime(&utc, &universal) && SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local);
    SetLastError(saved);
    if (!known) return false;
    out->year = local.wYear;
    out->month = local.wMonth;
    out->day = local.wDay;
    out->hour = local.wHour;
    out->minute = local.wMinute;
    out->second = local.wSecond;
    return true;
}

const PlatformCalls kSystemPlatformCalls = {AppendToFile, CurrentTime, CurrentTimeMicros, LocalTime};
PlatformCalls g_platformCalls = kSystemPlatformCalls;

/*
 * Reading a caller's memory.  A page may go away between any test and the
 * read (another thread decommits it), so outside the calling thread's own
 * stack every byte is read by a copy that cannot fault: one instruction
 * does the reading, and the process's first vectored exception handler
 * sends a fault at that instruction on to the copy's end, which then
 * reports the bytes it did not copy.  Nothing else is caught.
 *
 * What the system is asked first (VirtualQuery: committed, readable, not
 * a guard page, so that no other thread's stack guard is taken away) is
 * asked only where it must be: the calling thread's stack, between the
 * limit and the base in its own block, is committed while the thread runs,
 * and a region that the system said was readable a moment ago is taken as
 * readable again (one region per thread); the guarded copy answers for it
 * if it has gone since.
 */
extern "C" {
/* Copies size bytes; returns the bytes not copied (0: all of them). */
size_t GuardedCopy(void *out, const void *from, size_t size) __asm__("wiretap_guarded_copy");
/* Copies the characters before the NUL, at most limit, without the NUL;
   returns their count, or its complement (~count) when a fault stopped it. */
size_t GuardedCopyText(char *out, const char *from, size_t limit) __asm__("wiretap_guarded_copy_text");
extern const char kGuardedCopyLoad[] __asm__("wiretap_guarded_copy_load");
extern const char kGuardedCopyEnd[] __asm__("wiretap_guarded_copy_end");
extern const char kGuardedTextLoad[] __asm__("wiretap_guarded_text_load");
extern const char kGuardedTextFault[] __asm__("wiretap_guarded_text_fault");
}

#if defined(_WIN64)
/* Microsoft x64: out rcx, from rdx, size r8; rdi and rsi are the caller's,
   kept in r9 and r10 (the stack is not touched). */
__asm__(".text\n"
        ".p2align 4\n"
        "wiretap_guarded_copy:\n"
        "    movq %rdi, %r9\n"
        "    movq %rsi, %r10\n"
        "    movq %rcx, %rdi\n"
        "    movq %rdx, %rsi\n"
        "    movq %r8, %rcx\n"
        "wiretap_guarded_copy_load:\n"
        "    rep movsb\n"
        "wiretap_guarded_copy_end:\n"
        "    movq %rcx, %rax\n"
        "    movq %r9, %rdi\n"
        "    movq %r10, %rsi\n"
        "    ret\n"
        ".p2align 4\n"
        "wiretap_guarded_copy_text:\n"
        "    xorl %eax, %eax\n"
        "    testq %r8, %r8\n"
        "    jz 2f\n"
        "wiretap_guarded_text_load:\n"
        "    movzbl (%rdx,%rax), %r9d\n"
        "    testl %r9d, %r9d\n"
        "    jz 2f\n"
        "    movb %r9b, (%rcx,%rax)\n"
        "    incq %rax\n"
        "    cmpq %r8, %rax\n"
        "    jb wiretap_guarded_text_load\n"
        "2:  ret\n"
        "wiretap_guarded_text_fault:\n"
        "    notq %rax\n"
        "    ret\n");
#else
/* 32-bit cdecl: the arguments on the stack. */
__asm__(".text\n"
        ".p2align 4\n"
        "wiretap_guarded_copy:\n"
        "    pushl %edi\n"
        "    pushl %esi\n"
        "    movl 12(%esp), %edi\n"
        "    movl 16(%esp), %esi\n"
        "    movl 20(%esp), %ecx\n"
        "wiretap_guarded_copy_load:\n"
        "    rep movsb\n"
        "wiretap_guarded_copy_end:\n"
        "    movl %ecx, %eax\n"
        "    popl %esi\n"
        "    popl %edi\n"
        "    ret\n"
        ".p2align 4\n"
        "wiretap_guarded_copy_text:\n"
        "    pushl %esi\n"
        "    pushl %edi\n"
        "    movl 12(%esp), %edi\n"
        "    movl 16(%esp), %esi\n"
        "    movl 20(%esp), %ecx\n"
        "    xorl %eax, %eax\n"
        "    testl %ecx, %ecx\n"
        "    jz 2f\n"
        "wiretap_guarded_text_load:\n"
        "    movzbl (%esi,%eax), %edx\n"
        "    testl %edx, %edx\n"
        "    jz 2f\n"
        "    movb %dl, (%edi,%eax)\n"
        "    incl %eax\n"
        "    cmpl %ecx, %eax\n"
        "    jb wiretap_guarded_text_load\n"
        "2:  popl %edi\n"
        "    popl %esi\n"
        "    ret\n"
        "wiretap_guarded_text_fault:\n"
        "    notl %eax\n"
        "    popl %edi\n"
        "    popl %esi\n"
        "    ret\n");
#endif

/* A fault at one of the two reading instructions goes on at its copy's
   end; any other exception is not this library's. */
static LONG CALLBACK GuardedCopyFault(EXCEPTION_POINTERS *exception) {
    const DWORD code = exception->ExceptionRecord->ExceptionCode;
    if (code != EXCEPTION_ACCESS_VIOLATION && code != EXCEPTION_GUARD_PAGE && code != EXCEPTION_IN_PAGE_ERROR)
        return EXCEPTION_CONTINUE_SEARCH;
#if defined(_WIN64)
    DWORD64 *ip = &exception->ContextRecord->Rip;
#else
    DWORD *ip = &exception->ContextRecord->Eip;
#endif
    const uintptr_t at = static_cast<uintptr_t>(*ip);
    const char *next = nullptr;
    if (at == reinterpret_cast<uintptr_t>(kGuardedCopyLoad)) next = kGuardedCopyEnd;
    else if (at == reinterpret_cast<uintptr_t>(kGuardedTextLoad)) next = kGuardedTextFault;
    if (next == nullptr) return EXCEPTION_CONTINUE_SEARCH;
    *ip = static_cast<uintptr_t>(reinterpret_cast<uintptr_t>(next));
    return EXCEPTION_CONTINUE_EXECUTION;
}

/* The handler, added on the first copy that needs it and removed when the
   library is detached (ReleaseCallerMemoryReads). */
static std::atomic<void *> s_faultHandler{nullptr};

static bool GuardedCopyReady() {
    if (s_faultHandler.load(std::memory_order_acquire) != nullptr) return true;
    void *handler = AddVectoredExceptionHandler(1, GuardedCopyFault);
    if (handler == nullptr) return false;
    void *expected = nullptr;
    if (!s_faultHandler.compare_exchange_strong(expected, handler, std::memory_order_acq_rel))
        RemoveVectoredExceptionHandler(handler);    /* another thread added it first */
    return true;
}

/* The region this thread last found readable: two thread slots, taken on
   the first query and given back with the handler. */
static std::atomic<DWORD> s_regionBaseSlot{TLS_OUT_OF_INDEXES};
static std::atomic<DWORD> s_regionEndSlot{TLS_OUT_OF_INDEXES};

static DWORD SharedThreadSlot(std::atomic<DWORD> *slot) {
    DWORD index = slot->load(std::memory_order_acquire);
    if (index != TLS_OUT_OF_INDEXES) return index;
    DWORD mine = TlsAlloc();
    if (mine == TLS_OUT_OF_INDEXES) return mine;
    DWORD expected = TLS_OUT_OF_INDEXES;
    if (!slot->compare_exchange_strong(expected, mine, std::memory_order_acq_rel)) {
        TlsFree(mine);
        return expected;
    }
    return mine;
}

static void RememberRegion(uintptr_t base, uintptr_t end) {
    DWORD baseSlot = SharedThreadSlot(&s_regionBaseSlot), endSlot = SharedThreadSlot(&s_regionEndSlot);
    if (baseSlot == TLS_OUT_OF_INDEXES || endSlot == TLS_OUT_OF_INDEXES) return;
    TlsSetValue(baseSlot, reinterpret_cast<void *>(base));
    TlsSetValue(endSlot, reinterpret_cast<void *>(end));
}

static void ForgetRegion() { RememberRegion(0, 0); }

/* The end of the remembered region when p lies in it, else 0. */
static uintptr_t RememberedRegionEnd(uintptr_t p) {
    DWORD baseSlot = s_regionBaseSlot.load(std::memory_order_acquire);
    DWORD endSlot = s_regionEndSlot.load(std::memory_order_acquire);
    if (baseSlot == TLS_OUT_OF_INDEXES || endSlot == TLS_OUT_OF_INDEXES) return 0;
    uintptr_t base = reinterpret_cast<uintptr_t>(TlsGetValue(baseSlot));
    uintptr_t end = reinterpret_cast<uintptr_t>(TlsGetValue(endSlot));
    return p >= base && p < end ? end : 0;
}

/* The calling thread's own block (its NT_TIB), by the block's pointer to
   itself: gs:0x30 on x64, fs:0x18 on x86. */
static const NT_TIB *OwnThreadBlock() {
    const NT_TIB *tib;
#if defined(_WIN64)
    __asm__("movq %%gs:0x30, %0" : "=r"(tib));
#else
    __asm__("movl %%fs:0x18, %0" : "=r"(tib));
#endif
    return tib;
}

/* The committed part of the calling thread's stack, from its own block. */
static bool OnOwnStack(uintptr_t p, size_t size) {
    const NT_TIB *tib = OwnThreadBlock();
    const uintptr_t limit = reinterpret_cast<uintptr_t>(tib->StackLimit);
    const uintptr_t base = reinterpret_cast<uintptr_t>(tib->StackBase);
    return p >= limit && p < base && size <= base - p;
}

/* How many bytes from p on can be read: to the end of the stack or of the
   remembered region, else the rest of p's region when it is committed and
   neither inaccessible nor a guard page, else 0.  VirtualQuery on the own
   process asks nothing of another process or of Wine's server, unlike
   ReadProcessMemory, which costs a round trip there (and under Wine reads
   a reserved page as zeros). */
static size_t ReadableBytesAt(const void *p) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    if (OnOwnStack(at, 1)) return static_cast<size_t>(reinterpret_cast<uintptr_t>(OwnThreadBlock()->StackBase) - at);
    uintptr_t end = RememberedRegionEnd(at);
    if (end != 0) return static_cast<size_t>(end - at);
    MEMORY_BASIC_INFORMATION region;
    if (VirtualQuery(p, &region, sizeof region) != sizeof region) return 0;
    const DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                            PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    if (region.State != MEM_COMMIT || (region.Protect & kReadable) == 0 || (region.Protect & PAGE_GUARD) != 0)
        return 0;
    const uintptr_t base = reinterpret_cast<uintptr_t>(region.BaseAddress);
    end = base + region.RegionSize;
    RememberRegion(base, end);
    return static_cast<size_t>(end - at);
}

/* The copy itself: a plain one where the guard cannot be had (the system
   refused the handler), as the copy was before there was one. */
static bool CopyReadable(void *out, const void *from, size_t size) {
    if (!GuardedCopyReady()) {
        memcpy(out, from, size);
        return true;
    }
    if (GuardedCopy(out, from, size) == 0) return true;
    ForgetRegion();
    return false;
}

/* Region by region: the bytes are read only after the system said that
   they can be, through the guarded copy.  VirtualQuery and the thread
   slots may set the last error, which is the socket error code too, so
   that is put back. */
bool CopyProcessMemory(void *out, const void *from, size_t size) {
    if (size == 0) return true;
    const uintptr_t at = reinterpret_cast<uintptr_t>(from);
    if (OnOwnStack(at, size)) {
        memcpy(out, from, size);
        return true;
    }
    DWORD error = GetLastError();
    bool readable = true;
    for (size_t done = 0; readable && done < size;) {
        size_t piece = ReadableBytesAt(static_cast<const char *>(from) + done);
        if (piece == 0) readable = false;
        else done += piece < size - done ? piece : size - done;
    }
    if (readable) readable = CopyReadable(out, from, size);
    SetLastError(error);
    return readable;
}

bool CopyProcessText(char *out, size_t size, const char *from) {
    DWORD error = GetLastError();
    const bool guarded = GuardedCopyReady();
    size_t length = 0;
    bool readable = false;
    while (length < size - 1) {
        size_t piece = ReadableBytesAt(from + length);
        if (piece == 0) break;
        if (piece > size - 1 - length) piece = size - 1 - length;
        size_t n;
        if (guarded) {
            n = GuardedCopyText(out + length, from + length, piece);
            if (n > piece) {    /* the page went away: cut where it did */
                n = ~n;
                ForgetRegion();
                readable = readable || n > 0;
                length += n;
                break;
            }
        } else {
            n = strnlen(from + length, piece);
            memcpy(out + length, from + length, n);
        }
        readable = true;
        length += n;
        if (n < piece) break;
    }
    out[length] = '\0';
    SetLastError(error);
    return readable || size == 1;
}

bool CopyUsedMemory(void *out, const void *from, size_t size) { return CopyProcessMemory(out, from, size); }

bool CopyUsedText(char *out, size_t size, const char *from) { return CopyProcessText(out, size, from); }

void ReleaseCallerMemoryReads() {
    void *handler = s_faultHandler.exchange(nullptr, std::memory_order_acq_rel);
    if (handler != nullptr) RemoveVectoredExceptionHandler(handler);
    DWORD slot = s_regionBaseSlot.exchange(TLS_OUT_OF_INDEXES, std::memory_order_acq_rel);
    if (slot != TLS_OUT_OF_INDEXES) TlsFree(slot);
    slot = s_regionEndSlot.exchange(TLS_OUT_OF_INDEXES, std::memory_order_acq_rel);
    if (slot != TLS_OUT_OF_INDEXES) TlsFree(slot);
}
