/* Placeholder until the log reader lands: never to be merged as is. */
#include <stdio.h>
#include "commands.h"
int ReportCommand(int, char **) {
    fputs("wiretap: report is not built yet\n", stderr);
    return 125;
}
