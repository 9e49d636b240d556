// wiretap_demo: a small Winsock 1.1 client that traces its own session on
// the loopback address through WIRETAP.DLL, then prints the logs.
//
//   wiretap_demo [--log PATH] [--thread-log PATH] [--flags MASK] [--no-hooks]
//
//   --log PATH         log of the main thread (default: the library's default,
//                      WIRELOG.LOG in the temporary directory)
//   --thread-log PATH  log of the second thread (default: beside the main
//                      log, its name ending in -THREAD.LOG)
//   --flags MASK       trace flags of both threads, decimal or 0x hexadecimal (default 0xFFFFFFFF)
//   --no-hooks         do not install WSAGetLastError/WSASetLastError as the
//                      hooks: errors then show [0] and the checks below fail
//
// After every traced call the demo asks WSAGetLastError again and says so
// when the code is no longer what the socket call left.  Exit code: 0 when
// the whole session ran and every code was kept, 1 when a code was lost or
// a step did not go as expected, 2 when the session could not start.
#include <winsock2.h>
#include <windows.h>

#include "wiretap.h"
#include "contract/flags_text.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

const unsigned kLookupDoneMessage = WM_APP + 1;
const DWORD kLookupWaitMs = 5000;
const char kInvalidHost[] = "wiretap-demo.invalid";  // .invalid never resolves

std::atomic<int> g_tracedCalls{0};
std::atomic<int> g_codesLost{0};
std::atomic<int> g_surprises{0};
thread_local int t_leftCode = 0;  // what the latest traced call left

// The code a socket call left is read before its tracer runs; the
// application must read the same code afterwards.
template <typename R, typename Tracer>
R Traced(const char *call, R result, Tracer tracer) {
    int left = WSAGetLastError();
    t_leftCode = left;
    R returned = tracer(result);
    int now = WSAGetLastError();
    ++g_tracedCalls;
    if (now != left) {
        ++g_codesLost;
        std::printf("  !! after TX_%s WSAGetLastError returns %d, but %s had left %d\n", call, now, call, left);
    }
    if (returned != result) {
        ++g_surprises;
        std::printf("  !! TX_%s did not return the result it was given\n", call);
    }
    return returned;
}

void Expect(bool what, const char *step) {
    if (!what) {
        ++g_surprises;
        std::printf("  !! %s did not go as expected (the call left %d)\n", step, t_leftCode);
    }
}

