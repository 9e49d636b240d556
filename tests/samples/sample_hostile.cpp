// A traced program that writes wiretap run's line channel out of turn,
// through the views of it that its hook mapped, as a faulty or hostile
// program could.  It finds them in its own address space: the header by its
// first word, its ring by the owner word that holds its process id, the
// ring's slots as the one mapped view of their size.
//
//   sample_hostile MODE LOG [CALLS [CHILD]]
//       makes one traced call (closesocket(1000001)), then:
//         slot      its next slot's word says neither free, claimed nor
//                   published;
//         reserve   its ring's ticket counter 0x7FFFFFF0 past the mark;
//         drained   its ring's mark 5 past the ticket counter;
//         records   puts three records into its ring: a line for a file
//                   of its own choosing (chosen.txt beside LOG), one with
//                   no line end and one with NUL bytes, both for LOG;
//         owner     starts its CHILD (below) and, once wiretap.exe has
//                   taken a record from the child's ring, writes the id
//                   of a process that has ended into that ring's owner
//                   word (the child pauses after each call, so that its
//                   ring is often empty); prints "the child's ring was
//                   given back while it wrote" when it sees the word 0
//                   while the child runs;
//         drainer   likewise its own id into the child's ring's drainer
//                   word (when no process holds it), as if it drained it;
//       then makes CALLS more calls (closesocket(1000002) ...; 3 when
//       not given) and prints "pid N".  With CHILD, it then runs
//       "sample_writers together 1 CHILD" (beside it) and waits for it.
// Exit codes: 0 done, 2 bad arguments, 4 no Winsock, 5 no channel found,
// 6 the child could not be started, 7 the child failed.
#include <winsock2.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// The channel's layout as the hook maps it.
const uint32_t kMagic = 0x4C505457u;
const uint32_t kRings = 16, kRingSlots = 4096, kSlotSize = 2048, kRingsAt = 128, kRingSize = 128;
const size_t kRingBytes = static_cast<size_t>(kRingSlots) * kSlotSize;

struct Ring {
    volatile LONG owner, drainer, drained, doubt;
    volatile LONG unused0[12];
    volatile LONG reserve;
};

struct Slot {
    volatile LONG word;
    uint16_t pathLength, lineLength;
    char bytes[kSlotSize - 8];
};

struct Channel {
    char *header = nullptr;
    Ring *ring = nullptr;
    Slot *slots = nullptr;
};

// The views: the header's 64 KiB (its first word the magic), and of the
// 8 MiB views the one that is not the header's.
Channel FindChannel() {
    Channel channel;
    char *header = nullptr;
    MEMORY_BASIC_INFORMATION info;
    for (char *at = nullptr; VirtualQuery(at, &info, sizeof info) == sizeof info;
         at = static_cast<char *>(info.BaseAddress) + info.RegionSize) {
        if (info.Type != MEM_MAPPED || info.State != MEM_COMMIT || info.BaseAddress != info.AllocationBase) continue;
        char *base = static_cast<char *>(info.BaseAddress);
        if (info.RegionSize == 65536 && *reinterpret_cast<uint32_t *>(base) == kMagic) header = base;
        else if (info.RegionSize == kRingBytes) channel.slots = reinterpret_cast<Slot *>(base);
    }
    if (header == nullptr) return Channel();
    channel.header = header;
    for (uint32_t r = 0; r < kRings; ++r) {
        Ring *ring = reinterpret_cast<Ring *>(header + kRingsAt + r * kRingSize);
        if (static_cast<DWORD>(ring->owner) == GetCurrentProcessId()) channel.ring = ring;
    }
    return channel;
}

// One record into the next slot, as the hook's writer puts it.
void PutRecord(const Channel &channel, const char *path, const char *line, size_t length) {
    uint32_t ticket = static_cast<uint32_t>(channel.ring->reserve);
    channel.ring->reserve = static_cast<LONG>(ticket + 1);
    uint32_t index = ticket & (kRingSlots - 1);
    Slot *slot = &channel.slots[index];
    size_t pathLength = strlen(path);
    memcpy(slot->bytes, path, pathLength);
    memcpy(slot->bytes + pathLength, line, length);
    slot->pathLength = static_cast<uint16_t>(pathLength);
    slot->lineLength = static_cast<uint16_t>(length);
    InterlockedExchange(&slot->word, static_cast<LONG>(ticket + 1 - index));
}

// "sample_writers together 1 CALLS" beside this program, started (paced:
// a pause after each call).
bool StartChild(const char *calls, bool paced, PROCESS_INFORMATION *child) {
    char program[MAX_PATH], line[2 * MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, program, sizeof program);
    char *slash = n > 0 && n < sizeof program ? strrchr(program, '\\') : nullptr;
    if (slash == nullptr) return false;
    snprintf(slash + 1, sizeof program - (slash + 1 - program), "sample_writers.exe");
    snprintf(line, sizeof line, "\"%s\" together 1 %s%s", program, calls, paced ? " paced" : "");
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    return CreateProcessA(program, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, child) != FALSE;
}

