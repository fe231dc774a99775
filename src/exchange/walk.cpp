#include "exchange/walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/errno_text.h"
#include "base/logging.h"
#include "exchange/errors.h"
#include "scanner/listing.h"
#include "scanner/mountinfo.h"
#include "scanner/scanner.h"

namespace quarrow::exchange {

namespace {

namespace sd = scanner::detail;

constexpr size_t WAKE_AT = size_t{1} << 20;

// A listed folder kept open for its subfolders, each then opened by one
// name; closed once the last of them is open. Counted against the walk's
// descriptor budget.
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

// A file with several names, counted by the writer under its first name in
// the file, as a depth-first walk would.
struct HardLink {
  uint64_t dev, ino, asize, dsize;
};

// One folder met in a listing, from then until its `]` is written.
struct Job {
  // Set when it is found, never changed after: a worker below reads its
  // ancestors' names to open a folder by its path.
  Job* parent = nullptr;
  std::string name;  // the root's: the path given
  uint64_t parent_dev = 0;
  uint32_t index = 0;  // among its parent's subfolders
  uint32_t depth = 0;

  std::shared_ptr<DirFd> parent_fd;  // until it is opened; empty: by path

  // The list of folders waiting or being listed, in file order; under the
  // walk's lock.
  Job* prev = nullptr;
  Job* next = nullptr;
  enum class State : uint8_t { waiting, taken, done };
  State state = State::waiting;

  // Made by the worker that lists it, read by the writer once it is done.
  std::string head;   // `,\n[{info}` (a folder entered), or the whole entry
  std::string body;   // its files, each `,\n{info}`
  bool open = false;  // a `]` follows its subfolders
  std::vector<std::unique_ptr<Job>> children;
  Totals counts;
  std::vector<HardLink> links;

  size_t held() const { return head.size() + body.size(); }
};

// A worker's scratch, reused for every folder it lists.
struct Scratch {
  std::unique_ptr<char[]> buf = std::make_unique<char[]>(sd::LIST_BUFFER_SIZE);
  std::string names;           // subfolder names, back to back
  std::vector<uint32_t> ends;  // where each ends in `names`
};

class Walk {
 public:
  Walk(const std::string& root, Writer& out, const WalkOptions& o)
      : root_(root), out_(out), opt_(o) {}

  ~Walk() {
    free_all(std::move(root_job_));
    if (root_list_fd_ >= 0) ::close(root_list_fd_);
    if (root_fd_ >= 0) ::close(root_fd_);
  }

  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;

  Result<Totals> run(WalkStats* stats) {
    mounts_ = scanner::MountTable::read(scanner::default_mount_table());
    const int fd = sd::open_dir(root_);
    if (fd < 0) return fail<ErrorCode::ScanFileOpen>(root_, base::errno_text(errno));
    if (::fstat(fd, &root_self_) != 0) {
      const int err = errno;
      ::close(fd);
      return fail<ErrorCode::ScanFileOpen>(root_, base::errno_text(err));
    }
    root_list_fd_ = fd;
    root_fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    root_dev_ = root_self_.st_dev;
    // The root is named by its absolute path, links resolved, as ncdu
    // names it: the file may be read on another machine, in another folder.
    shown_ = root_;
    if (char* real = ::realpath(root_.c_str(), nullptr)) {
      below_ = mounts_.below(real);
      shown_ = real;
      ::free(real);  // NOLINT(cppcoreguidelines-no-malloc): realpath's own allocation
    }
    for (const auto& [rel, type] : below_)
      below_depth_ = std::max<size_t>(below_depth_, std::count(rel.begin(), rel.end(), '/') + 1);
    fd_budget_.store(sd::open_dir_budget(), std::memory_order_relaxed);
    // Below the budget, so that workers held back by it always have a
    // writer awake to wait for.
    wake_at_ = std::min(WAKE_AT, opt_.hold_budget / 2);

    root_job_ = std::make_unique<Job>();
    root_job_->name = root_;
    first_ = root_job_.get();

    const int n = opt_.workers > 0 ? opt_.workers : scanner::worker_count();
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      try {
        threads.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        if (threads.empty()) base::logging::fatal("failed to spawn thread");
        break;
      }
    }

