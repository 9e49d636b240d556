/* wiretap run's drainer: a thread of wiretap.exe that takes the traced
   processes' lines from the line channel (tracing/line_channel.h) and
   appends them to their logs, until the program has ended. */
#ifndef WIRETAP_CLI_RUN_LINE_DRAIN_H
#define WIRETAP_CLI_RUN_LINE_DRAIN_H

#include <stddef.h>

#include "line_channel.h"

struct LineDrain;
/* Makes the channel and starts the thread; its name into name.  logPattern:
   the run's log as given, or its default file (the only logs the channel
   takes lines for).  Null when either cannot be had (the program then
   writes its own lines).  seen, when given, sees every batch of lines
   taken, and append says whether they go to their logs too
   (WatchLineChannel). */
LineDrain *StartLineDrain(char *name, size_t size, const char *logPattern, LineChannelSeen seen = nullptr,
                          void *seenContext = nullptr, bool append = true);
/* The same with captured taking the capture records (WatchLineCapture). */
LineDrain *StartCapturingLineDrain(char *name, size_t size, const char *logPattern, LineChannelSeen seen,
                                   void *seenContext, bool append, LineChannelCaptured captured,
                                   void *capturedContext);
/* Stops the thread after a last pass, closes the channel (processes still
   writing go straight to their logs) and the logs.  What went wrong with
   the channel on the way is said on stderr.  lines, when not null: how
   many lines it took in all (for `wiretap attach`, whose program writes
   no more by then).  lost, when not null: how many lines their logs could
   not take (a full disk), each said on stderr. */
void StopLineDrain(LineDrain *drain, unsigned long long *lines = nullptr, unsigned long long *lost = nullptr);

#endif
