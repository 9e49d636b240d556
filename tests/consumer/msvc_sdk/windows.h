/* A stand-in for the Windows SDK's windows.h, for the MSVC-style link test
   on a machine without the SDK: only what wiretap.h and consumer.c use,
   with the SDK's names, types and calling conventions (32-bit). */
#ifndef CONSUMER_STANDIN_WINDOWS_H
#define CONSUMER_STANDIN_WINDOWS_H

typedef unsigned long DWORD;
typedef unsigned int UINT;
typedef unsigned short WORD;
typedef unsigned char BYTE;
typedef int BOOL;
typedef long HRESULT;
typedef unsigned int UINT_PTR;
typedef void *HANDLE;
typedef struct HWND__ *HWND;
typedef int (__stdcall *FARPROC)(void);

#define WINAPI __stdcall
#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define MAKEWORD(low, high) ((WORD)(((BYTE)(low)) | ((WORD)((BYTE)(high))) << 8))

__declspec(dllimport) HANDLE WINAPI GetStdHandle(DWORD which);
__declspec(dllimport) BOOL WINAPI WriteFile(HANDLE file, const void *buffer, DWORD size, DWORD *written,
                                            void *overlapped);
__declspec(dllimport) char *WINAPI GetCommandLineA(void);
__declspec(dllimport) void WINAPI ExitProcess(UINT code);

#endif
