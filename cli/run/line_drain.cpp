/* wiretap run's drainer (see line_drain.h). */
#include "line_drain.h"

#include <windows.h>

#include <atomic>
#include <stdio.h>

#include "line_channel.h"

struct LineDrain {
    LineChannel *channel;
    HANDLE thread;
    std::atomic<bool> stop;
    std::atomic<unsigned long long> lines;
};

namespace {

/* A pass as soon as the last one took something; a while after the last
   line, a pause of a millisecond between passes, so that a line is in its
   log within a few milliseconds of its call. */
DWORD WINAPI DrainLoop(void *argument) {
    LineDrain *drain = static_cast<LineDrain *>(argument);
    unsigned idle = 0;
    while (!drain->stop.load(std::memory_order_acquire)) {
        if (unsigned taken = DrainLineChannel(drain->channel)) {
            drain->lines.fetch_add(taken, std::memory_order_relaxed);
            idle = 0;
        } else if (++idle < 2000) {
            SwitchToThread();
        } else {
            Sleep(1);
        }
    }
    return 0;
}

void SayOnStderr(const char *text) { fprintf(stderr, "wiretap: %s\n", text); }

}  // namespace

LineDrain *StartLineDrain(char *name, size_t size, const char *logPattern, LineChannelSeen seen, void *seenContext,
                          bool append) {
    return StartCapturingLineDrain(name, size, logPattern, seen, seenContext, append, nullptr, nullptr);
}

LineDrain *StartCapturingLineDrain(char *name, size_t size, const char *logPattern, LineChannelSeen seen,
                                   void *seenContext, bool append, LineChannelCaptured captured,
                                   void *capturedContext) {
    LineChannel *channel = CreateLineChannel(name, size, logPattern);
    if (channel == nullptr) return nullptr;
    if (seen != nullptr) WatchLineChannel(channel, seen, seenContext, append);
    if (captured != nullptr) WatchLineCapture(channel, captured, capturedContext);
    LineDrain *drain = new LineDrain;
    drain->channel = channel;
    drain->stop.store(false);
    drain->lines.store(0);
    drain->thread = CreateThread(nullptr, 0, DrainLoop, drain, 0, nullptr);
    if (drain->thread == nullptr) {
        CloseLineChannel(channel, SayOnStderr);
        delete drain;
        return nullptr;
    }
    return drain;
}

void StopLineDrain(LineDrain *drain, unsigned long long *lines, unsigned long long *lost) {
    if (lost != nullptr) *lost = 0;
    if (drain == nullptr) return;
    drain->stop.store(true, std::memory_order_release);
    WaitForSingleObject(drain->thread, INFINITE);
    CloseHandle(drain->thread);
    if (lines != nullptr) {
        while (unsigned taken = DrainLineChannel(drain->channel)) drain->lines.fetch_add(taken, std::memory_order_relaxed);
        *lines = drain->lines.load();
    }
    unsigned long long lostLines = CloseLineChannel(drain->channel, SayOnStderr);
    if (lost != nullptr) *lost = lostLines;
    delete drain;
}
