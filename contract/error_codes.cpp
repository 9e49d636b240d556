#include "contract/error_codes.h"

namespace {

const WinsockError kWinsockErrors[] = {
    {6, "WSA_INVALID_HANDLE", "specified event object handle is invalid"},
    {8, "WSA_NOT_ENOUGH_MEMORY", "insufficient memory available"},
    {87, "WSA_INVALID_PARAMETER", "one or more parameters are invalid"},
    {995, "WSA_OPERATION_ABORTED", "overlapped operation aborted"},
    {996, "WSA_IO_INCOMPLETE", "overlapped I/O event object not in signaled state"},
    {997, "WSA_IO_PENDING", "overlapped operations will complete later"},
    {10004, "WSAEINTR", "interrupted function call"},
    {10009, "WSAEBADF", "file handle is not valid"},
    {10013, "WSAEACCES", "permission denied"},
    {10014, "WSAEFAULT", "bad address"},
    {10022, "WSAEINVAL", "invalid argument"},
    {10024, "WSAEMFILE", "too many open files"},
    {10035, "WSAEWOULDBLOCK", "resource temporarily unavailable"},
    {10036, "WSAEINPROGRESS", "operation now in progress"},
    {10037, "WSAEALREADY", "operation already in progress"},
    {10038, "WSAENOTSOCK", "socket operation on nonsocket"},
    {10039, "WSAEDESTADDRREQ", "destination address required"},
    {10040, "WSAEMSGSIZE", "message too long"},
    {10041, "WSAEPROTOTYPE", "protocol wrong type for socket"},
    {10042, "WSAENOPROTOOPT", "bad protocol option"},
    {10043, "WSAEPROTONOSUPPORT", "protocol not supported"},
    {10044, "WSAESOCKTNOSUPPORT", "socket type not supported"},
    {10045, "WSAEOPNOTSUPP", "operation not supported"},
    {10046, "WSAEPFNOSUPPORT", "protocol family not supported"},
    {10047, "WSAEAFNOSUPPORT", "address family not supported by protocol family"},
    {10048, "WSAEADDRINUSE", "address already in use"},
    {10049, "WSAEADDRNOTAVAIL", "cannot assign requested address"},
    {10050, "WSAENETDOWN", "network is down"},
    {10051, "WSAENETUNREACH", "network is unreachable"},
    {10052, "WSAENETRESET", "network dropped connection on reset"},
    {10053, "WSAECONNABORTED", "software caused connection abort"},
    {10054, "WSAECONNRESET", "connection reset by peer"},
    {10055, "WSAENOBUFS", "no buffer space available"},
    {10056, "WSAEISCONN", "socket is already connected"},
    {10057, "WSAENOTCONN", "socket is not connected"},
    {10058, "WSAESHUTDOWN", "cannot send after socket shutdown"},
    {10059, "WSAETOOMANYREFS", "too many references"},
    {10060, "WSAETIMEDOUT", "connection timed out"},
    {10061, "WSAECONNREFUSED", "connection refused"},
    {10062, "WSAELOOP", "cannot translate name"},
    {10063, "WSAENAMETOOLONG", "name too long"},
    {10064, "WSAEHOSTDOWN", "host is down"},
    {10065, "WSAEHOSTUNREACH", "no route to host"},
    {10066, "WSAENOTEMPTY", "directory not empty"},
    {10067, "WSAEPROCLIM", "too many processes"},
    {10068, "WSAEUSERS", "user quota exceeded"},
    {10069, "WSAEDQUOT", "disk quota exceeded"},
    {10070, "WSAESTALE", "stale file handle reference"},
    {10071, "WSAEREMOTE", "item is remote"},
    {10091, "WSASYSNOTREADY", "network subsystem is unavailable"},
    {10092, "WSAVERNOTSUPPORTED", "Winsock.dll version out of range"},
    {10093, "WSANOTINITIALISED", "successful WSAStartup not yet performed"},
    {10101, "WSAEDISCON", "graceful shutdown in progress"},
    {10102, "WSAENOMORE", "no more results"},
    {10103, "WSAECANCELLED", "call has been canceled"},
    {10104, "WSAEINVALIDPROCTABLE", "procedure call table is invalid"},
    {10105, "WSAEINVALIDPROVIDER", "service provider is invalid"},
    {10106, "WSAEPROVIDERFAILEDINIT", "service provider failed to initialize"},
    {10107, "WSASYSCALLFAILURE", "system call failure"},
    {10108, "WSASERVICE_NOT_FOUND", "service not found"},
    {10109, "WSATYPE_NOT_FOUND", "class type not found"},
    {10110, "WSA_E_NO_MORE", "no more results"},
    {10111, "WSA_E_CANCELLED", "call was canceled"},
    {10112, "WSAEREFUSED", "database query was refused"},
    {11001, "WSAHOST_NOT_FOUND", "host not found"},
    {11002, "WSATRY_AGAIN", "nonauthoritative host not found"},
    {11003, "WSANO_RECOVERY", "this is a nonrecoverable error"},
    {11004, "WSANO_DATA", "valid name, no data record of requested type"},
};

const size_t kWinsockErrorCount = sizeof kWinsockErrors / sizeof kWinsockErrors[0];

}  // namespace

const WinsockError *WinsockErrors(size_t *count) {
    *count = kWinsockErrorCount;
    return kWinsockErrors;
}

const WinsockError *FindWinsockError(int32_t code) {
    size_t low = 0, high = kWinsockErrorCount;
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (kWinsockErrors[middle].code < code) low = middle + 1;
        else high = middle;
    }
    return low < kWinsockErrorCount && kWinsockErrors[low].code == code ? &kWinsockErrors[low] : nullptr;
}
