/* wiretap: the command that runs programs under WIRETAP and reads its logs,
   in the manner of git: wiretap SUBCOMMAND [options] [--] ...  This file
   is the table of subcommands and the dispatch to them; each lives in a
   folder of its own (report/, run/, attach/), what they share in common/. */
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "arguments.h"
#include "report/report_command.h"
#include "version_text.h"
#ifdef _WIN32
#include "attach/attach_command.h"
#include "run/run_command.h"
#endif

namespace {

const char kUsage[] =
    "usage: wiretap SUBCOMMAND [options] [--] ...\n"
    "\n"
#ifdef _WIN32
    "  run [-o LOG] [--flags MASK] [-f] [-q] [--sync] [-t] [-T] [-v] [-s N] [-k [N]] [-e EXPR] [-c] [-C]\n"
    "      [-S ORDER] [--capture FILE] [--] PROGRAM [ARGUMENTS...]\n"
    "                 run a 32-bit or 64-bit Windows program with its socket calls traced\n"
    "  attach [run's options: -o LOG, --flags MASK, -f, -q, --sync, -t, -T, -v, -s N, -k [N], -e EXPR,\n"
    "      -c, -C, -S ORDER] [--seconds N] PID\n"
    "                 trace a running Windows program's socket calls until Ctrl-C, then let it go\n"
#endif
    "  report [options] LOG...\n"
    "                 summarise, decode or export WIRETAP logs (- for standard input)\n"
    "\n"
    "  wiretap SUBCOMMAND --help   the options of one subcommand (or: wiretap help SUBCOMMAND)\n"
    "  wiretap --version           the version\n";

struct Subcommand {
    const char *name;
    /* Takes the arguments from the subcommand's name on; null where this
       build has no such subcommand, which absent then explains. */
    int (*command)(int argc, char **argv);
    /* The arguments as the system gave them, in UTF-8 (Windows): report
       takes its names so, and a log named outside the ANSI code page opens. */
    bool utf8Arguments;
    const char *absent;
};

const Subcommand kSubcommands[] = {
    {"report", ReportCommand, true, nullptr},
#ifdef _WIN32
    {"run", RunCommand, false, nullptr},
    {"attach", AttachCommand, false, nullptr},
    /* Not for users: the hook DLL of the other width hands a child here. */
    {"--hook-child", HookChildCommand, false, nullptr},
#else
    {"run", nullptr, false,
     "wiretap: run traces Windows programs: use wiretap.exe of the win32 or win64 build "
     "(this build reads logs: wiretap report)\n"},
    {"attach", nullptr, false,
     "wiretap: attach traces Windows programs: use wiretap.exe of the win32 or win64 build "
     "(this build reads logs: wiretap report)\n"},
#endif
};

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        fputs(kUsage, stderr);
        return 2;
    }
    const char *name = argv[1];
    /* wiretap help SUBCOMMAND is wiretap SUBCOMMAND --help, as in git. */
    char help[] = "--help";
    char *helpArguments[] = {argv[0], argc > 2 ? argv[2] : nullptr, help, nullptr};
    if (strcmp(name, "help") == 0 && argc > 2 && argv[2][0] != '-') {
        name = argv[2];
        argc = 3;
        argv = helpArguments;
    }
    if (strcmp(name, "--help") == 0 || strcmp(name, "-h") == 0 || strcmp(name, "help") == 0) {
        fputs(kUsage, stdout);
        return 0;
    }
    if (strcmp(name, "--version") == 0) {
        printf("%s\n", WiretapVersionText());
        return 0;
    }
    for (const Subcommand &subcommand : kSubcommands) {
        if (strcmp(name, subcommand.name) != 0) continue;
        if (subcommand.command == nullptr) {
            fputs(subcommand.absent, stderr);
            return 2;
        }
        std::vector<std::string> utf8;
        if (subcommand.utf8Arguments && argv != helpArguments && Utf8Arguments(argc, &utf8)) {
            std::vector<char *> pointers;
            for (std::string &argument : utf8) pointers.push_back(&argument[0]);
            pointers.push_back(nullptr);
            return subcommand.command(argc - 1, pointers.data() + 1);
        }
        return subcommand.command(argc - 1, argv + 1);
    }
    fprintf(stderr, "wiretap: no such subcommand: %s (see wiretap --help)\n", name);
    return 2;
}
