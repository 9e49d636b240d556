// A small client of the library that tests start as a separate process.
//   probe enable LOG                          enable and disable once
//   probe append LOG PROCESS THREADS LINES    THREADS threads append LINES lines each:
//                                             send(PROCESS, 0x0, LINE, THREAD) returned LINE
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "wiretap.h"

static int Enable(const char *log) {
    if (!WSAEnableTrace(log, 0)) return 2;
    return WSADisableTrace() ? 0 : 3;
}

static int Append(const char *log, int process, int threads, int lines) {
    std::vector<std::thread> workers;
    std::vector<int> failures(static_cast<size_t>(threads), 0);
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([=, &failures] {
            if (!WSAEnableTrace(log, TRACE_FLAG_SOCKETS)) {
                failures[static_cast<size_t>(t)] = 1;
                return;
            }
            for (int line = 0; line < lines; ++line) {
                if (TX_send(line, static_cast<WT_SOCKET>(process), nullptr, line, t) != line)
                    failures[static_cast<size_t>(t)] = 1;
            }
            WSADisableTrace();
        });
    }
    for (std::thread &w : workers) w.join();
    for (int f : failures) {
        if (f) return 4;
    }
    return 0;
}

int main(int argc, char **argv) {
    if (argc == 3 && strcmp(argv[1], "enable") == 0) return Enable(argv[2]);
    if (argc == 6 && strcmp(argv[1], "append") == 0)
        return Append(argv[2], atoi(argv[3]), atoi(argv[4]), atoi(argv[5]));
    return 1;
}
