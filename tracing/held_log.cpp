/* The drop-in's logs held open (see held_log.h). */
#include "held_log.h"

#include <windows.h>

#include <string.h>

#include "platform/platform.h"

namespace {

struct ThreadLog {
    OpenLog *log;
    char path[MAX_PATH * 2];
};

DWORD g_slot = TLS_OUT_OF_INDEXES;

}  // namespace

bool HeldLogAttach() {
    g_slot = TlsAlloc();
    return g_slot != TLS_OUT_OF_INDEXES;
}

size_t HeldLogSink(void *, const char *path, const char *line, size_t length) {
    if (g_slot == TLS_OUT_OF_INDEXES) return g_platformCalls.appendToFile(path, line, length);
    ThreadLog *held = static_cast<ThreadLog *>(TlsGetValue(g_slot));
    if (held != nullptr && strcmp(held->path, path) != 0) {
        CloseOpenLog(held->log);
        held->log = nullptr;
    }
    size_t pathLength = strlen(path);
    if (held == nullptr) {
        if (pathLength >= sizeof held->path) return g_platformCalls.appendToFile(path, line, length);
        held = static_cast<ThreadLog *>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(ThreadLog)));
        if (held == nullptr) return g_platformCalls.appendToFile(path, line, length);
        TlsSetValue(g_slot, held);
    }
    if (held->log == nullptr) {
        if (pathLength >= sizeof held->path) return g_platformCalls.appendToFile(path, line, length);
        held->log = OpenLogForAppend(path);
        if (held->log == nullptr) return 0;
        memcpy(held->path, path, pathLength + 1);
    }
    return AppendToOpenLog(held->log, line, length);
}

void CloseThreadHeldLog() {
    if (g_slot == TLS_OUT_OF_INDEXES) return;
    ThreadLog *held = static_cast<ThreadLog *>(TlsGetValue(g_slot));
    if (held == nullptr) return;
    TlsSetValue(g_slot, nullptr);
    CloseOpenLog(held->log);
    HeapFree(GetProcessHeap(), 0, held);
}

void HeldLogDetach() {
    CloseThreadHeldLog();
    if (g_slot != TLS_OUT_OF_INDEXES) TlsFree(g_slot);
    g_slot = TLS_OUT_OF_INDEXES;
}
