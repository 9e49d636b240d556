#include "other_width.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

namespace {

bool IsFileAt(const wchar_t *folder, const wchar_t *name) {
    wchar_t path[MAX_PATH];
    if (_snwprintf(path, MAX_PATH, L"%ls%ls", folder, name) < 0) return false;
    path[MAX_PATH - 1] = L'\0';
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool HoldsTools(const wchar_t *folder) { return IsFileAt(folder, L"wiretap.exe") && IsFileAt(folder, L"WIRETAP_HOOK.DLL"); }

/* Where the last path element before the final separator starts, and its
   length: for "C:\b\win32\bin\", "bin". */
size_t LastElement(const wchar_t *folder, size_t length, size_t *start) {
    size_t end = length;
    if (end > 0 && (folder[end - 1] == L'\\' || folder[end - 1] == L'/')) --end;
    size_t begin = end;
    while (begin > 0 && folder[begin - 1] != L'\\' && folder[begin - 1] != L'/') --begin;
    *start = begin;
    return end - begin;
}

void Append(wchar_t *list, size_t size, const wchar_t *candidate) {
    if (list == nullptr || size == 0) return;
    size_t used = wcslen(list);
    if (used + 1 >= size) return;
    _snwprintf(list + used, size - used, used == 0 ? L"%ls" : L"; %ls", candidate);
    list[size - 1] = L'\0';
}

}  // namespace

bool FindOtherWidthFolder(const wchar_t *ownFolder, wchar_t *out, size_t size, wchar_t *tried, size_t triedSize) {
    if (tried != nullptr && triedSize > 0) tried[0] = L'\0';
    size_t length = wcslen(ownFolder);
    wchar_t candidate[MAX_PATH];
    const wchar_t *ownBuild = kOwn64 ? L"win64" : L"win32";
    const wchar_t *otherBuild = kOwn64 ? L"win32" : L"win64";

    /* 1. The build tree: ...\<own>\bin\ gives ...\<other>\bin\. */
    size_t binStart = 0;
    size_t binLength = LastElement(ownFolder, length, &binStart);
    if (binLength == 3 && _wcsnicmp(ownFolder + binStart, L"bin", 3) == 0 && binStart > 0) {
        size_t buildStart = 0;
        size_t buildLength = LastElement(ownFolder, binStart, &buildStart);
        if (buildLength == 5 && _wcsnicmp(ownFolder + buildStart, ownBuild, 5) == 0 && length < MAX_PATH) {
            wcscpy(candidate, ownFolder);
            memcpy(candidate + buildStart, otherBuild, 5 * sizeof(wchar_t));
            Append(tried, triedSize, candidate);
            if (HoldsTools(candidate) && wcslen(candidate) < size) {
                wcscpy(out, candidate);
                return true;
            }
        }
    }
    /* 2. Installed: the 64-bit files in the 32-bit folder's x64\. */
    if (!kOwn64) {
        if (_snwprintf(candidate, MAX_PATH, L"%lsx64\\", ownFolder) > 0) {
            candidate[MAX_PATH - 1] = L'\0';
            Append(tried, triedSize, candidate);
            if (HoldsTools(candidate) && wcslen(candidate) < size) {
                wcscpy(out, candidate);
                return true;
            }
        }
    } else if (binLength == 3 && _wcsnicmp(ownFolder + binStart, L"x64", 3) == 0 && binStart < MAX_PATH) {
        wcsncpy(candidate, ownFolder, binStart);
        candidate[binStart] = L'\0';
        Append(tried, triedSize, candidate);
        if (HoldsTools(candidate) && wcslen(candidate) < size) {
            wcscpy(out, candidate);
            return true;
        }
    }
    return false;
}

bool IsProcess64(HANDLE process) {
    BOOL wow64 = FALSE;
    if (!IsWow64Process(process, &wow64)) return false;
    if (wow64) return false;
    /* Not under WoW64: as wide as the system.  A 64-bit process knows the
       system is 64-bit; a 32-bit one asks whether it runs under WoW64 itself. */
    if (kOwn64) return true;
    BOOL selfWow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &selfWow64) && selfWow64;
}

/* The record crosses widths byte for byte: fixed-width fields only, laid
   out alike by both builds (a pointer or a size_t would not be). */
static_assert(alignof(HookOptions) == 4 && sizeof(HookOptions) % 4 == 0, "HookOptions is the same on both widths");

void HookChildArguments(DWORD pid, DWORD tid, const HookOptions &options, wchar_t *out, size_t size) {
    static const wchar_t kHex[] = L"0123456789abcdef";
    wchar_t record[2 * sizeof(HookOptions) + 1];
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&options);
    for (size_t i = 0; i < sizeof(HookOptions); ++i) {
        record[2 * i] = kHex[bytes[i] >> 4];
        record[2 * i + 1] = kHex[bytes[i] & 0xF];
    }
    record[2 * sizeof(HookOptions)] = L'\0';
    _snwprintf(out, size, L"--hook-child %lu %lu %u %ls", static_cast<unsigned long>(pid),
               static_cast<unsigned long>(tid), static_cast<unsigned>(kHookChildForm), record);
    out[size - 1] = L'\0';
}

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

bool ParseHookChildArguments(int argc, char **argv, DWORD *pid, DWORD *tid, HookOptions *options) {
    if (argc != 4) return false;
    char *end = nullptr;
    unsigned long values[3];
    for (int i = 0; i < 3; ++i) {
        if (argv[i][0] < '0' || argv[i][0] > '9') return false;
        values[i] = strtoul(argv[i], &end, 10);
        if (*end != '\0') return false;
    }
    if (values[2] != kHookChildForm) return false;
    const char *hex = argv[3];
    if (strlen(hex) != 2 * sizeof(HookOptions)) return false;
    unsigned char bytes[sizeof(HookOptions)];
    for (size_t i = 0; i < sizeof bytes; ++i) {
        int high = HexDigit(hex[2 * i]), low = HexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        bytes[i] = static_cast<unsigned char>(high << 4 | low);
    }
    memcpy(options, bytes, sizeof bytes);
    /* A record of another build (another size) is refused here, as the
       hook refuses one. */
    if (options->size != sizeof(HookOptions)) return false;
    *pid = values[0];
    *tid = values[1];
    return true;
}
