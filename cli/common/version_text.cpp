#include "version_text.h"

#include "contract/version.h"

const char *WiretapVersionText() {
    return "wiretap " WIRETAP_VERSION_TEXT " (WIRETAP.DLL " WIRETAP_VERSION_TEXT ")";
}
