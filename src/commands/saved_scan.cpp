/*
 * Opens an export as the current scan, saves a tree to a file, and answers where an opened tree
 * came from. Opening builds the new tree apart from the shared states and only then takes an
 * epoch, swaps the tree in, stores the final payload and emits the events, in that order. Saving
 * and origin queries look a tree up by epoch and keep their own reference to it. The tree's
 * imported field is what tells an opened scan from one of a disk, and the two refusal checks rest
 * on it.
 */
#include "commands/saved_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "base/errno_text.h"
#include "base/format.h"
#include "base/logging.h"
#include "commands/scan_control.h"
#include "exchange/errors.h"
#include "exchange/import.h"
#include "exchange/save.h"
#include "exchange/writer.h"
#include "scanner/events.h"
#include "scanner/text.h"

namespace quarrow::commands {

namespace {

constexpr const char* TARGET = "brelt::commands";
// Least time between two import_progress events.
constexpr auto PROGRESS_EVERY = std::chrono::milliseconds(200);

// Builds the "done" payload that a scan would have sent, taking totals from the root, node 0, and
// counting the rest node by node. The caller must hold the tree's lock.
nlohmann::json final_payload(const scanner::ScanTree& t, uint64_t epoch, uint64_t elapsed_ms) {
  scanner::Event::Done d;
  const auto& root = t.node(0);
  d.bytes = root.size;
  d.disk = root.disk;
  d.files = root.files;
  d.dirs = root.dirs;
  d.epoch = epoch;
  d.elapsed_ms = elapsed_ms;
  // As a scan counts them: unreadable folders, other file systems left out.
  for (size_t i = 0; i < t.size(); ++i) {
    const auto& n = t.node(static_cast<scanner::NodeIdx>(i));
    // A mount of another type counts in neither figure, even when it is marked denied.
    if (n.mount && t.mount_type(static_cast<scanner::NodeIdx>(i)) == "othfs")
      ++d.mounts;
    else if (!n.mount && (n.denied || n.timed_out))
      ++d.unreadable;
  }
  return scanner::Event{d}.to_json();
}

}  // namespace

// A null tree passes: only a tree known to be imported is refused.
Result<void> needs_disk(const scanner::TreeRef& tree, const char* action) {
  if (tree && tree->imported) return fail(base::format(saved_text::NO_DISK, action));
  return {};
}

Result<void> needs_disk_below(States& states, const std::string& path) {
  scanner::TreeRef tree;
  {
    // Copying the reference keeps the tree alive after this lock is released, so the two locks are
    // never held together here.
    std::lock_guard lk(states.tree.mu);
    if (states.tree.current) tree = states.tree.current->second;
  }
  if (!tree || !tree->imported) return {};
  std::string root;
  {
    std::lock_guard lk(tree->lock);
    root = tree->tree.path_of(0);
  }
  // With root "/data", "/data" and "/data/a" match but "/database" does not. A root that ends in a
  // slash, such as "/", has no further slash to look for, hence the last test. The comparison is
  // on text alone: links and ".." are not resolved.
  const bool below = path.compare(0, root.size(), root) == 0 &&
                     (path.size() == root.size() || path[root.size()] == '/' ||
                      (!root.empty() && root.back() == '/'));
  if (!below) return {};
  return fail(base::format(saved_text::NO_DISK, saved_text::REVEAL));
}

Result<nlohmann::ordered_json> open_scan(const std::shared_ptr<AppHandle>& app,
                                         const std::shared_ptr<States>& states,
                                         const std::string& path) {
  const auto t0 = std::chrono::steady_clock::now();
  // Every failing return below goes through here, so the page gets one import_failed for each
  // failed call.
  auto failed = [&](const std::string& error) -> Result<nlohmann::ordered_json> {
    QLOG_WARN(TARGET, "open_scan failed path={} error={}", path, error);
    nlohmann::json ev = nlohmann::json::object();
    // JSON text must be UTF-8 while a path may hold any bytes, and dumping invalid ones would
    // throw.
    ev["path"] = scanner::lossy_utf8(path);
    ev["error"] = error;
    app->emit("import_failed", ev);
    return fail(error);
  };
  if (path.empty() || path.find('\0') != std::string::npos)
    return failed(base::format(saved_text::BAD_PATH, scanner::lossy_utf8(path)));
  auto in = exchange::Input::open(path);
  if (!in) return failed(in.error());
  QLOG_INFO(TARGET, "open_scan path={} bytes={}", path, in.value()->total());

  // Set one interval back so that the first report goes out at once. Reports at 0, 50 and 210 ms
  // then send the first and the third. The last report may be dropped too, so a page must not wait
  // for read_bytes to reach total.
  auto last = std::chrono::steady_clock::now() - PROGRESS_EVERY;
  exchange::ReadOptions ro;
  ro.progress = [&](uint64_t read_bytes, uint64_t total) {
    const auto now = std::chrono::steady_clock::now();
    if (now - last < PROGRESS_EVERY) return;
    last = now;
    nlohmann::json ev = nlohmann::json::object();
    ev["read_bytes"] = read_bytes;
    ev["total"] = total;
    app->emit("import_progress", ev);
  };
  auto tree = exchange::import_export(*in.value(), path, ro);
  in.value().reset();
  if (!tree) {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
    return failed(tree.error());
  }

  // Whole: now it replaces what is on screen, as a new scan would.
  cancel_scan(*states);
  // fetch_add returns the value before the addition: after epoch 4 this import becomes 5. The
  // number is taken only now, so a failed import uses none up.
  const uint64_t epoch = states->epoch.last.fetch_add(1, std::memory_order_relaxed) + 1;
  std::string root;
  nlohmann::json done;
  const auto elapsed = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
          .count());
  {
    std::lock_guard lk(tree.value()->lock);
    root = std::string(tree.value()->tree.fs_name(0));
    done = final_payload(tree.value()->tree, epoch, elapsed);
  }
  {
    // A start_scan that took a later epoch in the meantime keeps its tree.
    std::lock_guard lk(states->tree.mu);
    if (!states->tree.current || states->tree.current->first < epoch)
      states->tree.current.emplace(epoch, tree.value());
  }
  {
    // Stored before the events go out, so a page that misses "done" finds it through
    // scan_snapshot. The scan cancelled above may still deliver its own end, but run_pump compares
    // epochs in the same way and its lower one cannot overwrite this.
    std::lock_guard lk(states->last_final.mu);
    if (epoch >= states->last_final.epoch) {
      states->last_final.epoch = epoch;
      states->last_final.payload = done;
    }
  }
  app->emit("scan_event", scanner::Event{scanner::Event::Start{root, epoch}}.to_json());
  app->emit("scan_event", done);
  QLOG_INFO(TARGET, "open_scan done epoch={} files={} dirs={} elapsed_ms={}", epoch,
            done["files"].get<uint64_t>(), done["dirs"].get<uint64_t>(), elapsed);
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["epoch"] = epoch;
  return out;
}

