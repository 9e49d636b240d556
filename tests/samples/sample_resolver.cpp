// A resolver client written the ordinary way, knowing nothing of WIRETAP:
// it resolves names with getaddrinfo and GetAddrInfoW (one that gives IPv6
// and IPv4, and a .invalid one), turns addresses to text and back, and
// connects over IPv6 loopback with WSASocketW, WSAConnect and WSAAccept,
// once to a listener and once to a closed port.  It prints every value
// that its calls' trace lines hold, so a test can write down the exact
// lines; an address prints as "<family> <hex bytes> <port>".
//
//   sample_resolver [NAME]   resolves NAME (default localhost), and no name
//                            at all, which gives the loopback addresses of
//                            IPv6 and IPv4
//
// Exit code: 0 when every step went as expected, else the number of the
// first step that did not.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

namespace {

int g_failedStep = 0;

// A pointer as "0x%lx" prints it, as the trace lines show pointers.
unsigned long P(const void *pointer) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(pointer)); }

void Step(int number, bool ok, const char *what) {
    printf("step %d %s: %s\n", number, what, ok ? "ok" : "FAILED");
    if (!ok && g_failedStep == 0) g_failedStep = number;
}

void PrintAddress(const char *what, const sockaddr *address, size_t length) {
    printf("%s", what);
    if (address == nullptr) {
        printf(" none\n");
        return;
    }
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(address);
    if (address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
        const sockaddr_in6 *in6 = reinterpret_cast<const sockaddr_in6 *>(address);
        printf(" 23 ");
        for (int i = 0; i < 16; ++i) printf("%02x", bytes[8 + i]);
        printf(" %u scope %lu\n", ntohs(in6->sin6_port), static_cast<unsigned long>(in6->sin6_scope_id));
    } else if (address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
        const sockaddr_in *in = reinterpret_cast<const sockaddr_in *>(address);
        printf(" 2 ");
        for (int i = 0; i < 4; ++i) printf("%02x", bytes[4 + i]);
        printf(" %u\n", ntohs(in->sin_port));
    } else {
        printf(" family %d\n", address->sa_family);
    }
}

void PrintList(const char *what, const addrinfo *list) {
    int count = 0;
    for (const addrinfo *entry = list; entry != nullptr; entry = entry->ai_next) ++count;
    printf("%s entries %d\n", what, count);
    for (const addrinfo *entry = list; entry != nullptr; entry = entry->ai_next)
        PrintAddress("entry", entry->ai_addr, entry->ai_addrlen);
}

sockaddr_in6 Loopback6(unsigned short port) {
    sockaddr_in6 address;
    memset(&address, 0, sizeof address);
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    address.sin6_addr.s6_addr[15] = 1;
    return address;
}

}  // namespace

