/* The library's version: the one place for DllGetVersion and the version
   resource.  Plain defines only, so that the resource compiler reads it.
   The numbers and their text come from project(VERSION) in CMakeLists.txt,
   through the header that CMake generates (cmake/version.cmake). */
#ifndef WIRETAP_VERSION_H
#define WIRETAP_VERSION_H

#include "wiretap_version.h"
#define WIRETAP_VERSION_PLATFORM 1              /* DLLVER_PLATFORM_WINDOWS */

#endif /* WIRETAP_VERSION_H */
