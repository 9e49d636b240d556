/*
 * WIRETAP: call traces for the Windows Sockets 1.1 interface.
 *
 * The client makes each socket call itself and then hands the result and the
 * call's own arguments to the tracer of the same name with a TX_ prefix
 * (TX_connect after connect).  The tracer appends one classified line to the
 * calling thread's log and returns the result unchanged.
 *
 * On Windows this header stands beside the client's winsock.h or winsock2.h,
 * in either order: it names the socket structures by their tags only and
 * never includes a socket header itself.  On other systems (the host build)
 * it brings its own definitions of the Winsock 1.1 types, in their 32-bit
 * Windows layouts at native pointer width, under WT_ names that do not clash
 * with the system's socket headers.
 */
#ifndef WIRETAP_H
#define WIRETAP_H

#ifdef _WIN32
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#    define WIRETAP_UNDEF_LEAN_AND_MEAN
#  endif
#  include <windows.h>
#  ifdef WIRETAP_UNDEF_LEAN_AND_MEAN
#    undef WIN32_LEAN_AND_MEAN
#    undef WIRETAP_UNDEF_LEAN_AND_MEAN
#  endif
#  define WIRETAP_API __stdcall
#  define WIRETAP_EXPORT
#else
#  include <stdint.h>
#  define WIRETAP_API
#  define WIRETAP_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Trace flags: a 32-bit mask kept per thread ---- */
#define TRACE_FLAG_WARNINGS 0x00000002u /* warnings, whatever the category */
#define TRACE_FLAG_SOCKETS  0x80000000u /* the category of every traced socket call */
#define TRACE_FLAG_ALL      0xFFFFFFFFu /* stored when a caller passes 0 */

/* ---- Socket interface types ---- */
#ifdef _WIN32
/* The client's winsock.h or winsock2.h completes these. */
struct sockaddr;
struct timeval;
struct fd_set;
struct hostent;
struct servent;
struct protoent;
typedef UINT_PTR WT_SOCKET;             /* SOCKET: pointer-sized, 32 or 64 bits */
typedef struct sockaddr WT_SOCKADDR;
typedef struct timeval WT_TIMEVAL;
typedef struct fd_set WT_FD_SET;
typedef struct hostent WT_HOSTENT;
typedef struct servent WT_SERVENT;
typedef struct protoent WT_PROTOENT;
typedef HWND WT_HWND;
typedef HANDLE WT_HANDLE;
typedef FARPROC WT_FARPROC;
typedef long WT_LONG;                   /* Winsock's long: 32 bits */
typedef unsigned long WT_ULONG;         /* u_long */
typedef int WT_BOOL;
typedef HRESULT WT_HRESULT;
#define WIRETAP_WINSOCK_TAG(name) name
#else
typedef uint32_t WT_SOCKET;
typedef struct wt_sockaddr WT_SOCKADDR;
typedef struct wt_timeval WT_TIMEVAL;
typedef struct wt_fd_set WT_FD_SET;
typedef struct wt_hostent WT_HOSTENT;
typedef struct wt_servent WT_SERVENT;
typedef struct wt_protoent WT_PROTOENT;
typedef struct wt_in_addr WT_IN_ADDR;
typedef struct wt_sockaddr_in WT_SOCKADDR_IN;
typedef void *WT_HWND;
typedef void *WT_HANDLE;
typedef intptr_t (*WT_FARPROC)(void);
typedef int32_t WT_LONG;
typedef uint32_t WT_ULONG;
typedef int WT_BOOL;
typedef int32_t WT_HRESULT;
#define WIRETAP_WINSOCK_TAG(name) wt_##name
#endif

/*
 * The Winsock 2 types of the data, event, control and extension functions
 * that the tracing face traces (WIRETAP.DLL exports no tracer of them).
 * Only pointers to them are passed: the tracers read what they show byte
 * by byte in the 32-bit Windows layouts.  On Windows these are the tags of
 * winsock2.h and mswsock.h; the host build completes them below.
 */
#ifdef _WIN32
struct _WSABUF;
struct _WSANETWORKEVENTS;
struct pollfd;
struct _TRANSMIT_FILE_BUFFERS;
typedef struct _WSABUF WT_WSABUF;
typedef struct _OVERLAPPED WT_OVERLAPPED;       /* WSAOVERLAPPED */
typedef struct _WSANETWORKEVENTS WT_NETWORKEVENTS;
typedef struct pollfd WT_POLLFD;                /* WSAPOLLFD */
typedef struct _TRANSMIT_FILE_BUFFERS WT_TRANSMIT_FILE_BUFFERS;
typedef DWORD WT_DWORD;
typedef void (WIRETAP_API *WT_COMPLETION_ROUTINE)(DWORD dwError, DWORD cbTransferred, WT_OVERLAPPED *lpOverlapped,
                                                  DWORD dwFlags);     /* LPWSAOVERLAPPED_COMPLETION_ROUTINE */
