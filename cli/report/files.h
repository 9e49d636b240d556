/* The files the reader is named.  A name is UTF-8 on every build: on
   Windows the command's arguments come as the system gave them (UTF-16),
   so that a log named outside the ANSI code page opens, and its name
   stands in the JSON, CSV and page as UTF-8.  Also: whether a name is a
   folder (no log is one), and whether two names are one file (the page
   must never be written over a log it reads). */
#ifndef WIRETAP_REPORT_FILES_H
#define WIRETAP_REPORT_FILES_H

#include <stdio.h>

#include <string>

namespace report {

/* fopen of a UTF-8 name. */
FILE *OpenFile(const std::string &path, const char *mode);

/* A file's size and identity (64-bit sizes on both builds; no inode on
   Windows: 0). */
struct FileFacts {
    long long size = 0;
    bool folder = false;
    unsigned long long device = 0, inode = 0;
};
/* false (errno set) when the name cannot be looked at. */
bool LookAtFile(const std::string &path, FileFacts *facts);

/* Whether path names a folder. */
bool IsFolder(const std::string &path);

/* Whether a and b name the same existing file: the same device and inode
   where the system has them, otherwise the same full path (in any case on
   Windows, whose names ignore it). */
bool SameFile(const std::string &a, const std::string &b);

}  // namespace report

#endif
