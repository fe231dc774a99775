// quarrow-host's input: lines of at most a stated length, read from a
// descriptor. A longer line is not kept: its bytes are skipped up to its end
// and it is reported as too long, so a sender cannot make the host buffer
// without bound.
//
// Threading: one reader per descriptor, used by one thread.
#pragma once

#include <cstddef>
#include <string>

namespace quarrow::host {

// The longest request line served, newline not counted. Far beyond any real
// request (the largest are a few hundred bytes), small enough that a line is
// never a memory problem.
inline constexpr size_t MAX_LINE_BYTES = 16u << 20;

class LineReader {
 public:
  enum class Status { Line, TooLong, End };

  LineReader(int fd, size_t max_bytes) : fd_(fd), max_(max_bytes) {}

  // The next line without its newline (Line), the news that one was skipped
  // (TooLong), or End once the input is over. A last line without a newline
  // still counts as a line.
  Status next(std::string& line);

 private:
  bool fill();  // false at end of input or on a read error

  int fd_;
  size_t max_;
  std::string buf_;     // bytes read and not yet handed out
  size_t scanned_ = 0;  // bytes of buf_ known to hold no newline
  bool skipping_ = false;
  bool ended_ = false;
};

}  // namespace quarrow::host