#else
typedef uint32_t WT_DWORD;
typedef struct wt_wsabuf {
    WT_ULONG len;
    char *buf;
} WT_WSABUF;
typedef struct wt_overlapped WT_OVERLAPPED;
typedef struct wt_networkevents {
    WT_LONG lNetworkEvents;
    int iErrorCode[10];                 /* FD_MAX_EVENTS, one per event bit */
} WT_NETWORKEVENTS;
typedef struct wt_pollfd {
    WT_SOCKET fd;
    short events;
    short revents;
} WT_POLLFD;
typedef struct wt_transmit_file_buffers WT_TRANSMIT_FILE_BUFFERS;
typedef void (*WT_COMPLETION_ROUTINE)(WT_DWORD dwError, WT_DWORD cbTransferred, WT_OVERLAPPED *lpOverlapped,
                                      WT_DWORD dwFlags);
#endif

/*
 * The Winsock 1.1 layouts as Windows gives them (64-bit Windows puts
 * servent's s_proto before s_port; pointers and SOCKET are as wide as the
 * build's).  The host build always has them, in the 32-bit order; the
 * library itself defines WIRETAP_WINSOCK_LAYOUTS to read the structures on
 * Windows, where it includes no socket header.
 */
#if !defined(_WIN32) || defined(WIRETAP_WINSOCK_LAYOUTS)
struct WIRETAP_WINSOCK_TAG(in_addr) {
    unsigned char s_b[4];               /* network byte order: s_b[0] is the first number */
};
struct WIRETAP_WINSOCK_TAG(sockaddr) {
    unsigned short sa_family;
    char sa_data[14];
};
struct WIRETAP_WINSOCK_TAG(sockaddr_in) {
    short sin_family;
    unsigned short sin_port;            /* network byte order */
    struct WIRETAP_WINSOCK_TAG(in_addr) sin_addr;
    char sin_zero[8];
};
struct WIRETAP_WINSOCK_TAG(timeval) {
#ifdef _WIN32
    long tv_sec;
    long tv_usec;
#else
    int32_t tv_sec;
    int32_t tv_usec;
#endif
};
struct WIRETAP_WINSOCK_TAG(fd_set) {
    unsigned int fd_count;
    WT_SOCKET fd_array[64];
};
struct WIRETAP_WINSOCK_TAG(hostent) {
    char *h_name;
    char **h_aliases;
    short h_addrtype;
    short h_length;
    char **h_addr_list;
};
struct WIRETAP_WINSOCK_TAG(servent) {
    char *s_name;
    char **s_aliases;
#ifdef _WIN64
    char *s_proto;
    short s_port;                       /* network byte order */
#else
    short s_port;                       /* network byte order */
    char *s_proto;
#endif
};
struct WIRETAP_WINSOCK_TAG(protoent) {
    char *p_name;
    char **p_aliases;
    short p_proto;
};
#endif

/*
 * Winsock 2 types of the traced functions that WIRETAP.DLL does not export
 * (only the engine that the hook DLL and the drop-in link sees them): name
 * resolution, WSAStartup, WSASocket and their kin.  Pointers to structures
 * that the tracers only print stay incomplete.
 */
#ifdef _WIN32
struct addrinfo;
struct addrinfoW;
struct WSAData;
struct _WSAPROTOCOL_INFOA;
struct _WSAPROTOCOL_INFOW;
typedef struct addrinfo WT_ADDRINFOA;
typedef struct addrinfoW WT_ADDRINFOW;
typedef struct WSAData WT_WSADATA;
typedef struct _WSAPROTOCOL_INFOA WT_WSAPROTOCOL_INFOA;
typedef struct _WSAPROTOCOL_INFOW WT_WSAPROTOCOL_INFOW;
typedef unsigned short WT_WCHAR;        /* UTF-16, as WCHAR */
typedef UINT_PTR WT_ULONG_PTR;          /* ULONG_PTR: pointer-sized */
#else
typedef struct wt_addrinfo WT_ADDRINFOA;
typedef struct wt_addrinfoW WT_ADDRINFOW;
typedef struct wt_WSAData WT_WSADATA;
typedef struct wt__WSAPROTOCOL_INFOA WT_WSAPROTOCOL_INFOA;
typedef struct wt__WSAPROTOCOL_INFOW WT_WSAPROTOCOL_INFOW;
typedef uint16_t WT_WCHAR;              /* UTF-16, as on Windows */
typedef uintptr_t WT_ULONG_PTR;
#endif

