/* The command's arguments beyond what CLI11 reads: an option left with an
   empty value, and on Windows the arguments as the system gave them
   (UTF-16), not through the ANSI code page. */
#ifndef WIRETAP_CLI_COMMON_ARGUMENTS_H
#define WIRETAP_CLI_COMMON_ARGUMENTS_H

#include <string>
#include <vector>

/* The first of count arguments that is an option with an empty value after
   its '=' ("--log="), up to a "--": CLI11 would take the next argument for
   its value.  *name: the option ("--log"); false when there is none. */
bool EmptyValueOption(int count, char *const *arguments, std::string *name);

/* The whole command's arguments (argv[0] the command) in UTF-8, as the
   system gave them, when the C runtime's wide reading has argc of them,
   as many as main's argv: a name outside the ANSI code page stays whole.
   false, and *out untouched, otherwise and on builds other than Windows. */
bool Utf8Arguments(int argc, std::vector<std::string> *out);

#ifdef _WIN32
/* The C runtime's wide reading of the command line (msvcrt.dll's, the same
   reading as main's argv without the code page), when it has argc
   arguments: *wide then points at them, owned by the runtime. */
bool WideArguments(int argc, wchar_t ***wide);
#endif

#endif
