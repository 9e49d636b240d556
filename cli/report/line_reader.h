/* Lines of a log, read in large blocks: memory stays one block and one
   longest line, whatever the length of the log. */
#ifndef WIRETAP_REPORT_LINE_READER_H
#define WIRETAP_REPORT_LINE_READER_H

#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace report {

/* A longer line (its ending counted) is given as its first kMaxLineLength
   bytes, once, wherever it lies in the log; the rest of it is skipped.  No
   WIRETAP line comes near it. */
enum { kMaxLineLength = 16384 };

class LineReader {
public:
    /* Reads up to size bytes into buffer: how many, 0 at the end, -1 on an
       error. */
    using Source = std::function<long(char *buffer, size_t size)>;
    explicit LineReader(FILE *file);
    explicit LineReader(Source source, size_t blockSize = 1 << 16);
    /* The next line with its ending; false at the end or on a read error.
       A last line without an ending is given as it is. */
    bool Next(std::string_view *line);
    bool Failed() const { return failed_; }
    /* For following a growing file: a line without its ending yet is held
       back until the rest arrives; Resume reads on after an end. */
    void SetHoldPartial(bool hold) { holdPartial_ = hold; }
    void Resume() { atEnd_ = false; }
    /* Forgets a held line and what is left of the block (the file was cut). */
    void DropHeld();

private:
    bool Fill();
    Source source_;
    std::vector<char> block_;
    size_t start_, end_;
    std::string held_;      /* the beginning of a line that crosses blocks */
    std::string line_;      /* the last line handed out from held_ */
    bool skipping_;         /* the rest of a line longer than kMaxLineLength */
    bool atEnd_, failed_, holdPartial_;
};

}  // namespace report

#endif
