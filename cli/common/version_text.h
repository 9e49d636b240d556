/* The version line of the wiretap command and of each subcommand. */
#ifndef WIRETAP_CLI_COMMON_VERSION_TEXT_H
#define WIRETAP_CLI_COMMON_VERSION_TEXT_H

/* "wiretap 3.00.3012 (WIRETAP.DLL 3.00.3012)" */
const char *WiretapVersionText();

#endif
