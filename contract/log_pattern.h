/*
 * A log path as the launcher and the wrapping DLLs take it: %p and %t stand
 * for the process and thread id, in decimal (one log per process and/or per
 * thread); every other character is itself.
 */
#ifndef WIRETAP_CONTRACT_LOG_PATTERN_H
#define WIRETAP_CONTRACT_LOG_PATTERN_H

/* Where a log path may hold %p and %t (the process and thread id, in
   decimal), a path is refused when its widest expansion (ten digits each)
   would exceed the 255 characters that WIRETAP keeps. */
const unsigned kTraceLogPathMax = 255;
bool TraceLogPatternFits(const char *pattern);
/* pattern with %p and %t replaced; false when the result does not fit in
   size (at most kTraceLogPathMax + 1 is ever needed). */
bool ExpandTraceLogPattern(const char *pattern, unsigned long process, unsigned long thread, char *out,
                           unsigned size);

#endif
