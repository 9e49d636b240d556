/* wiretap run's log: its path as WIRETAP takes it (in the ANSI code page,
   a name outside it by its short name), its default, the process's own
   with %p expanded, and whether it opens. */
#ifndef WIRETAP_CLI_RUN_LOG_PATH_H
#define WIRETAP_CLI_RUN_LOG_PATH_H

#include <windows.h>

#include <stddef.h>

#include <string>

/* Whether the log opens for appending, as WIRETAP will open it (see
   log_check.h: a missing log is created, empty, and kept).  *why: the
   system's reason. */
bool LogOpens(const std::string &path, std::string *why);

/* WIRETAP's own default: WIRELOG.LOG in the temporary folder. */
std::string DefaultLog();

/* The log with %p expanded (the process's own); %t stays, one log per thread. */
std::string ProcessLog(const std::string &pattern, DWORD process);

/* The value of -o/--log as the system gave it: among wiretap's own
   arguments (count of them at arguments), the last whose ANSI reading, or
   whose part after -o or --log=, is what CLI11 read. */
std::wstring WideLogArgument(const std::string &value, wchar_t *const *arguments, size_t count);

/* The log path as WIRETAP takes it, in the ANSI code page (its API's): as
   it is when every character has its form there; otherwise a folder or
   file name outside the code page is given by its short name, the file
   then made (empty, kept: log_check.h) so that it has one.  false, with
   *why, when that cannot be done. */
bool AnsiLogPath(const std::wstring &path, std::string *out, std::string *why);

#endif
