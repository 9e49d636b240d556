#include "files.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

namespace report {

namespace {

#ifdef _WIN32
typedef struct _stat64 Info;
int Look(const std::string &path, Info *info) { return _stat64(path.c_str(), info); }
#else
typedef struct stat Info;
int Look(const std::string &path, Info *info) { return stat(path.c_str(), info); }
#endif

}  // namespace

bool IsFolder(const std::string &path) {
    Info info;
    return Look(path, &info) == 0 && (info.st_mode & S_IFMT) == S_IFDIR;
}

bool SameFile(const std::string &a, const std::string &b) {
    Info first, second;
    if (Look(a, &first) != 0 || Look(b, &second) != 0) return false;
    if (first.st_ino != 0 || second.st_ino != 0) return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
#ifdef _WIN32
    /* The Windows runtime gives no inode: the full paths are compared. */
    char fullA[4096], fullB[4096];
    if (_fullpath(fullA, a.c_str(), sizeof fullA) == nullptr || _fullpath(fullB, b.c_str(), sizeof fullB) == nullptr)
        return _stricmp(a.c_str(), b.c_str()) == 0;
    return _stricmp(fullA, fullB) == 0;
#else
    return false;
#endif
}

}  // namespace report
