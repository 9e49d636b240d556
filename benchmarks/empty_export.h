/* The floor of a traced call: an exported function of a separate shared
   library (a separate DLL on Windows) with the shape of TX_connect that does
   nothing but return its first argument.  The compiler of the caller cannot
   see its body, so every call is a real call through the export. */
#ifndef WIRETAP_BENCH_EMPTY_EXPORT_H
#define WIRETAP_BENCH_EMPTY_EXPORT_H

#include "wiretap.h"

#ifdef __cplusplus
extern "C" {
#endif

WIRETAP_EXPORT int WIRETAP_API BenchEmptyConnect(int result, WT_SOCKET s, const WT_SOCKADDR *name, int namelen);

#ifdef __cplusplus
}
#endif

#endif /* WIRETAP_BENCH_EMPTY_EXPORT_H */
