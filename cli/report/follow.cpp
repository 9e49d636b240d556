#include "follow.h"

#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>

#include <chrono>
#include <deque>
#include <thread>

#include "line_reader.h"

namespace report {

namespace {

volatile sig_atomic_t g_stop = 0;

extern "C" void StopFollowing(int) { g_stop = 1; }

struct Identity {
    bool known = false;
    unsigned long long device = 0, inode = 0;
};

/* On Windows the C runtime gives no inode: only a file that got shorter
   shows a new file there. */
Identity IdentityOf(const struct stat &info) {
    Identity id;
    id.known = info.st_ino != 0;
    id.device = static_cast<unsigned long long>(info.st_dev);
    id.inode = static_cast<unsigned long long>(info.st_ino);
    return id;
}

}  // namespace

void FollowLog(const std::string &path, const std::function<void(std::string_view, uint64_t)> &line,
               int pollMilliseconds) {
    g_stop = 0;
    signal(SIGINT, StopFollowing);
    signal(SIGTERM, StopFollowing);

    bool first = true;           /* the first look shows only the last ten lines */
    bool present = false;
    Identity identity;
    long long offset = 0;
    uint64_t number = 0;
    std::string pending;         /* a line whose end has not been written yet */
    std::deque<std::pair<std::string, uint64_t>> tail;
    std::string block(1 << 16, '\0');

    while (!g_stop) {
        struct stat info;
        if (stat(path.c_str(), &info) != 0) {
            present = false;     /* deleted: read it again from its start when it comes back */
        } else {
            Identity now = IdentityOf(info);
            bool replaced = !present || (now.known && identity.known &&
                                         (now.inode != identity.inode || now.device != identity.device)) ||
                            static_cast<long long>(info.st_size) < offset;
            if (replaced) {
                if (present || !first) {
                    offset = 0;
                    number = 0;
                    pending.clear();
                }
                identity = now;
                present = true;
            }
            if (static_cast<long long>(info.st_size) > offset) {
                FILE *file = fopen(path.c_str(), "rb");
                if (file != nullptr) {
                    if (fseek(file, static_cast<long>(offset), SEEK_SET) == 0) {
                        size_t n;
                        while (!g_stop && (n = fread(&block[0], 1, block.size(), file)) > 0) {
                            offset += static_cast<long long>(n);
                            size_t start = 0;
                            for (size_t i = 0; i < n; ++i) {
                                if (block[i] != '\n' && pending.size() + (i - start) < kMaxLineLength) continue;
                                pending.append(block, start, i + 1 - start);
                                start = i + 1;
                                ++number;
                                if (first) {
                                    tail.emplace_back(pending, number);
                                    if (tail.size() > 10) tail.pop_front();
                                } else {
                                    line(pending, number);
                                }
                                pending.clear();
                            }
                            pending.append(block, start, n - start);
                        }
                    }
                    fclose(file);
                }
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
