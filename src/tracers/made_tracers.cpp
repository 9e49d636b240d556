/*
 * The tracers made from their rows (contract/traced_calls.h): every row
 * that says "made", whose parameters and result are all of plain kinds.
 * TX_<name> returns at once when no thread traces; otherwise it hands each
 * argument, as its kind shows it, to the one body of its shape
 * (TraceMadeCall), which captures the code and decides the line, writes
 * the line with kTracerLine_<name> when it is kept, and sets the code back.
 * Rows whose arguments are shown the same way share that body: closing a
 * socket and cancelling a request, listen and shutdown, the three event
 * calls, the A and W forms of a call (only their text's formatter differs).
 */
#include <stdint.h>
#include <string.h>

#include <type_traits>

#include "line/call_bracket.h"
#include "line/line_writer.h"
#include "traces/trace_table.h"
#include "text/text.h"
#include "tracers/formatters.h"
#include "tracers/io_formatters.h"
#include "tracers/resolve_formatters.h"
#include "tracers/trace_call.h"
#include "tracers/tracers.h"
#include "wiretap.h"

namespace {

/* ---- The arguments, as a made tracer hands them on ---- */

/* The kinds that a formatter shows are handed on as their values, and
   shown in the body, where the call's outcome says how memory is read. */
struct TextArgument {
    const char *text;
};
struct WideTextArgument {
    const WT_WCHAR *text;
};
struct CountAtArgument {
    const void *at;
    bool signedValue;
};
struct EventMaskArgument {
    uint32_t mask;
};

TextArgument TextOf(const char *text) { return {text}; }
[[maybe_unused]] WideTextArgument TextOf(const WT_WCHAR *text) { return {text}; }

/* A pointer, handle or function for "0x%zx", at its full width; a
   pointer-sized number as it is. */
template <typename T>
size_t HandleOf(T value) {
    if constexpr (std::is_pointer<T>::value) return static_cast<size_t>(reinterpret_cast<uintptr_t>(value));
    else return static_cast<size_t>(value);
}

/* Each kind's value, from the row's argument n (the kinds of
   contract/traced_calls.h). */
#define MADE_socket(n) SocketValue(n)
#define MADE_handle(n) HandleOf(n)
#define MADE_number(n) static_cast<int>(static_cast<uint32_t>(n))
#define MADE_port(n) static_cast<int>(static_cast<uint32_t>(n) & 0xFFFFu)
#define MADE_dword(n) static_cast<unsigned long>(static_cast<uint32_t>(n))
#define MADE_mask(n) MaskValue(static_cast<uint32_t>(n))
#define MADE_message(n) static_cast<unsigned>(n)
#define MADE_text(n) TextOf(n)
#define MADE_count_at(n) CountAtArgument{n, false}
#define MADE_int_count_at(n) CountAtArgument{n, true}
#define MADE_event_mask(n) EventMaskArgument{static_cast<uint32_t>(n)}

/* Room for the text of one argument that a formatter shows: a caller's
   text is shown whole up to the message's own limit. */
enum { kShownSize = kMaxMessage + 1 };

template <typename T>
constexpr unsigned NeedsRoom() {
    return std::is_same<T, TextArgument>::value || std::is_same<T, WideTextArgument>::value ||
           std::is_same<T, CountAtArgument>::value || std::is_same<T, EventMaskArgument>::value;
}

/* An argument for its place in the line: a plain value as it is; one that
   a formatter shows into the next room of *room. */
template <typename T>
T Shown(const CallBracket *, T value, char **) {
    return value;
}
const char *Shown(const CallBracket *call, TextArgument argument, char **room) {
    char *out = *room;
    *room += kShownSize;
    return CallerText(out, kShownSize, argument.text, MemoryOf(call));
}
[[maybe_unused]] const char *Shown(const CallBracket *call, WideTextArgument argument, char **room) {
    char *out = *room;
    *room += kShownSize;
    return CallerWideText(out, kShownSize, argument.text, MemoryOf(call));
}
const char *Shown(const CallBracket *call, CountAtArgument argument, char **room) {
    char *out = *room;
    *room += kShownSize;
    return FormatCountAt(out, kShownSize, argument.at, MemoryOf(call), argument.signedValue);
}
const char *Shown(const CallBracket *, EventMaskArgument argument, char **room) {
    char *out = *room;
    *room += kShownSize;
    return FormatEventMask(out, kShownSize, argument.mask);
}

/* ---- The results (the result kinds of contract/traced_calls.h) ---- */

/* Failed(result): whether the call failed; Format: the result text;
   kSize: its room; kCode: the result is an error code, which classes the
   line. */
struct MadeResult_number {
    enum { kSize = kResultTextSize, kCode = 0 };
    static bool Failed(int result) { return result == -1; }
    static const char *Format(char *out, size_t size, int result) { return FormatIntResult(out, size, result); }
};
struct MadeResult_code {
    enum { kSize = kResultTextSize, kCode = 1 };
    static const char *Format(char *out, size_t size, int result) { return FormatIntResult(out, size, result); }
};
struct MadeResult_socket {
    enum { kSize = kResultTextSize, kCode = 0 };
    static bool Failed(WT_SOCKET result) { return result == static_cast<WT_SOCKET>(~static_cast<WT_SOCKET>(0)); }
    static const char *Format(char *out, size_t size, WT_SOCKET result) {
        return FormatSocketResult(out, size, SocketValue(result));
    }
};
struct MadeResult_accepted {
    enum { kSize = kResultTextSize, kCode = 0 };
    static bool Failed(WT_SOCKET result) { return MadeResult_socket::Failed(result); }
    static const char *Format(char *out, size_t size, WT_SOCKET result) {
        return FormatSocketNumberResult(out, size, SocketValue(result));
    }
};
struct MadeResult_handle {
    enum { kSize = kResultTextSize, kCode = 0 };
    static bool Failed(const void *result) { return result == nullptr; }
    static const char *Format(char *out, size_t size, const void *result) {
        return FormatPointerResult(out, size, reinterpret_cast<uintptr_t>(result));
    }
};
/* A null previous hook is no error. */
struct MadeResult_hook {
    enum { kSize = kResultTextSize, kCode = 0 };
    static bool Failed(WT_FARPROC) { return false; }
    static const char *Format(char *out, size_t size, WT_FARPROC result) {
        return FormatPointerResult(out, size, reinterpret_cast<uintptr_t>(result));
    }
};
struct MadeResult_boolean {
    enum { kSize = kResultTextSize, kCode = 0 };
    static bool Failed(WT_BOOL result) { return result == 0; }
    static const char *Format(char *out, size_t size, WT_BOOL result) { return FormatBoolResult(out, size, result); }
};
/* No result: whatever it holds is never shown, and the call never fails. */
struct MadeResult_void {
    enum { kSize = sizeof "returned void", kCode = 0 };
    template <typename Result>
    static bool Failed(Result) {
        return false;
    }
    template <typename Result>
    static const char *Format(char *, size_t, Result) {
        return "returned void";
    }
};
/* Never failed; any nonzero result is TRUE (the format says "returned"). */
struct MadeResult_is_blocking {
    enum { kSize = 1, kCode = 0 };
    static bool Failed(WT_BOOL) { return false; }
    static const char *Format(char *, size_t, WT_BOOL result) { return result != 0 ? "TRUE" : "FALSE"; }
};
struct MadeResult_protoent {
    enum { kSize = kEntryTextSize, kCode = 0 };
    static bool Failed(const WT_PROTOENT *result) { return result == nullptr; }
    static const char *Format(char *out, size_t size, const WT_PROTOENT *result) {
        return FormatProtoEntResult(out, size, result);
    }
};
struct MadeResult_servent {
    enum { kSize = kEntryTextSize, kCode = 0 };
    static bool Failed(const WT_SERVENT *result) { return result == nullptr; }
    static const char *Format(char *out, size_t size, const WT_SERVENT *result) {
        return FormatServEntResult(out, size, result);
    }
};

/* ---- The body ---- */

/* The one body of every made tracer of a shape: the arguments as their
   kinds show them, then the result.  Out of line, so that a tracer's quick
   return touches no stack. */
template <typename Kind, typename Result, typename... Arguments>
__attribute__((noinline)) void TraceMadeCall(const char *format, WarningCodes warnings, Result result,
                                             Arguments... arguments) {
    auto writeLine = [=](const CallBracket *call) {
        constexpr unsigned kRooms = (0u + ... + NeedsRoom<Arguments>());
        char rooms[kRooms > 0 ? kRooms : 1][kRooms > 0 ? kShownSize : 1];
        char *room = rooms[0];
        char returned[Kind::kSize];
        WriteCallLine(call, format, Shown(call, arguments, &room)..., Kind::Format(returned, sizeof returned, result));
    };
    if constexpr (Kind::kCode != 0) {
        (void)warnings;
        TraceEngineCodeCall(result, writeLine);
    } else {
        TraceEngineCall(Kind::Failed(result), writeLine, warnings);
    }
}

}  // namespace

