// A streaming reader of ncdu's JSON export (major version 1):
//   [1, minor, {metadata}, [{root info}, entry...]]
// where a folder is an array led by its info object and any other entry is
// an object. The file is read once, front to back, in fixed-size pieces;
// nesting is a counter, never the C stack, so a file nested 100,000 deep
// costs nothing more than a flat one and is refused past MAX_DEPTH.
//
// Names are kept as the bytes the file holds: ncdu writes a name's raw
// bytes, which need not be UTF-8, and a \u escape (surrogate pairs too)
// becomes its UTF-8 bytes. Unknown fields are skipped whatever they hold;
// `excluded` takes any text ("othfs" and "otherfs" alike); folders without
// sizes (gdu writes none) have 0.
//
// Errors name the byte offset in the JSON text (after decompression).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "base/result.h"
#include "exchange/input.h"

namespace quarrow::exchange {

inline constexpr uint32_t MAX_DEPTH = 65536;
// Longer than any path a system resolves many times over; a name past it is
// refused rather than held.
inline constexpr size_t MAX_TEXT = size_t{1} << 20;

enum class Excluded : uint8_t { none, pattern, otherfs, kernfs, frmlnk };

struct Entry {
  std::string name;  // raw bytes (the root's: its full path)
  uint64_t asize = 0;
  uint64_t dsize = 0;
  uint64_t dev = 0;  // written, or inherited from the folder above
  uint64_t ino = 0;
  uint64_t nlink = 0;  // 0: not written
  bool hlnkc = false;
  bool read_error = false;
  bool notreg = false;
  Excluded excluded = Excluded::none;
};

struct Header {
  uint64_t major = 1;
  uint64_t minor = 0;
  std::string progname;
  std::string progver;
  std::string host;  // not written by ncdu or gdu; kept when a file has it
  std::optional<int64_t> timestamp;
};

// What the reader finds, in file order. `folder` opens a folder (its
// entries follow until the matching `end_folder`); `depth` is 0 for the
// root.
class Visitor {
 public:
  virtual ~Visitor() = default;
  virtual void header(const Header&) {}
  virtual void folder(const Entry& e, uint32_t depth) = 0;
  virtual void file(const Entry& e, uint32_t depth) = 0;
  virtual void end_folder() = 0;
};

struct ReadOptions {
  // Called about every MiB of input with the bytes taken from the file and
  // its length (0 when not known).
  std::function<void(uint64_t read_bytes, uint64_t total)> progress;
  const std::atomic<bool>* cancel = nullptr;
};

Result<Header> read_export(Input& in, Visitor& visitor, const ReadOptions& options = {});

// The figures a scan of the written tree gives, counted as a scan counts:
// `bytes` and `disk` over every entry, folders and the root included, a
// (dev, ino) marked hlnkc once, excluded entries not at all; `files` the
// entries that are not folders, `dirs` the folders below the root.
struct Totals {
  uint64_t bytes = 0;
  uint64_t disk = 0;
  uint64_t files = 0;
  uint64_t dirs = 0;
  uint64_t unreadable = 0;  // entries with read_error
  uint64_t mounts = 0;      // other file systems left out
};

// Totals as an export's reader, writers and walk all count them: an entry's
// asize and dsize once, a (dev, ino) marked hlnkc only under its first name.
class Tally : public Totals {
 public:
  void add(const Entry& e) {
    if (e.hlnkc && !seen_.emplace(e.dev, e.ino).second) return;
    bytes += e.asize;
    disk += e.dsize;
  }
  Totals totals() const { return *this; }

 private:
  struct KeyHash {
    size_t operator()(const std::pair<uint64_t, uint64_t>& k) const {
      return std::hash<uint64_t>()(k.first * 0x9E3779B97F4A7C15ull ^ k.second);
    }
  };
  std::unordered_set<std::pair<uint64_t, uint64_t>, KeyHash> seen_;
};
Result<Totals> count_export(Input& in, const ReadOptions& options = {});

}  // namespace quarrow::exchange
