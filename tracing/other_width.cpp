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

void HookChildArguments(DWORD pid, DWORD tid, const HookOptions &options, wchar_t *out, size_t size) {
    static const wchar_t kHex[] = L"0123456789abcdef";
    wchar_t log[2 * sizeof options.log + 1];
    size_t n = 0;
    for (size_t i = 0; i < sizeof options.log && options.log[i] != '\0'; ++i) {
        unsigned char c = static_cast<unsigned char>(options.log[i]);
        log[n++] = kHex[c >> 4];
        log[n++] = kHex[c & 0xF];
    }
    if (n == 0) log[n++] = L'-';
    log[n] = L'\0';
    _snwprintf(out, size, L"--hook-child %lu %lu 0x%lx %lu %lu %ls", static_cast<unsigned long>(pid),
               static_cast<unsigned long>(tid),
               static_cast<unsigned long>(options.flags), static_cast<unsigned long>(options.followChildren),
               static_cast<unsigned long>(options.debug), log);
    out[size - 1] = L'\0';
}

bool ParseHookChildArguments(int argc, char **argv, DWORD *pid, DWORD *tid, HookOptions *options) {
    if (argc != 6) return false;
    memset(options, 0, sizeof *options);
    options->size = sizeof *options;
    char *end = nullptr;
    unsigned long values[5];
    for (int i = 0; i < 5; ++i) {
        values[i] = strtoul(argv[i], &end, 0);
        if (end == argv[i] || *end != '\0') return false;
    }
    *pid = values[0];
    *tid = values[1];
    options->flags = values[2];
    options->followChildren = values[3] != 0;
    options->debug = values[4] != 0;
    const char *hex = argv[5];
    if (strcmp(hex, "-") == 0) return true;
    size_t length = strlen(hex);
    if (length % 2 != 0 || length / 2 >= sizeof options->log) return false;
    for (size_t i = 0; i < length / 2; ++i) {
        char pair[3] = {hex[2 * i], hex[2 * i + 1], '\0'};
        unsigned long c = strtoul(pair, &end, 16);
        if (*end != '\0' || c == 0) return false;
        options->log[i] = static_cast<char>(c);
    }
    return true;
}