sockaddr_in Loopback(unsigned short port) {
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

sockaddr *Sa(sockaddr_in *address) { return reinterpret_cast<sockaddr *>(address); }

std::string DottedQuad(const void *bytes) {
    const unsigned char *b = static_cast<const unsigned char *>(bytes);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

// A loopback port where nobody listens: a socket bound to it that never
// listens, so that no other socket can take the port meanwhile.
SOCKET BindIdlePort(unsigned short *port) {
    SOCKET s = Traced("socket", socket(AF_INET, SOCK_STREAM, IPPROTO_TCP),
                      [](SOCKET r) { return TX_socket(r, AF_INET, SOCK_STREAM, IPPROTO_TCP); });
    sockaddr_in address = Loopback(0);
    Traced("bind", bind(s, Sa(&address), sizeof address),
           [&](int r) { return TX_bind(r, s, Sa(&address), sizeof address); });
    int length = sizeof address;
    Traced("getsockname", getsockname(s, Sa(&address), &length),
           [&](int r) { return TX_getsockname(r, s, Sa(&address), &length); });
    *port = ntohs(address.sin_port);
    return s;
}

// An asynchronous host lookup on a message-only window: the request is
// traced, its completion message is awaited for a bounded time.
void AsyncLookup() {
    WNDCLASSA windowClass;
    std::memset(&windowClass, 0, sizeof windowClass);
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "WiretapDemoLookups";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(0, windowClass.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  windowClass.hInstance, nullptr);
    if (window == nullptr) {
        Expect(false, "creating a message-only window");
        return;
    }
    static char hostBuffer[MAXGETHOSTSTRUCT];
    HANDLE task = Traced("WSAAsyncGetHostByName",
                         WSAAsyncGetHostByName(window, kLookupDoneMessage, "localhost", hostBuffer, sizeof hostBuffer),
                         [&](HANDLE r) {
                             return TX_WSAAsyncGetHostByName(r, window, kLookupDoneMessage, "localhost", hostBuffer,
                                                             sizeof hostBuffer);
                         });
    Expect(task != nullptr, "WSAAsyncGetHostByName(\"localhost\")");
    bool done = false;
    DWORD start = GetTickCount();
    while (task != nullptr && !done && GetTickCount() - start < kLookupWaitMs) {
        MSG message;
        if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
            continue;
        }
        if (message.message == kLookupDoneMessage && reinterpret_cast<HANDLE>(message.wParam) == task) {
            done = true;
            int error = WSAGETASYNCERROR(message.lParam);
            const hostent *entry = reinterpret_cast<const hostent *>(hostBuffer);
            if (error == 0 && entry->h_addr_list != nullptr && entry->h_addr_list[0] != nullptr)
                std::printf("  WSAAsyncGetHostByName(\"localhost\"): completion message after %lu ms: %s (%s)\n",
                            static_cast<unsigned long>(GetTickCount() - start), DottedQuad(entry->h_addr_list[0]).c_str(),
                            entry->h_name != nullptr ? entry->h_name : "");
            else
                std::printf("  WSAAsyncGetHostByName(\"localhost\"): completion message with error %d\n", error);
            Expect(error == 0, "the asynchronous lookup of localhost");
        } else {
            DispatchMessageA(&message);
        }
    }
    if (task != nullptr && !done) {
        std::printf("  WSAAsyncGetHostByName(\"localhost\"): no completion message within %lu ms\n",
                    static_cast<unsigned long>(kLookupWaitMs));
        Expect(false, "waiting for the completion message");
    }
    DestroyWindow(window);
}

void MainSession() {
    // A listening socket on a free loopback port.
    SOCKET listener = Traced("socket", socket(AF_INET, SOCK_STREAM, IPPROTO_TCP),
                             [](SOCKET r) { return TX_socket(r, AF_INET, SOCK_STREAM, IPPROTO_TCP); });
    sockaddr_in local = Loopback(0);
    Traced("bind", bind(listener, Sa(&local), sizeof local),
           [&](int r) { return TX_bind(r, listener, Sa(&local), sizeof local); });
    Traced("listen", listen(listener, 1), [&](int r) { return TX_listen(r, listener, 1); });
    sockaddr_in bound;
    int boundLength = sizeof bound;
    Expect(Traced("getsockname", getsockname(listener, Sa(&bound), &boundLength),
                  [&](int r) { return TX_getsockname(r, listener, Sa(&bound), &boundLength); }) == 0,
           "getsockname of the listener");
    std::printf("  listening on 127.0.0.1:%u\n", ntohs(bound.sin_port));

    // A second socket connects; the listener accepts.
    SOCKET client = Traced("socket", socket(AF_INET, SOCK_STREAM, IPPROTO_TCP),
                           [](SOCKET r) { return TX_socket(r, AF_INET, SOCK_STREAM, IPPROTO_TCP); });
    Expect(Traced("connect", connect(client, Sa(&bound), sizeof bound),
                  [&](int r) { return TX_connect(r, client, Sa(&bound), sizeof bound); }) == 0,
           "connect to the listener");
    sockaddr_in peer;
    int peerLength = sizeof peer;
    SOCKET server = Traced("accept", accept(listener, Sa(&peer), &peerLength),
                           [&](SOCKET r) { return TX_accept(r, listener, Sa(&peer), &peerLength); });
    Expect(server != INVALID_SOCKET, "accept");
    sockaddr_in other;
    int otherLength = sizeof other;
    Traced("getpeername", getpeername(server, Sa(&other), &otherLength),
           [&](int r) { return TX_getpeername(r, server, Sa(&other), &otherLength); });

    // Options.
    BOOL noDelay = TRUE;
    Traced("setsockopt",
           setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&noDelay), sizeof noDelay),
           [&](int r) {
               return TX_setsockopt(r, client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&noDelay),
                                    sizeof noDelay);
           });
    BOOL readBack = FALSE;
    int readBackLength = sizeof readBack;
    Traced("getsockopt",
           getsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char *>(&readBack), &readBackLength),
           [&](int r) {
               return TX_getsockopt(r, client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char *>(&readBack),
                                    &readBackLength);
           });

    // Nothing sent yet: select times out; then a few bytes go across.
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(server, &readable);
    timeval shortWait = {0, 200000};
    Expect(Traced("select", select(0, &readable, nullptr, nullptr, &shortWait),
                  [&](int r) { return TX_select(r, 0, &readable, nullptr, nullptr, &shortWait); }) == 0,
           "select before anything was sent");
    static const char kHello[] = "hello";
    Traced("send", send(client, kHello, 5, 0), [&](int r) { return TX_send(r, client, kHello, 5, 0); });
    FD_ZERO(&readable);
    FD_SET(server, &readable);
    timeval longWait = {2, 0};
    Traced("select", select(0, &readable, nullptr, nullptr, &longWait),
           [&](int r) { return TX_select(r, 0, &readable, nullptr, nullptr, &longWait); });
    char buffer[64];
    Expect(Traced("recv", recv(server, buffer, sizeof buffer, 0),
                  [&](int r) { return TX_recv(r, server, buffer, sizeof buffer, 0); }) == 5,
           "recv of the five bytes");

    // Non-blocking, nothing to read: would block (a warning).
    u_long nonBlocking = 1;
    Traced("ioctlsocket", ioctlsocket(server, FIONBIO, &nonBlocking),
           [&](int r) { return TX_ioctlsocket(r, server, static_cast<WT_LONG>(FIONBIO), &nonBlocking); });
    int wouldBlock = Traced("recv", recv(server, buffer, sizeof buffer, 0),
                            [&](int r) { return TX_recv(r, server, buffer, sizeof buffer, 0); });
    int code = WSAGetLastError();
    std::printf("  recv on a non-blocking socket with nothing to read: %d, WSAGetLastError %d\n", wouldBlock, code);
    Expect(wouldBlock == SOCKET_ERROR && t_leftCode == WSAEWOULDBLOCK, "the would-block recv");

    // A loopback port where nobody listens: refused (an error).
    unsigned short closedPort = 0;
    SOCKET idle = BindIdlePort(&closedPort);
    SOCKET refused = Traced("socket", socket(AF_INET, SOCK_STREAM, IPPROTO_TCP),
                            [](SOCKET r) { return TX_socket(r, AF_INET, SOCK_STREAM, IPPROTO_TCP); });
    sockaddr_in nobody = Loopback(closedPort);
    int refusal = Traced("connect", connect(refused, Sa(&nobody), sizeof nobody),
                         [&](int r) { return TX_connect(r, refused, Sa(&nobody), sizeof nobody); });
    code = WSAGetLastError();
    std::printf("  connect to 127.0.0.1:%u where nobody listens: %d, WSAGetLastError %d\n", closedPort, refusal, code);
    Expect(refusal == SOCKET_ERROR && t_leftCode == WSAECONNREFUSED, "the refused connect");
    Traced("closesocket", closesocket(refused), [&](int r) { return TX_closesocket(r, refused); });
    Traced("closesocket", closesocket(idle), [&](int r) { return TX_closesocket(r, idle); });

    // The databases.
    hostent *host = Traced("gethostbyname", gethostbyname("localhost"),
                           [](hostent *r) { return TX_gethostbyname(r, "localhost"); });
    Expect(host != nullptr, "gethostbyname(\"localhost\")");
    hostent *noHost = Traced("gethostbyname", gethostbyname(kInvalidHost),
                             [](hostent *r) { return TX_gethostbyname(r, kInvalidHost); });
    code = WSAGetLastError();
    std::printf("  gethostbyname(\"%s\"): %s, WSAGetLastError %d\n", kInvalidHost, noHost ? "found" : "NULL", code);
    Expect(noHost == nullptr && t_leftCode >= WSAHOST_NOT_FOUND, "the failed host lookup");
    Traced("getservbyname", getservbyname("ftp", "tcp"), [](servent *r) { return TX_getservbyname(r, "ftp", "tcp"); });
    const int ftpPort = htons(21);  // network byte order, as the call wants it
    Traced("getservbyport", getservbyport(ftpPort, "tcp"),
           [&](servent *r) { return TX_getservbyport(r, ftpPort, "tcp"); });
    Traced("getprotobyname", getprotobyname("tcp"), [](protoent *r) { return TX_getprotobyname(r, "tcp"); });
    Traced("getprotobynumber", getprotobynumber(6), [](protoent *r) { return TX_getprotobynumber(r, 6); });
    char hostName[256];
    Traced("gethostname", gethostname(hostName, sizeof hostName),
           [&](int r) { return TX_gethostname(r, hostName, sizeof hostName); });
    Traced("WSAIsBlocking", WSAIsBlocking(), [](BOOL r) { return TX_WSAIsBlocking(r); });
    AsyncLookup();

    // The client stops sending; the server sees the end and everything closes.
    Traced("shutdown", shutdown(client, SD_SEND), [&](int r) { return TX_shutdown(r, client, SD_SEND); });
    FD_ZERO(&readable);
    FD_SET(server, &readable);
    Traced("select", select(0, &readable, nullptr, nullptr, &longWait),
           [&](int r) { return TX_select(r, 0, &readable, nullptr, nullptr, &longWait); });
    Expect(Traced("recv", recv(server, buffer, sizeof buffer, 0),
                  [&](int r) { return TX_recv(r, server, buffer, sizeof buffer, 0); }) == 0,
           "recv of the end of the stream");
    Traced("closesocket", closesocket(server), [&](int r) { return TX_closesocket(r, server); });
    Traced("closesocket", closesocket(client), [&](int r) { return TX_closesocket(r, client); });
    Traced("closesocket", closesocket(listener), [&](int r) { return TX_closesocket(r, listener); });
}