#if !defined(_WIN32) || defined(WIRETAP_WINSOCK_LAYOUTS)
/* ADDRINFOA and ADDRINFOW; ai_addrlen is a size_t on Windows. */
struct WIRETAP_WINSOCK_TAG(addrinfo) {
    int ai_flags;
    int ai_family;
    int ai_socktype;
    int ai_protocol;
#ifdef _WIN32
    size_t ai_addrlen;
#else
    uintptr_t ai_addrlen;
#endif
    char *ai_canonname;
    struct WIRETAP_WINSOCK_TAG(sockaddr) *ai_addr;
    struct WIRETAP_WINSOCK_TAG(addrinfo) *ai_next;
};
struct WIRETAP_WINSOCK_TAG(addrinfoW) {
    int ai_flags;
    int ai_family;
    int ai_socktype;
    int ai_protocol;
#ifdef _WIN32
    size_t ai_addrlen;
#else
    uintptr_t ai_addrlen;
#endif
    WT_WCHAR *ai_canonname;
    struct WIRETAP_WINSOCK_TAG(sockaddr) *ai_addr;
    struct WIRETAP_WINSOCK_TAG(addrinfoW) *ai_next;
};
#endif

/* ---- Error-code hooks: shaped like WSAGetLastError and WSASetLastError ---- */
typedef int (WIRETAP_API *TraceGetErrorHook)(void);
typedef void (WIRETAP_API *TraceSetErrorHook)(int error);

typedef struct TraceHooks {
    TraceGetErrorHook getError;         /* may be null: not installed */
    TraceSetErrorHook setError;         /* may be null: not installed */
} TraceHooks;

/* ---- The shell's version record ---- */
typedef struct WT_DLLVERSIONINFO {
    unsigned int cbSize;                /* set by the caller: 20 */
    unsigned int dwMajorVersion;
    unsigned int dwMinorVersion;
    unsigned int dwBuildNumber;
    unsigned int dwPlatformID;
} WT_DLLVERSIONINFO;

/* ---- Control exports: 1 for success, 0 for failure, or the value asked for ---- */
WIRETAP_EXPORT int WIRETAP_API WSASetupTrace(const TraceHooks *hooks);
WIRETAP_EXPORT int WIRETAP_API WSAEnableTrace(const char *path, unsigned int flags);
WIRETAP_EXPORT int WIRETAP_API WSADisableTrace(void);
WIRETAP_EXPORT int WIRETAP_API WSAGetTraceUsage(void);
WIRETAP_EXPORT int WIRETAP_API WSASetTraceFile(const char *path);
WIRETAP_EXPORT int WIRETAP_API WSAGetTraceFile(char *buffer, int size);
WIRETAP_EXPORT int WIRETAP_API WSASetTraceFlags(unsigned int flags);
WIRETAP_EXPORT int WIRETAP_API WSAGetTraceFlags(void);
WIRETAP_EXPORT WT_HRESULT WIRETAP_API DllGetVersion(WT_DLLVERSIONINFO *info);