    Tally t;
    const bool whole = write_all(t);
    {
      std::lock_guard lk(lock_);
      stop_.store(true, std::memory_order_relaxed);
    }
    work_cv_.notify_all();
    for (auto& th : threads) th.join();
    if (stats) {
      stats->peak_held = peak_held_;
      stats->largest_folder = largest_;
    }
    if (!whole && !out_.failed()) return fail<ErrorCode::ScanFileCancelled>();
    auto done = out_.finish();
    if (!done) return done.failure();
    return t.totals();
  }

 private:
  bool cancelled() const { return opt_.cancel && opt_.cancel->load(std::memory_order_relaxed); }

  // The writer: every folder in file order, each as soon as it is done.
  // False when it stopped early (cancelled, or the output failed).
  bool write_all(Tally& t) {
    struct Frame {
      Job* job;
      size_t next = 0;
      bool written = false;
    };
    std::vector<Frame> stack;
    stack.push_back({root_job_.get()});
    while (!stack.empty()) {
      if (cancelled() || out_.failed()) return false;
      Job* j = stack.back().job;
      if (!stack.back().written) {
        if (!await(j)) return false;
        out_.rendered(j->head);
        out_.rendered(j->body);
        count(*j, t);
        release(*j);
        stack.back().written = true;
        if (!j->open) {
          stack.pop_back();
          drop(j);
          continue;
        }
      }
      if (stack.back().next < j->children.size()) {
        Job* c = j->children[stack.back().next++].get();
        stack.push_back({c});
        continue;
      }
      out_.rendered("]");
      stack.pop_back();
      drop(j);
    }
    return !out_.failed();
  }

  // Waits until `j` is listed; false when the walk stops first.
  bool await(Job* j) {
    std::unique_lock lk(lock_);
    if (j->state == Job::State::done) return true;
    awaited_ = j;
    // Workers held back by the budget may take this one.
    if (j->state == Job::State::waiting && idle_ > 0) work_cv_.notify_all();
    while (j->state != Job::State::done) {
      if (stop_.load(std::memory_order_relaxed) || cancelled()) {
        awaited_ = nullptr;
        return false;
      }
      write_cv_.wait_for(lk, std::chrono::milliseconds(100));
    }
    awaited_ = nullptr;
    return true;
  }

  static void count(const Job& j, Tally& t) {
    t.bytes += j.counts.bytes;
    t.disk += j.counts.disk;
    t.files += j.counts.files;
    t.dirs += j.counts.dirs;
    t.unreadable += j.counts.unreadable;
    t.mounts += j.counts.mounts;
    Entry e;
    e.hlnkc = true;
    for (const HardLink& l : j.links) {
      e.dev = l.dev;
      e.ino = l.ino;
      e.asize = l.asize;
      e.dsize = l.dsize;
      t.add(e);
    }
  }

  // A written folder's text goes; workers held back by the budget may go on.
  void release(Job& j) {
    const size_t n = j.held();
    std::string().swap(j.head);
    std::string().swap(j.body);
    std::vector<HardLink>().swap(j.links);
    bool wake;
    {
      std::lock_guard lk(lock_);
      const bool over = held_ >= opt_.hold_budget;
      held_ -= n;
      wake = over && held_ < opt_.hold_budget && idle_ > 0;
    }
    if (wake) work_cv_.notify_all();
  }

  // A folder closed in the file; its subfolders are gone already.
  void drop(Job* j) {
    if (j->parent)
      j->parent->children[j->index].reset();
    else
      root_job_.reset();
  }