// The second thread: its own log, a datagram exchange with itself.
void ThreadSession(const char *log, unsigned flags, int *enabled) {
    *enabled = WSAEnableTrace(log, flags);
    if (!*enabled) return;
    SOCKET s = Traced("socket", socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP),
                      [](SOCKET r) { return TX_socket(r, AF_INET, SOCK_DGRAM, IPPROTO_UDP); });
    sockaddr_in local = Loopback(0);
    Traced("bind", bind(s, Sa(&local), sizeof local), [&](int r) { return TX_bind(r, s, Sa(&local), sizeof local); });
    sockaddr_in self;
    int selfLength = sizeof self;
    Traced("getsockname", getsockname(s, Sa(&self), &selfLength),
           [&](int r) { return TX_getsockname(r, s, Sa(&self), &selfLength); });
    static const char kPing[] = "ping";
    Traced("sendto", sendto(s, kPing, 4, 0, Sa(&self), sizeof self),
           [&](int r) { return TX_sendto(r, s, kPing, 4, 0, Sa(&self), sizeof self); });
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval wait = {2, 0};
    Traced("select", select(0, &readable, nullptr, nullptr, &wait),
           [&](int r) { return TX_select(r, 0, &readable, nullptr, nullptr, &wait); });
    char buffer[16];
    sockaddr_in from;
    int fromLength = sizeof from;
    Expect(Traced("recvfrom", recvfrom(s, buffer, sizeof buffer, 0, Sa(&from), &fromLength),
                  [&](int r) { return TX_recvfrom(r, s, buffer, sizeof buffer, 0, Sa(&from), &fromLength); }) == 4,
           "recvfrom of the datagram");
    u_long nonBlocking = 1;
    Traced("ioctlsocket", ioctlsocket(s, FIONBIO, &nonBlocking),
           [&](int r) { return TX_ioctlsocket(r, s, static_cast<WT_LONG>(FIONBIO), &nonBlocking); });
    fromLength = sizeof from;
    Traced("recvfrom", recvfrom(s, buffer, sizeof buffer, 0, Sa(&from), &fromLength),
           [&](int r) { return TX_recvfrom(r, s, buffer, sizeof buffer, 0, Sa(&from), &fromLength); });
    const unsigned char loopbackBytes[4] = {127, 0, 0, 1};
    const char *loopbackAddress = reinterpret_cast<const char *>(loopbackBytes);
    Traced("gethostbyaddr", gethostbyaddr(loopbackAddress, 4, AF_INET),
           [&](hostent *r) { return TX_gethostbyaddr(r, loopbackAddress, 4, AF_INET); });
    Traced("closesocket", closesocket(s), [&](int r) { return TX_closesocket(r, s); });
    WSADisableTrace();
}

