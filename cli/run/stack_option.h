/* `wiretap run -k`: the option whose count may be left out. */
#ifndef WIRETAP_CLI_RUN_STACK_OPTION_H
#define WIRETAP_CLI_RUN_STACK_OPTION_H

#include <CLI/CLI.hpp>

/* -k alone (the argument after it not a number) stands for -k 0, the call
   site without callers: the option is given its 0 attached ("-k0",
   "--stack-trace=0") in place, so that every argument keeps its place.
   Only wiretap's own arguments are looked at: up to "--", or the first
   that is neither an option of app nor the value of one.  With
   lastIsOperand (wiretap attach ... PID) the last argument is the
   command's own, never -k's count: "-k 1234" as the last two is -k alone
   and the PID. */
void AttachBareStackCount(const CLI::App &app, int argc, char **argv, bool lastIsOperand = false);

#endif /* WIRETAP_CLI_RUN_STACK_OPTION_H */
