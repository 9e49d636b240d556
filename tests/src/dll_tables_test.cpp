// WIRETAP.DLL as Windows sees it: its export table (every name at its
// ordinal, nothing else), its imports (system DLLs only) and its version
// resource, read the way Windows tools read them.
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "wiretap.h"

namespace {

struct ExpectedExport {
    unsigned ordinal;
    const char *name;
};
const ExpectedExport kExpectedExports[] = {
#include "expected_exports.inc"
};

HMODULE Library() {
    HMODULE module = GetModuleHandleA("WIRETAP.DLL");
    EXPECT_NE(module, nullptr);
    return module;
}

// The headers of this build's width: PE32 on 32-bit Windows, PE32+ on x64.
const IMAGE_NT_HEADERS *Headers(HMODULE module) {
    const BYTE *base = reinterpret_cast<const BYTE *>(module);
    const IMAGE_DOS_HEADER *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    return reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
}

#ifdef _WIN64
const WORD kMachine = IMAGE_FILE_MACHINE_AMD64;
const WORD kOptionalMagic = IMAGE_NT_OPTIONAL_HDR64_MAGIC;
const char kDescription[] = "Windows Sockets Trace Library (64-bit)";
#else
const WORD kMachine = IMAGE_FILE_MACHINE_I386;
const WORD kOptionalMagic = IMAGE_NT_OPTIONAL_HDR32_MAGIC;
const char kDescription[] = "Windows Sockets Trace Library (32-bit)";
#endif

template <typename T>
const T *At(HMODULE module, DWORD rva) {
    return reinterpret_cast<const T *>(reinterpret_cast<const BYTE *>(module) + rva);
}

TEST(DllTablesTest, ExportTableHoldsExactlyTheExpectedOrdinalsAndNames) {
    HMODULE module = Library();
    ASSERT_NE(module, nullptr);
    const IMAGE_NT_HEADERS *nt = Headers(module);
    ASSERT_EQ(nt->Signature, static_cast<DWORD>(IMAGE_NT_SIGNATURE));
    ASSERT_EQ(nt->FileHeader.Machine, kMachine);
    ASSERT_EQ(nt->OptionalHeader.Magic, kOptionalMagic);
    const IMAGE_DATA_DIRECTORY &dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    ASSERT_NE(dir.VirtualAddress, 0u);
    const IMAGE_EXPORT_DIRECTORY *exports = At<IMAGE_EXPORT_DIRECTORY>(module, dir.VirtualAddress);
    EXPECT_STREQ(At<char>(module, exports->Name), "WIRETAP.DLL");

    const DWORD *names = At<DWORD>(module, exports->AddressOfNames);
    const WORD *nameOrdinals = At<WORD>(module, exports->AddressOfNameOrdinals);
    const DWORD *functions = At<DWORD>(module, exports->AddressOfFunctions);
    std::set<std::pair<unsigned, std::string>> actual;
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        actual.insert({exports->Base + nameOrdinals[i], At<char>(module, names[i])});
    std::set<std::pair<unsigned, std::string>> expected;
    for (const ExpectedExport &e : kExpectedExports) expected.insert({e.ordinal, e.name});
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(expected.size(), 45u);

    // no export without a name: every used slot of the address table is named
    unsigned used = 0;
    for (DWORD i = 0; i < exports->NumberOfFunctions; ++i) used += functions[i] != 0 ? 1 : 0;
    EXPECT_EQ(used, exports->NumberOfNames);

    // and each name finds its code by name and by ordinal alike
    for (const ExpectedExport &e : kExpectedExports) {
        FARPROC byName = GetProcAddress(module, e.name);
        FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(e.ordinal));
        EXPECT_NE(byName, nullptr) << e.name;
        EXPECT_EQ(byName, byOrdinal) << e.name;
    }
}

TEST(DllTablesTest, ImportsNameOnlySystemDlls) {
    HMODULE module = Library();
    ASSERT_NE(module, nullptr);
    const IMAGE_NT_HEADERS *nt = Headers(module);
    const IMAGE_DATA_DIRECTORY &dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    ASSERT_NE(dir.VirtualAddress, 0u);
    std::set<std::string> imported;
    for (const IMAGE_IMPORT_DESCRIPTOR *d = At<IMAGE_IMPORT_DESCRIPTOR>(module, dir.VirtualAddress); d->Name != 0; ++d) {
        std::string name = At<char>(module, d->Name);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
        imported.insert(name);
    }
    const std::set<std::string> allowed = {"KERNEL32.DLL", "MSVCRT.DLL", "USER32.DLL"};
    for (const std::string &name : imported) EXPECT_TRUE(allowed.count(name)) << "imports " << name;
    EXPECT_TRUE(imported.count("KERNEL32.DLL"));
    EXPECT_EQ(nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT].VirtualAddress, 0u);
}

std::string QueryString(const std::vector<char> &info, const char *name) {
    char *value = nullptr;
    UINT length = 0;
    std::string key = std::string("\\StringFileInfo\\040904E4\\") + name;
    if (!VerQueryValueA(info.data(), key.c_str(), reinterpret_cast<void **>(&value), &length) || value == nullptr)
        return "<missing>";
    return std::string(value);
}

TEST(DllTablesTest, VersionResourceAgreesWithDllGetVersion) {
    char path[MAX_PATH + 1] = {0};
    ASSERT_GT(GetModuleFileNameA(Library(), path, MAX_PATH), 0u);
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &handle);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, info.data()));

    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void **>(&fixed), &length));
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    WT_DLLVERSIONINFO version = {sizeof version, 0, 0, 0, 0};
    ASSERT_EQ(DllGetVersion(&version), 0);
    EXPECT_EQ(fixed->dwFileVersionMS, (version.dwMajorVersion << 16) | version.dwMinorVersion);
    EXPECT_EQ(fixed->dwFileVersionLS, version.dwBuildNumber);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00030000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 3012u);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    WORD *translation = nullptr;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void **>(&translation), &length));
    ASSERT_EQ(length, 4u) << "one translation";
    EXPECT_EQ(translation[0], 0x0409);
    EXPECT_EQ(translation[1], 0x04E4);

    EXPECT_EQ(QueryString(info, "FileDescription"), kDescription);
    EXPECT_EQ(QueryString(info, "InternalName"), "WIRETAP");
    EXPECT_EQ(QueryString(info, "OriginalFilename"), "WIRETAP.DLL");
    EXPECT_EQ(QueryString(info, "FileVersion"), "3.00.3012");
    EXPECT_EQ(QueryString(info, "ProductVersion"), "3.00.3012");
    for (const char *ours : {"CompanyName", "ProductName", "LegalCopyright"})
        EXPECT_NE(QueryString(info, ours).find("WIRETAP"), std::string::npos) << ours;
}

}  // namespace
