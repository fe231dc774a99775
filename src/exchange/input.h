// The bytes of an export, from a file, standard input or memory, plain or
// compressed: gzip and zstd are told apart by their first bytes, never by
// the file's name, since a pipe has none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quarrow::exchange {

enum class Compression { none, gzip, zstd };

// What the first bytes of a stream say it is.
Compression sniff(std::string_view first_bytes);

class Input {
 public:
  virtual ~Input() = default;
  // Up to `n` bytes of the export's text (decompressed); 0 at its end.
  virtual Result<size_t> read(char* buf, size_t n) = 0;
  // Bytes taken from the file itself so far, and its length (0 when not
  // known, as for a pipe): the import's progress.
  virtual uint64_t raw_read() const = 0;
  virtual uint64_t total() const = 0;

  // "-" is standard input.
  static Result<std::unique_ptr<Input>> open(const std::string& path);
  // A descriptor the input owns from now on.
  static std::unique_ptr<Input> from_fd(int fd, uint64_t total);
  static std::unique_ptr<Input> from_bytes(std::string bytes);
};

// Whether the file at `path` holds an export (plain, gzip or zstd): its text
// starts as one does, `[1,`. Reads a few bytes, never the whole file.
bool looks_like_export(const std::string& path);

}  // namespace quarrow::exchange
