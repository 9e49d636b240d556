#include "follow.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#endif

#include <algorithm>
#include <chrono>
#include <deque>
#include <thread>

#include "files.h"
#include "line_reader.h"
#include "text_escape.h"

namespace report {

namespace {

volatile sig_atomic_t g_stop = 0;

extern "C" void StopFollowing(int) { g_stop = 1; }

/* A file's size and identity (files.h).  On Windows it gives no inode: the
   bytes compared below tell a new file there. */
struct FileState {
    long long size = 0;
    bool knownIdentity = false;
    unsigned long long device = 0, inode = 0;
};

bool LookAt(const std::string &path, FileState *state) {
    FileFacts facts;
    if (!LookAtFile(path, &facts)) return false;
    state->size = facts.size;
    state->knownIdentity = facts.inode != 0;
    state->device = facts.device;
    state->inode = facts.inode;
    return true;
}

/* The descriptor is read directly, never through the FILE's buffer. */
bool SeekTo(FILE *file, long long offset) {
#ifdef _WIN32
    return _lseeki64(fileno(file), offset, SEEK_SET) == offset;
#else
    return lseek(fileno(file), static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
#endif
}

long ReadSome(FILE *file, char *buffer, size_t size) {
    long n;
    do {
        n = static_cast<long>(read(fileno(file), buffer, static_cast<unsigned>(size)));
    } while (n < 0 && errno == EINTR);
    return n;
}

/* The bytes at offset, as many as fit in size (fewer at the end). */
std::string BytesAt(FILE *file, long long offset, size_t size) {
    std::string bytes(size, '\0');
    if (!SeekTo(file, offset)) return std::string();
    size_t got = 0;
    while (got < size) {
        long n = ReadSome(file, &bytes[got], size - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

/* How much of the start of the file, and of what lies before the offset,
   is kept to tell the same file grown from a file cut and written again. */
const size_t kMarkBytes = 256;

}  // namespace

void FollowLog(const std::string &path, const std::function<void(std::string_view, uint64_t)> &line,
               int pollMilliseconds) {
    g_stop = 0;
    signal(SIGINT, StopFollowing);
    signal(SIGTERM, StopFollowing);

    bool first = true;           /* the first look shows only the last ten lines */
    bool present = false;
    bool seen = false;           /* read at least once */
    bool waiting = false;        /* said that it cannot be read, and not read since */
    FileState known;
    long long offset = 0;        /* read this far */
    uint64_t number = 0;
    std::string head;            /* the file's first bytes, as read */
    std::string before;          /* the bytes just before offset, as read */
    std::deque<std::pair<std::string, uint64_t>> tail;
    FILE *file = nullptr;
    LineReader reader([&](char *buffer, size_t size) -> long {
        long n = ReadSome(file, buffer, size);
        if (n > 0) {
            if (head.size() < kMarkBytes && offset == static_cast<long long>(head.size()))
                head.append(buffer, std::min(static_cast<size_t>(n), kMarkBytes - head.size()));
            const size_t keep = std::min(static_cast<size_t>(n), kMarkBytes);
            before.append(buffer + n - keep, keep);
            if (before.size() > kMarkBytes) before.erase(0, before.size() - kMarkBytes);
            offset += n;
        }
        return n;
    });
    reader.SetHoldPartial(true);
    auto startAgain = [&](bool say) {
        if (say)
            fprintf(stderr, "wiretap: %s was cut or replaced: reading it again from its start\n",
                    TerminalText(path).c_str());
        offset = 0;
        number = 0;
        head.clear();
        before.clear();
        reader.DropHeld();
    };

    /* Said once each time the log goes, or is not there yet: the user who
       mistyped its name is not left waiting in silence. */
    auto cannotRead = [&](int error) {
        if (!waiting)
            fprintf(stderr, "wiretap: cannot read %s: %s; waiting for it\n", TerminalText(path).c_str(),
                    strerror(error));
        waiting = true;
    };

    while (!g_stop) {
        FileState now;
        if (!LookAt(path, &now)) {
            cannotRead(errno);
            present = false;     /* deleted: read it again from its start when it comes back */
        } else {
            file = OpenFile(path, "rb");
            if (file == nullptr) cannotRead(errno);
            if (file != nullptr) {
                waiting = false;
                bool replaced = !present ||
                                (now.knownIdentity && known.knownIdentity &&
                                 (now.inode != known.inode || now.device != known.device)) ||
                                now.size < offset;
                if (!replaced && offset > 0) {
                    /* Cut and written again past the offset between two looks:
                       its first bytes, or those before the offset, differ. */
                    replaced = BytesAt(file, 0, head.size()) != head ||
                               BytesAt(file, offset - static_cast<long long>(before.size()), before.size()) != before;
                }
                if (replaced) {
                    /* A log that was not there at the start is read from its start, with no note. */
                    if (seen) startAgain(true);
                    present = seen = true;
                }
                known = now;
                if (now.size > offset && SeekTo(file, offset)) {
                    reader.Resume();
                    std::string_view text;
                    while (!g_stop && reader.Next(&text)) {
                        ++number;
                        if (first) {
                            tail.emplace_back(std::string(text), number);
                            if (tail.size() > 10) tail.pop_front();
                        } else {
                            line(text, number);
                        }
                    }
                }
                fclose(file);
                file = nullptr;
            }
        }
        if (first) {
            for (const auto &kept : tail) line(kept.first, kept.second);
            tail.clear();
            first = false;
        }
        fflush(stdout);
        for (int waited = 0; waited < pollMilliseconds && !g_stop; waited += 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
}

}  // namespace report
