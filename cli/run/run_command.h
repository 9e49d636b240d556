/* The subcommands of wiretap run's folder (Windows only).  Each takes the
   arguments from its own name on (argv[0] is the subcommand's name) and
   returns the exit code of the whole command. */
#ifndef WIRETAP_CLI_RUN_RUN_COMMAND_H
#define WIRETAP_CLI_RUN_RUN_COMMAND_H

/* wiretap run [options] [--] PROGRAM [ARGUMENTS...] : traces a program. */
int RunCommand(int argc, char **argv);

/* wiretap --hook-child PID TID FORM RECORD : queues this width's
   hook DLL's start on the main thread TID of the suspended process PID,
   for a hook DLL of the other width that follows its children
   (hook_child.cpp).  The exit code is the InjectOutcome. */
int HookChildCommand(int argc, char **argv);

#endif
