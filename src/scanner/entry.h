// One entry of a scanned folder found again on disk from the name the pages
// show, and counted the way the walk counts it. For commands that act on a
// single entry after the scan (moving it to the Trash and back).
//
// The pages only know names in their lossy UTF-8 form, so two names on disk
// that differ only in bytes that are not UTF-8 look the same there; the
// caller must refuse rather than pick one. Everything here is plain disk
// work without locks, for any thread.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "scanner/tree.h"

namespace quarrow::scanner {

// A descriptor that closes itself.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Opens the folder `path` of a scan tree whose root path is its first
// `root_len` bytes, as the walk opens it: no name below the root is
// followed through a link. On failure the Fd is empty and errno is set.
Fd open_tree_folder(const std::string& path, size_t root_len);

// The on-disk names in the open folder `dir` whose lossy UTF-8 form is
// `shown`. A shown name without U+FFFD can only be that very name, which
// costs one status read instead of a listing of the folder.
std::vector<std::string> names_shown_as(int dir, std::string_view shown);

// What an entry that is no folder of its own adds to its folder, from its
// own status `own` (links not followed): one file of its own length and
// blocks, whatever it is (a link to a folder is a link, not a folder).
Tally count_entry(int dir, const char* name, const struct stat& own);

// A folder's own part read again from the open folder `dir`: its own entry
// and the entries in it that are not folders, counted as a scan counts them
// (files with several names apart, for the tree to count once).
struct OwnListing {
  OwnFigures plain;
  std::vector<FoundLink> links;
  bool ok = false;  // false: the folder could not be read (nothing to trust)
};
OwnListing read_own(int dir);

}  // namespace quarrow::scanner
