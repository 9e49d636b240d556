#include "wide_text.h"

#include <windows.h>

std::string NarrowText(const std::wstring &text, unsigned int codePage) {
    if (text.empty()) return std::string();
    const int length = static_cast<int>(text.size());
    int n = WideCharToMultiByte(codePage, 0, text.c_str(), length, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(codePage, 0, text.c_str(), length, &out[0], n, nullptr, nullptr);
    return out;
}

bool ExactNarrowText(const std::wstring &text, unsigned int codePage, std::string *out) {
    if (text.empty()) {
        out->clear();
        return true;
    }
    const int length = static_cast<int>(text.size());
    BOOL lossy = FALSE;
    int n = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.c_str(), length, nullptr, 0, nullptr, &lossy);
    if (lossy || n == 0) return false;
    out->assign(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.c_str(), length, &(*out)[0], n, nullptr, &lossy);
    return !lossy;
}

namespace {

bool ToWide(const std::string &text, unsigned int codePage, DWORD flags, std::wstring *out) {
    out->clear();
    if (text.empty()) return true;
    const int length = static_cast<int>(text.size());
    int n = MultiByteToWideChar(codePage, flags, text.c_str(), length, nullptr, 0);
    if (n <= 0) return false;
    out->assign(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, flags, text.c_str(), length, &(*out)[0], n);
    return true;
}

}  // namespace

std::wstring WideText(const std::string &text, unsigned int codePage) {
    std::wstring out;
    ToWide(text, codePage, 0, &out);
    return out;
}

bool ExactWideText(const std::string &text, unsigned int codePage, std::wstring *out) {
    return ToWide(text, codePage, MB_ERR_INVALID_CHARS, out);
}

std::string WideToAnsi(const std::wstring &text) { return NarrowText(text, CP_ACP); }

std::wstring AnsiToWide(const std::string &text) { return WideText(text, CP_ACP); }
