/* Bounded text helpers shared by the whole library. */
#ifndef WIRETAP_TEXT_H
#define WIRETAP_TEXT_H

#include <stddef.h>
#include <stdint.h>

/* The printf checks of a format function.  The library formats with the C
   runtime's standard printf (mingw-w64's own on Windows, which knows "%zx"
   as the C standard has it), so the checks are the standard ones there too,
   not those of the system's older msvcrt printf. */
#if defined(__MINGW32__)
#  define WIRETAP_PRINTF_CHECK(at, first) __attribute__((format(gnu_printf, at, first)))
#elif defined(__GNUC__)
#  define WIRETAP_PRINTF_CHECK(at, first) __attribute__((format(printf, at, first)))
#else
#  define WIRETAP_PRINTF_CHECK(at, first)
#endif

/* Copies at most size - 1 characters of src and a NUL into out (nothing
   when size is 0); a null src copies as an empty text.  Returns the length
   copied. */
size_t CopyText(char *out, size_t size, const char *src);

/* Formats into out, always terminated within size, cut when too long.
   Returns out. */
char *FormatText(char *out, size_t size, const char *format, ...) WIRETAP_PRINTF_CHECK(3, 4);

enum { kDecimalSize = 12 };   /* "-2147483648" and a NUL */

/* Writes value in decimal (a '-' before a negative one) into out, which
   has room for kDecimalSize characters, and a NUL.  Returns the length,
   without the NUL.  printf's "%d" and "%u" without its cost. */
size_t WriteDecimal(char *out, int64_t value);

/* Copies src into out with CR, LF, the other control characters below 0x20
   and 0x7F written as escapes (\r, \n, \t, \xNN), so that no text can split
   or forge a line; every other byte stands as it is.  Never cuts an escape
   in half.  Returns the length written; out is always terminated. */
size_t EscapeLineText(char *out, size_t size, const char *src);

#endif /* WIRETAP_TEXT_H */
