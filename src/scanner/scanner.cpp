#include "scanner/scanner.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "base/logging.h"
#include "base/thread.h"
#include "scanner/listing.h"
#include "scanner/text.h"

namespace quarrow::scanner {

const std::atomic<bool> CANCEL_FALSE{false};

namespace detail {

namespace {
std::atomic<int64_t> g_limit_ns{std::chrono::nanoseconds(LISTING_LIMIT).count()};
}

Clock::duration listing_limit() {
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::nanoseconds(g_limit_ns.load(std::memory_order_relaxed)));
}

int open_dir(const std::string& path) {
  int fd = ::open(path.c_str(), DIR_FLAGS);
  if (fd >= 0 || errno != ENAMETOOLONG) return fd;

  // Deeper than PATH_MAX: the kernel refuses the whole path, but walks
  // happily from an fd. Go there in pieces well under the limit; the middle
  // pieces need only search permission, hence O_PATH.
  size_t pos = 0;
  int base = AT_FDCWD;
  if (path[0] == '/') {
    base = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (base < 0) return -1;
    pos = 1;
  }
  constexpr size_t PIECE = PATH_MAX / 2;
  for (;;) {
    // Extra slashes would make a piece absolute; they mean nothing here.
    while (pos < path.size() && path[pos] == '/') ++pos;
    if (pos >= path.size()) break;
    size_t end = std::min(path.size(), pos + PIECE);
    if (end < path.size()) {
      // Cut after a "/" so no name is split; a name is at most NAME_MAX.
      size_t slash = path.rfind('/', end);
      if (slash == std::string::npos || slash < pos) {
        if (base != AT_FDCWD) ::close(base);
        errno = ENAMETOOLONG;
        return -1;
      }
      end = slash + 1;
    }
    const std::string piece = path.substr(pos, end - pos);
    const bool last = end >= path.size();
    int next = ::openat(base, piece.c_str(), last ? DIR_FLAGS : (O_PATH | O_DIRECTORY | O_CLOEXEC));
    int err = errno;
    if (base != AT_FDCWD) ::close(base);
    if (next < 0) {
      errno = err;
      return -1;
    }
    base = next;
    pos = end;
    if (last) return base;
  }
  // Only reached when the path ended in slashes after an O_PATH piece.
  if (base == AT_FDCWD) {
    errno = ENOENT;
    return -1;
  }
  int fd2 = ::openat(base, ".", DIR_FLAGS);
  int err = errno;
  ::close(base);
  errno = err;
  return fd2;
}

namespace {

std::atomic<bool> g_openat2_allowed{true};  // false only in tests

// openat2 with RESOLVE_NO_SYMLINKS refuses a link anywhere in a relative
// path in one call. Kernels before 5.6, and sandboxes that filter the
// call, lack it; asked once.
bool have_openat2() {
  if (!g_openat2_allowed.load(std::memory_order_relaxed)) return false;
  static const bool have = [] {
    struct open_how how {};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    long fd = ::syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof how);
    if (fd < 0) return false;
    ::close(static_cast<int>(fd));
    return true;
  }();
  return have;
}

int openat_no_links(int base, const char* rel, int flags) {
  struct open_how how {};
  how.flags = static_cast<uint64_t>(flags);
  how.resolve = RESOLVE_NO_SYMLINKS;
  return static_cast<int>(::syscall(SYS_openat2, base, rel, &how, sizeof how));
}

// Opens the names of path[from..] one after the other below `base`, none of
// them through a link: with openat2, in pieces under PATH_MAX; without it,
// one name at a time with O_NOFOLLOW. A piece never ends in "/", which
// would make the kernel follow a link that O_NOFOLLOW was meant to stop.
int open_names_below(int base, const std::string& path, size_t from) {
  const bool whole_pieces = have_openat2();
  constexpr size_t PIECE = PATH_MAX / 2;
  auto skip_slashes = [&](size_t p) {
    while (p < path.size() && path[p] == '/') ++p;
    return p;
  };
  size_t pos = skip_slashes(from);
  if (pos >= path.size()) return ::openat(base, ".", DIR_FLAGS);  // the root itself
  std::string piece;
  int at = base;
  for (;;) {
    size_t end;
    if (whole_pieces) {
      end = std::min(path.size(), pos + PIECE);
      if (end < path.size()) {
        size_t slash = path.rfind('/', end);
        if (slash == std::string::npos || slash <= pos) {
          if (at != base) ::close(at);
          errno = ENAMETOOLONG;
          return -1;
        }
        end = slash;
      }
    } else {
      end = std::min(path.size(), path.find('/', pos));
    }
    while (end > pos && path[end - 1] == '/') --end;
    const size_t next_pos = skip_slashes(end);
    const bool last = next_pos >= path.size();
    piece.assign(path, pos, end - pos);
    int next;
    if (whole_pieces) {
      next = openat_no_links(at, piece.c_str(),
                             last ? DIR_FLAGS | O_NOFOLLOW : O_PATH | O_DIRECTORY | O_CLOEXEC);
    } else {
      next = ::openat(at, piece.c_str(),
                      (last ? DIR_FLAGS : O_PATH | O_DIRECTORY | O_CLOEXEC) | O_NOFOLLOW);
    }
    const int err = errno;
    if (at != base) ::close(at);
    if (next < 0) {
      errno = err;
      return -1;
    }
    at = next;
    pos = next_pos;
    if (last) return at;
  }
}

// A name below the root that is a link (ELOOP from openat2, ENOTDIR from
// O_NOFOLLOW with O_DIRECTORY) or no folder any more holds nothing to count.
bool is_denied_below(int err) {
  return err != ENOTDIR && err != ELOOP;
}

}  // namespace

