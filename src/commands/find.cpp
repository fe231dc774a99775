/*
 * Walks the scanned tree once for folders that match, then hands the folders the scan entered to
 * worker threads that look for matching files, on disk or in an opened scan's own store. A shared
 * Job carries the pattern, the folder list, a counter the workers take folders from, and Results,
 * where matches from both sources meet. A separate sending thread drains Results every
 * BATCH_PERIOD and closes with find_done. The folder list must be complete before the workers
 * start, since they read it without a lock.
 */
#include "commands/find.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <queue>
#include <thread>
#include <vector>

#include "base/format.h"
#include "base/logging.h"
#include "base/thread.h"
#include "commands/states.h"
#include "scanner/entry.h"
#include "scanner/listing.h"
#include "scanner/pattern.h"
#include "scanner/scanner.h"
#include "scanner/text.h"

namespace quarrow::commands {

namespace {

using ojson = nlohmann::ordered_json;
using scanner::NodeIdx;
constexpr auto BATCH_PERIOD = std::chrono::milliseconds(100);

struct Match {
  uint64_t key = 0;  // the size results are ranked by
  uint64_t seq = 0;  // order found: of equal sizes the earlier stays
  ojson item;
};

// priority_queue puts the element that compares last on top, so this reversed order keeps the
// smallest key there, and of equal keys the one found latest: the next to be pushed out.
struct ByKey {
  bool operator()(const Match& a, const Match& b) const {
    return a.key != b.key ? a.key > b.key : a.seq < b.seq;  // min-heap on key
  }
};

// The kept matches (the FIND_LIMIT largest) and those not sent yet.
struct Results {
  std::mutex mu;
  std::priority_queue<Match, std::vector<Match>, ByKey> kept;
  std::vector<ojson> unsent;
  uint64_t found = 0, seq = 0;
  bool capped = false;

