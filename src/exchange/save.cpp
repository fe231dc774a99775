/*
 * Walks a scanned tree depth first on an explicit stack and sends each folder to the writer: its
 * own entry, then its files, then its subfolders. The subfolders are index lists copied from the
 * tree under its lock; the files come from a fresh listing or, for an imported tree, from its
 * store. A folder opened at the writer needs exactly one `end_folder`, at once when nothing is
 * entered, otherwise when its frame runs out. Figures are tallied along the way and returned only
 * if the writer finishes without failure.
 */
#include "exchange/save.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <unordered_set>
#include <vector>

#include "exchange/errors.h"
#include "scanner/listing.h"
#include "scanner/mountinfo.h"
#include "scanner/scanner.h"

namespace quarrow::exchange {

namespace {

namespace sd = scanner::detail;
using scanner::NodeIdx;

// One folder of the tree as read under the tree lock.
struct Folder {
  std::string name;     // the root's: its path
  std::string fs_path;  // to list it again
  uint64_t dev = 0;
  bool denied = false;
  std::string mount;  // a mount point not entered: its type
  // Indices copied under the lock; any of them may have left the tree by the time it is written,
  // so `read_node` checks again.
  std::vector<NodeIdx> kids;
};

class Save {
 public:
  Save(const scanner::TreeRef& tree, Writer& out, const SaveOptions& o)
      : tree_(tree), out_(out), opt_(o) {}

  Result<Totals> run() {
    size_t total = 0;
    {
      std::lock_guard lk(tree_->lock);
      total = tree_->tree.size();
      root_len_ = tree_->tree.fs_name(0).size();
    }
    auto last = std::chrono::steady_clock::now();
    uint64_t done = 0;
    // Each frame: a folder written, the index of its next folder to write.
    struct Frame {
      std::vector<NodeIdx> kids;
      size_t next = 0;
    };
    std::vector<Frame> stack;
    // A frame that stands for no folder and holds only the root. When it runs out the stack is
    // empty, which is why that pop sends no `end_folder`.
    stack.push_back({{0}, 0});
    bool root = true;
    while (!stack.empty()) {
      if (opt_.cancel && opt_.cancel->load(std::memory_order_relaxed))
        return fail<ErrorCode::ScanFileCancelled>();
      Frame& f = stack.back();
      if (f.next >= f.kids.size()) {
        stack.pop_back();
        if (!stack.empty()) out_.end_folder();
        continue;
      }
      // Advanced before the push below, which may move the frames and leave `f` dangling.
      const NodeIdx idx = f.kids[f.next++];
      Folder folder;
      if (!read_node(idx, folder)) continue;  // left the tree since
      const bool entered = write_folder(folder, idx, root);
      root = false;
      ++done;
      if (opt_.progress &&
          std::chrono::steady_clock::now() - last > std::chrono::milliseconds(200)) {
        last = std::chrono::steady_clock::now();
        opt_.progress(done, total);
      }
      if (entered) {
        stack.push_back({std::move(folder.kids), 0});
      } else {
        out_.end_folder();
      }
      if (out_.failed()) break;
    }
    if (opt_.progress) opt_.progress(done, total);
    auto fin = out_.finish();
    if (!fin) return fin.failure();
    return t_.totals();
  }

 private:
  bool read_node(NodeIdx idx, Folder& f) {
    std::lock_guard lk(tree_->lock);
    const auto& t = tree_->tree;
    if (idx >= t.size() || t.node(idx).detached) return false;
    const auto& n = t.node(idx);
    f.name = std::string(t.fs_name(idx));
    f.fs_path = t.fs_path_of(idx);
    f.dev = t.dev_of(idx);
    f.denied = n.denied || n.timed_out;
    if (n.mount) f.mount = std::string(t.mount_type(idx));
    f.kids = t.child_list(idx);
    return true;
  }

