/*
 * The text of a trace-flag mask, as WIRETAP_FLAGS, `wiretap run --flags`
 * and the demo's --flags take it: decimal digits, or hexadecimal digits
 * after 0x or 0X, worth at most 32 bits; nothing else (no sign, no spaces,
 * no suffix, not empty).  "10" is ten, "0x10" sixteen.
 */
#ifndef WIRETAP_CONTRACT_FLAGS_TEXT_H
#define WIRETAP_CONTRACT_FLAGS_TEXT_H

/* Stores the mask and returns true when text is well formed; otherwise
   returns false and leaves *flags as it was.  text may be null (false). */
bool ParseTraceFlags(const char *text, unsigned int *flags);

#endif
