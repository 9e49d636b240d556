/* The library's version: the one place for DllGetVersion and the version
   resource.  Plain defines only, so that the resource compiler reads it. */
#ifndef WIRETAP_VERSION_H
#define WIRETAP_VERSION_H

#define WIRETAP_VERSION_MAJOR 3
#define WIRETAP_VERSION_MINOR 0
#define WIRETAP_VERSION_BUILD 3012
#define WIRETAP_VERSION_PLATFORM 1              /* DLLVER_PLATFORM_WINDOWS */
#define WIRETAP_VERSION_TEXT "3.00.3012"

#endif /* WIRETAP_VERSION_H */
