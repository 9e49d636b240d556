/*
 * WIRETAP_DEBUG: the socket functions a module imports untraced.
 */
#include "hook.h"

#include <atomic>
#include <stdio.h>
#include <string.h>

namespace {

/* Left untraced on purpose: they would be most of the lines and carry no
   error.  By name, and by their ordinals, which WS2_32 and WSOCK32 share. */
const char *const kUntracedOnPurpose[] = {"htonl",    "htons",    "ntohl",           "ntohs",          "WSAHtonl",
                                          "WSAHtons", "WSANtohl", "WSANtohs",        "__WSAFDIsSet",   "WSAGetLastError",
                                          "WSASetLastError"};
const WORD kUntracedOrdinalsOnPurpose[] = {8, 9, 14, 15, 111, 112, 151};

/* The modules already named, each once; a short claim guards the list. */
const unsigned kMaxReported = 256;
HMODULE g_reported[kMaxReported];
unsigned g_reportedCount = 0;
std::atomic<bool> g_reporting{false};

bool ClaimReport(HMODULE module) {
    bool expected = false;
    while (!g_reporting.compare_exchange_weak(expected, true, std::memory_order_acquire)) {
        expected = false;
        YieldProcessor();
    }
    bool fresh = g_reportedCount < kMaxReported;
    for (unsigned i = 0; i < g_reportedCount && fresh; ++i)
        if (g_reported[i] == module) fresh = false;
    if (fresh) g_reported[g_reportedCount++] = module;
    g_reporting.store(false, std::memory_order_release);
    return fresh;
}

void AppendName(char *list, size_t size, size_t *at, const char *name) {
    size_t length = strlen(name);
    if (*at + length + 8 >= size) {
        if (*at + 5 < size && strcmp(list + (*at >= 3 ? *at - 3 : 0), "...") != 0) *at += snprintf(list + *at, size - *at, ", ...");
        return;
    }
    *at += snprintf(list + *at, size - *at, "%s%s", *at > 0 ? ", " : "", name);
}

/* The names of one DLL's imports that are not wrapped, appended to list:
   Thunk is the module's own IMAGE_THUNK_DATA (32 bits in a PE32 image, 64
   in a PE32+ one), with its ordinal flag. */
template <typename Thunk, typename Value, Value kOrdinalFlag>
void ListUntraced(const char *dll, char *base, const IMAGE_IMPORT_DESCRIPTOR *import, char *list, size_t size,
                  size_t *at) {
    auto *names = reinterpret_cast<const Thunk *>(base + import->OriginalFirstThunk);
    void **slots = reinterpret_cast<void **>(base + import->FirstThunk);
    for (size_t i = 0; names[i].u1.AddressOfData != 0; ++i) {
        if (IsWrapper(slots[i])) continue;
        char name[96];
        const Value entry = static_cast<Value>(names[i].u1.Ordinal);
        if ((entry & kOrdinalFlag) != 0) {
            WORD ordinal = static_cast<WORD>(entry & 0xFFFF);
            bool onPurpose = false;
            for (WORD o : kUntracedOrdinalsOnPurpose) onPurpose = onPurpose || (o == ordinal && _stricmp(dll, "mswsock.dll") != 0);
            if (onPurpose) continue;
            snprintf(name, sizeof name, "%s ordinal %u", dll, ordinal);
        } else {
            const char *imported = reinterpret_cast<const char *>(
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME *>(base + static_cast<uintptr_t>(names[i].u1.AddressOfData))->Name);
            bool onPurpose = false;
            for (const char *kept : kUntracedOnPurpose) onPurpose = onPurpose || strcmp(kept, imported) == 0;
            if (onPurpose) continue;
            snprintf(name, sizeof name, "%s", imported);
        }
        AppendName(list, size, at, name);
    }
}

/* Whether the module is a PE32+ image, whose import entries are 64 bits. */
bool IsPe32Plus(const char *base) {
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS32 *>(base + dos->e_lfanew);
    return nt->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC;
}

}  // namespace

/* Once per module, after its slots are patched: the socket functions it
   imports whose slots hold no wrapper, the byte-order helpers and the
   error-code pair aside.  Delay-load imports are left out: their slots
   hold the loader's thunk until the first call. */
void SayUntracedImports(HMODULE module, char *base, const IMAGE_IMPORT_DESCRIPTOR *import) {
    char list[480];
    size_t at = 0;
    list[0] = '\0';
    const bool wide = IsPe32Plus(base);
    for (; import->Name != 0; ++import) {
        const char *dll = base + import->Name;
        if (!IsSocketDll(dll) || import->FirstThunk == 0 || import->OriginalFirstThunk == 0) continue;
        if (wide) ListUntraced<IMAGE_THUNK_DATA64, ULONGLONG, IMAGE_ORDINAL_FLAG64>(dll, base, import, list, sizeof list, &at);
        else ListUntraced<IMAGE_THUNK_DATA32, DWORD, IMAGE_ORDINAL_FLAG32>(dll, base, import, list, sizeof list, &at);
    }
    if (at == 0 || !ClaimReport(module)) return;
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    const char *file = path + n;
    while (file > path && file[-1] != '\\' && file[-1] != '/') --file;
    char message[640];
    snprintf(message, sizeof message, "%s imports socket functions that are not traced: %s", file, list);
    TraceClientDebug(message);
}
