/* A program of the other width goes to that width's wiretap.exe, with
   wiretap's whole command line: the user types one command for both. */
#ifndef WIRETAP_CLI_RUN_HAND_OVER_H
#define WIRETAP_CLI_RUN_HAND_OVER_H

#include <string>

/* Hands the whole command to the other width's wiretap.exe in folder and
   returns its exit code: it traces the program and reports as this one
   would.  Ctrl-C reaches both; this one waits.  program: as given, for
   the message when that wiretap.exe cannot be started. */
int HandOver(const std::wstring &folder, const std::string &program);

#endif
