// A program that imports sample_tls_dll.dll and reads on its main thread the
// value that the DLL's initialisation left in a thread-local slot:
// "yes; 0x1234" and exit code 0 when that initialisation ran on this
// thread; "no; VALUE" and exit code 1 otherwise.
#include <windows.h>

#include <stdint.h>
#include <stdio.h>

extern "C" __declspec(dllimport) void *SampleTlsValue();

int main() {
    void *value = SampleTlsValue();
    bool same = value == reinterpret_cast<void *>(0x1234);
    printf("%s; 0x%lx\n", same ? "yes" : "no", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(value)));
    return same ? 0 : 1;
}
