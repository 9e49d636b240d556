#include "line_reader.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

namespace report {

namespace {
const size_t kBlockSize = 1 << 16;
}

LineReader::LineReader(FILE *file)
    : file_(file), block_(kBlockSize), start_(0), end_(0), overlong_(false), atEnd_(false), failed_(false),
      holdPartial_(false) {}

bool LineReader::Fill() {
    if (atEnd_) return false;
    /* read, not fread: a pipe's lines come as they are written, not a
       block at a time. */
    ssize_t n;
    do {
        n = read(fileno(file_), block_.data(), static_cast<unsigned>(block_.size()));
    } while (n < 0 && errno == EINTR);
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
            const char *newline = static_cast<const char *>(memchr(begin, '\n', end_ - start_));
            if (newline != nullptr) {
                size_t length = static_cast<size_t>(newline - begin) + 1;
                start_ += length;
                if (held_.empty() && !overlong_) {
                    *line = std::string_view(begin, length);
                    return true;
                }
                if (held_.size() + length <= kMaxLineLength) held_.append(begin, length);
                else held_.append(begin, kMaxLineLength > held_.size() ? kMaxLineLength - held_.size() : 0);
                overlong_ = false;
                /* The held text is handed out once, then dropped at the next call. */
                line_.swap(held_);
                held_.clear();
                *line = line_;
                return true;
            }
            size_t length = end_ - start_;
            size_t room = kMaxLineLength > held_.size() ? kMaxLineLength - held_.size() : 0;
            if (length > room) {
                held_.append(begin, room);
                overlong_ = true;
            } else {
                held_.append(begin, length);
            }
            start_ = end_;
        }
        if (!Fill()) {
            if (held_.empty() || holdPartial_) return false;
            line_.swap(held_);
            held_.clear();
            overlong_ = false;
            *line = line_;
            return true;
        }
    }
}

}  // namespace report
