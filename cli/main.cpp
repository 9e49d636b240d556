/* wiretap: the command that runs programs under WIRETAP and reads its logs,
   in the manner of git: wiretap SUBCOMMAND [options] [--] ... */
#include <stdio.h>
#include <string.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <string>
#include <vector>

#include "commands.h"
#include "contract/version.h"

namespace {

const char kUsage[] =
    "usage: wiretap SUBCOMMAND [options] [--] ...\n"
    "\n"
#ifdef _WIN32
    "  run [-o LOG] [--flags MASK] [-f] [-q] [--sync] [-t] [-T] [-v] [-s N] [-k [N]] [--] PROGRAM [ARGUMENTS...]\n"
    "                 run a 32-bit or 64-bit Windows program with its socket calls traced\n"
#endif
    "  report [options] LOG...\n"
    "                 summarise, decode or export WIRETAP logs (- for standard input)\n"
    "\n"
    "  wiretap SUBCOMMAND --help   the options of one subcommand (or: wiretap help SUBCOMMAND)\n"
    "  wiretap --version           the version\n";

#ifdef _WIN32
/* The C runtime's own reading of the command line, wide (msvcrt.dll). */
extern "C" int __wgetmainargs(int *argc, wchar_t ***argv, wchar_t ***environment, int expandWildcards,
                              int *startupInfo);

/* The arguments as the system gave them, in UTF-8, when the runtime's wide
   reading has as many as argv: report takes its names so, and a log named
   outside the ANSI code page opens.  Empty otherwise. */
std::vector<std::string> Utf8Arguments(int argc) {
    int count = 0, startupInfo = 0;
    wchar_t **wide = nullptr, **environment = nullptr;
    std::vector<std::string> out;
    if (__wgetmainargs(&count, &wide, &environment, 0, &startupInfo) < 0 || wide == nullptr || count != argc) return out;
    for (int i = 0; i < count; ++i) {
        int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string text(n > 0 ? static_cast<size_t>(n) : 1, '\0');
        if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &text[0], n, nullptr, nullptr);
        text.resize(strlen(text.c_str()));
        out.push_back(text);
    }
    return out;
}
#endif

}  // namespace

const char *WiretapVersionText() {
    return "wiretap " WIRETAP_VERSION_TEXT " (WIRETAP.DLL " WIRETAP_VERSION_TEXT ")";
}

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

int main(int argc, char **argv) {
    if (argc < 2) {
        fputs(kUsage, stderr);
        return 2;
    }
    const char *command = argv[1];
    /* wiretap help SUBCOMMAND is wiretap SUBCOMMAND --help, as in git. */
    char help[] = "--help";
    char *helpArguments[] = {argv[0], argc > 2 ? argv[2] : nullptr, help, nullptr};
    if (strcmp(command, "help") == 0 && argc > 2 && argv[2][0] != '-') {
        command = argv[2];
        argc = 3;
        argv = helpArguments;
    }
    if (strcmp(command, "--help") == 0 || strcmp(command, "-h") == 0 || strcmp(command, "help") == 0) {
        fputs(kUsage, stdout);
        return 0;
    }
    if (strcmp(command, "--version") == 0) {
        printf("%s\n", WiretapVersionText());
        return 0;
    }
    if (strcmp(command, "report") == 0) {
#ifdef _WIN32
        if (argv != helpArguments) {
            std::vector<std::string> utf8 = Utf8Arguments(argc);
            std::vector<char *> pointers;
            for (std::string &argument : utf8) pointers.push_back(&argument[0]);
            pointers.push_back(nullptr);
            if (!utf8.empty()) return ReportCommand(argc - 1, pointers.data() + 1);
        }
#endif
        return ReportCommand(argc - 1, argv + 1);
    }
#ifdef _WIN32
    /* Not for users: the hook DLL of the other width hands a child here. */
    if (strcmp(command, "--hook-child") == 0) return HookChildCommand(argc - 2, argv + 2);
#endif
    if (strcmp(command, "run") == 0) {
#ifdef _WIN32
        return RunCommand(argc - 1, argv + 1);
#else
        fputs("wiretap: run traces Windows programs: use wiretap.exe of the win32 or win64 build "
              "(this build reads logs: wiretap report)\n",
              stderr);
        return 2;
#endif
    }
    fprintf(stderr, "wiretap: no such subcommand: %s (see wiretap --help)\n", command);
    return 2;
}