Opened open_tree_dir(int root_fd, const std::string& path, size_t root_len) {
  Opened out;
  if (root_len >= path.size()) {
    out.fd = open_dir(path);
    if (out.fd < 0) out.denied = is_denied_error(errno);
    return out;
  }
  int base = root_fd;
  if (base < 0) {
    base = open_dir(path.substr(0, root_len));
    if (base < 0) {
      out.denied = is_denied_error(errno);
      return out;
    }
  }
  out.fd = open_names_below(base, path, root_len);
  const int err = errno;
  if (base != root_fd) ::close(base);
  if (out.fd < 0) out.denied = is_denied_below(err);
  return out;
}

Opened open_child_dir(int parent, const char* name) {
  Opened out;
  out.fd = ::openat(parent, name, DIR_FLAGS | O_NOFOLLOW);
  if (out.fd < 0) out.denied = is_denied_below(errno);
  return out;
}

namespace {

// The system's virtual mounts as the latest scan read them, for the
// children listings of its tree.
std::mutex g_mounts_lock;
std::shared_ptr<const MountTable> g_mounts;  // under g_mounts_lock

void publish_mounts(std::shared_ptr<const MountTable> mounts) {
  std::lock_guard lk(g_mounts_lock);
  g_mounts = std::move(mounts);
}

std::shared_ptr<const MountTable> latest_mounts() {
  std::lock_guard lk(g_mounts_lock);
  if (!g_mounts) g_mounts = std::make_shared<MountTable>(MountTable::read(default_mount_table()));
  return g_mounts;
}

// One fstat of the open folder, no path involved.
bool on_virtual_fs(int fd, const MountTable& mounts) {
  if (mounts.empty()) return false;
  struct stat st;
  return ::fstat(fd, &st) == 0 && mounts.contains(st.st_dev);
}

}  // namespace

}  // namespace detail

using detail::Clock;

namespace {

// What a link in an open directory points at, as it is written in the link
// (for the page to show, so lossy UTF-8); empty when it cannot be read.
std::string read_link(int dir_fd, std::string_view name) {
  const std::string own(name);  // a string_view promises no terminating NUL
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(dir_fd, own.c_str(), target.data(), target.size());
    if (n < 0) return {};
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return lossy_utf8(target);
    }
    if (target.size() >= 65536) return {};  // longer than any path the kernel resolves
    target.resize(target.size() * 2);
  }
}

}  // namespace

