/*
 * Cuts the byte stream of a descriptor into lines, buffering across reads: next hands out complete
 * lines from buf_ before it asks fill for more bytes, so one read can serve several calls.
 */
#include "host/line_reader.h"

#include <cerrno>

#include <unistd.h>

namespace quarrow::host {

bool LineReader::fill() {
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n > 0) {
      buf_.append(chunk, static_cast<size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

LineReader::Status LineReader::next(std::string& line) {
  for (;;) {
    const size_t nl = buf_.find('\n', scanned_);
    if (nl != std::string::npos) {
      // Exactly max_ bytes still pass: with max_ 4, "abcd" has nl 4 and is a Line. Once buf_ was
      // cleared, nl measures a remainder, hence skipping_.
      const bool too_long = skipping_ || nl > max_;
      if (!too_long) line.assign(buf_, 0, nl);
      buf_.erase(0, nl + 1);
      scanned_ = 0;
      skipping_ = false;
      return too_long ? Status::TooLong : Status::Line;
    }
    if (buf_.size() > max_) {
      // Already too long: keep nothing of it, only look for its end.
      skipping_ = true;
      buf_.clear();
    }
    scanned_ = buf_.size();
    if (ended_ || !fill()) {
      ended_ = true;
      if (skipping_) {
        skipping_ = false;
        return Status::TooLong;
      }
      if (buf_.empty()) return Status::End;
      line.swap(buf_);
      buf_.clear();
      scanned_ = 0;
      return Status::Line;
    }
  }
}

}  // namespace quarrow::host
