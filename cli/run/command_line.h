/* A program's command line, written and read as the C runtime and
   CommandLineToArgvW read one: wiretap run hands the program its part of
   wiretap's own line as it stands, and makes one only where that line
   cannot be read so. */
#ifndef WIRETAP_CLI_RUN_COMMAND_LINE_H
#define WIRETAP_CLI_RUN_COMMAND_LINE_H

#include <stddef.h>

#include <string>
#include <vector>

/* Where argument `index` begins in line, read as the C runtime reads a
   command line: argv[0] up to the first blank or, when it starts with a
   quote, up to the next quote (quotes only, no escapes); then arguments
   parted by blanks, where 2n backslashes and a quote are n backslashes and
   a quote that opens or closes a quoted part, 2n+1 backslashes and a quote
   are n backslashes and a literal quote, and a doubled quote inside a
   quoted part is a literal quote that closes it.  Each argument read on
   the way must be what the runtime gave (expected[0] to expected[index-1]);
   npos when one differs or the line ends first. */
size_t ArgumentStart(const wchar_t *line, size_t index, wchar_t *const *expected);

/* The command line of the program, made from its arguments where
   wiretap's own line could not be read as the runtime read it: its name as
   given (argv[0] takes no escapes, only quotes), then its arguments, each
   quoted where it needs it. */
std::wstring CommandLine(const std::vector<std::wstring> &command);

/* The command line after its first argument (wiretap.exe's own name), as
   the system gave it: the other width's wiretap.exe reads the same
   arguments.  argv[0] takes no escapes, only quotes. */
const wchar_t *ArgumentsAfterProgram(const wchar_t *line);

#endif
