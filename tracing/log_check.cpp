#include "log_check.h"

namespace {

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

/* Another process may create the file between the two opens, or delete it:
   each open is tried again a few times, and neither touches its content. */
template <typename Char, typename Open>
bool CheckTraceLog(const Char *path, Open open, bool *created, DWORD *error) {
    *created = false;
    *error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < 4; ++attempt) {
        HANDLE file = open(path, FILE_APPEND_DATA, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return true;
        }
        *error = GetLastError();
        if (*error != ERROR_FILE_NOT_FOUND) return false;
        file = open(path, FILE_APPEND_DATA, kShareAll, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            *created = true;
            return true;
        }
        *error = GetLastError();
        if (*error != ERROR_FILE_EXISTS && *error != ERROR_ALREADY_EXISTS) return false;
    }
    return false;
}

}  // namespace

bool CheckTraceLogW(const wchar_t *path, bool *created, DWORD *error) {
    return CheckTraceLog(path, CreateFileW, created, error);
}

bool CheckTraceLogA(const char *path, bool *created, DWORD *error) {
    return CheckTraceLog(path, CreateFileA, created, error);
}
