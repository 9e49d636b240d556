/*
 * The line channel of `wiretap run`: traced processes put their lines into
 * memory shared with wiretap.exe, which appends them to the logs and keeps
 * the logs open.  32-bit Windows only.
 *
 * wiretap.exe makes one named section (CreateLineChannel) and hands its name
 * to the hook DLL in the hook's settings; every traced process of one run
 * (the program and, with -f, its children) maps it and takes a ring of its
 * own (LineChannelAttach).  A ring is a queue of fixed slots in the manner of
 * a bounded queue with one sequence word per slot:
 *
 *   writer   takes a ticket (reserve++, by exchange) no more than the
 *            ring's slots past the drainer's mark (the ring is full until
 *            the mark moves); claims the slot's word (ticket + 2); copies
 *            the log's path and the line; publishes the word (ticket + 1).
 *            Then the line has returned.
 *   drainer  takes the records in ticket order; for consecutive records of
 *            one path it makes one append (under the append lock), then
 *            frees their slots and moves its mark.  A record whose word is
 *            not yet published is waited for while its writer process lives;
 *            once the process is gone it is dropped whole (its call never
 *            returned), so no line is torn and none is lost that returned.
 *
 * wiretap.exe stamps the section's heartbeat word with its tick count on
 * every pass.  A writer that finds the stamp older than kLauncherStaleMs asks
 * the system, once per such period, whether wiretap.exe still runs (a wait
 * of no time on its process handle, opened when the ring was taken); when
 * it does not, or when wiretap.exe has closed the channel on its way out,
 * the process drains its own ring and writes its later lines straight to the
 * log, opening, appending and closing for each.  One word per ring (its
 * drainer) says which process drains it, so that no record is taken twice.
 *
 * wiretap.exe may also live and not drain: stopped (SIGSTOP, a debugger),
 * hung, or kept from the ring by a drainer word that another process holds.
 * A writer whose ring stays full with its mark standing still for
 * kHandOverMs takes the ring over: it says so in the ring (handedOver),
 * drains it itself and writes straight from then on.  wiretap.exe reads the
 * word once it holds the drainer word, and takes nothing more from a ring
 * handed over while its writer lives; a pass it was in the middle of when
 * it stopped is finished first, and the writer takes the rest after it.
 *
 * The rings are written by the traced processes, so wiretap.exe believes
 * nothing there that a writer could not have left: a mark that moves back,
 * a ticket counter more than the ring's slots past the mark, or a slot word
 * that says neither free, claimed nor published, ends the ring's drain for
 * good (the ring is refused: its writer goes straight to the log, and no
 * later process takes it); a record for a path other than the run's log
 * (with %p and %t as numbers), or not one whole line ending in CR LF, is
 * dropped.  Both are said when the channel closes.
 *
 * wiretap.exe may end between a batch's append and the move of its mark.
 * So before the bytes go out it tells the batch in the ring (its tickets,
 * its length, and the log's size while it holds the append lock); a process
 * taking its ring over gathers that batch again from its slots and reads the
 * log there: the same bytes mean the batch is in the log and its records are
 * passed over, anything else means it is not and it is appended.
 */
#ifndef WIRETAP_TRACING_LINE_CHANNEL_H
#define WIRETAP_TRACING_LINE_CHANNEL_H

#include <stddef.h>
#include <stdint.h>

enum {
    kLineChannelNameSize = 64,
    kLauncherStaleMs = 300,
};

/* The path a capture record goes by in the ring (no log's: it begins with
   a control character).  wiretap.exe hands such a record, with the id of
   the ring's writer, to WatchLineCapture's function instead of a log; a
   process that drains its own ring (wiretap.exe gone) drops it. */
#define kCaptureRecordPath "\x01" "capture"
enum { kCaptureRecordPathLength = 8 };

/* The traced process's side. */

/* Maps the channel of that name and takes a ring; false when there is none
   to be had (the process then writes straight to its logs). */
bool LineChannelAttach(const char *name);
/* A TraceLineSink: the line into the ring (or, once wiretap.exe is gone,
   straight to the log).  Returns length when the line was taken whole. */
size_t LineChannelSink(void *context, const char *path, const char *line, size_t length);
/* A capture record (contract/capture_record.h) into the ring; false when
   it cannot go (no channel, wiretap.exe gone, too long): it is dropped. */
bool LineChannelCapture(const void *record, size_t length);
/* At the process's end: what is left in the ring goes to the log when
   wiretap.exe is gone.  Waits for no thread. */
void LineChannelProcessEnd();
/* When no thread of the process writes lines any more and it goes on
   (tracing stopped): the ring and the section are let go; a later
   LineChannelAttach may take another channel. */
void LineChannelDetach();

/* wiretap.exe's side. */
struct LineChannel;
/* Makes the section; its name into name.  logPattern: the run's log as
   given (%p and %t unexpanded), or its default file; records for other
   paths, and records that are not one whole line, are dropped.  Null when
   it cannot be made. */
LineChannel *CreateLineChannel(char *name, size_t size, const char *logPattern);
/* Hands every batch of lines taken (one or more whole lines of one log,
   CR LF each) to seen before it is appended, on the thread that drains or
   closes the channel; append false: the lines are not appended (wiretap
   run -c, which only counts them).  Before the first pass. */
typedef void (*LineChannelSeen)(void *context, const char *path, const char *lines, size_t size);
void WatchLineChannel(LineChannel *channel, LineChannelSeen seen, void *context, bool append);
/* Hands every capture record taken to captured, with the id of the process
   whose ring it was in; captured returns false for bytes that are not a
   whole record, and those are counted and said when the channel closes.
   Without it capture records are dropped.  Before the first pass. */
typedef bool (*LineChannelCaptured)(void *context, uint32_t pid, const char *record, size_t length);
void WatchLineCapture(LineChannel *channel, LineChannelCaptured captured, void *context);
/* One pass over every ring: returns the records taken (0: nothing to do). */
unsigned DrainLineChannel(LineChannel *channel);
/* Says the channel is closed (writers left go straight to their logs), takes
   what is left, closes the logs and the section.  What went wrong on the
   way (a process whose ring was refused, records dropped, lines that a log
   could not take: "N lines lost: the disk is full (LOG)") is told through
   say, a line each.  Returns the lines lost that way. */
unsigned long long CloseLineChannel(LineChannel *channel, void (*say)(const char *text));

#endif /* WIRETAP_TRACING_LINE_CHANNEL_H */
