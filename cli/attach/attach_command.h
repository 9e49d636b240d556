/* wiretap attach [options] PID : traces a program that runs already, until
   Ctrl-C, --seconds N or its end, then lets it go (Windows only). */
#ifndef WIRETAP_CLI_ATTACH_ATTACH_COMMAND_H
#define WIRETAP_CLI_ATTACH_ATTACH_COMMAND_H

int AttachCommand(int argc, char **argv);

#endif
