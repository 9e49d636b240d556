/* Lines of a log, read in large blocks: memory stays one block and one
   longest line, whatever the length of the log. */
#ifndef WIRETAP_REPORT_LINE_READER_H
#define WIRETAP_REPORT_LINE_READER_H

#include <stdio.h>

#include <string>
#include <string_view>
#include <vector>

namespace report {

enum { kMaxLineLength = 16384 };   /* longer lines are kept only this far (and are not WIRETAP lines) */

class LineReader {
public:
    explicit LineReader(FILE *file);
    /* The next line with its ending; false at the end or on a read error.
       A last line without an ending is given as it is. */
    bool Next(std::string_view *line);
    bool Failed() const { return failed_; }
    /* For following a growing file: a line without its ending yet is held
       back (HoldPartial) until the rest arrives. */
    void SetHoldPartial(bool hold) { holdPartial_ = hold; }
    void ResetEnd() { atEnd_ = false; }
    void SetFile(FILE *file) { file_ = file; atEnd_ = false; }
    void DropHeld() { held_.clear(); start_ = end_ = 0; }

private:
    bool Fill();
    FILE *file_;
    std::vector<char> block_;
    size_t start_, end_;
    std::string held_;      /* the beginning of a line that crosses blocks */
    std::string line_;      /* the last line handed out from held_ */
    bool overlong_;
    bool atEnd_, failed_, holdPartial_;
};

}  // namespace report

#endif
