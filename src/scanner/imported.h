// The files of a tree that was read from a saved scan rather than walked.
//
// A scanned tree keeps folders only and lists a folder's files from the
// disk when a page asks; an opened scan has no disk to list, so its file
// entries are kept here, as compactly as they come: 32 bytes a file (its
// name's address and length, both sizes, its kind) with the name's bytes
// in an arena, each folder's files side by side. Files with several names
// keep their identity in a side table, in file order, so an ordinary file
// pays nothing for it.
//
// Built once by the import before the tree is published, read-only after:
// readers hold the tree lock like for everything else of the tree.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/arena.h"
#include "scanner/links.h"

namespace quarrow::scanner {

struct StoredFile {
  const char* name = nullptr;
  uint64_t size = 0;
  uint64_t disk = 0;
  uint32_t name_len = 0;
  uint8_t flags = 0;
  std::string_view name_view() const { return {name, name_len}; }
};
static_assert(sizeof(StoredFile) == 32);

inline constexpr uint8_t FILE_NOTREG = 1;      // a link, fifo, socket or device
inline constexpr uint8_t FILE_READ_ERROR = 2;  // its status could not be read
inline constexpr uint8_t FILE_EXCLUDED = 4;    // left out of the scan: counts nothing
inline constexpr uint8_t FILE_LINKED = 8;      // has several names (see link_of)

// Where an opened scan came from, for the page's banner.
struct ScanOrigin {
  std::string path;      // the file it was read from
  std::string host;      // as the file says, when it does
  std::string progname;  // what wrote it
  std::string progver;
  std::optional<int64_t> timestamp;  // when the scan was made
};

class ImportedFiles {
 public:
  struct Link {
    InodeKey key;
    uint64_t nlink = 0;
  };

  // Appends the files of `folder` (every folder at most once). `links` are
  // the identities of the files flagged FILE_LINKED, in their order.
  // `asize` and `dsize` are the folder's own entry's, as written.
  void add_folder(NodeIdx folder, uint64_t asize, uint64_t dsize,
                  const std::vector<StoredFile>& files, std::string_view names,
                  const std::vector<uint32_t>& name_at, const std::vector<Link>& links);
  // The folder's own entry's sizes.
  std::pair<uint64_t, uint64_t> own_sizes(NodeIdx folder) const {
    if (folder >= ranges_.size()) return {0, 0};
    return {ranges_[folder].asize, ranges_[folder].dsize};
  }

  // The files of `folder`, in file order.
  template <class F>
  void for_each(NodeIdx folder, F&& f) const {
    if (folder >= ranges_.size()) return;
    const Range r = ranges_[folder];
    for (uint64_t i = r.first; i < r.first + r.count; ++i) f(files_[i], i);
  }
  // The identity of a FILE_LINKED file, by its index.
  const Link* link_of(uint64_t index) const;

  size_t file_count() const { return files_.size(); }
  size_t memory_bytes() const {
    return files_.mapped() + names_.mapped() + ranges_.capacity() * sizeof(Range) +
           links_.capacity() * sizeof(links_[0]);
  }

 private:
  struct Range {
    uint64_t first = 0;
    uint64_t asize = 0;
    uint64_t dsize = 0;
    uint32_t count = 0;
  };
  ChunkedArray<StoredFile> files_;
  ByteArena names_;
  std::vector<Range> ranges_;                     // by folder
  std::vector<std::pair<uint64_t, Link>> links_;  // by file index, ascending
};

// What an opened scan carries besides its tree.
struct Imported {
  ImportedFiles files;
  ScanOrigin origin;
};

}  // namespace quarrow::scanner
