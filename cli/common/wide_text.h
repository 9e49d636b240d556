/* UTF-16 text and the byte texts of a code page (CP_UTF8, CP_ACP), through
   the system's conversions: the one place of the command that makes them.
   Windows only. */
#ifndef WIRETAP_CLI_COMMON_WIDE_TEXT_H
#define WIRETAP_CLI_COMMON_WIDE_TEXT_H

#include <string>

/* text in the code page; a character that the page lacks becomes its best
   fit or the page's default character.  Empty when it cannot be made. */
std::string NarrowText(const std::wstring &text, unsigned int codePage);

/* text in the code page when every character has a form of its own there
   (no best fit, no default character); false otherwise.  For the ANSI and
   OEM pages: in CP_UTF8 every character has one (NarrowText). */
bool ExactNarrowText(const std::wstring &text, unsigned int codePage, std::string *out);

/* Bytes of the code page as UTF-16, a sequence that is not valid there
   read as the system reads it.  Empty when it cannot be made. */
std::wstring WideText(const std::string &text, unsigned int codePage);

/* The same, false when a sequence of bytes is not valid in the code page. */
bool ExactWideText(const std::string &text, unsigned int codePage, std::wstring *out);

/* NarrowText and WideText in the ANSI code page (main's argv is in it). */
std::string WideToAnsi(const std::wstring &text);
std::wstring AnsiToWide(const std::string &text);

#endif
