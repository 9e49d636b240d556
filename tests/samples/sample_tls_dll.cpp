// A DLL that keeps a value in a thread-local slot of the thread that
// initialises it (the program's main thread, without WIRETAP), as a
// runtime that sets up its main thread in DllMain would.  With
// SAMPLE_INIT_DELAY_MS set, its initialisation takes that long.
#include <windows.h>

#include <stdlib.h>

namespace {
DWORD g_slot = TLS_OUT_OF_INDEXES;
}

extern "C" __declspec(dllexport) void *SampleTlsValue() {
    return g_slot == TLS_OUT_OF_INDEXES ? nullptr : TlsGetValue(g_slot);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        char delay[16];
        DWORD n = GetEnvironmentVariableA("SAMPLE_INIT_DELAY_MS", delay, sizeof delay);
        if (n > 0 && n < sizeof delay) Sleep(strtoul(delay, nullptr, 10));
        g_slot = TlsAlloc();
        if (g_slot != TLS_OUT_OF_INDEXES) TlsSetValue(g_slot, reinterpret_cast<void *>(0x1234));
    }
    return TRUE;
}
