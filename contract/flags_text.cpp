#include "contract/flags_text.h"

bool ParseTraceFlags(const char *text, unsigned int *flags) {
    if (text == nullptr) return false;
    unsigned int base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
    }
    if (*text == '\0') return false;
    unsigned long long value = 0;
    for (; *text != '\0'; ++text) {
        char c = *text;
        unsigned int digit;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned int>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<unsigned int>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<unsigned int>(c - 'A' + 10);
        else return false;
        value = value * base + digit;
        if (value > 0xFFFFFFFFull) return false;
    }
    *flags = static_cast<unsigned int>(value);
    return true;
}