/* ---- The tracers ---- */

/* ", value" of each argument; ", shown value" for the check of the format. */
#define MADE_ARGUMENT(k, T, n) , MADE_##k(n)
#define MADE_SHOWN(k, T, n) , Shown(nullptr, MADE_##k(n), nullptr)

/* TX_<name> of a made row.  The line that is never written lets the
   compiler check the row's format against the values its kinds give. */
#define MADE_TRACER(warnings, name, dlls, ordinal, bytes, Result, failure, facts, tracer, shows, params) \
    WIRETAP_IF_MADE(tracer)( \
    extern "C" Result WIRETAP_API TX_##name WIRETAP_TRACER_PARAMETERS(Result, (WIRETAP_DECLARATION(params))) { \
        if (!IsAnyThreadTracing()) return result; \
        TraceMadeCall<MadeResult_##shows>(kTracerLine_##name, warnings, \
                                          result WIRETAP_EACH(MADE_ARGUMENT, WIRETAP_NOTHING, params)); \
        if (false) WriteCallLine(nullptr, kTracerLine_##name WIRETAP_EACH(MADE_SHOWN, WIRETAP_NOTHING, params), ""); \
        return result; \
    })

WIRETAP_ROWS_WINSOCK11(MADE_TRACER, kWinsock11Warnings)
WIRETAP_ROWS_RESOLVE(MADE_TRACER, kWinsock11Warnings)
/* The data, event and extension calls: WSA_IO_PENDING and
   WSA_IO_INCOMPLETE are warnings there (the operation goes on). */
WIRETAP_ROWS_IO(MADE_TRACER, kOverlappedWarnings)
