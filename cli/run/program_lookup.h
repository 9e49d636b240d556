/* The program that wiretap run is to trace: where it is, as the command
   line finds a program, and what it is, from its PE headers; and the
   folder of wiretap.exe itself, where the hook DLL is. */
#ifndef WIRETAP_CLI_RUN_PROGRAM_LOOKUP_H
#define WIRETAP_CLI_RUN_PROGRAM_LOOKUP_H

#include <string>

/* The folder of wiretap.exe, ending in a separator; empty when it is not
   known. */
std::wstring OwnFolder();

bool IsFile(const std::wstring &path);
bool IsFolder(const std::wstring &path);
/* Whether the name ends in an extension that cmd.exe runs, not the loader. */
bool IsBatchFile(const std::wstring &path);

/* The program's file, found as the command line finds a program: a name
   with a folder or drive in it stands for that file (relative to the
   current folder); a bare name is looked for in the current folder, then in
   each folder of PATH in turn (wiretap's own folder is not searched unless
   it is one of them).  A name without an extension gets .exe, as
   CreateProcess gives it.  *path: its full path. */
bool FindProgram(const std::wstring &name, std::wstring *path);

enum ProgramKind { kProgram32, kProgram64, kProgramArm64, kNotAProgram };

/* From the PE headers: MZ, PE\0\0, the machine and the optional header's
   magic, and not a DLL: an x86 program (PE32) or an x64 one (PE32+).  An
   ARM64 program is told apart for the message. */
ProgramKind ProgramKindOf(const std::wstring &path);

#endif
