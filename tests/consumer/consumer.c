/* A client of WIRETAP.DLL that a user could have written: it traces one
   failing call into the log named on its command line and prints the
   library's version.  It uses only kernel32, WS2_32 and WIRETAP, and no C
   runtime, so that the same source also links MSVC-style without one
   (CONSUMER_OWN_ENTRY: its own entry point). */
#include <winsock2.h>
#include "wiretap.h"

/* The command line after the program's name, without quotes around it. */
static const char *LogPath(char *line)
{
    char *path;
    char *end;
    if (*line == '"') {
        ++line;
        while (*line != '\0' && *line != '"') ++line;
        if (*line == '"') ++line;
    } else {
        while (*line != '\0' && *line != ' ' && *line != '\t') ++line;
    }
    while (*line == ' ' || *line == '\t') ++line;
    path = line;
    if (*path == '"') {
        ++path;
        for (end = path; *end != '\0' && *end != '"'; ++end) {}
        *end = '\0';
    }
    return path;
}

static char *PutText(char *out, const char *text)
{
    while (*text != '\0') *out++ = *text++;
    return out;
}

static char *PutNumber(char *out, unsigned long value, int digits)
{
    char reversed[10];
    int count = 0;
    do {
        reversed[count++] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0 && count < 10);
    while (count < digits) reversed[count++] = '0';
    while (count > 0) *out++ = reversed[--count];
    return out;
}

static void Say(const char *text, const char *end)
{
    DWORD written;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, (DWORD)(end - text), &written, 0);
}

static int Consumer(void)
{
    WSADATA data;
    TraceHooks hooks;
    WT_DLLVERSIONINFO version;
    char message[128];
    char *out = message;
    const char *log = LogPath(GetCommandLineA());
    int result;

    if (*log == '\0') {
        out = PutText(out, "usage: consumer LOG\n");
        Say(message, out);
        return 2;
    }
    version.cbSize = sizeof version;
    if (DllGetVersion(&version) != 0) return 3;
    out = PutText(out, "consumer: WIRETAP.DLL ");
    out = PutNumber(out, version.dwMajorVersion, 1);
    out = PutText(out, ".");
    out = PutNumber(out, version.dwMinorVersion, 2);
    out = PutText(out, ".");
    out = PutNumber(out, version.dwBuildNumber, 1);
    out = PutText(out, "\n");
    Say(message, out);

    if (WSAStartup(MAKEWORD(1, 1), &data) != 0) return 4;
    hooks.getError = WSAGetLastError;
    hooks.setError = WSASetLastError;
    WSASetupTrace(&hooks);
    if (!WSAEnableTrace(log, 0)) return 5;
    /* A call that fails the same way everywhere: 10038, not a socket. */
    result = closesocket(INVALID_SOCKET);
    TX_closesocket(INVALID_SOCKET, result);
    WSADisableTrace();
    WSACleanup();
    return 0;
}

#ifdef CONSUMER_OWN_ENTRY
void __stdcall ConsumerEntry(void)
{
    ExitProcess((UINT)Consumer());
}
#else
int main(void)
{
    return Consumer();
}
#endif