  // Frees what is left of the folders after a stop, one at a time: a deep
  // tree must not free itself recursively.
  static void free_all(std::unique_ptr<Job> root) {
    std::vector<std::unique_ptr<Job>> left;
    if (root) left.push_back(std::move(root));
    while (!left.empty()) {
      std::unique_ptr<Job> j = std::move(left.back());
      left.pop_back();
      for (auto& c : j->children)
        if (c) left.push_back(std::move(c));
    }
  }

  // A worker: takes the first waiting folder in file order, lists it.
  void work() {
    Scratch w;
    while (Job* j = take()) {
      process(*j, w);
      finish(j);
    }
  }

  Job* take() {
    std::unique_lock lk(lock_);
    for (;;) {
      if (stop_.load(std::memory_order_relaxed) || !first_) return nullptr;
      Job* j = nullptr;
      if (held_ < opt_.hold_budget) {
        // Those before it are being listed: at most one per worker.
        for (Job* k = first_; k; k = k->next) {
          if (k->state == Job::State::waiting) {
            j = k;
            break;
          }
        }
      } else if (awaited_ && awaited_->state == Job::State::waiting) {
        // Over the budget: only the folder the writer waits for.
        j = awaited_;
      }
      if (j) {
        j->state = Job::State::taken;
        return j;
      }
      ++idle_;
      work_cv_.wait(lk);
      --idle_;
    }
  }

  // A listed folder leaves the list and its subfolders take its place,
  // which keeps the list in file order.
  void finish(Job* j) {
    bool wake_writer, wake_workers;
    {
      std::lock_guard lk(lock_);
      Job* before = j;
      Job* const after = j->next;
      for (auto& c : j->children) {
        c->prev = before;
        before->next = c.get();
        before = c.get();
      }
      before->next = after;
      if (after) after->prev = before;
      if (j->prev)
        j->prev->next = j->next;
      else
        first_ = j->next;
      if (j->next) j->next->prev = j->prev;
      j->state = Job::State::done;
      const size_t n = j->held();
      held_ += n;
      peak_held_ = std::max(peak_held_, held_);
      largest_ = std::max(largest_, n);
      // The writer is woken once a good piece is ready, not for each
      // folder: a wake-up per folder cost more than the writing.
      wake_writer =
          awaited_ && awaited_->state == Job::State::done && (held_ >= wake_at_ || !first_);
      wake_workers = idle_ > 0;
    }
    // `j` is the writer's from here on.
    if (wake_writer) write_cv_.notify_one();
    if (wake_workers) work_cv_.notify_all();
  }

  // The path of a folder from the root as given.
  std::string path_of(const Job& j) const {
    std::vector<const Job*> up;
    for (const Job* k = &j; k->parent; k = k->parent) up.push_back(k);
    std::string p = root_;
    for (auto it = up.rbegin(); it != up.rend(); ++it) {
      if (p.empty() || p.back() != '/') p.push_back('/');
      p.append((*it)->name);
    }
    return p;
  }

  // Its path relative to the root, as the mount table's `below` names it.
  static std::string rel_of(const Job& j) {
    std::vector<const Job*> up;
    for (const Job* k = &j; k->parent; k = k->parent) up.push_back(k);
    std::string p;
    for (auto it = up.rbegin(); it != up.rend(); ++it) {
      if (!p.empty()) p.push_back('/');
      p.append((*it)->name);
    }
    return p;
  }

