/* The warnings and errors of the summary grouped by where they were made
   from (lines of wiretap run -k): per function, code and call site, how
   many, the most first ("connect: 10061 WSAECONNREFUSED x12 at
   app.exe+0x1a2b, first at line 8").  Its memory is one entry per group,
   at most kMaxCallSiteGroups of them; the failures of further groups are
   counted. */
#ifndef WIRETAP_REPORT_CALL_SITES_H
#define WIRETAP_REPORT_CALL_SITES_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "log_parser.h"

namespace report {

enum {
    kMaxCallSiteGroups = 4096,
    kShownCallSiteGroups = 20,
};

class CallSiteGroups {
public:
    /* A counted call's line: a warning or an error with a call site is
       added to its group. */
    void Add(const LogRecord &record, uint64_t lineNumber, size_t file);
    /* "\nfailures by call site\n" and a line per group, the most failures
       first, at most kShownCallSiteGroups; nothing without any.  files:
       the logs, named when there are several. */
    void Render(const std::vector<std::string> &files, std::string *out) const;

private:
    struct Group {
        size_t shape;
        int32_t code;
        std::string site;
        uint64_t count;
        uint64_t firstLine;
        size_t file;
    };
    std::unordered_map<std::string, size_t> index_;    /* shape, code and site: the group's place */
    std::vector<Group> groups_;
    uint64_t leftOut_ = 0;                              /* failures of groups beyond the most */
};

}  // namespace report

#endif