// The id of a process that has ended: this program again with no
// arguments, waited for.
DWORD EndedProcessId() {
    char program[MAX_PATH];
    GetModuleFileNameA(nullptr, program, sizeof program);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    char line[] = "sample_hostile";
    if (!CreateProcessA(program, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) return 0;
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return process.dwProcessId;
}

// The ring process pid has taken, waited for (null after 10 s).
Ring *RingOf(const Channel &channel, DWORD pid) {
    for (int i = 0; i < 10000; ++i) {
        for (uint32_t r = 0; r < kRings; ++r) {
            Ring *ring = reinterpret_cast<Ring *>(channel.header + kRingsAt + r * kRingSize);
            if (static_cast<DWORD>(ring->owner) == pid) return ring;
        }
        Sleep(1);
    }
    return nullptr;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) return 2;
    const char *mode = argv[1];
    const char *log = argv[2];
    unsigned calls = argc > 3 ? static_cast<unsigned>(strtoul(argv[3], nullptr, 10)) : 3;
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 4;
    closesocket(static_cast<SOCKET>(1000001));
    Channel channel = FindChannel();
    if (channel.ring == nullptr || channel.slots == nullptr) return 5;
    // What the hook has put is taken first: the ring's marks stand still.
    for (int i = 0; i < 5000 && channel.ring->drained != channel.ring->reserve; ++i) Sleep(1);
    bool onSibling = strcmp(mode, "owner") == 0 || strcmp(mode, "drainer") == 0;
    if (strcmp(mode, "slot") == 0) {
        uint32_t ticket = static_cast<uint32_t>(channel.ring->reserve);
        uint32_t index = ticket & (kRingSlots - 1);
        channel.slots[index].word = static_cast<LONG>(ticket + 12345 - index);
        channel.ring->reserve = static_cast<LONG>(ticket + 1);
    } else if (strcmp(mode, "reserve") == 0) {
        channel.ring->reserve = static_cast<LONG>(static_cast<uint32_t>(channel.ring->drained) + 0x7FFFFFF0u);
    } else if (strcmp(mode, "drained") == 0) {
        channel.ring->drained = static_cast<LONG>(static_cast<uint32_t>(channel.ring->reserve) + 5);
    } else if (strcmp(mode, "records") == 0) {
        char chosen[MAX_PATH];
        snprintf(chosen, sizeof chosen, "%s", log);
        char *slash = strrchr(chosen, '\\');
        snprintf(slash != nullptr ? slash + 1 : chosen, sizeof chosen - (slash != nullptr ? slash + 1 - chosen : 0),
                 "chosen.txt");
        PutRecord(channel, chosen, "CHOSEN\r\n", 8);
        PutRecord(channel, log, "NO-NEWLINE", 10);
        PutRecord(channel, log, "NUL\0BYTES\0\r\n", 12);
    } else if (!onSibling) {
        return 2;
    }
    PROCESS_INFORMATION child = {};
    bool started = false;
    Ring *sibling = nullptr;
    if (onSibling) {
        DWORD ended = mode[0] == 'o' ? EndedProcessId() : 0;
        if (argc < 5 || (mode[0] == 'o' && ended == 0)) return 2;
        if (!StartChild(argv[4], mode[0] == 'o', &child)) return 6;
        started = true;
        sibling = RingOf(channel, child.dwProcessId);
        if (sibling == nullptr) return 5;
        // Once wiretap.exe has taken a record from the ring, it has seen
        // the child there.
        for (int i = 0; i < 10000 && sibling->drained == 0; ++i) Sleep(1);
        if (mode[0] == 'o') {
            sibling->owner = static_cast<LONG>(ended);
        } else {
            for (int i = 0; i < 10000 && InterlockedCompareExchange(&sibling->drainer,
                                                                     static_cast<LONG>(GetCurrentProcessId()), 0) != 0;
                 ++i)
                YieldProcessor();
        }
    }
    for (unsigned k = 0; k < calls; ++k) closesocket(static_cast<SOCKET>(1000002 + k));
    printf("pid %lu\n", GetCurrentProcessId());
    fflush(stdout);
    if (argc > 4) {
        if (!started && !StartChild(argv[4], false, &child)) return 6;
        // wiretap.exe gives a ring back (its owner word 0) once its writer
        // has ended: not while it writes.
        bool cleared = false;
        while (WaitForSingleObject(child.hProcess, sibling != nullptr ? 1 : INFINITE) == WAIT_TIMEOUT)
            if (sibling->owner == 0 && WaitForSingleObject(child.hProcess, 0) == WAIT_TIMEOUT) cleared = true;
        if (cleared) printf("the child's ring was given back while it wrote\n");
        fflush(stdout);
        DWORD code = 1;
        GetExitCodeProcess(child.hProcess, &code);
        if (code != 0) return 7;
    }
    WSACleanup();
    return 0;
}
