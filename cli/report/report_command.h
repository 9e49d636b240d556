/* wiretap report [options] LOG... : reads logs.  argv[0] is the
   subcommand's name ("report"), the arguments in UTF-8 on Windows where
   the system's reading has them (common/arguments.h); returns the exit
   code of the whole command. */
#ifndef WIRETAP_CLI_REPORT_REPORT_COMMAND_H
#define WIRETAP_CLI_REPORT_REPORT_COMMAND_H

int ReportCommand(int argc, char **argv);

#endif
