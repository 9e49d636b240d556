/* Bounded text helpers. */
#include "output/text.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

size_t CopyText(char *out, size_t size, const char *src) {
    if (size == 0) return 0;
    size_t length = 0;
    if (src != nullptr) {
        while (length < size - 1 && src[length] != '\0') ++length;
        memcpy(out, src, length);
    }
    out[length] = '\0';
    return length;
}

char *FormatText(char *out, size_t size, const char *format, ...) {
    if (size == 0) return out;
    va_list args;
    va_start(args, format);
    int n = vsnprintf(out, size, format, args);
    va_end(args);
    if (n < 0) out[0] = '\0';
    out[size - 1] = '\0';
    return out;
}

size_t EscapeLineText(char *out, size_t size, const char *src) {
    static const char kHex[] = "0123456789abcdef";
    if (size == 0) return 0;
    size_t length = 0;
    for (; *src != '\0'; ++src) {
        unsigned char c = static_cast<unsigned char>(*src);
        char escape[4];
        size_t escapeLength = 0;
        if (c >= 0x20 && c != 0x7F) {
            escape[escapeLength++] = static_cast<char>(c);
        } else if (c == '\r' || c == '\n' || c == '\t') {
            escape[escapeLength++] = '\\';
            escape[escapeLength++] = c == '\r' ? 'r' : c == '\n' ? 'n' : 't';
        } else {
            escape[escapeLength++] = '\\';
            escape[escapeLength++] = 'x';
            escape[escapeLength++] = kHex[c >> 4];
            escape[escapeLength++] = kHex[c & 0xF];
        }
        if (length + escapeLength > size - 1) break;
        memcpy(out + length, escape, escapeLength);
        length += escapeLength;
    }
    out[length] = '\0';
    return length;
}
