/* Trace settings of the calling thread, and the library's version. */
#include "output/text.h"
#include "traces/trace_registry.h"
#include "exports/version.h"
#include "wiretap.h"

/* WSAGetTraceFile (ordinal 1005) */
extern "C" int WIRETAP_API WSAGetTraceFile(char *buffer, int size) {
    if (buffer == nullptr || size < 1) return 0;
    ThreadTrace *trace = FindThreadTrace();
    if (trace == nullptr) return 0;
    return static_cast<int>(CopyText(buffer, static_cast<size_t>(size), trace->logPath));
}

/* WSASetTraceFlags (ordinal 1006): the new flags take effect with the next line. */
extern "C" int WIRETAP_API WSASetTraceFlags(unsigned int flags) {
    ThreadTrace *trace = FindThreadTrace();
    if (trace == nullptr) return 0;
    unsigned int previous = trace->flags;
    trace->flags = flags != 0 ? flags : TRACE_FLAG_ALL;
    return static_cast<int>(previous);
}

/* WSAGetTraceFlags (ordinal 1007) */
extern "C" int WIRETAP_API WSAGetTraceFlags(void) {
    ThreadTrace *trace = FindThreadTrace();
    return trace == nullptr ? 0 : static_cast<int>(trace->flags);
}

/* DllGetVersion (ordinal 501): the shell's version convention.  The two
   failure values are the historical ones, not today's E_POINTER and
   E_INVALIDARG. */
extern "C" WT_HRESULT WIRETAP_API DllGetVersion(WT_DLLVERSIONINFO *info) {
    if (info == nullptr) return static_cast<WT_HRESULT>(0x80000005u);
    if (info->cbSize != sizeof(WT_DLLVERSIONINFO)) return static_cast<WT_HRESULT>(0x80000003u);
    info->dwMajorVersion = WIRETAP_VERSION_MAJOR;
    info->dwMinorVersion = WIRETAP_VERSION_MINOR;
    info->dwBuildNumber = WIRETAP_VERSION_BUILD;
    info->dwPlatformID = WIRETAP_VERSION_PLATFORM;
    return 0;
}

namespace {

/* The version text agrees with the numbers: "M.mm.bbbb". */
constexpr bool VersionTextAgrees(const char *text, int major, int minor, int build) {
    int value = 0, part = 0, parts[3] = {0, 0, 0};
    for (; *text != '\0'; ++text) {
        if (*text == '.') {
            if (part >= 2) return false;
            parts[part++] = value;
            value = 0;
        } else {
            value = value * 10 + (*text - '0');
        }
    }
    parts[part] = value;
    return part == 2 && parts[0] == major && parts[1] == minor && parts[2] == build;
}
static_assert(VersionTextAgrees(WIRETAP_VERSION_TEXT, WIRETAP_VERSION_MAJOR, WIRETAP_VERSION_MINOR,
                                WIRETAP_VERSION_BUILD),
              "the version text and numbers disagree");

}  // namespace
