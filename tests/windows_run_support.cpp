#include "windows_run_support.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string.h>

#include <algorithm>

namespace wt {

std::string WindowsPath(std::string path) {
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string PathFromEnvironment(const char *name) {
    char value[1024];
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n > 0 && n < sizeof value ? WindowsPath(value) : std::string();
}

bool Exists(const std::string &path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::vector<std::string> FilesIn(const std::string &folder, const std::string &pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\" + pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

std::string FreshFolder(const std::string &tag) {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string stem = std::string(temp) + tag + "_";
    for (unsigned number = 0;; ++number) {
        std::string folder = stem + std::to_string(number);
        if (CreateDirectoryA(folder.c_str(), nullptr)) return folder;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return folder;
    }
}

std::string Quoted(const std::string &argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;
    std::string out = "\"";
    for (size_t i = 0;; ++i) {
        size_t backslashes = 0;
        while (i < argument.size() && argument[i] == '\\') ++i, ++backslashes;
        if (i == argument.size()) {
            out.append(backslashes * 2, '\\');
            break;
        }
        if (argument[i] == '"') out.append(backslashes * 2 + 1, '\\').push_back('"');
        else out.append(backslashes, '\\').push_back(argument[i]);
    }
    return out + "\"";
}

std::vector<char> EnvironmentBlock(const Environment &variables) {
    std::vector<char> block;
    char *inherited = GetEnvironmentStringsA();
    for (const char *entry = inherited; *entry != '\0'; entry += strlen(entry) + 1) {
        std::string text(entry);
        std::string name = text.substr(0, text.find('=', 1));
        if (name.compare(0, 8, "WIRETAP_") == 0 || variables.count(name) != 0) continue;
        block.insert(block.end(), text.begin(), text.end());
        block.push_back('\0');
    }
    FreeEnvironmentStringsA(inherited);
    for (const auto &variable : variables) {
        std::string text = variable.first + "=" + variable.second;
        block.insert(block.end(), text.begin(), text.end());
        block.push_back('\0');
    }
    block.push_back('\0');
    return block;
}

}  // namespace wt