  void process(Job& j, Scratch& w) {
    if (opt_.before_listing) opt_.before_listing(j.name);
    if (!j.parent) {
      const int fd = std::exchange(root_list_fd_, -1);
      list_folder(j, fd, root_self_, shown_, w);
      return;
    }
    sd::Opened o;
    if (j.parent_fd) {
      o = sd::open_child_dir(j.parent_fd->fd, j.name.c_str());
    } else {
      o = sd::open_tree_dir(root_fd_, path_of(j), root_.size());
    }
    if (o.fd < 0) {
      unopened(j, o.denied);
      j.parent_fd.reset();
      return;
    }
    j.parent_fd.reset();
    struct stat self;
    if (::fstat(o.fd, &self) != 0) {
      ::close(o.fd);
      InfoView e;
      e.name = j.name;
      e.dev = j.parent_dev;
      e.read_error = true;
      j.head = ",\n[";
      append_info(j.head, e, false);
      j.head.push_back(']');
      j.counts.dirs = 1;
      j.counts.unreadable = 1;
      return;
    }
    // Mount points: by device, and (bind mounts of the same device) by path.
    std::optional<std::string> mount_type;
    if (mounts_.contains(self.st_dev)) {
      mount_type = mounts_.type_of(self.st_dev);
    } else if (opt_.one_file_system && self.st_dev != root_dev_) {
      mount_type = std::string();
    } else if (!below_.empty() && j.depth <= below_depth_) {
      auto m = below_.find(rel_of(j));
      if (m != below_.end() && (opt_.one_file_system || scanner::is_virtual_fs_type(m->second)))
        mount_type = m->second;
    }
    if (mount_type) {
      ::close(o.fd);
      const bool virt = !mount_type->empty() && scanner::is_virtual_fs_type(*mount_type);
      InfoView e;
      e.name = j.name;
      e.dev = self.st_dev;
      e.excluded = virt || mounts_.contains(self.st_dev) ? Excluded::kernfs : Excluded::otherfs;
      if (e.excluded == Excluded::otherfs) j.counts.mounts = 1;
      // As ncdu writes one: a folder with nothing in it but why.
      j.head = ",\n[";
      append_info(j.head, e, e.dev != j.parent_dev);
      j.head.push_back(']');
      return;
    }
    list_folder(j, o.fd, self, j.name, w);
  }