/* ---- Tracers: the traced call's result first, then its own arguments ---- */
WIRETAP_EXPORT WT_SOCKET WIRETAP_API TX_accept(WT_SOCKET result, WT_SOCKET s, WT_SOCKADDR *addr, int *addrlen);
WIRETAP_EXPORT int WIRETAP_API TX_bind(int result, WT_SOCKET s, const WT_SOCKADDR *name, int namelen);
WIRETAP_EXPORT int WIRETAP_API TX_closesocket(int result, WT_SOCKET s);
WIRETAP_EXPORT int WIRETAP_API TX_connect(int result, WT_SOCKET s, const WT_SOCKADDR *name, int namelen);
WIRETAP_EXPORT int WIRETAP_API TX_getpeername(int result, WT_SOCKET s, WT_SOCKADDR *name, int *namelen);
WIRETAP_EXPORT int WIRETAP_API TX_getsockname(int result, WT_SOCKET s, WT_SOCKADDR *name, int *namelen);
WIRETAP_EXPORT int WIRETAP_API TX_getsockopt(int result, WT_SOCKET s, int level, int optname, char *optval, int *optlen);
WIRETAP_EXPORT int WIRETAP_API TX_ioctlsocket(int result, WT_SOCKET s, WT_LONG cmd, WT_ULONG *argp);
WIRETAP_EXPORT int WIRETAP_API TX_listen(int result, WT_SOCKET s, int backlog);
WIRETAP_EXPORT int WIRETAP_API TX_recv(int result, WT_SOCKET s, char *buf, int len, int flags);
WIRETAP_EXPORT int WIRETAP_API TX_recvfrom(int result, WT_SOCKET s, char *buf, int len, int flags, WT_SOCKADDR *from, int *fromlen);
WIRETAP_EXPORT int WIRETAP_API TX_select(int result, int nfds, WT_FD_SET *readfds, WT_FD_SET *writefds, WT_FD_SET *exceptfds, const WT_TIMEVAL *timeout);
WIRETAP_EXPORT int WIRETAP_API TX_send(int result, WT_SOCKET s, const char *buf, int len, int flags);
WIRETAP_EXPORT int WIRETAP_API TX_sendto(int result, WT_SOCKET s, const char *buf, int len, int flags, const WT_SOCKADDR *to, int tolen);
WIRETAP_EXPORT int WIRETAP_API TX_setsockopt(int result, WT_SOCKET s, int level, int optname, const char *optval, int optlen);
WIRETAP_EXPORT int WIRETAP_API TX_shutdown(int result, WT_SOCKET s, int how);
WIRETAP_EXPORT WT_SOCKET WIRETAP_API TX_socket(WT_SOCKET result, int af, int type, int protocol);
WIRETAP_EXPORT WT_HOSTENT *WIRETAP_API TX_gethostbyaddr(WT_HOSTENT *result, const char *addr, int len, int type);
WIRETAP_EXPORT WT_HOSTENT *WIRETAP_API TX_gethostbyname(WT_HOSTENT *result, const char *name);
WIRETAP_EXPORT WT_PROTOENT *WIRETAP_API TX_getprotobyname(WT_PROTOENT *result, const char *name);
WIRETAP_EXPORT WT_PROTOENT *WIRETAP_API TX_getprotobynumber(WT_PROTOENT *result, int number);
WIRETAP_EXPORT WT_SERVENT *WIRETAP_API TX_getservbyname(WT_SERVENT *result, const char *name, const char *proto);
WIRETAP_EXPORT WT_SERVENT *WIRETAP_API TX_getservbyport(WT_SERVENT *result, int port, const char *proto);
WIRETAP_EXPORT int WIRETAP_API TX_gethostname(int result, char *name, int namelen);
WIRETAP_EXPORT int WIRETAP_API TX_WSAAsyncSelect(int result, WT_SOCKET s, WT_HWND hWnd, unsigned int wMsg, WT_LONG lEvent);
WIRETAP_EXPORT WT_HANDLE WIRETAP_API TX_WSAAsyncGetHostByAddr(WT_HANDLE result, WT_HWND hWnd, unsigned int wMsg, const char *addr, int len, int type, char *buf, int buflen);
WIRETAP_EXPORT WT_HANDLE WIRETAP_API TX_WSAAsyncGetHostByName(WT_HANDLE result, WT_HWND hWnd, unsigned int wMsg, const char *name, char *buf, int buflen);
WIRETAP_EXPORT WT_HANDLE WIRETAP_API TX_WSAAsyncGetProtoByNumber(WT_HANDLE result, WT_HWND hWnd, unsigned int wMsg, int number, char *buf, int buflen);
WIRETAP_EXPORT WT_HANDLE WIRETAP_API TX_WSAAsyncGetProtoByName(WT_HANDLE result, WT_HWND hWnd, unsigned int wMsg, const char *name, char *buf, int buflen);
WIRETAP_EXPORT WT_HANDLE WIRETAP_API TX_WSAAsyncGetServByPort(WT_HANDLE result, WT_HWND hWnd, unsigned int wMsg, int port, const char *proto, char *buf, int buflen);
WIRETAP_EXPORT WT_HANDLE WIRETAP_API TX_WSAAsyncGetServByName(WT_HANDLE result, WT_HWND hWnd, unsigned int wMsg, const char *name, const char *proto, char *buf, int buflen);
WIRETAP_EXPORT int WIRETAP_API TX_WSACancelAsyncRequest(int result, WT_HANDLE hAsyncTaskHandle);
WIRETAP_EXPORT WT_FARPROC WIRETAP_API TX_WSASetBlockingHook(WT_FARPROC result, WT_FARPROC lpBlockFunc);
WIRETAP_EXPORT int WIRETAP_API TX_WSAUnhookBlockingHook(int result);
WIRETAP_EXPORT int WIRETAP_API TX_WSACancelBlockingCall(int result);
WIRETAP_EXPORT WT_BOOL WIRETAP_API TX_WSAIsBlocking(WT_BOOL result);

#ifdef __cplusplus
}
#endif

#endif /* WIRETAP_H */