  // Counts each match, kept or not. Once the queue is full, a newcomer must beat the smallest kept
  // key: with that at 4096, another 4096 is dropped and an 8192 replaces it. The first match past
  // the limit sets capped, even if it is dropped.
  void add(uint64_t key, ojson item) {
    std::lock_guard lk(mu);
    ++found;
    if (kept.size() >= FIND_LIMIT) {
      capped = true;
      if (key <= kept.top().key) return;
      kept.pop();
    }
    unsent.push_back(item);
    kept.push(Match{key, seq++, std::move(item)});
  }
  std::vector<ojson> take() {
    std::lock_guard lk(mu);
    return std::exchange(unsent, {});
  }
};

struct Folder {
  NodeIdx idx;
  std::string fs_path;  // opened below the root, never through a link
  std::string shown;    // for the results' paths
};

// Shared by the workers and the sending thread. All but next, results and the cancel flag is set
// before they start and only read afterwards.
struct Job {
  uint64_t id = 0;
  scanner::NamePattern pattern{""};
  bool by_disk = true;
  std::shared_ptr<std::atomic<bool>> cancel;
  size_t root_len = 0;
  int root_fd = -1;
  // An opened scan's tree, whose files are its own, not the disk's.
  scanner::TreeRef imported;
  std::vector<Folder> folders;
  std::atomic<size_t> next{0};
  Results results;
  // Runs when the last thread lets go of the job, so no worker can still be using root_fd.
  ~Job() {
    if (root_fd >= 0) ::close(root_fd);
  }
};

std::string join(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

// The files an opened scan keeps for one folder. The store never changes
// once the tree is shared, so no lock is needed to read it.
void search_stored(Job& job, const Folder& f) {
  job.imported->imported->files.for_each(f.idx, [&](const scanner::StoredFile& sf, uint64_t) {
    if (sf.flags & scanner::FILE_EXCLUDED) return;
    const std::string_view nm = sf.name_view();
    if (!job.pattern.matches(nm)) return;
    ojson item;
    item["n"] = scanner::lossy_utf8(nm);
    item["path"] = join(f.shown, item["n"].get<std::string>());
    item["d"] = false;
    item["s"] = sf.size;
    item["disk"] = sf.disk;
    item["parent"] = f.idx;
    job.results.add(job.by_disk ? sf.disk : sf.size, std::move(item));
  });
}

// Lists one folder, reading the status of matching names only.
void search_folder(Job& job, const Folder& f, char* buf) {
  if (job.imported) return search_stored(job, f);
  const auto opened = scanner::detail::open_tree_dir(job.root_fd, f.fs_path, job.root_len);
  if (opened.fd < 0) return;
  const scanner::Fd fd(opened.fd);
  for (;;) {
    const long n = ::syscall(SYS_getdents64, fd.get(), buf, scanner::detail::LIST_BUFFER_SIZE);
    if (n <= 0) return;
    for (long pos = 0; pos < n;) {
      const auto* e = reinterpret_cast<const scanner::detail::DirentHeader*>(buf + pos);
      const char* name = buf + pos + scanner::detail::DIRENT_NAME_OFFSET;
      // Advanced before the checks below, whose continue would otherwise read the same entry
      // forever.
      pos += e->d_reclen;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      // Folders are matched from the tree, which knows each of them.
      if (e->d_type == DT_DIR) continue;
      const std::string_view nm(name);
      if (!job.pattern.matches(nm)) continue;
      struct stat st;
      // Some file systems give no type in d_type, so a folder can get this far and S_ISDIR drops
      // it. A link is measured itself, not its target, and a name that vanished since the listing
      // is skipped.
      if (::fstatat(fd.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
      const auto size = static_cast<uint64_t>(st.st_size);
      // st_blocks counts units of 512 bytes whatever the file system's block size: 8 blocks are
      // 4096 bytes.
      const auto disk = static_cast<uint64_t>(st.st_blocks) * 512;
      ojson item;
      item["n"] = scanner::lossy_utf8(nm);
      item["path"] = join(f.shown, item["n"].get<std::string>());
      item["d"] = false;
      item["s"] = size;
      item["disk"] = disk;
      item["parent"] = f.idx;
      job.results.add(job.by_disk ? disk : size, std::move(item));
    }
  }
}

void search(const std::shared_ptr<Job>& job) {
  auto buf = std::make_unique<char[]>(scanner::detail::LIST_BUFFER_SIZE);
  for (;;) {
    // Looked at between folders only, so a cancelled worker still finishes the folder it is in.
    if (job->cancel->load(std::memory_order_relaxed)) return;
    const size_t i = job->next.fetch_add(1, std::memory_order_relaxed);
    if (i >= job->folders.size()) return;
    search_folder(*job, job->folders[i], buf.get());
  }
}

}  // namespace

Result<ojson> find_entries(const std::shared_ptr<AppHandle>& app,
                           const std::shared_ptr<States>& states, uint64_t epoch,
                           const std::string& pattern, bool by_disk) {
  if (pattern.empty()) return fail<ErrorCode::FindEmptyName>();
  auto found = tree_of(states->tree, epoch);
  if (!found) return found.failure();
  const scanner::TreeRef tree = std::move(found).value();

  auto job = std::make_shared<Job>();
  job->pattern = scanner::NamePattern(pattern);
  job->by_disk = by_disk;
  job->cancel = std::make_shared<std::atomic<bool>>(false);
  std::string root_fs;
  {
    // Folders from the tree: matched here, and listed for their files.
    std::lock_guard lk(tree->lock);
    const auto& t = tree->tree;
    root_fs = std::string(t.fs_name(0));
    // An explicit stack instead of recursion, so a deep tree cannot exhaust the thread's stack.
    // Each entry carries its shown path, built from the parent's.
    std::vector<std::pair<NodeIdx, std::string>> stack{{0, t.path_of(0)}};
    while (!stack.empty()) {
      auto [i, shown] = std::move(stack.back());
      stack.pop_back();
      const auto& n = t.node(i);
      if (i != 0 && job->pattern.matches(t.fs_name(i))) {
        ojson item;
        item["n"] = t.name(i);
        item["path"] = shown;
        item["d"] = true;
        item["s"] = n.size;
        item["disk"] = n.disk;
        item["parent"] = n.parent;
        item["idx"] = i;
        job->results.add(by_disk ? n.disk : n.size, std::move(item));
      }
      // A mount point not entered, and a folder the scan could not open,
      // hold nothing this scan counted.
      if (n.mount || (n.denied && n.first_child == scanner::NO_NODE)) continue;
      job->folders.push_back(Folder{i, t.fs_path_of(i), shown});
      for (NodeIdx c : t.children(i)) stack.emplace_back(c, join(shown, t.name(c)));
    }
  }
  job->root_len = root_fs.size();
  if (tree->imported) {
    job->imported = tree;
  } else {
    job->root_fd = scanner::detail::open_dir(root_fs);
  }

  {
    // Stopping the older find and registering this one happen under one lock, so two finds
    // starting together cannot both stay uncancelled.
    std::lock_guard lk(states->find.mu);
    if (states->find.cancel) states->find.cancel->store(true);
    job->id = ++states->find.last_id;
    states->find.cancel = job->cancel;
    states->find.running = job->id;
  }
  QLOG_INFO("brelt::commands", "find_entries find_id={} epoch={} folders={}", job->id, epoch,
            job->folders.size());

  // Counted like a scan's pump, so a host whose input ends still sends
  // the find's end before it exits.
  states->pumps.enter();
  base::spawn_detached([app, states, job] {
    // With no root to open there are no workers: left starts at 0, the wait below ends at once,
    // and the folder matches still go out before find_done.
    const int workers = job->imported ? 1 : job->root_fd >= 0 ? scanner::worker_count() : 0;
    std::mutex done_mu;
    std::condition_variable done_cv;
    int left = workers;
    for (int w = 0; w < workers; ++w) {
      base::spawn_detached([job, &done_mu, &done_cv, &left] {
        search(job);
        // left and the condition live on the sending thread's stack. Notifying under the lock
        // keeps that thread from returning, and destroying them, before this worker is done with
        // the condition.
        std::lock_guard lk(done_mu);
        if (--left == 0) done_cv.notify_all();
      });
    }
    auto send = [&] {
      auto items = job->results.take();
      if (items.empty()) return;
      nlohmann::json payload;
      payload["find_id"] = job->id;
      payload["items"] = std::move(items);
      try {
        app->emit("find_result", payload);
      } catch (...) {
        // A page that cannot be reached must not stop the search's end.
      }
    };
    {
      std::unique_lock lk(done_mu);
      while (!done_cv.wait_for(lk, BATCH_PERIOD, [&] { return left == 0; })) {
        lk.unlock();
        if (!job->cancel->load()) send();
        lk.lock();
      }
    }
    // Read once, so that the last batch and the stopped field agree. The workers have ended, so
    // this batch holds all that remains.
    const bool stopped = job->cancel->load();
    if (!stopped) send();
    nlohmann::json done;
    done["find_id"] = job->id;
    {
      std::lock_guard lk(job->results.mu);
      done["found"] = job->results.found;
      done["capped"] = job->results.capped;
    }
    done["stopped"] = stopped;
    try {
      app->emit("find_done", done);
    } catch (...) {
    }
    QLOG_INFO("brelt::commands", "find_done find_id={} found={} stopped={}", job->id,
              done["found"].get<uint64_t>(), stopped);
    states->pumps.leave();
  });

  ojson out;
  out["find_id"] = job->id;
  return out;
}

void cancel_find(States& states, uint64_t find_id) {
  std::lock_guard lk(states.find.mu);
  // The id must match, so a late cancel for find 3 leaves a running find 4 alone.
  if (states.find.running == find_id && states.find.cancel) states.find.cancel->store(true);
}

}  // namespace quarrow::commands
