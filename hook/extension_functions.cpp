/*
 * WSAIoctl hands out the extension functions.
 */
#include "hook.h"

#include <string.h>

namespace {

/* A program that fetches AcceptEx and the others through
   WSAIoctl(SIO_GET_EXTENSION_FUNCTION_POINTER) gets the traced wrapper of
   the pointer handed out.  The function's WS2_32 wrapper serves for it:
   WS2_32 exports none of them, so that slot of their rows is free to hold
   the pointer.  A pointer that is a wrapped export already (MSWSOCK's own)
   gets that export's wrapper; a second, different pointer for the same
   function (another provider) is handed on untraced. */
const WT_DWORD kGetExtensionFunctionPointer = 0xC8000006u;

struct Extension {
    const char *name;
    GUID id;            /* WSAID_ACCEPTEX, ... (mswsock.h) */
    void **slot;
    void *wrapper;
};
#define HOOK_EXTENSION(name, ...) \
    {#name, {__VA_ARGS__}, &g_targets_##name[kWs2_32], reinterpret_cast<void *>(Hook_kWs2_32_##name)}
const Extension kExtensions[] = {
    HOOK_EXTENSION(AcceptEx, 0xb5367df1, 0xcbac, 0x11cf, {0x95, 0xca, 0x00, 0x80, 0x5f, 0x48, 0xa1, 0x92}),
    HOOK_EXTENSION(ConnectEx, 0x25a207b9, 0xddf3, 0x4660, {0x8e, 0xe9, 0x76, 0xe5, 0x8c, 0x74, 0x06, 0x3e}),
    HOOK_EXTENSION(DisconnectEx, 0x7fda2e11, 0x8630, 0x436f, {0xa0, 0x31, 0xf5, 0x36, 0xa6, 0xee, 0xc1, 0x57}),
    HOOK_EXTENSION(GetAcceptExSockaddrs, 0xb5367df2, 0xcbac, 0x11cf, {0x95, 0xca, 0x00, 0x80, 0x5f, 0x48, 0xa1, 0x92}),
    HOOK_EXTENSION(TransmitFile, 0xb5367df0, 0xcbac, 0x11cf, {0x95, 0xca, 0x00, 0x80, 0x5f, 0x48, 0xa1, 0x92}),
};
#undef HOOK_EXTENSION

/* The wrapper to hand out for the extension function id that WSAIoctl
   gave as function, or null to hand the pointer on as it is. */
void *ExtensionWrapper(const GUID *id, void *function) {
    if (function == nullptr) return nullptr;
    void *wrapped = WrapperOf(function);
    if (wrapped != nullptr) return wrapped;
    for (const Extension &extension : kExtensions) {
        if (memcmp(&extension.id, id, sizeof *id) != 0) continue;
        void *expected = nullptr;
        if (__atomic_compare_exchange_n(extension.slot, &expected, function, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE) ||
            expected == function) {
            void *own = OverlappedWrapper(extension.name, kWs2_32);
            return own != nullptr ? own : extension.wrapper;
        }
        return nullptr;
    }
    return nullptr;
}

}  // namespace

int WINAPI HookWSAIoctl(WT_SOCKET s, WT_DWORD dwIoControlCode, void *lpvInBuffer, WT_DWORD cbInBuffer,
                        void *lpvOutBuffer, WT_DWORD cbOutBuffer, WT_DWORD *lpcbBytesReturned,
                        WT_OVERLAPPED *lpOverlapped, WT_COMPLETION_ROUTINE lpCompletionRoutine) {
#if defined(__i386__)
    /* A frame pointer here: the walk of the callers (-k) goes through this
       frame from the wrapper's to the program's. */
    __asm__ volatile("" : : "r"(__builtin_frame_address(0)));
#endif
    /* The line shows the pointer the system handed out. */
    int result = Hook_kWs2_32_WSAIoctl(s, dwIoControlCode, lpvInBuffer, cbInBuffer, lpvOutBuffer, cbOutBuffer,
                                       lpcbBytesReturned, lpOverlapped, lpCompletionRoutine);
    /* The system read the GUID and wrote the pointer: both are there. */
    if (result == 0 && !PatchingStopped() && dwIoControlCode == kGetExtensionFunctionPointer && lpvInBuffer != nullptr &&
        cbInBuffer >= sizeof(GUID) && lpvOutBuffer != nullptr && cbOutBuffer >= sizeof(void *)) {
        GUID id;
        void *function;
        memcpy(&id, lpvInBuffer, sizeof id);
        memcpy(&function, lpvOutBuffer, sizeof function);
        void *wrapper = ExtensionWrapper(&id, function);
        if (wrapper != nullptr) memcpy(lpvOutBuffer, &wrapper, sizeof wrapper);
    }
    return result;
}
