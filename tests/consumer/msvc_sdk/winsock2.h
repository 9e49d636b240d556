/* A stand-in for the Windows SDK's winsock2.h (see windows.h here): only
   what consumer.c uses. */
#ifndef CONSUMER_STANDIN_WINSOCK2_H
#define CONSUMER_STANDIN_WINSOCK2_H
#include <windows.h>

typedef UINT_PTR SOCKET;
#define INVALID_SOCKET ((SOCKET)~0u)

typedef struct WSAData {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[257];
    char szSystemStatus[129];
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char *lpVendorInfo;
} WSADATA;

__declspec(dllimport) int WINAPI WSAStartup(WORD version, WSADATA *data);
__declspec(dllimport) int WINAPI WSACleanup(void);
__declspec(dllimport) int WINAPI closesocket(SOCKET s);
__declspec(dllimport) int WINAPI WSAGetLastError(void);
__declspec(dllimport) void WINAPI WSASetLastError(int error);

#endif