Result<nlohmann::ordered_json> save_scan(const std::shared_ptr<AppHandle>& app,
                                         const std::shared_ptr<States>& states, uint64_t epoch,
                                         const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos)
    return fail(base::format(saved_text::BAD_PATH, scanner::lossy_utf8(path)));
  auto found = tree_of(states->tree, epoch);
  if (!found) return fail(found.error());
  // This reference keeps the tree alive for the whole write, even if another scan becomes current
  // meanwhile.
  const scanner::TreeRef tree = std::move(found).value();

  // Beside the target, renamed over it only once whole: a failed save
  // leaves an earlier file of that name as it was.
  std::string tmp = path + ".XXXXXX";
  // mkstemp writes the chosen name into tmp itself, so the calls below use the real name. Being in
  // the target's folder keeps the rename within one file system, where it replaces the target in
  // one step.
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0)
    return fail(base::format(exchange::text::OPEN_FAILED, scanner::lossy_utf8(path),
                             base::errno_text(errno)));
  // The mask can only be read by setting it, so it is put back at once. mkstemp creates files as
  // 0600; with a mask of 022 the file becomes 0644, like one created normally.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);

  exchange::Meta meta;
  meta.progname = "quarrow";
  meta.progver = QUARROW_VERSION;
  const auto now = static_cast<int64_t>(::time(nullptr));
  meta.saved_at = now;
  meta.timestamp = now;
  // The timestamp tells when the data was gathered, not when it was saved: an imported tree passes
  // on its original time, a disk scan gives its start, and the present time stands in when neither
  // is known.
  if (tree->imported && tree->imported->origin.timestamp) {
    meta.timestamp = *tree->imported->origin.timestamp;
  } else if (tree->started_at > 0) {
    meta.timestamp = tree->started_at;
  }
  // The last byte is never handed out, so the name stays terminated even when it is cut short.
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) == 0) meta.host = host;

  exchange::Writer out(fd);
  out.header(meta);
  exchange::SaveOptions so;
  // Unlike import_progress, each report is passed on without a minimum gap.
  so.progress = [&](uint64_t done, uint64_t total) {
    nlohmann::json ev = nlohmann::json::object();
    ev["epoch"] = epoch;
    ev["done"] = done;
    ev["total"] = total;
    app->emit("save_progress", ev);
  };
  auto totals = exchange::write_tree(tree, out, so);
  Result<void> closed;
  // The data is flushed before the rename, so that after a crash the target's name does not stand
  // for contents that never reached the disk.
  if (totals && (::fsync(fd) != 0 || ::close(fd) != 0)) {
    closed = fail(base::format(exchange::text::WRITE_FAILED, base::errno_text(errno)));
  } else if (!totals) {
    ::close(fd);
  }
  if (!totals || !closed) {
    ::unlink(tmp.c_str());
    return fail(!totals ? totals.error() : closed.error());
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    // Kept first, since unlink may overwrite errno.
    const int err = errno;
    ::unlink(tmp.c_str());
    return fail(base::format(exchange::text::OPEN_FAILED, scanner::lossy_utf8(path),
                             base::errno_text(err)));
  }
  QLOG_INFO(TARGET, "save_scan epoch={} path={} bytes={}", epoch, path, out.written());
  nlohmann::ordered_json res = nlohmann::ordered_json::object();
  res["path"] = scanner::lossy_utf8(path);
  res["bytes"] = out.written();
  return res;
}

Result<nlohmann::ordered_json> scan_origin(States& states, uint64_t epoch) {
  auto found = tree_of(states.tree, epoch);
  if (!found) return fail(found.error());
  const scanner::TreeRef tree = std::move(found).value();
  // A disk scan is a successful answer of JSON null; an epoch whose tree is not found is an error.
  if (!tree->imported) return nlohmann::ordered_json(nullptr);
  const auto& o = tree->imported->origin;
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["path"] = scanner::lossy_utf8(o.path);
  out["host"] = scanner::lossy_utf8(o.host);
  out["progname"] = scanner::lossy_utf8(o.progname);
  out["progver"] = scanner::lossy_utf8(o.progver);
  // A missing time becomes null rather than 0, which would read as 1970.
  out["timestamp"] =
      o.timestamp ? nlohmann::ordered_json(*o.timestamp) : nlohmann::ordered_json(nullptr);
  {
    std::lock_guard lk(tree->lock);
    out["root"] = tree->tree.name(0);
  }
  return out;
}

}  // namespace quarrow::commands
