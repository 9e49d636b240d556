/* The call sites of traced calls and their callers (see call_sites.h). */
#include "call_sites.h"

#include <windows.h>

#include <atomic>
#include <stdint.h>
#include <string.h>

#include "line/trace_options.h"
#include "platform/platform.h"
#include "text/text.h"

namespace {

enum {
    kCachedModules = 512,
    kModuleNameSize = 256,      /* the base name in UTF-8, escaped */
    kCapturedFrames = 62,       /* what RtlCaptureStackBackTrace takes at most on every system */
    kWalkedFrames = kMaxStackFrames + 16,   /* the call site, its callers, and frames of our own before them */
};

/* A module seen at a call site: its range and its name.  An entry is
   written whole before the count that makes it visible, and never again. */
struct CodeModule {
    uintptr_t base;
    uintptr_t end;
    size_t nameLength;
    char name[kModuleNameSize];
};

CodeModule g_modules[kCachedModules];
std::atomic<unsigned> g_moduleCount{0};
std::atomic<bool> g_addingModule{false};

/* The DLL of the wrappers: its frames are not shown. */
std::atomic<bool> g_ownKnown{false};
std::atomic<uintptr_t> g_ownBase{0}, g_ownEnd{0};

size_t WriteHex(char *out, uintptr_t value) {
    static const char kDigits[] = "0123456789abcdef";
    char digits[2 * sizeof value];
    size_t n = 0;
    do {
        digits[n++] = kDigits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    for (size_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
    return n;
}

const CodeModule *CachedModule(uintptr_t address) {
    const unsigned count = g_moduleCount.load(std::memory_order_acquire);
    for (unsigned i = 0; i < count; ++i)
        if (address >= g_modules[i].base && address < g_modules[i].end) return &g_modules[i];
    return nullptr;
}

/* The module that holds address, from the system, into *out; false when
   it lies in none (or the module's name or extent cannot be had). */
bool FindModule(uintptr_t address, CodeModule *out) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(address), &module) ||
        module == nullptr)
        return false;
    /* The extent from the module's headers, through the bounded copy: the
       module may be unloaded by another thread meanwhile. */
    const uintptr_t base = reinterpret_cast<uintptr_t>(module);
    IMAGE_DOS_HEADER dos;
    IMAGE_NT_HEADERS nt;
    if (!CopyProcessMemory(&dos, module, sizeof dos) || dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew <= 0 ||
        !CopyProcessMemory(&nt, reinterpret_cast<const char *>(module) + dos.e_lfanew, sizeof nt) ||
        nt.Signature != IMAGE_NT_SIGNATURE || nt.OptionalHeader.SizeOfImage == 0)
        return false;
    wchar_t path[1024];
    DWORD n = GetModuleFileNameW(module, path, sizeof path / sizeof path[0]);
    if (n == 0 || n >= sizeof path / sizeof path[0]) return false;
    const wchar_t *name = path;
    for (DWORD i = 0; i < n; ++i)
        if (path[i] == L'\\' || path[i] == L'/') name = path + i + 1;
    char utf8[3 * 260 + 1];
    int bytes = WideCharToMultiByte(CP_UTF8, 0, name, -1, utf8, sizeof utf8, nullptr, nullptr);
    if (bytes <= 1) return false;
    out->base = base;
    out->end = base + nt.OptionalHeader.SizeOfImage;
    out->nameLength = EscapeLineText(out->name, sizeof out->name, utf8);
    return address >= out->base && address < out->end;
}

/* The module of address, from the table or else from the system (then
   kept while the table has room); null when it lies in none.  *scratch
   holds a module that the full table could not take. */
const CodeModule *ModuleOf(uintptr_t address, CodeModule *scratch) {
    const CodeModule *cached = CachedModule(address);
    if (cached != nullptr) return cached;
    if (!FindModule(address, scratch)) return nullptr;
    /* One thread adds at a time; the lookups before it need no lock. */
    bool expected = false;
    while (!g_addingModule.compare_exchange_weak(expected, true, std::memory_order_acquire)) {
        expected = false;
        Sleep(0);
    }
    const CodeModule *kept = CachedModule(address);
    const unsigned count = g_moduleCount.load(std::memory_order_relaxed);
    if (kept == nullptr && count < kCachedModules) {
        g_modules[count] = *scratch;
        g_moduleCount.store(count + 1, std::memory_order_release);
        kept = &g_modules[count];
    }
    g_addingModule.store(false, std::memory_order_release);
    return kept != nullptr ? kept : scratch;
}

