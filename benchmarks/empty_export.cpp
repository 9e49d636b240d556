/* The empty exported call: see empty_export.h. */
#include "empty_export.h"

extern "C" int WIRETAP_API BenchEmptyConnect(int result, WT_SOCKET, const WT_SOCKADDR *, int) { return result; }
