#include "contract/log_pattern.h"

#include <stdio.h>
#include <string.h>

bool TraceLogPatternFits(const char *pattern) {
    size_t widest = 0;
    for (const char *c = pattern; *c != '\0'; ++c) {
        if (c[0] == '%' && (c[1] == 'p' || c[1] == 't')) {
            widest += 10;
            ++c;
        } else {
            ++widest;
        }
    }
    return widest <= kTraceLogPathMax;
}

bool ExpandTraceLogPattern(const char *pattern, unsigned long process, unsigned long thread, char *out,
                           unsigned size) {
    unsigned used = 0;
    for (const char *c = pattern; *c != '\0'; ++c) {
        char digits[16];
        const char *piece = digits;
        if (c[0] == '%' && (c[1] == 'p' || c[1] == 't')) {
            snprintf(digits, sizeof digits, "%lu", c[1] == 'p' ? process : thread);
            ++c;
        } else {
            digits[0] = *c;
            digits[1] = '\0';
        }
        size_t n = strlen(piece);
        if (used + n + 1 > size) return false;
        memcpy(out + used, piece, n);
        used += static_cast<unsigned>(n);
    }
    if (used + 1 > size) return false;
    out[used] = '\0';
    return true;
}
