// The directory-listing routine behind enum_dir (which builds ChildBrief
// rows for the children pages), the scan workers (which only need sums and
// subdirectory names) and read_own (a folder's own files, listed again after
// an entry of it went to the Trash or came back). Sharing it keeps them in
// exact agreement on what counts as a file, a directory or a link, and on
// the figures of each.
//
// Two others decide for themselves, each for one reason: find's folder
// search (commands/find.cpp, search_folder) reads the kernel's listing with
// this file's buffer layout but looks at the status of matching names only,
// and skips folders, which the tree already holds; the Trash
// (commands/trash.cpp) asks the one entry it moves or puts back for its own
// status (lstat/fstatat without following a link), as a folder of the tree
// must still be the folder the scan saw.
//
// Everything here works relative to an open directory fd: entry status is
// read with fstatat(dirfd, name) so no full path is built per entry, and a
// directory whose path is longer than PATH_MAX can still be listed.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace quarrow::scanner::detail {

using Clock = std::chrono::steady_clock;

// Current listing time limit (LISTING_LIMIT unless a test changed it).
Clock::duration listing_limit();

inline constexpr int DIR_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;

// Opens `path` as a directory for reading; -1 with errno set on failure.
// Paths beyond PATH_MAX are opened piecewise with openat. Links anywhere in
// the path are followed: this is for the scan root, which the user chose.
int open_dir(const std::string& path);

// Whether a failure to open marks the directory "denied": missing or not
// permitted, and also any other failure (I/O error, out of descriptors or
// memory, a link loop), since recording such a directory as a readable
// empty one would report a wrong total as complete. Only "not a directory"
// (a root that is a regular file) means there was nothing to list.
inline bool is_denied_error(int err) {
  return err != ENOTDIR;
}

// The outcome of opening a directory of a scan tree.
struct Opened {
  int fd = -1;
  bool denied = false;  // meaningful when fd < 0
};

// Opens the directory `path` of a scan tree whose root path is its first
// `root_len` bytes. The root part may lead through links (it is the user's
// choice); no name below it is ever followed through a link, however long
// the path, so a folder swapped for a link after it was listed leads
// nowhere. Such a name, or one that is no directory any more, is not
// denied: like a link met in a listing, it has nothing of its own to count.
// `root_fd`, when not negative, is the root already open.
Opened open_tree_dir(int root_fd, const std::string& path, size_t root_len);

// Opens the child `name` of the open directory `parent` on the same terms.
Opened open_child_dir(int parent, const char* name);

// How many directories a walk may hold open for their children: a share of
// the descriptor limit, as the app has its own files, sockets and pipes
// open. Past it, directories are opened by their full path, which is slower
// but needs no descriptor while queued (set_dir_fd_budget_for_tests
// changes it).
int open_dir_budget();

struct ListOutcome {
  bool denied = false;
  bool timed_out = false;
  bool cancelled = false;
};

// Big enough that a typical directory is one getdents64 call.
inline constexpr size_t LIST_BUFFER_SIZE = size_t{64} * 1024;

// Layout of the kernel's struct linux_dirent64: the name follows the fixed
// header at byte 19 and is NUL-terminated; records are 8-byte aligned.
struct DirentHeader {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
};
inline constexpr size_t DIRENT_NAME_OFFSET = 19;

// One entry of a listing. Folders are not looked at here (their own entry
// is read by whoever lists them); every other entry's own status is.
struct Entry {
  std::string_view name;
  bool is_dir = false;      // a real folder, or (when asked) a link to one
  bool is_symlink = false;  // the entry itself is a link
  bool is_regular = false;  // a plain file (not a link, fifo, socket or device)
  bool have_stat = false;   // the figures below were read
  uint64_t size = 0;        // st_size (a link: its own length)
  uint64_t disk = 0;        // st_blocks × 512
  uint64_t nlink = 1;
  uint64_t dev = 0;
  uint64_t ino = 0;
};

// Lists the open directory `fd`, calling visit(const Entry&) for every
// entry but "." and "..", in the order the kernel returns them. `buf` is
// caller-owned scratch of LIST_BUFFER_SIZE bytes, so the hot path allocates
// nothing. A link's target is looked at only when `resolve_links` asks
// (the pages show links to folders; a scan counts every link as a file).
// The cancel flag and the time limit are looked at after every
// `check_every`-th entry only: no clock read per entry.
template <class Visit>
ListOutcome list_fd(int fd, const std::atomic<bool>& cancel, Clock::time_point started,
                    size_t check_every, char* buf, bool resolve_links, Visit&& visit) {
  ListOutcome out;
  const auto limit = listing_limit();
  size_t count = 0;
  for (;;) {
    long n = syscall(SYS_getdents64, fd, buf, LIST_BUFFER_SIZE);
    if (n == 0) return out;
    if (n < 0) {
      out.denied = true;  // broke off part way: keep what was read
      return out;
    }
    for (long pos = 0; pos < n;) {
      const auto* e = reinterpret_cast<const DirentHeader*>(buf + pos);
      const char* name = buf + pos + DIRENT_NAME_OFFSET;
      pos += e->d_reclen;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;

      Entry entry;
      entry.name = std::string_view(name);
      struct stat own;
      unsigned char type = e->d_type;
      if (type != DT_DIR) {
        // Some file systems do not fill d_type; the entry's own status says
        // what it is then, as it would through readdir's fallback.
        entry.have_stat = fstatat(fd, name, &own, AT_SYMLINK_NOFOLLOW) == 0;
        if (entry.have_stat) type = IFTODT(own.st_mode);
      }
      entry.is_symlink = type == DT_LNK;
      entry.is_dir = type == DT_DIR;
      entry.is_regular = type == DT_REG;
      if (entry.have_stat && !entry.is_dir) {
        entry.size = static_cast<uint64_t>(own.st_size);
        entry.disk = static_cast<uint64_t>(own.st_blocks) * 512;
        entry.nlink = static_cast<uint64_t>(own.st_nlink);
        entry.dev = static_cast<uint64_t>(own.st_dev);
        entry.ino = static_cast<uint64_t>(own.st_ino);
      }
      if (entry.is_symlink && resolve_links) {
        struct stat target;
        entry.is_dir = fstatat(fd, name, &target, 0) == 0 && S_ISDIR(target.st_mode);
      }
      visit(static_cast<const Entry&>(entry));

      if (++count % check_every == 0) {
        if (cancel.load(std::memory_order_relaxed)) {
          out.cancelled = true;
          return out;
        }
        if (Clock::now() - started > limit) {
          out.timed_out = true;
          return out;
        }
      }
    }
  }
}

}  // namespace quarrow::scanner::detail
