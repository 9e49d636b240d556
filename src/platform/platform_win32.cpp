/* The Windows side of the platform layer: KERNEL32 and the C runtime. */
#include "platform/platform.h"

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
   system moves to the end and writes in one step.  Wine does it in two, so
   appenders from several processes overwrite each other's lines there;
   under Wine every appender locks one byte far beyond any log's end around
   its write, which makes the two steps one. */
static const DWORD kAppendLockOffsetLow = 0xFFFFFFFEu;
static const DWORD kAppendLockOffsetHigh = 0x7FFFFFFFu;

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

static HANDLE OpenForAppend(const char *path, DWORD access) {
    return CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

static bool AppendToFile(const char *path, const void *data, size_t size) {
    bool lock = AppendNeedsLock();
    /* FILE_APPEND_DATA without FILE_WRITE_DATA.  The lock needs read access
       too; a file that may not be read is still appended to, unlocked. */
    HANDLE file = OpenForAppend(path, lock ? FILE_APPEND_DATA | FILE_READ_DATA : FILE_APPEND_DATA);
    if (file == INVALID_HANDLE_VALUE && lock && GetLastError() == ERROR_ACCESS_DENIED)
        file = OpenForAppend(path, FILE_APPEND_DATA);
    if (file == INVALID_HANDLE_VALUE) return false;
    OVERLAPPED lockRange = {};
    lockRange.Offset = kAppendLockOffsetLow;
    lockRange.OffsetHigh = kAppendLockOffsetHigh;
    BOOL locked = lock && LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lockRange);
    DWORD written = 0;
    BOOL ok = WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr);
    if (locked) UnlockFileEx(file, 0, 1, 0, &lockRange);
    CloseHandle(file);
    return ok && written > 0;
}

static int64_t CurrentTime() { return static_cast<int64_t>(_time64(nullptr)); }

static bool LocalTime(int64_t seconds, LocalDateTime *out) {
    _tzset();
    __time64_t t = static_cast<__time64_t>(seconds);
    struct tm *tm = _localtime64(&t);   /* per-thread storage of the runtime */
    if (tm == nullptr) return false;
    out->year = tm->tm_year + 1900;
    out->month = tm->tm_mon + 1;
    out->day = tm->tm_mday;
    out->hour = tm->tm_hour;
    out->minute = tm->tm_min;
    out->second = tm->tm_sec;
    return true;
}

const PlatformCalls kSystemPlatformCalls = {AppendToFile, CurrentTime, LocalTime};
PlatformCalls g_platformCalls = kSystemPlatformCalls;

/* ReadProcessMemory on the own process: memory that cannot be read makes it
   fail instead of faulting.  It may set the last error, which is the socket
   error code too, so that is put back. */
bool CopyProcessMemory(void *out, const void *from, size_t size) {
    DWORD error = GetLastError();
    SIZE_T copied = 0;
    BOOL ok = ReadProcessMemory(GetCurrentProcess(), from, out, size, &copied);
    SetLastError(error);
    return ok && copied == size;
}

/* Read in pieces that never cross a 4096-byte boundary, so that each piece
   lies within one page and is either readable as a whole or not at all. */
bool CopyProcessText(char *out, size_t size, const char *from) {
    static const uintptr_t kPiece = 4096;
    size_t length = 0;
    out[0] = '\0';
    while (length < size - 1) {
        uintptr_t at = reinterpret_cast<uintptr_t>(from) + length;
        size_t piece = static_cast<size_t>(kPiece - at % kPiece);
        if (piece > size - 1 - length) piece = size - 1 - length;
        if (!CopyProcessMemory(out + length, from + length, piece)) break;
        const void *nul = memchr(out + length, '\0', piece);
        if (nul != nullptr) return true;
        length += piece;
    }
    out[length] = '\0';
    return length > 0 || size == 1;
}
