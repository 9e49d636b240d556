/* --follow: the lines of a log as they are appended, in the manner of
   tail -f: the last ten lines first, then every new line, until SIGINT or
   SIGTERM.  The log may be deleted and made again, cut, or cut and written
   again past where it was read (seen by its identity, its size, its first
   bytes and the bytes before that place): it is then read again from its
   start, and a note on standard error says so.  A log that is not there
   (not yet, or no longer) or cannot be opened is said once on standard
   error, "cannot read LOG: REASON; waiting for it", and waited for; one
   that was not there at the start is read from its start when it comes.
   The file is opened only
   while it is read, so that a writer on Windows can delete it meanwhile.
   Offsets are 64-bit on every build. */
#ifndef WIRETAP_REPORT_FOLLOW_H
#define WIRETAP_REPORT_FOLLOW_H

#include <stdint.h>

#include <functional>
#include <string>
#include <string_view>

namespace report {

/* Calls line(text, number) for every complete line (with its ending; a
   line longer than kMaxLineLength cut as LineReader cuts it); number counts
   from 1 in the current file.  Returns when a stop signal arrives.
   pollMilliseconds: how long it waits between looks. */
void FollowLog(const std::string &path, const std::function<void(std::string_view, uint64_t)> &line,
               int pollMilliseconds = 200);

}  // namespace report

#endif
