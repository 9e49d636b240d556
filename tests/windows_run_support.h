// What the Windows tests that run other programs share (win32 only): paths
// handed over by ctest, folders of their own, command lines and
// environments as a started program reads them.
#ifndef WIRETAP_WINDOWS_RUN_SUPPORT_H
#define WIRETAP_WINDOWS_RUN_SUPPORT_H

#include <map>
#include <string>
#include <vector>

namespace wt {

// ctest hands over Unix paths; under Wine they are on drive Z:.
std::string WindowsPath(std::string path);
// The variable's value as a Windows path; empty when unset.
std::string PathFromEnvironment(const char *name);

bool Exists(const std::string &path);
// The names of the files in folder that match pattern, sorted.
std::vector<std::string> FilesIn(const std::string &folder, const std::string &pattern);
// A new empty folder inside the test program's own temporary folder (which
// goes when the program ends), named after tag.
std::string FreshFolder(const std::string &tag);

// One argument as CommandLineToArgvW reads it back.
std::string Quoted(const std::string &argument);

// Variables to set for a started program.
typedef std::map<std::string, std::string> Environment;
// The test program's environment without its WIRETAP_ settings (a test
// states each one it means), with variables added: a block for
// CreateProcess.
std::vector<char> EnvironmentBlock(const Environment &variables);

}  // namespace wt

#endif
