#include "scanner/scanner.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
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
std::shared_ptr<const VirtualMounts> g_mounts;  // under g_mounts_lock

void publish_mounts(std::shared_ptr<const VirtualMounts> mounts) {
  std::lock_guard lk(g_mounts_lock);
  g_mounts = std::move(mounts);
}

std::shared_ptr<const VirtualMounts> latest_mounts() {
  std::lock_guard lk(g_mounts_lock);
  if (!g_mounts)
    g_mounts = std::make_shared<VirtualMounts>(VirtualMounts::read(default_mount_table()));
  return g_mounts;
}

// One fstat of the open folder, no path involved.
bool on_virtual_fs(int fd, const VirtualMounts& mounts) {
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
  auto r = detail::list_fd(
      fd, cancel, started, CHECK_EVERY, buf.get(),
      [&](std::string_view name, bool is_dir, bool is_symlink, uint64_t size) {
        out.entries.push_back(ChildBrief{lossy_utf8(name), size, is_dir, is_symlink, {}});
        if (is_symlink) out.entries.back().link = read_link(fd, name);
      });
  ::close(fd);
  out.denied = r.denied;
  out.timed_out = r.timed_out;
  out.cancelled = r.cancelled;
  return out;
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

// How many directories a scan may hold open for their children: a share of
// the descriptor limit, as the app has its own files, sockets and pipes
// open. Past it, directories are opened by their full path, which is slower
// but needs no descriptor while queued.
int open_dir_budget() {
  if (int b = g_budget_for_tests.load(std::memory_order_relaxed); b >= 0) return b;
  struct rlimit rl;
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return 1024;
  return static_cast<int>(std::min<rlim_t>(rl.rlim_cur / 4, 8192));
}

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
  }

  std::shared_ptr<Control> control;
  TreeRef tree;
  uint64_t epoch = 0;
  Clock::time_point started;
  std::string mount_table;
  size_t root_len = 0;  // the root's part of every queued path

  // Set by the worker that lists the root, before it queues anything; the
  // other workers read them only for items taken from the queue after that,
  // so the queue lock orders the write before every read.
  std::shared_ptr<const VirtualMounts> virtual_mounts;
  int root_fd = -1;  // the root kept open: folders opened by path start here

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
};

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
          std::make_shared<const VirtualMounts>(VirtualMounts::read(scan->mount_table));
      if (scan->mount_table == default_mount_table()) detail::publish_mounts(scan->virtual_mounts);
    }

    run_listing_hook(item->path);

    // List with no lock held. Only the sums and the names of the real
    // subdirectories are kept; the rules are enum_dir's, via list_fd.
    const auto started = Clock::now();
    uint64_t bytes = 0, files = 0, dir_links = 0;
    w.names.clear();
    w.name_end.clear();
    detail::ListOutcome r;
    detail::Opened opened;
    if (item->parent) {
      opened = detail::open_child_dir(item->parent->fd, item->path.c_str() + item->name_at);
      item->parent.reset();  // may close the parent: the outcome is taken first
    } else {
      opened = detail::open_tree_dir(scan->root_fd, item->path, scan->root_len);
    }
    int fd = opened.fd;
    std::shared_ptr<DirFd> keep;
    if (fd < 0) {
      r.denied = opened.denied;
    } else if (detail::on_virtual_fs(fd, *scan->virtual_mounts)) {
      ::close(fd);  // recorded as an empty folder: never entered, nothing counted
    } else {
      if (is_root) scan->root_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
      r = detail::list_fd(fd, c.cancel, started, CHECK_EVERY, w.buf.get(),
                          [&](std::string_view name, bool is_dir, bool is_symlink, uint64_t size) {
                            if (!is_dir) {
                              bytes += size;
                              ++files;
                            } else if (is_symlink) {
                              ++dir_links;
                            } else {
                              w.names.append(name);
                              w.name_end.push_back(static_cast<uint32_t>(w.names.size()));
                            }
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

    size_t queued = 0;
    if (!r.cancelled) {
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
        w.found.push_back(WorkItem{std::move(p), 0, keep, name_at});
        begin = end;
      }
      {
        std::lock_guard lk(scan->tree->lock);
        ScanTree& t = scan->tree->tree;
        begin = 0;
        for (size_t i = 0; i < subdirs; ++i) {
          uint32_t end = w.name_end[i];
          w.found[i].node =
              t.create_listed(std::string_view(w.names).substr(begin, end - begin), item->node);
          begin = end;
        }
        t.record(item->node, bytes, files, subdirs + dir_links, r.denied, r.timed_out);
      }
      c.bytes.fetch_add(bytes, std::memory_order_relaxed);
      c.files.fetch_add(files, std::memory_order_relaxed);
      c.dirs.fetch_add(subdirs + dir_links + 1, std::memory_order_relaxed);
      c.done_dirs.fetch_add(1, std::memory_order_relaxed);

      if (!c.cancel.load() && subdirs) {
        std::lock_guard lk(scan->queue.lock);
        for (auto& f : w.found) scan->queue.items.push_back(std::move(f));
        scan->pending.fetch_add(subdirs, std::memory_order_acq_rel);
        c.total_dirs.fetch_add(subdirs, std::memory_order_relaxed);
        queued = subdirs;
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
    events.send(Event{
        Event::Progress{std::move(cur), bytes, files, dirs, scan->epoch, done_dirs, total_dirs}});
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
  const auto elapsed = Clock::now() - scan->started;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - secs);
  const uint64_t ms =
      static_cast<uint64_t>(secs.count()) * 1000 + static_cast<uint64_t>(nanos.count()) / 1000000;
  events.send(Event{
      Event::Done{c.bytes.load(std::memory_order_relaxed), c.files.load(std::memory_order_relaxed),
                  c.dirs.load(std::memory_order_relaxed), ms, scan->epoch, cancelled}});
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
                    const std::string& mount_table) {
  auto scan = std::make_shared<Scan>();
  scan->control = std::make_shared<Control>();
  scan->tree = std::move(tree);
  scan->epoch = epoch;
  scan->mount_table = mount_table;
  const std::string path = adjust_root(root);
  scan->root_len = path.size();
  scan->started = Clock::now();
  scan->fd_budget.store(open_dir_budget(), std::memory_order_relaxed);

  events.send(Event{Event::Start{path, epoch}});

  {
    std::lock_guard lk(scan->queue.lock);
    scan->queue.items.push_back(WorkItem{path, 0});
    scan->pending.store(1, std::memory_order_release);
  }

  const auto& control = scan->control;
  for (int i = 0; i < WORKER_COUNT; ++i) spawn(control, [scan] { worker(scan); });
  spawn(control, [scan, events] { reporter(scan, events); });
  spawn(control, [scan, events = std::move(events)] { watcher(scan, events); });
  return std::make_shared<ScanHandle>(control);
}

}  // namespace quarrow::scanner
