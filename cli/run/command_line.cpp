#include "command_line.h"

namespace {

/* One argument as CommandLineToArgvW and the C runtime read it back: as it
   is when it needs no quotes; otherwise quoted, with the backslashes before
   a quote (or before the closing quote) doubled and each quote escaped. */
void AppendQuoted(std::wstring *line, const std::wstring &argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line->append(argument);
        return;
    }
    line->push_back(L'"');
    for (size_t i = 0;; ++i) {
        size_t backslashes = 0;
        while (i < argument.size() && argument[i] == L'\\') {
            ++i;
            ++backslashes;
        }
        if (i == argument.size()) {
            line->append(backslashes * 2, L'\\');
            break;
        }
        if (argument[i] == L'"') {
            line->append(backslashes * 2 + 1, L'\\');
            line->push_back(L'"');
        } else {
            line->append(backslashes, L'\\');
            line->push_back(argument[i]);
        }
    }
    line->push_back(L'"');
}

}  // namespace

size_t ArgumentStart(const wchar_t *line, size_t index, wchar_t *const *expected) {
    const wchar_t *p = line;
    std::wstring argument;
    if (*p == L'"') {
        while (*++p != L'"' && *p != L'\0') argument.push_back(*p);
        if (*p == L'"') ++p;
    } else {
        while (*p > L' ') argument.push_back(*p++);
    }
    if (argument != expected[0]) return std::wstring::npos;
    for (size_t i = 1;; ++i) {
        while (*p == L' ' || *p == L'\t') ++p;
        if (*p == L'\0') return std::wstring::npos;
        if (i == index) return static_cast<size_t>(p - line);
        argument.clear();
        bool quoted = false;
        for (;;) {
            size_t backslashes = 0;
            bool copy = true;
            while (*p == L'\\') {
                ++p;
                ++backslashes;
            }
            if (*p == L'"') {
                if (backslashes % 2 == 0) {
                    if (quoted && p[1] == L'"') ++p;
                    else copy = false;
                    quoted = !quoted;
                }
                backslashes /= 2;
            }
            argument.append(backslashes, L'\\');
            if (*p == L'\0' || (!quoted && (*p == L' ' || *p == L'\t'))) break;
            if (copy) argument.push_back(*p);
            ++p;
        }
        if (argument != expected[i]) return std::wstring::npos;
    }
}

std::wstring CommandLine(const std::vector<std::wstring> &command) {
    std::wstring line;
    const std::wstring &program = command[0];
    if (program.find_first_of(L" \t") != std::wstring::npos || program.empty()) line = L"\"" + program + L"\"";
    else line = program;
    for (size_t i = 1; i < command.size(); ++i) {
        line.push_back(L' ');
        AppendQuoted(&line, command[i]);
    }
    return line;
}

const wchar_t *ArgumentsAfterProgram(const wchar_t *line) {
    bool quoted = false;
    for (; *line != L'\0'; ++line) {
        if (*line == L'"') quoted = !quoted;
        else if (!quoted && (*line == L' ' || *line == L'\t')) break;
    }
    return line;
}
