/* What the reader must know of the files it is named: whether a name is a
   folder (no log is one), and whether two names are one file (the page
   must never be written over a log it reads). */
#ifndef WIRETAP_REPORT_FILES_H
#define WIRETAP_REPORT_FILES_H

#include <string>

namespace report {

/* Whether path names a folder. */
bool IsFolder(const std::string &path);

/* Whether a and b name the same existing file: the same device and inode
   where the system has them, otherwise the same full path (in any case on
   Windows, whose names ignore it). */
bool SameFile(const std::string &a, const std::string &b);

}  // namespace report

#endif