int main(int argc, char **argv) {
    const char *name = argc > 1 ? argv[1] : "localhost";
    setvbuf(stdout, nullptr, _IONBF, 0);
    WSADATA data;
    int started = WSAStartup(MAKEWORD(2, 2), &data);
    printf("WSAStartup %d data at 0x%lx\n", started, P(&data));
    if (started != 0) return 1;

    // 1: a name that gives IPv6 and IPv4
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    int resolved = getaddrinfo(name, "18481", &hints, &list);
    printf("getaddrinfo %s %d hints at 0x%lx result at 0x%lx list at 0x%lx\n", name, resolved, P(&hints),
           P(&list), P(list));
    PrintList("list", resolved == 0 ? list : nullptr);
    Step(1, resolved == 0, "resolve");
    if (resolved == 0) freeaddrinfo(list);
    // Without a name: the loopback addresses of both families, whatever the
    // machine's hosts file says of its names.
    addrinfo *loopbacks = nullptr;
    int both = getaddrinfo(nullptr, "18481", &hints, &loopbacks);
    printf("getaddrinfo null %d result at 0x%lx list at 0x%lx\n", both, P(&loopbacks),
           P(loopbacks));
    PrintList("loopbacks", both == 0 ? loopbacks : nullptr);
    bool v6 = false, v4 = false;
    for (const addrinfo *entry = both == 0 ? loopbacks : nullptr; entry != nullptr; entry = entry->ai_next) {
        v6 = v6 || entry->ai_family == AF_INET6;
        v4 = v4 || entry->ai_family == AF_INET;
    }
    Step(10, both == 0 && v6 && v4, "loopbacks of both families");
    if (both == 0) freeaddrinfo(loopbacks);

    // 2: a name that cannot resolve
    addrinfo *none = nullptr;
    int missing = getaddrinfo("nosuch.invalid", "80", &hints, &none);
    printf("getaddrinfo nosuch.invalid %d error %d result at 0x%lx\n", missing, WSAGetLastError(),
           P(&none));
    Step(2, missing >= 11001 && missing <= 11004, "no such host");

    // 3: the same through the wide form
    ADDRINFOW hintsW;
    memset(&hintsW, 0, sizeof hintsW);
    hintsW.ai_family = AF_INET6;
    hintsW.ai_socktype = SOCK_STREAM;
    ADDRINFOW *listW = nullptr;
    int resolvedW = GetAddrInfoW(L"::1", L"18481", &hintsW, &listW);
    printf("GetAddrInfoW %d hints at 0x%lx result at 0x%lx list at 0x%lx\n", resolvedW, P(&hintsW),
           P(&listW), P(listW));
    Step(3, resolvedW == 0 && listW != nullptr, "wide resolve");
    if (resolvedW == 0) FreeAddrInfoW(listW);

    // 4: an address back to its name and service, numerically
    sockaddr_in6 loopback = Loopback6(18481);
    char host[NI_MAXHOST] = "";
    char service[NI_MAXSERV] = "";
    int named = getnameinfo(reinterpret_cast<sockaddr *>(&loopback), sizeof loopback, host, sizeof host, service,
                            sizeof service, NI_NUMERICHOST | NI_NUMERICSERV);
    printf("getnameinfo %d host at 0x%lx \"%s\" service at 0x%lx \"%s\"\n", named, P(host), host,
           P(service), service);
    Step(4, named == 0 && strcmp(host, "::1") == 0 && strcmp(service, "18481") == 0, "name of an address");

    // 5: texts to addresses and back
    unsigned char in6[16];
    int parsed = inet_pton(AF_INET6, "fe80::1", in6);
    printf("inet_pton %d buffer at 0x%lx\n", parsed, P(in6));
    char text[INET6_ADDRSTRLEN] = "";
    const char *shown = inet_ntop(AF_INET6, in6, text, sizeof text);
    printf("inet_ntop \"%s\" buffer at 0x%lx size %u\n", shown != nullptr ? shown : "", P(text),
           static_cast<unsigned>(sizeof text));
    Step(5, parsed == 1 && shown != nullptr && strcmp(text, "fe80::1") == 0, "inet_pton and inet_ntop");
    unsigned char in4[4];
    int notAddress = inet_pton(AF_INET, "vm", in4);
    printf("inet_pton vm %d buffer at 0x%lx\n", notAddress, P(in4));
    unsigned long quad = inet_addr("127.0.0.1");
    unsigned long noQuad = inet_addr("vm");
    printf("inet_addr %08lx %08lx\n", quad, noQuad);
    in_addr asAddress;
    asAddress.s_addr = quad;
    printf("inet_ntoa %s\n", inet_ntoa(asAddress));
    Step(6, notAddress == 0 && noQuad == INADDR_NONE, "not addresses");

    // 7: WSAStringToAddress and WSAAddressToString
    sockaddr_in6 fromText;
    memset(&fromText, 0, sizeof fromText);
    int fromTextLength = sizeof fromText;
    char loopbackText[] = "[::1]:18481";
    int converted = WSAStringToAddressA(loopbackText, AF_INET6, nullptr, reinterpret_cast<sockaddr *>(&fromText),
                                        &fromTextLength);
    printf("WSAStringToAddressA %d address at 0x%lx length at 0x%lx %d\n", converted, P(&fromText),
           P(&fromTextLength), fromTextLength);
    char back[64] = "";
    DWORD backLength = sizeof back;
    int written = WSAAddressToStringA(reinterpret_cast<sockaddr *>(&fromText), fromTextLength, nullptr, back,
                                      &backLength);
    printf("WSAAddressToStringA %d \"%s\" buffer at 0x%lx length at 0x%lx %lu\n", written, back, P(back),
           P(&backLength), static_cast<unsigned long>(backLength));
    Step(7, converted == 0 && written == 0 && strcmp(back, "[::1]:18481") == 0, "address texts");

    // 8: a connection over IPv6 loopback, then one refused
    SOCKET listener = WSASocketW(AF_INET6, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    sockaddr_in6 bound = Loopback6(0);
    int bindResult = bind(listener, reinterpret_cast<sockaddr *>(&bound), sizeof bound);
    int listenResult = listen(listener, 1);
    sockaddr_in6 own;
    int ownLength = sizeof own;
    int named6 = getsockname(listener, reinterpret_cast<sockaddr *>(&own), &ownLength);
    unsigned short port = ntohs(own.sin6_port);
    printf("listener %d bind %d listen %d getsockname %d port %u length at 0x%lx\n", static_cast<int>(listener),
           bindResult, listenResult, named6, port, P(&ownLength));
    SOCKET client = WSASocketW(AF_INET6, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    sockaddr_in6 target = Loopback6(port);
    int connected = WSAConnect(client, reinterpret_cast<sockaddr *>(&target), sizeof target, nullptr, nullptr,
                               nullptr, nullptr);
    printf("client %d WSAConnect %d error %d\n", static_cast<int>(client), connected,
           connected == 0 ? 0 : WSAGetLastError());
    sockaddr_in6 peer;
    int peerLength = sizeof peer;
    SOCKET accepted = WSAAccept(listener, reinterpret_cast<sockaddr *>(&peer), &peerLength, nullptr, 0);
    printf("accepted %d peer port %u length at 0x%lx\n", static_cast<int>(accepted), ntohs(peer.sin6_port),
           P(&peerLength));
    Step(8, listener != INVALID_SOCKET && connected == 0 && accepted != INVALID_SOCKET, "IPv6 connection");
    WSAPROTOCOL_INFOW info;
    int duplicated = WSADuplicateSocketW(accepted, GetCurrentProcessId(), &info);
    printf("WSADuplicateSocketW %d process %lu info at 0x%lx\n", duplicated, static_cast<unsigned long>(GetCurrentProcessId()),
           P(&info));
    closesocket(accepted);
    closesocket(client);
    closesocket(listener);

    SOCKET refused = WSASocketW(AF_INET6, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, 0);
    int refusedResult = WSAConnect(refused, reinterpret_cast<sockaddr *>(&target), sizeof target, nullptr, nullptr,
                                   nullptr, nullptr);
    int refusedError = refusedResult == 0 ? 0 : WSAGetLastError();
    printf("refused %d WSAConnect %d error %d\n", static_cast<int>(refused), refusedResult, refusedError);
    Step(9, refusedResult == SOCKET_ERROR && refusedError == WSAECONNREFUSED, "refused");
    closesocket(refused);

    printf("WSACleanup %d\n", WSACleanup());
    return g_failedStep;
}