  // Its own status without following a link, through its parent.
  bool own_status(const Job& j, struct stat& st) const {
    if (j.parent_fd)
      return ::fstatat(j.parent_fd->fd, j.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!j.parent->parent) {
      return root_fd_ >= 0 && ::fstatat(root_fd_, j.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }
    const sd::Opened up = sd::open_tree_dir(root_fd_, path_of(*j.parent), root_.size());
    if (up.fd < 0) return false;
    const bool have = ::fstatat(up.fd, j.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    ::close(up.fd);
    return have;
  }

  // A folder that would not open: unreadable, or swapped for something
  // else since its parent was listed, written as what it is now.
  void unopened(Job& j, bool denied) {
    struct stat st;
    const bool have = own_status(j, st);
    InfoView e;
    e.name = j.name;
    if (have) {
      e.asize = static_cast<uint64_t>(st.st_size);
      e.dsize = static_cast<uint64_t>(st.st_blocks) * 512;
      e.dev = st.st_dev;
    } else {
      e.dev = j.parent_dev;
    }
    j.counts.bytes = e.asize;
    j.counts.disk = e.dsize;
    if (have && !S_ISDIR(st.st_mode)) {
      e.notreg = !S_ISREG(st.st_mode);
      j.head = ",\n";
      append_info(j.head, e, e.dev != j.parent_dev);
      j.counts.files = 1;
      return;
    }
    e.read_error = denied;
    j.head = ",\n[";
    append_info(j.head, e, e.dev != j.parent_dev);
    j.head.push_back(']');
    j.counts.dirs = 1;
    if (denied) j.counts.unreadable = 1;
  }

  // Lists the open folder `fd` (closed or kept here), renders it and its
  // files, and finds its subfolders.
  void list_folder(Job& j, int fd, const struct stat& self, std::string_view name, Scratch& w) {
    const auto dev = static_cast<uint64_t>(self.st_dev);
    w.names.clear();
    w.ends.clear();
    Totals& n = j.counts;
    const auto outcome =
        sd::list_fd(fd, stop_, sd::Clock::now(), scanner::CHECK_EVERY, w.buf.get(), false,
                    [&](const sd::Entry& le) {
                      if (le.is_dir) {
                        w.names.append(le.name);
                        w.ends.push_back(static_cast<uint32_t>(w.names.size()));
                        return;
                      }
                      InfoView f;
                      f.name = le.name;
                      f.dev = le.have_stat ? le.dev : dev;
                      f.asize = le.size;
                      f.dsize = le.disk;
                      f.read_error = !le.have_stat;
                      f.notreg = le.have_stat && !le.is_regular;
                      if (le.nlink > 1) {
                        f.ino = le.ino;
                        f.hlnkc = true;
                        f.nlink = le.nlink;
                        j.links.push_back(HardLink{f.dev, f.ino, f.asize, f.dsize});
                      } else {
                        n.bytes += f.asize;
                        n.disk += f.dsize;
                      }
                      ++n.files;
                      j.body.append(",\n");
                      append_info(j.body, f, f.dev != dev);
                    });
    InfoView e;
    e.name = name;
    e.asize = static_cast<uint64_t>(self.st_size);
    e.dsize = static_cast<uint64_t>(self.st_blocks) * 512;
    e.dev = dev;
    e.read_error = outcome.denied || outcome.timed_out;
    j.head = ",\n[";
    append_info(j.head, e, !j.parent || dev != j.parent_dev);
    j.open = true;
    if (j.parent) n.dirs += 1;
    if (e.read_error) n.unreadable += 1;
    n.bytes += e.asize;
    n.disk += e.dsize;

    const size_t subdirs = w.ends.size();
    std::shared_ptr<DirFd> keep;
    if (subdirs && fd_budget_.fetch_sub(1, std::memory_order_relaxed) > 0) {
      keep = std::make_shared<DirFd>(fd, &fd_budget_);
    } else {
      if (subdirs) fd_budget_.fetch_add(1, std::memory_order_relaxed);
      ::close(fd);
    }
    j.children.reserve(subdirs);
    uint32_t begin = 0;
    for (uint32_t i = 0; i < subdirs; ++i) {
      auto c = std::make_unique<Job>();
      c->parent = &j;
      c->name.assign(w.names, begin, w.ends[i] - begin);
      c->parent_dev = dev;
      c->index = i;
      c->depth = j.depth + 1;
      c->parent_fd = keep;
      j.children.push_back(std::move(c));
      begin = w.ends[i];
    }
  }

  const std::string& root_;
  Writer& out_;
  const WalkOptions& opt_;

  // Set before the workers start, read-only after.
  scanner::MountTable mounts_;
  std::unordered_map<std::string, std::string> below_;
  size_t below_depth_ = 0;  // the most names in one of below_'s paths
  uint64_t root_dev_ = 0;
  int root_fd_ = -1;  // the root, kept open: folders opened by path start here
  struct stat root_self_ {};
  std::string shown_;

  int root_list_fd_ = -1;  // the root's descriptor until a worker lists it
  size_t wake_at_ = 0;     // rendered bytes that wake a waiting writer
  std::atomic<int> fd_budget_{0};
  std::atomic<bool> stop_{false};

  std::mutex lock_;
  std::condition_variable work_cv_, write_cv_;
  // Under lock_:
  Job* first_ = nullptr;  // the list of folders waiting or being listed
  size_t held_ = 0;       // bytes rendered and not yet written
  size_t peak_held_ = 0, largest_ = 0;
  Job* awaited_ = nullptr;  // the folder the writer waits for
  int idle_ = 0;            // workers waiting for a folder to take

  std::unique_ptr<Job> root_job_;
};

}  // namespace

Result<Totals> write_walk(const std::string& root, Writer& out, const WalkOptions& options,
                          WalkStats* stats) {
  Walk w(root, out, options);
  return w.run(stats);
}

}  // namespace quarrow::exchange