DirListing enum_dir(const std::string& path, const std::atomic<bool>& cancel, size_t root_len) {
  DirListing out;
  const auto started = Clock::now();
  const detail::Opened opened = detail::open_tree_dir(-1, path, root_len);
  if (opened.fd < 0) {
    out.denied = opened.denied;
    return out;
  }
  const int fd = opened.fd;
  // The pages list a folder of a virtual file system as the scan did: empty.
  if (detail::on_virtual_fs(fd, *detail::latest_mounts())) {
    ::close(fd);
    return out;
  }
  auto buf = std::make_unique<char[]>(detail::LIST_BUFFER_SIZE);
  auto r = detail::list_fd(fd, cancel, started, CHECK_EVERY, buf.get(), true,
                           [&](const detail::Entry& e) {
                             ChildBrief b;
                             b.name = lossy_utf8(e.name);
                             b.size = e.size;
                             b.disk = e.disk;
                             b.is_dir = e.is_dir;
                             b.is_symlink = e.is_symlink;
                             b.nlink = e.nlink;
                             b.key = InodeKey{e.dev, e.ino};
                             if (e.is_symlink) b.link = read_link(fd, e.name);
                             out.entries.push_back(std::move(b));
                           });
  ::close(fd);
  out.denied = r.denied;
  out.timed_out = r.timed_out;
  out.cancelled = r.cancelled;
  return out;
}

int worker_count() {
  static const int n =
      std::clamp(static_cast<int>(std::thread::hardware_concurrency()), MIN_WORKERS, MAX_WORKERS);
  return n;
}

void set_listing_limit_for_tests(std::chrono::milliseconds limit) {
  detail::g_limit_ns.store(std::chrono::nanoseconds(limit).count(), std::memory_order_relaxed);
}

namespace {
std::atomic<int> g_budget_for_tests{-1};
std::atomic<bool> g_hook_set{false};
std::mutex g_hook_lock;
std::function<void(const std::string&)> g_hook;

void run_listing_hook(const std::string& path) {
  if (!g_hook_set.load(std::memory_order_acquire)) return;
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard lk(g_hook_lock);
    hook = g_hook;
  }
  if (hook) hook(path);
}
}  // namespace

namespace detail {

int open_dir_budget() {
  if (int b = g_budget_for_tests.load(std::memory_order_relaxed); b >= 0) return b;
  struct rlimit rl;
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return 1024;
  return static_cast<int>(std::min<rlim_t>(rl.rlim_cur / 4, 8192));
}

}  // namespace detail

void set_listing_hook_for_tests(std::function<void(const std::string&)> hook) {
  std::lock_guard lk(g_hook_lock);
  g_hook_set.store(static_cast<bool>(hook), std::memory_order_release);
  g_hook = std::move(hook);
}

void set_openat2_for_tests(bool allowed) {
  detail::g_openat2_allowed.store(allowed, std::memory_order_relaxed);
}

void set_dir_fd_budget_for_tests(int budget) {
  g_budget_for_tests.store(budget, std::memory_order_relaxed);
}

void ScanHandle::set_paused(bool paused) {
  {
    std::lock_guard lk(control_->pause_lock);
    control_->paused = paused;
  }
  control_->pause_cv.notify_all();
}

void ScanHandle::cancel() {
  Control& c = *control_;
  c.cancel.store(true);
  {
    std::lock_guard lk(c.work_lock);
    c.work_cv.notify_all();
  }
  // Notified under the pause lock: a worker between its flag test and its
  // wait would otherwise sleep through the wake-up, paused for good.
  std::lock_guard lk(c.pause_lock);
  c.pause_cv.notify_all();
}

