/* The processes that wiretap run starts: the program, or the other
   width's wiretap.exe, each with wiretap's handles and console. */
#ifndef WIRETAP_CLI_RUN_CHILD_PROCESS_H
#define WIRETAP_CLI_RUN_CHILD_PROCESS_H

#include <windows.h>

/* CreateProcessW with the handles inherited.  Wine's CreateProcess fails
   now and then with ERROR_INTERNAL_ERROR when many processes start at once
   (seen with eight launchers at a time on two cores): nothing has started
   then, and the start is tried again, a few times, before it is given up. */
BOOL StartProcess(const wchar_t *path, wchar_t *commandLine, DWORD flags, STARTUPINFOW *startup,
                  PROCESS_INFORMATION *process);

/* The console's Ctrl-C and Ctrl-Break, ignored by wiretap while it waits
   for a process that gets them too (SetConsoleCtrlHandler). */
BOOL WINAPI IgnoreInterrupt(DWORD event);

#endif
