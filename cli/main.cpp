/* wiretap: the command that runs programs under WIRETAP and reads its logs,
   in the manner of git: wiretap SUBCOMMAND [options] [--] ... */
#include <stdio.h>
#include <string.h>

#include "commands.h"
#include "contract/version.h"

namespace {

const char kUsage[] =
    "usage: wiretap SUBCOMMAND [options] [--] ...\n"
    "\n"
#ifdef _WIN32
    "  run [-o LOG] [--flags MASK] [-f] [-q] [--sync] [-t] [-T] [-v] [-s N] [--] PROGRAM [ARGUMENTS...]\n"
    "                 run a 32-bit or 64-bit Windows program with its socket calls traced\n"
#endif
    "  report [options] LOG...\n"
    "                 summarise, decode or export WIRETAP logs (- for standard input)\n"
    "\n"
    "  wiretap SUBCOMMAND --help   the options of one subcommand (or: wiretap help SUBCOMMAND)\n"
    "  wiretap --version           the version\n";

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
    if (strcmp(command, "report") == 0) return ReportCommand(argc - 1, argv + 1);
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