// Prints the lines of this run: from the thread's latest "started" line on.
void PrintLog(const char *title, const std::string &path, unsigned long threadId) {
    std::printf("\n----- %s: %s -----\n", title, path.c_str());
    FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        std::printf("(cannot be read)\n");
        return;
    }
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
    std::fclose(file);
    char marker[64];
    std::snprintf(marker, sizeof marker, " INF: started process 0x%lX trace on ", threadId);
    size_t start = text.rfind(marker);
    start = start == std::string::npos ? 0 : text.rfind('\n', start);
    start = start == std::string::npos ? 0 : start + 1;
    if (start > 0) std::printf("(earlier runs' lines above this point not shown)\n");
    // The log holds CR LF; the console stream adds its own CR.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        size_t stop = end > start && text[end - 1] == '\r' ? end - 1 : end;
        std::printf("%.*s\n", static_cast<int>(stop - start), text.c_str() + start);
        start = end + 1;
    }
}

std::string ThreadLogBeside(const std::string &mainLog) {
    size_t slash = mainLog.find_last_of("\\/");
    size_t dot = mainLog.rfind('.');
    std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? mainLog.substr(0, dot)
                                                                                                : mainLog;
    return stem + "-THREAD.LOG";
}

int Usage(bool asked) {
    std::printf("usage: wiretap_demo [--log PATH] [--thread-log PATH] [--flags MASK] [--no-hooks]\n");
    if (asked)
        std::printf("  --log PATH         log of the main thread (default: WIRELOG.LOG in the temporary directory)\n"
                    "  --thread-log PATH  log of the second thread (default: beside the main log, ending -THREAD.LOG)\n"
                    "  --flags MASK       trace flags of both threads, decimal or 0x hexadecimal\n"
                    "                     (default 0xFFFFFFFF; 2 = warnings and errors only)\n"
                    "  --no-hooks         do not install WSAGetLastError/WSASetLastError as the hooks\n");
    return asked ? 0 : 2;
}

}  // namespace