  // Writes the folder's own entry and its files; false when nothing of
  // it is to be entered (a mount point).
  bool write_folder(Folder& f, NodeIdx idx, bool is_root) {
    Entry e;
    e.name = f.name;
    e.dev = f.dev;
    if (!f.mount.empty()) {
      // `mount` carries either a file system type or a reason for leaving the folder out; text
      // that is neither a virtual type nor one of the three words counts as another file system.
      // This branch returns before `dirs` is counted, just as `Counter` in the reader leaves
      // excluded folders out.
      e.excluded = scanner::is_virtual_fs_type(f.mount) || f.mount == "kernfs" ? Excluded::kernfs
                   : f.mount == "pattern"                                      ? Excluded::pattern
                   : f.mount == "frmlnk"                                       ? Excluded::frmlnk
                                                                               : Excluded::otherfs;
      if (e.excluded == Excluded::otherfs) ++t_.mounts;
      out_.folder(e);
      f.kids.clear();
      return false;
    }
    if (!is_root) ++t_.dirs;
    if (tree_->imported) {
      from_store(e, f, idx);
      return true;
    }
    const sd::Opened o = sd::open_tree_dir(-1, f.fs_path, root_len_);
    struct stat self;
    if (o.fd < 0 || ::fstat(o.fd, &self) != 0) {
      if (o.fd >= 0) ::close(o.fd);
      // Gone since the scan, or unreadable now: said, with nothing in it
      // (its folders went with it).
      e.read_error = true;
      ++t_.unreadable;
      out_.folder(e);
      f.kids.clear();
      return false;
    }
    e.asize = static_cast<uint64_t>(self.st_size);
    // `st_blocks` is in units of 512 bytes: 8 blocks make 4096.
    e.dsize = static_cast<uint64_t>(self.st_blocks) * 512;
    e.dev = self.st_dev;
    files_.clear();
    names_.clear();
    const auto r = sd::list_fd(o.fd, never_, sd::Clock::now(), scanner::CHECK_EVERY, buf(), false,
                               [&](const sd::Entry& le) {
                                 // Subfolders come from the tree's `kids`, so one made since the
                                 // scan is not written.
                                 if (le.is_dir) return;
                                 Entry fe;
                                 fe.name.assign(le.name);
                                 fe.dev = le.have_stat ? le.dev : e.dev;
                                 fe.asize = le.size;
                                 fe.dsize = le.disk;
                                 fe.read_error = !le.have_stat;
                                 fe.notreg = le.have_stat && !le.is_regular;
                                 // Only a file with several names needs its inode: `Tally` adds
                                 // the sizes of a (dev, ino) once, and without the mark every name
                                 // would count in full.
                                 if (le.nlink > 1) {
                                   fe.ino = le.ino;
                                   fe.hlnkc = true;
                                   fe.nlink = le.nlink;
                                 }
                                 // Held back until the listing ends: the folder's own entry goes
                                 // first, and its `read_error` depends on how the listing went.
                                 files_.push_back(std::move(fe));
                               });
    ::close(o.fd);
    e.read_error = f.denied || r.denied || r.timed_out;
    if (e.read_error) ++t_.unreadable;
    t_.add(e);
    out_.folder(e);
    for (const Entry& fe : files_) {
      ++t_.files;
      t_.add(fe);
      out_.file(fe);
    }
    return true;
  }

  void from_store(Entry& e, const Folder& f, NodeIdx idx) {
    const auto& store = tree_->imported->files;
    files_.clear();
    {
      // Held for the copying only; the writer is called after it is released, so slow output does
      // not block the tree.
      std::lock_guard lk(tree_->lock);
      const auto [asize, dsize] = store.own_sizes(idx);
      e.asize = asize;
      e.dsize = dsize;
      store.for_each(idx, [&](const scanner::StoredFile& s, uint64_t i) {
        Entry fe;
        fe.name.assign(s.name_view());
        fe.dev = f.dev;
        fe.asize = s.size;
        fe.dsize = s.disk;
        fe.notreg = s.flags & scanner::FILE_NOTREG;
        fe.read_error = s.flags & scanner::FILE_READ_ERROR;
        if (s.flags & scanner::FILE_EXCLUDED) fe.excluded = Excluded::pattern;
        if (const auto* l = (s.flags & scanner::FILE_LINKED) ? store.link_of(i) : nullptr) {
          fe.hlnkc = true;
          fe.dev = l->key.dev;
          fe.ino = l->key.ino;
          fe.nlink = l->nlink;
        }
        files_.push_back(std::move(fe));
      });
    }
    e.read_error = f.denied;
    if (e.read_error) ++t_.unreadable;
    t_.add(e);
    out_.folder(e);
    for (const Entry& fe : files_) {
      // Excluded files are written but add nothing to the figures.
      if (fe.excluded == Excluded::none) {
        ++t_.files;
        t_.add(fe);
      }
      out_.file(fe);
    }
  }

  char* buf() {
    // Made on the first listing, so an imported tree never needs it, and reused for the rest.
    if (!buf_) buf_ = std::make_unique<char[]>(sd::LIST_BUFFER_SIZE);
    return buf_.get();
  }

  const scanner::TreeRef& tree_;
  Writer& out_;
  const SaveOptions& opt_;
  size_t root_len_ = 0;
  std::vector<Entry> files_;
  std::string names_;
  std::unique_ptr<char[]> buf_;
  // The stop flag handed to `list_fd`, never set: cancelling is checked between folders, so it
  // does not cut a listing short.
  std::atomic<bool> never_{false};
  Tally t_;
};

}  // namespace

Result<Totals> write_tree(const scanner::TreeRef& tree, Writer& out, const SaveOptions& options) {
  Save s(tree, out, options);
  return s.run();
}

}  // namespace quarrow::exchange
