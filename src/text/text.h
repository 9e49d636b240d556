/* Bounded text helpers shared by the whole library. */
#ifndef WIRETAP_TEXT_H
#define WIRETAP_TEXT_H

#include <stddef.h>
#include <stdint.h>

/* Copies at most size - 1 characters of src and a NUL into out (nothing
   when size is 0); a null src copies as an empty text.  Returns the length
   copied. */
size_t CopyText(char *out, size_t size, const char *src);

/* Formats into out, always terminated within size, cut when too long.
   Returns out. */
char *FormatText(char *out, size_t size, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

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
