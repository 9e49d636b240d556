/*
 * The other width: a 32-bit program is traced by the 32-bit wiretap.exe
 * and hook DLL, a 64-bit one by the 64-bit ones, and a hook of one width
 * cannot load itself into a process of the other.  Each width's files
 * stand in a folder of their own (both DLLs keep their names), and each
 * finds the other's folder from its own:
 *
 *   - beside it in the build tree: ...\win32\bin\ and ...\win64\bin\;
 *   - as installed: the 32-bit files in F\, the 64-bit ones in F\x64\.
 *
 * A folder counts when it holds wiretap.exe and WIRETAP_HOOK.DLL.
 * wiretap.exe hands a program of the other width to the other wiretap.exe
 * (the same arguments, its exit code passed back), and the hook hands a
 * child of the other width (with -f) to the other wiretap.exe's
 * --hook-child, which loads the other hook into it with the same settings.
 */
#ifndef WIRETAP_OTHER_WIDTH_H
#define WIRETAP_OTHER_WIDTH_H

#include <windows.h>
#include <stddef.h>

#include "hook_inject.h"

/* Whether this build is 64-bit. */
#ifdef _WIN64
const bool kOwn64 = true;
#else
const bool kOwn64 = false;
#endif

/* The other width's folder, ending in a separator, into out (size
   characters); ownFolder ends in a separator.  False when no candidate
   holds the files; tried then lists the candidates, separated by "; ",
   for a message (when not null). */
bool FindOtherWidthFolder(const wchar_t *ownFolder, wchar_t *out, size_t size, wchar_t *tried, size_t triedSize);

/* Whether process is 64-bit (false also when it cannot be told). */
bool IsProcess64(HANDLE process);

/* The form of the --hook-child arguments that HookChildArguments writes;
   raised when the form changes (a change of HookOptions alone shows in its
   size field, which both ends check). */
enum { kHookChildForm = 1 };

/* Room for the arguments (characters, the NUL included). */
enum { kHookChildArgumentsSize = 64 + 2 * sizeof(HookOptions) };

/* The wiretap.exe arguments that hand a suspended child (its process and
   main thread) to the other width's hook: "--hook-child PID TID FORM
   RECORD", the whole HookOptions record as hexadecimal bytes, so that every
   setting crosses (and none needs quoting).  size: at least
   kHookChildArgumentsSize. */
void HookChildArguments(DWORD pid, DWORD tid, const HookOptions &options, wchar_t *out, size_t size);

/* Reads them back (argv after "--hook-child": 4 values); false when they
   are not what HookChildArguments of this form and this record writes. */
bool ParseHookChildArguments(int argc, char **argv, DWORD *pid, DWORD *tid, HookOptions *options);

#endif /* WIRETAP_OTHER_WIDTH_H */
