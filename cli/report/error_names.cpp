#include "error_names.h"

namespace report {

const ErrorName *ErrorNames(size_t *count) { return WinsockErrors(count); }

const ErrorName *FindErrorName(int32_t code) { return FindWinsockError(code); }

const char *ErrorNameOf(int32_t code) {
    const ErrorName *entry = FindErrorName(code);
    return entry != nullptr ? entry->name : "";
}

std::string CodeWithName(int32_t code) {
    std::string text = std::to_string(code);
    const ErrorName *entry = FindErrorName(code);
    if (entry != nullptr) {
        text += ' ';
        text += entry->name;
    }
    return text;
}

}  // namespace report