namespace {

// An open directory kept for its queued subdirectories: opening a child
// relative to it costs one name lookup instead of one per path component,
// which on a deep tree is most of the lookups of the whole scan. Closed when
// the last child has been opened.
struct DirFd {
  DirFd(int f, std::atomic<int>* b) : fd(f), budget(b) {}
  ~DirFd() {
    ::close(fd);
    budget->fetch_add(1, std::memory_order_relaxed);
  }
  DirFd(const DirFd&) = delete;
  DirFd& operator=(const DirFd&) = delete;
  int fd;
  std::atomic<int>* budget;
};

struct WorkItem {
  std::string path;  // on-disk bytes
  NodeIdx node;
  std::shared_ptr<DirFd> parent;  // may be empty: then open by path
  uint32_t name_at = 0;           // where the own name starts in `path`
};

struct WorkQueue {
  std::mutex lock;
  std::deque<WorkItem> items;
};

bool queue_empty(WorkQueue& q) {
  std::lock_guard lk(q.lock);
  return q.items.empty();
}

// Everything the threads of one scan share. Held by shared_ptr from every
// thread, so it outlives the caller's handle and the event receiver.
struct Scan {
  ~Scan() {
    if (root_fd >= 0) ::close(root_fd);
    if (given_root_fd >= 0) ::close(given_root_fd);
  }

  std::shared_ptr<Control> control;
  TreeRef tree;
  uint64_t epoch = 0;
  Clock::time_point started;
  ScanOptions options;
  size_t root_len = 0;  // the root's part of every queued path
  size_t rel_at = 0;    // where the part below the root starts in a queued path

  // Set by the worker that lists the root, before it queues anything; the
  // other workers read them only for items taken from the queue after that,
  // so the queue lock orders the write before every read.
  std::shared_ptr<const MountTable> virtual_mounts;
  // Mount points below the root by their path relative to it, and types.
  std::unordered_map<std::string, std::string> mounts_below;
  uint64_t root_dev = 0;
  int root_fd = -1;        // the root kept open: folders opened by path start here
  int given_root_fd = -1;  // the caller's descriptor of the root (ScanOptions::root_fd)

  // Declared before the queue: queued items hand their descriptors back here.
  std::atomic<int> fd_budget{0};
  WorkQueue queue;
  // Directories queued or being listed. Additions happen under the queue
  // lock together with the append, and the lister's own decrement comes after
  // them, so 0 really means the walk is over.
  std::atomic<uint64_t> pending{0};
  // Workers waiting in the idle wait; lets a worker skip the wake-up when
  // nobody could use the directories it just queued.
  std::atomic<int> idle{0};

  std::mutex cur_lock;
  std::string current_dir;  // on-disk bytes; converted when it is sent

