#include "files.h"

#include <stdlib.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <windows.h>
#include <wchar.h>

#include "wide_text.h"
#endif

namespace report {

namespace {

#ifdef _WIN32
/* A UTF-8 name as Windows takes it; a name that is no UTF-8 (bytes of the
   ANSI code page, from a caller of its own) is read in that code page. */
std::wstring Wide(const std::string &text) {
    std::wstring wide;
    if (!ExactWideText(text, CP_UTF8, &wide)) wide = WideText(text, CP_ACP);
    return wide;
}
#endif

}  // namespace

FILE *OpenFile(const std::string &path, const char *mode) {
#ifdef _WIN32
    return _wfopen(Wide(path).c_str(), Wide(mode).c_str());
#else
    return fopen(path.c_str(), mode);
#endif
}

bool LookAtFile(const std::string &path, FileFacts *facts) {
#ifdef _WIN32
    struct _stat64 info;
    if (_wstat64(Wide(path).c_str(), &info) != 0) return false;
#else
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return false;
#endif
    facts->size = static_cast<long long>(info.st_size);
    facts->folder = (info.st_mode & S_IFMT) == S_IFDIR;
    facts->device = static_cast<unsigned long long>(info.st_dev);
    facts->inode = static_cast<unsigned long long>(info.st_ino);
    return true;
}

bool IsFolder(const std::string &path) {
    FileFacts facts;
    return LookAtFile(path, &facts) && facts.folder;
}

bool SameFile(const std::string &a, const std::string &b) {
    FileFacts first, second;
    if (!LookAtFile(a, &first) || !LookAtFile(b, &second)) return false;
    if (first.inode != 0 || second.inode != 0) return first.device == second.device && first.inode == second.inode;
#ifdef _WIN32
    /* The Windows runtime gives no inode: the full paths are compared. */
    wchar_t fullA[4096], fullB[4096];
    if (_wfullpath(fullA, Wide(a).c_str(), 4096) == nullptr || _wfullpath(fullB, Wide(b).c_str(), 4096) == nullptr)
        return _wcsicmp(Wide(a).c_str(), Wide(b).c_str()) == 0;
    return _wcsicmp(fullA, fullB) == 0;
#else
    return false;
#endif
}

}  // namespace report
