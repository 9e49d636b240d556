// A program that knows where its socket calls are made from, and knows
// nothing of WIRETAP.  Its connect is made in ConnectFrom, which Outer
// calls, which main calls; the functions lie in .text subsections of their
// own, which the linker puts in the order of their names, so each one's
// code runs from its own address to the next one's.  It prints its module's
// base name and each function's range as offsets from the module's base,
// in the form a call site takes in a line ("0x1a2b"):
//
//   module sample_callsite.exe
//   outer 0x1450 0x14a0          Outer, from its first byte to the next function's
//   connect 0x14a0 0x1520        ConnectFrom, the same
//   ioctl 0x1520 0x1580          IoctlFrom (WSAIoctl; not with WSOCK32)
//   socket 148
//   port 40000
//   connect -1 10061
//
// Built importing WS2_32 (sample_callsite) and WSOCK32 (sample_callsite_wsock,
// winsock.h), with frame pointers, so that a walk of them finds its callers
// on x86 too.
#ifdef SAMPLE_WINSOCK1
#include <winsock.h>
#else
#include <winsock2.h>
#endif
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#define SAMPLE_CODE(part) __attribute__((noinline, used, section(".text$callsite_" part)))

extern "C" {
SAMPLE_CODE("a") int Outer(SOCKET s, const sockaddr_in *to);
SAMPLE_CODE("b") int ConnectFrom(SOCKET s, const sockaddr_in *to);
SAMPLE_CODE("c") int IoctlFrom(SOCKET s);
SAMPLE_CODE("d") void EndOfCallSites();
}

volatile int g_results = 0;

// The call itself, and its error code printed after it: the call is no
// tail call, its return address inside this function.
int ConnectFrom(SOCKET s, const sockaddr_in *to) {
    int result = connect(s, reinterpret_cast<const sockaddr *>(to), sizeof *to);
    int error = WSAGetLastError();
    printf("connect %d %d\n", result, error);
    return result;
}

int Outer(SOCKET s, const sockaddr_in *to) {
    int result = ConnectFrom(s, to);
    g_results = g_results + result;
    return result;
}

int IoctlFrom(SOCKET s) {
#ifdef SAMPLE_WINSOCK1
    (void)s;
    return 0;
#else
    u_long blocking = 0;
    DWORD bytes = 0;
    int result = WSAIoctl(s, FIONBIO, &blocking, sizeof blocking, nullptr, 0, &bytes, nullptr, nullptr);
    g_results = g_results + result;
    return result;
#endif
}

void EndOfCallSites() { g_results = g_results + 1; }

namespace {

uintptr_t Offset(const void *code, HMODULE module) {
    return reinterpret_cast<uintptr_t>(code) - reinterpret_cast<uintptr_t>(module);
}

}  // namespace

int main() {
    setvbuf(stdout, nullptr, _IONBF, 0);
    HMODULE self = GetModuleHandleW(nullptr);
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
    const wchar_t *name = path;
    for (DWORD i = 0; i < n; ++i)
        if (path[i] == L'\\' || path[i] == L'/') name = path + i + 1;
    printf("module %ls\n", name);
    printf("outer 0x%llx 0x%llx\n", static_cast<unsigned long long>(Offset(reinterpret_cast<void *>(&Outer), self)),
           static_cast<unsigned long long>(Offset(reinterpret_cast<void *>(&ConnectFrom), self)));
    printf("connect 0x%llx 0x%llx\n", static_cast<unsigned long long>(Offset(reinterpret_cast<void *>(&ConnectFrom), self)),
           static_cast<unsigned long long>(Offset(reinterpret_cast<void *>(&IoctlFrom), self)));
    printf("ioctl 0x%llx 0x%llx\n", static_cast<unsigned long long>(Offset(reinterpret_cast<void *>(&IoctlFrom), self)),
           static_cast<unsigned long long>(Offset(reinterpret_cast<void *>(&EndOfCallSites), self)));

    WSADATA data;
    if (WSAStartup(MAKEWORD(1, 1), &data) != 0) return 1;
    // A port nobody listens on: one bound and let go.
    SOCKET gone = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in to;
    memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof to;
    if (bind(gone, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0 ||
        getsockname(gone, reinterpret_cast<sockaddr *>(&to), &length) != 0)
        return 2;
    closesocket(gone);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    printf("socket %d\n", static_cast<int>(s));
    printf("port %d\n", ntohs(to.sin_port));
    IoctlFrom(s);
    Outer(s, &to);
    EndOfCallSites();
    closesocket(s);
    WSACleanup();
    return 0;
}