  bool walk_over() { return pending.load(std::memory_order_acquire) == 0 && queue_empty(queue); }
};

// Per-worker scratch, reused for every directory so a listing allocates only
// for what it keeps (subdirectory names and paths).
struct WorkerScratch {
  std::unique_ptr<char[]> buf = std::make_unique<char[]>(detail::LIST_BUFFER_SIZE);
  std::string names;               // subdirectory names, back to back
  std::vector<uint32_t> name_end;  // end offset of each name in `names`
  std::vector<WorkItem> found;
  std::vector<FoundLink> links;                        // files with several names in this folder
  std::vector<std::pair<size_t, std::string>> mounts;  // (subfolder, type) not entered
};

// The type of the file system a folder is on, for a mount point that the
// table did not name (mounted since it was read, a btrfs subvolume).
std::string fs_type_of(int fd, dev_t dev, const MountTable& table) {
  std::string t = table.type_of(dev);
  if (!t.empty()) return t;
  struct statfs sf;
  if (::fstatfs(fd, &sf) != 0) return "other";
  struct Magic {
    unsigned long magic;
    const char* name;
  };
  static constexpr Magic KNOWN[] = {
      {0xEF53, "ext4"},         {0x9123683E, "btrfs"},    {0x58465342, "xfs"},
      {0x01021994, "tmpfs"},    {0x6969, "nfs"},          {0x65735546, "fuse"},
      {0x2FC12FC1, "zfs"},      {0x4D44, "vfat"},         {0x5346544E, "ntfs"},
      {0x794C7630, "overlay"},  {0x73717368, "squashfs"}, {0xFF534D42, "cifs"},
      {0xCA451A4E, "bcachefs"}, {0x9FA0, "proc"},         {0x62656572, "sysfs"},
  };
  for (const auto& k : KNOWN) {
    if (static_cast<unsigned long>(sf.f_type) == k.magic) return k.name;
  }
  return "other";
}

// The own entry of a folder that could not be opened for reading: du counts
// its blocks all the same. Read without following a link, from the parent's
// descriptor when there is one.
std::optional<struct stat> own_status_unopened(const Scan& scan, const WorkItem& item) {
  struct stat st;
  if (item.parent) {
    if (::fstatat(item.parent->fd, item.path.c_str() + item.name_at, &st, AT_SYMLINK_NOFOLLOW) != 0)
      return std::nullopt;
  } else if (item.node == 0 && scan.given_root_fd >= 0) {
    if (::fstat(scan.given_root_fd, &st) != 0) return std::nullopt;
  } else if (item.node == 0) {
    if (::stat(item.path.c_str(), &st) != 0) return std::nullopt;
  } else {
    const size_t slash = item.path.rfind('/');
    if (slash == std::string::npos || slash + 1 < scan.root_len) return std::nullopt;
    detail::Opened up = detail::open_tree_dir(
        scan.root_fd, item.path.substr(0, std::max(slash, scan.root_len)), scan.root_len);
    if (up.fd < 0) return std::nullopt;
    const int r = ::fstatat(up.fd, item.path.c_str() + slash + 1, &st, AT_SYMLINK_NOFOLLOW);
    ::close(up.fd);
    if (r != 0) return std::nullopt;
  }
  if (!S_ISDIR(st.st_mode)) return std::nullopt;
  return st;
}

void worker(const std::shared_ptr<Scan>& scan) {
  Control& c = *scan->control;
  WorkerScratch w;
  while (!c.cancel.load()) {
    {
      std::unique_lock lk(c.pause_lock);
      c.pause_cv.wait(lk, [&] { return !c.paused || c.cancel.load(); });
    }
    if (c.cancel.load()) break;

    std::optional<WorkItem> item;
    {
      std::lock_guard lk(scan->queue.lock);
      if (!scan->queue.items.empty()) {
        item = std::move(scan->queue.items.front());
        scan->queue.items.pop_front();
      }
    }
    if (!item) {
      if (scan->pending.load(std::memory_order_acquire) == 0) break;
      std::unique_lock lk(c.work_lock);
      if (!c.cancel.load() && scan->pending.load(std::memory_order_acquire) != 0) {
        scan->idle.fetch_add(1);
        c.work_cv.wait_for(lk, IDLE_WAIT);
        scan->idle.fetch_sub(1);
      }
      continue;
    }

    {
      std::lock_guard lk(scan->cur_lock);
      scan->current_dir.assign(item->path);
    }

    const bool is_root = item->node == 0 && !item->parent;
    if (is_root) {
      // Read once per scan, before anything is opened, and here rather than
      // in start() so that the caller's thread never waits on a file.
      scan->virtual_mounts =
          std::make_shared<const MountTable>(MountTable::read(scan->options.mount_table));
      if (scan->options.mount_table == default_mount_table())
        detail::publish_mounts(scan->virtual_mounts);
    }

    run_listing_hook(item->path);

    // List with no lock held. Only the sums and the names of the real
    // subdirectories are kept; the rules are enum_dir's, via list_fd.
    const auto started = Clock::now();
    OwnFigures own;
    uint64_t dev = 0, ino = 0;
    std::optional<std::string> mount_type;  // this folder is a mount point not entered
    w.names.clear();
    w.name_end.clear();
    w.links.clear();
    w.mounts.clear();
    detail::ListOutcome r;
    detail::Opened opened;
    if (item->parent) {
      opened = detail::open_child_dir(item->parent->fd, item->path.c_str() + item->name_at);
    } else if (is_root && scan->given_root_fd >= 0) {
      opened.fd = ::openat(scan->given_root_fd, ".", detail::DIR_FLAGS);
      if (opened.fd < 0) opened.denied = detail::is_denied_error(errno);
    } else {
      opened = detail::open_tree_dir(scan->root_fd, item->path, scan->root_len);
    }
    if (opened.fd < 0 && opened.denied) {
      if (auto st = own_status_unopened(*scan, *item)) {
        own.bytes = static_cast<uint64_t>(st->st_size);
        own.disk = static_cast<uint64_t>(st->st_blocks) * 512;
        dev = st->st_dev;
        ino = st->st_ino;
      }
    }
    item->parent.reset();  // may close the parent: the outcome is taken first
    int fd = opened.fd;
    std::shared_ptr<DirFd> keep;
    if (fd < 0) {
      r.denied = opened.denied;
    } else {
      struct stat self;
      const bool have_self = ::fstat(fd, &self) == 0;
      if (have_self) {
        dev = self.st_dev;
        ino = self.st_ino;
      }
      if (is_root && have_self) {
        scan->root_dev = self.st_dev;
        if (char* real = ::realpath(item->path.c_str(), nullptr)) {
          scan->mounts_below = scan->virtual_mounts->below(real);
          ::free(real);  // NOLINT(cppcoreguidelines-no-malloc): realpath's own allocation
        }
      }
      if (have_self && scan->virtual_mounts->contains(self.st_dev)) {
        mount_type = scan->virtual_mounts->type_of(self.st_dev);
      } else if (have_self && !is_root && scan->options.one_file_system &&
                 self.st_dev != scan->root_dev) {
        mount_type = fs_type_of(fd, self.st_dev, *scan->virtual_mounts);
      }
      if (mount_type) {
        ::close(fd);  // never entered, nothing counted
      } else {
        if (have_self) {
          own.bytes = static_cast<uint64_t>(self.st_size);
          own.disk = static_cast<uint64_t>(self.st_blocks) * 512;
        }
        if (is_root) scan->root_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        r = detail::list_fd(
            fd, c.cancel, started, CHECK_EVERY, w.buf.get(), false, [&](const detail::Entry& e) {
              if (e.is_dir) {
                w.names.append(e.name);
                w.name_end.push_back(static_cast<uint32_t>(w.names.size()));
                return;
              }
              ++own.files;
              if (e.nlink > 1) {
                w.links.push_back(FoundLink{InodeKey{e.dev, e.ino}, std::string(e.name), e.size,
                                            e.disk, e.nlink});
                return;
              }
              own.bytes += e.size;
              own.disk += e.disk;
            });
        if (!w.name_end.empty() && !r.cancelled &&
            scan->fd_budget.fetch_sub(1, std::memory_order_relaxed) > 0) {
          keep = std::make_shared<DirFd>(fd, &scan->fd_budget);
        } else {
          if (!w.name_end.empty() && !r.cancelled)
            scan->fd_budget.fetch_add(1, std::memory_order_relaxed);
          ::close(fd);
        }
      }
    }

    size_t queued = 0;
    if (!r.cancelled) {
      // A file with several names counts where it is met first; the others
      // only add a name (settled to one place when the walk ends).
      HardLinks& links = scan->tree->tree.links();
      for (const auto& l : w.links) {
        if (links.add_name(l.key, item->node, l.name, l.size, l.disk, l.nlink)) {
          own.bytes += l.size;
          own.disk += l.disk;
        }
      }
      const size_t subdirs = w.name_end.size();
      w.found.clear();
      w.found.reserve(subdirs);
      const bool has_slash = !item->path.empty() && item->path.back() == '/';
      const auto name_at = static_cast<uint32_t>(item->path.size() + (has_slash ? 0 : 1));
      uint32_t begin = 0;
      for (uint32_t end : w.name_end) {
        std::string p;
        p.reserve(item->path.size() + 1 + (end - begin));
        p.append(item->path);
        if (!has_slash) p.push_back('/');
        p.append(w.names, begin, end - begin);
        bool enter = true;
        if (!scan->mounts_below.empty() && p.size() > scan->rel_at) {
          auto m = scan->mounts_below.find(p.substr(scan->rel_at));
          if (m != scan->mounts_below.end() &&
              (scan->options.one_file_system || is_virtual_fs_type(m->second))) {
            w.mounts.emplace_back(w.found.size(), m->second);
            enter = false;
          }
        }
        w.found.push_back(WorkItem{std::move(p), 0, enter ? keep : nullptr, name_at});
        if (!enter) w.found.back().path.clear();
        begin = end;
      }
      {
        std::lock_guard lk(scan->tree->lock);
        ScanTree& t = scan->tree->tree;
        begin = 0;
        for (size_t i = 0; i < subdirs; ++i) {
          uint32_t end = w.name_end[i];
          w.found[i].node =
              t.create(std::string_view(w.names).substr(begin, end - begin), item->node);
          begin = end;
        }
        if (mount_type) {
          t.record_mount(item->node, *mount_type);
        } else {
          t.set_identity(item->node, dev, ino);
          t.record(item->node, own, r.denied, r.timed_out);
        }
        for (const auto& [i, type] : w.mounts) t.record_mount(w.found[i].node, type);
      }
      uint64_t real_mounts = 0;
      for (const auto& [i, type] : w.mounts) real_mounts += is_virtual_fs_type(type) ? 0 : 1;
      if (mount_type) {
        if (!is_virtual_fs_type(*mount_type)) ++real_mounts;
      } else {
        c.bytes.fetch_add(own.bytes, std::memory_order_relaxed);
        c.disk.fetch_add(own.disk, std::memory_order_relaxed);
        c.files.fetch_add(own.files, std::memory_order_relaxed);
        if (!is_root) c.dirs.fetch_add(1, std::memory_order_relaxed);
        if (r.denied || r.timed_out) c.unreadable.fetch_add(1, std::memory_order_relaxed);
      }
      if (real_mounts) c.mounts.fetch_add(real_mounts, std::memory_order_relaxed);
      c.done_dirs.fetch_add(1, std::memory_order_relaxed);

      const size_t entering = subdirs - w.mounts.size();
      if (!c.cancel.load() && entering) {
        std::lock_guard lk(scan->queue.lock);
        for (auto& f : w.found) {
          if (!f.path.empty()) scan->queue.items.push_back(std::move(f));
        }
        scan->pending.fetch_add(entering, std::memory_order_acq_rel);
        c.total_dirs.fetch_add(entering, std::memory_order_relaxed);
        queued = entering;
      }
    }

    // The decrement comes after the additions above, so pending cannot touch
    // 0 while work is still to come. Waking is needed only when the walk just
    // ended (idle workers, reporter and watcher stop) or when there is new
    // work for idle workers; waking on every directory would cost a context
    // switch of the watcher per directory. A missed wake-up costs at most
    // one idle wait.
    const bool ended = scan->pending.fetch_sub(1, std::memory_order_acq_rel) == 1;
    if (ended || (queued && scan->idle.load() > 0)) {
      std::lock_guard lk(c.work_lock);
      c.work_cv.notify_all();
    }
  }
}

void reporter(const std::shared_ptr<Scan>& scan, const EventSender& events) {
  Control& c = *scan->control;
  for (uint64_t pass = 1;; ++pass) {
    if (c.cancel.load() || scan->walk_over()) return;
    std::string cur;
    {
      std::lock_guard lk(scan->cur_lock);
      cur = lossy_utf8(scan->current_dir);
    }
    const uint64_t bytes = c.bytes.load(std::memory_order_relaxed);
    const uint64_t files = c.files.load(std::memory_order_relaxed);
    const uint64_t dirs = c.dirs.load(std::memory_order_relaxed);
    const uint64_t disk = c.disk.load(std::memory_order_relaxed);
    const uint64_t done_dirs = c.done_dirs.load(std::memory_order_relaxed);
    const uint64_t total_dirs = c.total_dirs.load(std::memory_order_relaxed);
    if (pass == 1 || pass % PROGRESS_LOG_EVERY == 0) {
      size_t nodes;
      {
        std::lock_guard lk(scan->tree->lock);
        nodes = scan->tree->tree.size();
      }
      QLOG_INFO("brelt::scan",
                "progress bytes={} files={} dirs={} done_dirs={}/{} tree_nodes={} rss_mb={} cur={}",
                bytes, files, dirs, done_dirs, total_dirs, nodes, 0, cur);
    }
    // Sent without the current_dir lock: a full channel must not hold up
    // the workers that set it.
    events.send(Event{Event::Progress{std::move(cur), bytes, files, dirs, scan->epoch, done_dirs,
                                      total_dirs, disk}});
    // Sleep one period, but leave at once when the scan is cancelled or over.
    const auto until = Clock::now() + PROGRESS_PERIOD;
    std::unique_lock lk(c.work_lock);
    c.work_cv.wait_until(lk, until, [&] {
      return c.cancel.load() || scan->pending.load(std::memory_order_acquire) == 0;
    });
  }
}

void watcher(const std::shared_ptr<Scan>& scan, const EventSender& events) {
  Control& c = *scan->control;
  bool cancelled = false;
  for (;;) {
    if (c.cancel.load()) {
      cancelled = true;
      break;
    }
    if (scan->walk_over()) break;
    std::unique_lock lk(c.work_lock);
    c.work_cv.wait_for(lk, WATCH_PERIOD, [&] {
      return c.cancel.load() || scan->pending.load(std::memory_order_acquire) == 0;
    });
  }
  // Each file with several names goes to its one place now that every name
  // the walk will find is known (of a cancelled walk: those found so far).
  {
    std::lock_guard lk(scan->tree->lock);
    scan->tree->tree.settle_links();
  }
  const auto elapsed = Clock::now() - scan->started;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - secs);
  const uint64_t ms =
      static_cast<uint64_t>(secs.count()) * 1000 + static_cast<uint64_t>(nanos.count()) / 1000000;
  events.send(Event{Event::Done{
      c.bytes.load(std::memory_order_relaxed), c.files.load(std::memory_order_relaxed),
      c.dirs.load(std::memory_order_relaxed), ms, scan->epoch, cancelled,
      c.disk.load(std::memory_order_relaxed), c.unreadable.load(std::memory_order_relaxed),
      c.mounts.load(std::memory_order_relaxed)}});
}

