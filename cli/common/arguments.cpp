#include "arguments.h"

#include <string.h>
#ifdef _WIN32
#include <windows.h>

#include "wide_text.h"

/* The C runtime's own reading of the command line, wide (msvcrt.dll). */
extern "C" int __wgetmainargs(int *argc, wchar_t ***argv, wchar_t ***environment, int expandWildcards,
                              int *startupInfo);
#endif

bool EmptyValueOption(int count, char *const *arguments, std::string *name) {
    for (int i = 0; i < count; ++i) {
        const char *argument = arguments[i];
        if (strcmp(argument, "--") == 0) return false;
        size_t length = strlen(argument);
        if (length > 3 && argument[0] == '-' && argument[1] == '-' && argument[length - 1] == '=' &&
            strchr(argument, '=') == argument + length - 1) {
            name->assign(argument, length - 1);
            return true;
        }
    }
    return false;
}

#ifdef _WIN32
bool WideArguments(int argc, wchar_t ***wide) {
    int count = 0, startupInfo = 0;
    wchar_t **arguments = nullptr, **environment = nullptr;
    if (__wgetmainargs(&count, &arguments, &environment, 0, &startupInfo) < 0 || arguments == nullptr || count != argc)
        return false;
    *wide = arguments;
    return true;
}

bool Utf8Arguments(int argc, std::vector<std::string> *out) {
    wchar_t **wide = nullptr;
    if (!WideArguments(argc, &wide)) return false;
    out->clear();
    for (int i = 0; i < argc; ++i) out->push_back(NarrowText(wide[i], CP_UTF8));
    return true;
}
#else
bool Utf8Arguments(int, std::vector<std::string> *) { return false; }
#endif
