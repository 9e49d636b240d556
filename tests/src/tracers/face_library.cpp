// The tracer tests' face: WIRETAP.DLL (libwiretap.so on the host), the
// tracers as its export table holds them.  A function that it does not
// export (ordinal 0 in the table) has no tracer here: its cases are left to
// the engine's face (tracers_engine_test), and a stand-in lets the case
// table link.
#include <gtest/gtest.h>

#include <string.h>

#include "contract/traced_calls.h"
#include "tracer_cases.h"
#include "tracers/tracers.h"

#define FACE_STAND_IN(name, dlls, ordinal, bytes, Result, failure, params, ...) \
    WIRETAP_IF_UNEXPORTED(ordinal)( \
    extern "C" Result WIRETAP_API TX_##name WIRETAP_TRACER_PARAMETERS(Result, params) { \
        ADD_FAILURE() << "TX_" #name " is not an export of WIRETAP.DLL: its case runs in the engine's face"; \
        return result; \
    })
// A stand-in takes the parameters of its row and uses none of them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
WIRETAP_TRACED_CALLS(FACE_STAND_IN)
#pragma GCC diagnostic pop
#undef FACE_STAND_IN

namespace wt {

// The library keeps no operations: the completion cases run in the
// engine's face.
void NoteOperation(WT_SOCKET, const WT_OVERLAPPED *, const char *, bool, char *, unsigned long) {
    ADD_FAILURE() << "WIRETAP.DLL keeps no overlapped operations";
}
void EndOperation(const WT_OVERLAPPED *) {}

bool FaceTraces(const char *function) {
    struct Row {
        const char *name;
        unsigned ordinal;
    };
    static const Row kRows[] = {
#define FACE_ROW(name, dlls, ordinal, ...) {#name, ordinal},
        WIRETAP_TRACED_CALLS(FACE_ROW)
#undef FACE_ROW
    };
    for (const Row &row : kRows)
        if (strcmp(row.name, function) == 0) return row.ordinal != 0;
    return true;    // not a row: the case runs, and the coverage test names it
}

}  // namespace wt