template <class Body>
void spawn(const std::shared_ptr<Control>& c, Body body) {
  // Counted before the thread exists, so a reader never sees 0 while a
  // thread is still to start.
  c->live_threads.fetch_add(1);
  base::spawn_detached([c, body = std::move(body)]() mutable {
    body();
    c->live_threads.fetch_sub(1);
  });
}

// A bare drive designation ("C:") means that drive's root only where drives
// exist; on POSIX "C:" is an ordinary relative name and must stay as it is.
std::string adjust_root(const std::string& root) {
#if defined(_WIN32)
  if (root.size() == 2 && root[1] == ':') return root + "\\";
#endif
  return root;
}

}  // namespace

ScanHandleRef start(const std::string& root, EventSender events, TreeRef tree, uint64_t epoch,
                    const ScanOptions& options) {
  auto scan = std::make_shared<Scan>();
  scan->control = std::make_shared<Control>();
  scan->tree = std::move(tree);
  scan->epoch = epoch;
  scan->options = options;
  // A descriptor of our own: the caller may close theirs once start returns.
  if (options.root_fd >= 0) scan->given_root_fd = ::fcntl(options.root_fd, F_DUPFD_CLOEXEC, 0);
  const std::string path = adjust_root(root);
  scan->root_len = path.size();
  scan->rel_at = path.size() + (!path.empty() && path.back() == '/' ? 0 : 1);
  scan->started = Clock::now();
  scan->fd_budget.store(detail::open_dir_budget(), std::memory_order_relaxed);

  events.send(Event{Event::Start{path, epoch}});

  {
    std::lock_guard lk(scan->queue.lock);
    scan->queue.items.push_back(WorkItem{path, 0});
    scan->pending.store(1, std::memory_order_release);
  }

  const auto& control = scan->control;
  for (int i = 0, n = worker_count(); i < n; ++i) spawn(control, [scan] { worker(scan); });
  spawn(control, [scan, events] { reporter(scan, events); });
  spawn(control, [scan, events = std::move(events)] { watcher(scan, events); });
  return std::make_shared<ScanHandle>(control);
}

}  // namespace quarrow::scanner
