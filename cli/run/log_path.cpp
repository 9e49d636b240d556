#include "log_path.h"

#include <vector>

#include "log_check.h"
#include "wide_text.h"

namespace {

/* The system's text for an error code, without its full stop. */
std::string SystemReason(DWORD error) {
    char text[512] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, sizeof text,
                   nullptr);
    std::string reason(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.')) reason.pop_back();
    return reason.empty() ? "error " + std::to_string(error) : reason;
}

/* text in the ANSI code page, when every character has its form there. */
bool ToAnsi(const std::wstring &text, std::string *out) { return ExactNarrowText(text, CP_ACP, out); }

std::wstring ShortName(const std::wstring &path) {
    DWORD n = GetShortPathNameW(path.c_str(), nullptr, 0);
    if (n == 0) return std::wstring();
    std::vector<wchar_t> name(n);
    n = GetShortPathNameW(path.c_str(), name.data(), n);
    return n > 0 && n < name.size() ? std::wstring(name.data(), n) : std::wstring();
}

}  // namespace

bool LogOpens(const std::string &path, std::string *why) {
    bool created = false;
    DWORD error = 0;
    if (CheckTraceLogA(path.c_str(), &created, &error)) return true;
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) *why = "it is a folder";
    else *why = SystemReason(error);
    return false;
}

std::string DefaultLog() {
    char temp[MAX_PATH];
    DWORD n = GetTempPathA(sizeof temp, temp);
    return n > 0 && n < sizeof temp ? std::string(temp) + "WIRELOG.LOG" : std::string("WIRELOG.LOG");
}

std::string ProcessLog(const std::string &pattern, DWORD process) {
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'p') {
            out += std::to_string(process);
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

std::wstring WideLogArgument(const std::string &value, wchar_t *const *arguments, size_t count) {
    for (size_t i = count; i-- > 0;) {
        std::wstring argument(arguments[i]);
        if (WideToAnsi(argument) == value) return argument;
        for (const wchar_t *prefix : {L"--log=", L"-o"}) {
            size_t n = wcslen(prefix);
            if (argument.compare(0, n, prefix) == 0 && WideToAnsi(argument.substr(n)) == value) return argument.substr(n);
        }
    }
    return AnsiToWide(value);
}

bool AnsiLogPath(const std::wstring &path, std::string *out, std::string *why) {
    if (ToAnsi(path, out)) return true;
    size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) slash = 0;
    std::wstring folder = path.substr(0, slash), name = path.substr(slash + 1);
    std::string folderText, nameText;
    if (!ToAnsi(folder, &folderText) && !ToAnsi(ShortName(folder), &folderText)) {
        *why = "its folder has no name in the ANSI code page, nor a short one";
        return false;
    }
    if (ToAnsi(name, &nameText)) {
        *out = folderText + "\\" + nameText;
        return true;
    }
    if (name.find(L"%p") != std::wstring::npos || name.find(L"%t") != std::wstring::npos) {
        *why = "its file name is outside the ANSI code page and holds %p or %t (each log would need a short name)";
        return false;
    }
    bool created = false;
    DWORD error = 0;
    std::string shortName;
    if (!CheckTraceLogW(path.c_str(), &created, &error) || !ToAnsi(ShortName(path), &shortName)) {
        *why = error != 0 ? SystemReason(error) : "it has no short name in the ANSI code page";
        return false;
    }
    size_t shortSlash = shortName.find_last_of("\\/");
    *out = folderText + "\\" + shortName.substr(shortSlash == std::string::npos ? 0 : shortSlash + 1);
    return true;
}
