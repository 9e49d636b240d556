/* The formatters of the name-resolution tracers. */
#include "tracers/resolve_formatters.h"

#include <limits.h>
#include <string.h>

#include "platform/platform.h"
#include "text/text.h"

namespace {

char *FormatUnreadableAt(char *out, size_t size, const void *pointer) {
    return FormatText(out, size, "0x%zx", PointerValue(pointer));
}

bool ReadCallerBytes(void *out, const void *from, size_t size, CallerMemory memory) {
    return memory == kMemoryChecked ? CopyProcessMemory(out, from, size) : CopyUsedMemory(out, from, size);
}

/* Appends text to out (length so far in *length), cut within size. */
void Append(char *out, size_t size, size_t *length, const char *text) {
    if (*length + 1 >= size) return;
    *length += CopyText(out + *length, size - *length, text);
}

/* ADDRINFOA and ADDRINFOW differ only in ai_canonname, which is not read. */
template <typename Entry>
char *FormatAddrInfoList(char *out, size_t size, int32_t result, Entry *const *ppResult) {
    char returned[kResultTextSize];
    FormatIntResult(returned, sizeof returned, result);
    /* The list exists only after a call that succeeded, which wrote
       *ppResult: it is read directly. */
    if (result != 0 || ppResult == nullptr) {
        CopyText(out, size, returned);
        return out;
    }
    size_t length = 0;
    if (size > 0) out[0] = '\0';
    Append(out, size, &length, returned);
    Append(out, size, &length, " (");
    const Entry *entry = *ppResult;
    if (entry == nullptr) Append(out, size, &length, kNoAddressText);
    for (int shown = 0; entry != nullptr; entry = entry->ai_next, ++shown) {
        if (shown > 0) Append(out, size, &length, ", ");
        if (shown == kAddrInfoShown) {
            Append(out, size, &length, "...");
            break;
        }
        int stated = entry->ai_addrlen > static_cast<uintptr_t>(INT_MAX) ? INT_MAX : static_cast<int>(entry->ai_addrlen);
        char address[kSockAddrTextSize];
        Append(out, size, &length, FormatSockAddrOfLength(address, sizeof address, entry->ai_addr, stated));
    }
    Append(out, size, &length, ")");
    return out;
}

/* One UTF-16 unit at text[index]. */
bool ReadUnit(const WT_WCHAR *text, size_t index, CallerMemory memory, uint16_t *unit) {
    return ReadCallerBytes(unit, text + index, sizeof *unit, memory);
}

/* UTF-8 of the units at text, up to limit units (negative: to the NUL). */
char *WideToUtf8(char *out, size_t size, const WT_WCHAR *text, long limit, CallerMemory memory, bool *anyRead) {
    *anyRead = false;
    if (size == 0) return out;
    size_t length = 0;
    size_t index = 0;
    uint16_t unit = 0;
    while (limit < 0 || static_cast<long>(index) < limit) {
        if (!ReadUnit(text, index, memory, &unit)) break;
        *anyRead = true;
        if (unit == 0) break;
        ++index;
        uint32_t point = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            uint16_t low = 0;
            if ((limit < 0 || static_cast<long>(index) < limit) && ReadUnit(text, index, memory, &low) &&
                low >= 0xDC00 && low <= 0xDFFF) {
                point = 0x10000 + ((static_cast<uint32_t>(unit) - 0xD800) << 10) + (low - 0xDC00);
                ++index;
            } else {
                point = 0xFFFD;
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            point = 0xFFFD;
        }
        unsigned char bytes[4];
        size_t count;
        if (point < 0x80) {
            bytes[0] = static_cast<unsigned char>(point);
            count = 1;
        } else if (point < 0x800) {
            bytes[0] = static_cast<unsigned char>(0xC0 | (point >> 6));
            bytes[1] = static_cast<unsigned char>(0x80 | (point & 0x3F));
            count = 2;
        } else if (point < 0x10000) {
            bytes[0] = static_cast<unsigned char>(0xE0 | (point >> 12));
            bytes[1] = static_cast<unsigned char>(0x80 | ((point >> 6) & 0x3F));
            bytes[2] = static_cast<unsigned char>(0x80 | (point & 0x3F));
            count = 3;
        } else {
            bytes[0] = static_cast<unsigned char>(0xF0 | (point >> 18));
            bytes[1] = static_cast<unsigned char>(0x80 | ((point >> 12) & 0x3F));
            bytes[2] = static_cast<unsigned char>(0x80 | ((point >> 6) & 0x3F));
            bytes[3] = static_cast<unsigned char>(0x80 | (point & 0x3F));
            count = 4;
        }
        /* A character that does not fit whole is left out, and so is the rest. */
        if (length + count > size - 1) break;
        memcpy(out + length, bytes, count);
        length += count;
    }
    out[length] = '\0';
    return out;
}

}  // namespace

char *FormatAddrInfoResult(char *out, size_t size, int32_t result, AddrInfoLayout *const *ppResult) {
    return FormatAddrInfoList(out, size, result, ppResult);
}

char *FormatAddrInfoWResult(char *out, size_t size, int32_t result, AddrInfoWLayout *const *ppResult) {
    return FormatAddrInfoList(out, size, result, ppResult);
}

const char *CallerWideText(char *out, size_t size, const WT_WCHAR *text, CallerMemory memory) {
    if (text == nullptr) return "";
    bool anyRead = false;
    WideToUtf8(out, size, text, -1, memory, &anyRead);
    if (!anyRead) return FormatUnreadableAt(out, size, text);
    return out;
}

char *CopyWideTextWithin(char *out, size_t size, const WT_WCHAR *text, long length, CallerMemory memory) {
    if (size == 0) return out;
    out[0] = '\0';
    if (text == nullptr || length <= 0) return out;
    bool anyRead = false;
    return WideToUtf8(out, size, text, length, memory, &anyRead);
}

char *FormatFamilyAddress(char *out, size_t size, int family, const void *address, CallerMemory memory) {
    if (address == nullptr) {
        CopyText(out, size, "NULL");
        return out;
    }
    unsigned char bytes[16];
    if (family == 2) {
        if (!ReadCallerBytes(bytes, address, 4, memory)) return FormatUnreadableAt(out, size, address);
        InAddrLayout in;
        memcpy(in.s_b, bytes, 4);
        return FormatInAddr(out, size, in);
    }
    if (family == kFamilyInet6) {
        if (!ReadCallerBytes(bytes, address, 16, memory)) return FormatUnreadableAt(out, size, address);
        return FormatIn6Addr(out, size, bytes);
    }
    /* A family the call does not know: the address is not read. */
    return FormatUnreadableAt(out, size, address);
}

char *FormatIntAt(char *out, size_t size, const void *value, CallerMemory memory) {
    if (value == nullptr) {
        CopyText(out, size, "NULL");
        return out;
    }
    int32_t number;
    if (!ReadCallerBytes(&number, value, sizeof number, memory)) return FormatUnreadableAt(out, size, value);
    return FormatText(out, size, "%ld", static_cast<long>(number));
}
