/* Placeholder until the launcher lands: never to be merged as is. */
#include <stdio.h>
#include "commands.h"
int RunCommand(int, char **) {
    fputs("wiretap: run is not built yet\n", stderr);
    return 125;
}
