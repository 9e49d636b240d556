/* Bounded text helpers. */
#include "text/text.h"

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

size_t WriteDecimal(char *out, int64_t value) {
    /* only 32-bit values reach here, signed or unsigned */
    char digits[kDecimalSize];
    size_t count = 0;
    uint64_t magnitude = value < 0 ? 0u - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0 && count < kDecimalSize - 1);
    size_t length = 0;
    if (value < 0) out[length++] = '-';
    while (count > 0 && length < kDecimalSize - 1) out[length++] = digits[--count];
    out[length] = '\0';
    return length;
}

size_t EscapeLineText(char *out, size_t size, const char *src) {
    static const char kHex[] = "0123456789abcdef";
    if (size == 0) return 0;
    size_t length = 0;
    const size_t limit = size - 1;
    for (; *src != '\0'; ++src) {
        unsigned char c = static_cast<unsigned char>(*src);
        if (c >= 0x20 && c != 0x7F) {
            if (length + 1 > limit) break;
            out[length++] = static_cast<char>(c);
        } else if (c == '\r' || c == '\n' || c == '\t') {
            if (length + 2 > limit) break;
            out[length++] = '\\';
            out[length++] = c == '\r' ? 'r' : c == '\n' ? 'n' : 't';
        } else {
            if (length + 4 > limit) break;
            out[length++] = '\\';
            out[length++] = 'x';
            out[length++] = kHex[c >> 4];
            out[length++] = kHex[c & 0xF];
        }
    }
    out[length] = '\0';
    return length;
}
