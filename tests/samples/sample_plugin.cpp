// A DLL that imports WS2_32 by name, loaded by sample_ws2 with LoadLibrary
// after the program has started ("sample plugin"): its import slots exist
// only once it is loaded.
#include <winsock2.h>

extern "C" __declspec(dllexport) int PluginCall(void) {
    int closed = closesocket(INVALID_SOCKET);
    return closed == SOCKET_ERROR ? WSAGetLastError() : 0;
}
