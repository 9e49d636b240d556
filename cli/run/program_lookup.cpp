#include "program_lookup.h"

#include <windows.h>

#include <string.h>
#include <algorithm>
#include <vector>

std::wstring OwnFolder() {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return std::wstring();
    std::wstring folder(path, n);
    size_t slash = folder.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1);
}

bool IsFile(const std::wstring &path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsFolder(const std::wstring &path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsBatchFile(const std::wstring &path) {
    size_t dot = path.find_last_of(L'.');
    if (dot == std::wstring::npos || path.find_first_of(L"\\/", dot) != std::wstring::npos) return false;
    std::wstring extension = path.substr(dot);
    return _wcsicmp(extension.c_str(), L".bat") == 0 || _wcsicmp(extension.c_str(), L".cmd") == 0;
}

bool FindProgram(const std::wstring &name, std::wstring *path) {
    if (name.empty()) return false;
    size_t base = name.find_last_of(L"\\/:");
    base = base == std::wstring::npos ? 0 : base + 1;
    std::wstring file = name.find(L'.', base) == std::wstring::npos ? name + L".exe" : name;
    auto fullPath = [](const std::wstring &relative, std::wstring *out) {
        DWORD n = GetFullPathNameW(relative.c_str(), 0, nullptr, nullptr);
        if (n == 0) return false;
        std::vector<wchar_t> full(n);
        n = GetFullPathNameW(relative.c_str(), n, full.data(), nullptr);
        if (n == 0 || n >= full.size()) return false;
        out->assign(full.data(), n);
        return true;
    };
    if (base != 0) return fullPath(file, path) && IsFile(*path);
    std::vector<std::wstring> folders(1, L".");
    DWORD n = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    std::vector<wchar_t> list(n + 1, L'\0');
    if (n > 0 && GetEnvironmentVariableW(L"PATH", list.data(), n) < n) {
        std::wstring text(list.data());
        for (size_t at = 0; at <= text.size();) {
            size_t end = text.find(L';', at);
            if (end == std::wstring::npos) end = text.size();
            std::wstring folder = text.substr(at, end - at);
            folder.erase(std::remove(folder.begin(), folder.end(), L'"'), folder.end());
            if (!folder.empty()) folders.push_back(folder);
            at = end + 1;
        }
    }
    for (const std::wstring &folder : folders) {
        wchar_t last = folder.back();
        std::wstring candidate = folder + (last == L'\\' || last == L'/' ? L"" : L"\\") + file;
        if (IsFile(candidate) && fullPath(candidate, path)) return true;
    }
    return false;
}

ProgramKind ProgramKindOf(const std::wstring &path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return kNotAProgram;
    unsigned char header[4096];
    DWORD got = 0;
    BOOL read = ReadFile(file, header, sizeof header, &got, nullptr);
    CloseHandle(file);
    if (!read || got < 0x40 || header[0] != 'M' || header[1] != 'Z') return kNotAProgram;
    DWORD at = header[0x3c] | header[0x3d] << 8 | header[0x3e] << 16 | static_cast<DWORD>(header[0x3f]) << 24;
    if (at > got - 4 - 20 - 2 || memcmp(header + at, "PE\0\0", 4) != 0) return kNotAProgram;
    const unsigned char *fileHeader = header + at + 4;
    unsigned machine = fileHeader[0] | fileHeader[1] << 8;
    unsigned characteristics = fileHeader[18] | fileHeader[19] << 8;
    unsigned magic = fileHeader[20] | fileHeader[21] << 8;
    if ((characteristics & IMAGE_FILE_DLL) != 0 || (characteristics & IMAGE_FILE_EXECUTABLE_IMAGE) == 0) return kNotAProgram;
    if (machine == 0xAA64 /* ARM64 */) return kProgramArm64;
    if (machine == IMAGE_FILE_MACHINE_I386 && magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) return kProgram32;
    if (machine == IMAGE_FILE_MACHINE_AMD64 && magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) return kProgram64;
    return kNotAProgram;
}
