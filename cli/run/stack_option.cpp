/* -k alone (see stack_option.h). */
#include "stack_option.h"

#include <string.h>

#include <string>

namespace {

char g_bareShort[] = "-k0";
char g_bareLong[] = "--stack-trace=0";

bool IsNumber(const char *text) {
    if (*text == '\0') return false;
    for (; *text != '\0'; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

}  // namespace

void AttachBareStackCount(const CLI::App &app, int argc, char **argv, bool lastIsOperand) {
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        if (strcmp(argument, "--") == 0 || argument[0] != '-' || argument[1] == '\0') return;
        const bool isLong = argument[1] == '-';
        /* A value attached ("--log=x", "-ox") or short flags run together. */
        if (isLong ? strchr(argument, '=') != nullptr : argument[2] != '\0') continue;
        const CLI::Option *option = app.get_option_no_throw(argument);
        if (option == nullptr) continue;
        if (option->check_name("-k")) {
            if (i + 1 < argc - (lastIsOperand ? 1 : 0) && IsNumber(argv[i + 1])) ++i;
            else argv[i] = isLong ? g_bareLong : g_bareShort;
        } else if (option->get_expected_max() > 0) {
            ++i;    /* its value */
        }
    }
}
