/* The subcommands of the wiretap command.  Each takes the arguments after
   its own name (argv[0] is the subcommand's name) and returns the exit
   code of the whole command. */
#ifndef WIRETAP_CLI_COMMANDS_H
#define WIRETAP_CLI_COMMANDS_H

#include <string>

/* wiretap report [options] LOG... : reads logs (cli/report/). */
int ReportCommand(int argc, char **argv);

#ifdef _WIN32
/* wiretap run [options] [--] PROGRAM [ARGUMENTS...] : traces a program
   (cli/run/, Windows only). */
int RunCommand(int argc, char **argv);
/* wiretap attach [options] PID : traces a program that runs already, until
   Ctrl-C, --seconds N or its end (cli/attach/, Windows only). */
int AttachCommand(int argc, char **argv);
/* wiretap --hook-child PID TID FLAGS FOLLOW DEBUG LOG : queues this width's
   hook DLL's start on the main thread TID of the suspended process PID, for a hook DLL of the other width
   that follows its children (cli/run/hook_child.cpp).  The exit code is
   the InjectOutcome. */
int HookChildCommand(int argc, char **argv);
#endif

/* "wiretap 3.00.3012 (WIRETAP.DLL 3.00.3012)" */
const char *WiretapVersionText();

/* The first of count arguments that is an option with an empty value after
   its '=' ("--log="), up to a "--": CLI11 would take the next argument for
   its value.  *name: the option ("--log"); false when there is none. */
bool EmptyValueOption(int count, char *const *arguments, std::string *name);

#endif /* WIRETAP_CLI_COMMANDS_H */