bool IsOwnCode(uintptr_t address) {
    if (!g_ownKnown.load(std::memory_order_acquire)) {
        CodeModule own;
        if (FindModule(reinterpret_cast<uintptr_t>(&IsOwnCode), &own)) {
            g_ownBase.store(own.base, std::memory_order_relaxed);
            g_ownEnd.store(own.end, std::memory_order_relaxed);
        }
        g_ownKnown.store(true, std::memory_order_release);
    }
    return address >= g_ownBase.load(std::memory_order_relaxed) && address < g_ownEnd.load(std::memory_order_relaxed);
}

#if defined(__x86_64__)
/* The return addresses from callSite up, by the system's unwinding: the
   walk starts here, in the engine's writer below the wrapper, and what
   comes before the call site is dropped.  A call site the walk does not
   meet is shown alone. */
unsigned CallerAddresses(const void *callSite, const void *, uintptr_t *out, unsigned max) {
    void *captured[kCapturedFrames];
    const unsigned n = RtlCaptureStackBackTrace(0, kCapturedFrames, captured, nullptr);
    unsigned first = 0;
    while (first < n && captured[first] != callSite) ++first;
    out[0] = reinterpret_cast<uintptr_t>(callSite);
    unsigned count = 1;
    for (unsigned i = first + 1; i < n && count < max; ++i) out[count++] = reinterpret_cast<uintptr_t>(captured[i]);
    return count;
}
#else
/* The return addresses from callSite up, by the frame pointers from the
   wrapper's frame: each frame holds the frame pointer of its caller and,
   above it, its return address.  A frame is read only when it lies in the
   calling thread's stack, above the one before it and aligned; the walk
   ends at the first that does not. */
unsigned CallerAddresses(const void *callSite, const void *frame, uintptr_t *out, unsigned max) {
    out[0] = reinterpret_cast<uintptr_t>(callSite);
    unsigned count = 1;
    /* The thread's information block, whose Self field is at FS:0x18 (read
       here rather than through NtCurrentTeb, whose inline read of FS:0x18
       GCC takes for an access at address 0x18). */
    const NT_TIB *tib;
    __asm__("movl %%fs:0x18, %0" : "=r"(tib));
    const uintptr_t low = reinterpret_cast<uintptr_t>(tib->StackLimit);
    const uintptr_t high = reinterpret_cast<uintptr_t>(tib->StackBase);
    volatile char here = 0;
    const uintptr_t sp = reinterpret_cast<uintptr_t>(&here);
    /* A thread on a stack of its own making: its frames are not looked at. */
    if (sp < low || sp >= high) return count;
    uintptr_t at = reinterpret_cast<uintptr_t>(frame);
    uintptr_t below = sp;
    while (count < max) {
        if (at <= below || at % sizeof(uintptr_t) != 0 || at > high - 2 * sizeof(uintptr_t)) break;
        const uintptr_t *words = reinterpret_cast<const uintptr_t *>(at);
        const uintptr_t next = words[0];
        /* The wrapper's own frame holds the call site, already counted. */
        if (at != reinterpret_cast<uintptr_t>(frame)) {
            if (words[1] == 0) break;
            out[count++] = words[1];
        }
        below = at;
        at = next;
    }
    return count;
}
#endif

}  // namespace

size_t WriteCodeAddress(const void *address, char *out, size_t size) {
    char text[kModuleNameSize + 4 + 2 * sizeof(uintptr_t)];
    const uintptr_t value = reinterpret_cast<uintptr_t>(address);
    CodeModule scratch;
    const CodeModule *module = ModuleOf(value, &scratch);
    size_t n = 0;
    if (module != nullptr) {
        memcpy(text, module->name, module->nameLength);
        n = module->nameLength;
        text[n++] = '+';
    }
    text[n++] = '0';
    text[n++] = 'x';
    n += WriteHex(text + n, module != nullptr ? value - module->base : value);
    if (n > size) return 0;
    memcpy(out, text, n);
    return n;
}

size_t WriteCallSites(const void *callSite, const void *frame, unsigned frames, char *out, size_t size) {
    const DWORD error = GetLastError();
    if (frames > kMaxStackFrames) frames = kMaxStackFrames;
    uintptr_t addresses[kWalkedFrames];
    const unsigned count = CallerAddresses(callSite, frame, addresses, kWalkedFrames);
    unsigned first = 0;
    while (first + 1 < count && IsOwnCode(addresses[first])) ++first;
    size_t length = 0;
    for (unsigned i = first; i < count && i - first < frames; ++i) {
        char text[4 + kModuleNameSize + 4 + 2 * sizeof(uintptr_t)];
        memcpy(text, " <- ", 4);
        size_t n = WriteCodeAddress(reinterpret_cast<const void *>(addresses[i]), text + 4, sizeof text - 4);
        /* A frame that does not fit whole ends the list. */
        if (n == 0 || length + 4 + n > size) break;
        memcpy(out + length, text, 4 + n);
        length += 4 + n;
    }
    SetLastError(error);
    return length;
}
