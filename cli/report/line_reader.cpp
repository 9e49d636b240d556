#include "line_reader.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

namespace report {

LineReader::LineReader(FILE *file)
    : LineReader([file](char *buffer, size_t size) -> long {
          /* read, not fread: a pipe's lines come as they are written, not a
             block at a time. */
          long n;
          do {
              n = static_cast<long>(read(fileno(file), buffer, static_cast<unsigned>(size)));
          } while (n < 0 && errno == EINTR);
          return n;
      }) {}

LineReader::LineReader(Source source, size_t blockSize)
    : source_(std::move(source)), block_(blockSize > 0 ? blockSize : 1), start_(0), end_(0), skipping_(false),
      atEnd_(false), failed_(false), holdPartial_(false) {}

void LineReader::DropHeld() {
    held_.clear();
    start_ = end_ = 0;
    skipping_ = false;
}

bool LineReader::Fill() {
    if (atEnd_) return false;
    const long n = source_(block_.data(), block_.size());
    start_ = 0;
    end_ = n > 0 ? static_cast<size_t>(n) : 0;
    if (n <= 0) {
        if (n < 0) failed_ = true;
        atEnd_ = true;
        return false;
    }
    return true;
}

bool LineReader::Next(std::string_view *line) {
    for (;;) {
        if (start_ < end_) {
            const char *begin = block_.data() + start_;
            const size_t available = end_ - start_;
            const char *newline = static_cast<const char *>(memchr(begin, '\n', available));
            if (skipping_) {
                if (newline == nullptr) {
                    start_ = end_;
                } else {
                    start_ += static_cast<size_t>(newline - begin) + 1;
                    skipping_ = false;
                }
                continue;
            }
            const size_t room = kMaxLineLength - held_.size();
            const size_t length = newline != nullptr ? static_cast<size_t>(newline - begin) + 1 : available;
            if (length <= room && newline != nullptr) {
                start_ += length;
                if (held_.empty()) {
                    *line = std::string_view(begin, length);
                    return true;
                }
                held_.append(begin, length);
            } else if (length < room) {
                /* No ending yet: kept for the next block. */
                held_.append(begin, length);
                start_ = end_;
                continue;
            } else {
                /* kMaxLineLength bytes and no ending among them: the line
                   is cut there, the rest skipped. */
                start_ += room;
                skipping_ = true;
                if (held_.empty()) {
                    *line = std::string_view(begin, room);
                    return true;
                }
                held_.append(begin, room);
            }
            /* The held text is handed out once, then dropped at the next call. */
            line_.swap(held_);
            held_.clear();
            *line = line_;
            return true;
        }
        if (!Fill()) {
            if (held_.empty() || holdPartial_) return false;
            line_.swap(held_);
            held_.clear();
            *line = line_;
            return true;
        }
    }
}

}  // namespace report
