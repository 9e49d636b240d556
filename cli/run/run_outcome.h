/* How wiretap run ends and what it tells: its exit codes, in the manner of
   env(1) and timeout(1) (run_command.cpp lists when each is given), and its
   messages on standard error, "wiretap: ..." one a line. */
#ifndef WIRETAP_CLI_RUN_RUN_OUTCOME_H
#define WIRETAP_CLI_RUN_RUN_OUTCOME_H

#include <stdio.h>

#include <string>

const int kExitBadUsage = 2;
/* The program ended with 0, but its logs could not take every line (a full
   disk): "wiretap: N lines lost: the disk is full (LOG)". */
const int kExitLinesLost = 120;
const int kExitCannotTrace = 125;
const int kExitNotAProgram = 126;
const int kExitNotFound = 127;

inline void Say(const std::string &text) { fprintf(stderr, "wiretap: %s\n", text.c_str()); }

#endif
