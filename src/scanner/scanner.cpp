#include "scanner/scanner.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "ozkit/logging.h"
#include "ozkit/thread.h"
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
  constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;
  int fd = ::open(path.c_str(), flags);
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
    int next = ::openat(base, piece.c_str(), last ? flags : (O_PATH | O_DIRECTORY | O_CLOEXEC));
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
  int fd2 = ::openat(base, ".", flags);
  int err = errno;
  ::close(base);
  errno = err;
  return fd2;
}

}  // namespace detail

using detail::Clock;

DirListing enum_dir(const std::string& path, const std::atomic<bool>& cancel) {
  DirListing out;
  const auto started = Clock::now();
  int fd = detail::open_dir(path);
  if (fd < 0) {
    out.denied = detail::is_denied_error(errno);
    return out;
  }
  auto buf = std::make_unique<char[]>(detail::LIST_BUFFER_SIZE);
  auto r = detail::list_fd(
      fd, cancel, started, CHECK_EVERY, buf.get(),
      [&](std::string_view name, bool is_dir, bool is_symlink, uint64_t size) {
        out.entries.push_back(ChildBrief{lossy_utf8(name), size, is_dir, is_symlink});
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
  std::shared_ptr<Control> control;
  TreeRef tree;
  uint64_t epoch = 0;
  Clock::time_point started;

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

    run_listing_hook(item->path);

    // List with no lock held. Only the sums and the names of the real
    // subdirectories are kept; the rules are enum_dir's, via list_fd.
    const auto started = Clock::now();
    uint64_t bytes = 0, files = 0, dir_links = 0;
    w.names.clear();
    w.name_end.clear();
    detail::ListOutcome r;
    int fd;
    int open_error = 0;
    if (item->parent) {
      fd = ::openat(item->parent->fd, item->path.c_str() + item->name_at,
                    O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
      if (fd < 0) open_error = errno;
      item->parent.reset();  // may close the parent: errno is taken first
    } else {
      fd = detail::open_dir(item->path);
      if (fd < 0) open_error = errno;
    }
    std::shared_ptr<DirFd> keep;
    if (fd < 0) {
      r.denied = detail::is_denied_error(open_error);
    } else {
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
  ozkit::spawn_detached([c, body = std::move(body)]() mutable {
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

ScanHandleRef start(const std::string& root, EventSender events, TreeRef tree, uint64_t epoch) {
  auto scan = std::make_shared<Scan>();
  scan->control = std::make_shared<Control>();
  scan->tree = std::move(tree);
  scan->epoch = epoch;
  const std::string path = adjust_root(root);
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