int main(int argc, char **argv) {
    const char *log = nullptr;
    const char *threadLog = nullptr;
    unsigned flags = TRACE_FLAG_ALL;
    bool hooks = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc) {
            log = argv[++i];
        } else if (std::strcmp(argv[i], "--thread-log") == 0 && i + 1 < argc) {
            threadLog = argv[++i];
        } else if (std::strcmp(argv[i], "--flags") == 0 && i + 1 < argc) {
            if (!ParseTraceFlags(argv[++i], &flags)) return Usage(false);
        } else if (std::strcmp(argv[i], "--no-hooks") == 0) {
            hooks = false;
        } else {
            return Usage(std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0);
        }
    }

    WSADATA data;
    if (WSAStartup(MAKEWORD(1, 1), &data) != 0) {
        std::printf("WSAStartup failed\n");
        return 2;
    }
    WT_DLLVERSIONINFO version = {sizeof version, 0, 0, 0, 0};
    DllGetVersion(&version);
    std::printf("WIRETAP demo: WIRETAP.DLL %u.%02u.%u traces a loopback session over Winsock %u.%u\n",
                version.dwMajorVersion, version.dwMinorVersion, version.dwBuildNumber, LOBYTE(data.wVersion),
                HIBYTE(data.wVersion));

    if (hooks) {
        TraceHooks errorHooks = {WSAGetLastError, WSASetLastError};
        WSASetupTrace(&errorHooks);
    }
    if (!WSAEnableTrace(log, flags)) {
        std::printf("WSAEnableTrace failed\n");
        return 2;
    }
    char mainLog[256] = "";
    WSAGetTraceFile(mainLog, sizeof mainLog);
    std::string secondLog = threadLog != nullptr ? threadLog : ThreadLogBeside(mainLog);
    std::printf("main thread log:   %s\nsecond thread log: %s\nflags 0x%08X, hooks %s\n\n", mainLog, secondLog.c_str(),
                static_cast<unsigned>(WSAGetTraceFlags()),
                hooks ? "WSAGetLastError/WSASetLastError" : "none (errors show [0])");

    // The second thread traces into its own log while the main thread runs.
    int secondEnabled = 0;
    unsigned long secondThreadId = 0;
    std::thread second([&] {
        secondThreadId = GetCurrentThreadId();
        ThreadSession(secondLog.c_str(), flags, &secondEnabled);
    });
    std::printf("session on the main thread:\n");
    MainSession();
    second.join();
    Expect(secondEnabled == 1, "enabling tracing on the second thread");
    std::printf("second thread: its session ran beside the main thread's, into its own log\n");

    WSADisableTrace();
    WSACleanup();
    std::printf("\n%d traced calls; WSAGetLastError kept after %d of them; threads still tracing: %d\n",
                g_tracedCalls.load(), g_tracedCalls.load() - g_codesLost.load(), WSAGetTraceUsage());
    std::printf("logs: %s\n      %s\n", mainLog, secondLog.c_str());

    PrintLog("main thread", mainLog, GetCurrentThreadId());
    PrintLog("second thread", secondLog, secondThreadId);

    if (g_codesLost.load() != 0 || g_surprises.load() != 0) {
        std::printf("\n%d error codes lost, %d steps not as expected\n", g_codesLost.load(), g_surprises.load());
        return 1;
    }
    return 0;
}
