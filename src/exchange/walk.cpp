#include "exchange/walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/errno_text.h"
#include "base/format.h"
#include "exchange/errors.h"
#include "scanner/listing.h"
#include "scanner/mountinfo.h"
#include "scanner/scanner.h"

namespace quarrow::exchange {

namespace {

namespace sd = scanner::detail;

// A folder on the path being walked: its descriptor (kept to open its
// folders by one name each) and the names of its folders still to visit.
struct Frame {
  int fd = -1;
  uint64_t dev = 0;
  size_t path_len = 0;  // its path's length in `path`
  std::string names;    // NUL-separated
  size_t next = 0;      // offset of the next name in `names`
};

// A file of the folder just listed, until the folder's own entry (which
// carries the listing's outcome) is out.
struct FileRec {
  uint32_t name_at = 0, name_len = 0;
  uint64_t size = 0, disk = 0, ino = 0, nlink = 1, dev = 0;
  bool regular = false, have_stat = false;
};

class Walk {
 public:
  Walk(const std::string& root, Writer& out, const WalkOptions& o)
      : root_(root), out_(out), opt_(o) {}

  Result<Totals> run() {
    mounts_ = scanner::MountTable::read(scanner::default_mount_table());
    const int fd = sd::open_dir(root_);
    if (fd < 0) return fail<ErrorCode::ScanFileOpen>(root_, base::errno_text(errno));
    struct stat self;
    if (::fstat(fd, &self) != 0) {
      const int err = errno;
      ::close(fd);
      return fail<ErrorCode::ScanFileOpen>(root_, base::errno_text(err));
    }
    root_dev_ = self.st_dev;
    // The root is named by its absolute path, links resolved, as ncdu
    // names it: the file may be read on another machine, in another folder.
    std::string shown = root_;
    if (char* real = ::realpath(root_.c_str(), nullptr)) {
      below_ = mounts_.below(real);
      rel_at_ = root_.size();
      shown = real;
      ::free(real);  // NOLINT(cppcoreguidelines-no-malloc): realpath's own allocation
    }
    path_ = root_;
    enter(fd, self, shown, true);
    while (!stack_.empty()) {
      if (opt_.cancel && opt_.cancel->load(std::memory_order_relaxed))
        return fail<ErrorCode::ScanFileCancelled>();
      Frame& f = stack_.back();
      if (f.next >= f.names.size()) {
        if (f.fd >= 0) ::close(f.fd);
        out_.end_folder();
        path_.resize(f.path_len);
        stack_.pop_back();
        if (out_.failed()) break;
        continue;
      }
      const char* name = f.names.c_str() + f.next;
      const size_t name_len = std::strlen(name);
      f.next += name_len + 1;
      path_.resize(f.path_len);
      if (path_.empty() || path_.back() != '/') path_.push_back('/');
      path_.append(name, name_len);
      visit_child(f, std::string_view(name, name_len));
    }
    for (auto& f : stack_)
      if (f.fd >= 0) ::close(f.fd);
    auto done = out_.finish();
    if (!done) return done.failure();
    return t_.totals();
  }

 private:
  // A folder met in a listing: entered, or written as what keeps it out.
  void visit_child(Frame& parent, std::string_view name) {
    Entry e;
    e.name.assign(name);
    sd::Opened o;
    if (parent.fd >= 0) {
      o = sd::open_child_dir(parent.fd, e.name.c_str());
    } else {
      o = sd::open_tree_dir(root_fd(), path_, root_.size());
    }
    if (o.fd < 0) {
      // Its own status, through the parent; then it is unreadable.
      struct stat st;
      const bool have =
          parent.fd >= 0 && ::fstatat(parent.fd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
      if (have && !S_ISDIR(st.st_mode)) {
        // Swapped for something else since the listing: what it is now.
        e.asize = static_cast<uint64_t>(st.st_size);
        e.dsize = static_cast<uint64_t>(st.st_blocks) * 512;
        e.dev = st.st_dev;
        e.notreg = !S_ISREG(st.st_mode);
        ++t_.files;
        t_.add(e);
        out_.file(e);
        return;
      }
      if (have) {
        e.asize = static_cast<uint64_t>(st.st_size);
        e.dsize = static_cast<uint64_t>(st.st_blocks) * 512;
        e.dev = st.st_dev;
      } else {
        e.dev = dev_of_top();
      }
      e.read_error = o.denied;
      ++t_.dirs;
      if (o.denied) ++t_.unreadable;
      t_.add(e);
      out_.folder(e);
      out_.end_folder();
      return;
    }
    struct stat self;
    if (::fstat(o.fd, &self) != 0) {
      ::close(o.fd);
      e.read_error = true;
      e.dev = dev_of_top();
      ++t_.dirs;
      ++t_.unreadable;
      out_.folder(e);
      out_.end_folder();
      return;
    }
    // Mount points: by device, and (bind mounts of the same device) by path.
    std::optional<std::string> mount_type;
    if (mounts_.contains(self.st_dev)) {
      mount_type = mounts_.type_of(self.st_dev);
    } else if (opt_.one_file_system && self.st_dev != root_dev_) {
      mount_type = std::string();
    } else if (!below_.empty() && path_.size() > rel_at_) {
      auto m = below_.find(path_.substr(rel_at_ + 1));
      if (m != below_.end() && (opt_.one_file_system || scanner::is_virtual_fs_type(m->second)))
        mount_type = m->second;
    }
    if (mount_type) {
      ::close(o.fd);
      const bool virt = mount_type->size() && scanner::is_virtual_fs_type(*mount_type);
      e.excluded = virt || mounts_.contains(self.st_dev) ? Excluded::kernfs : Excluded::otherfs;
      if (e.excluded == Excluded::otherfs) ++t_.mounts;
      e.dev = self.st_dev;
      // As ncdu writes one: a folder with nothing in it but why.
      out_.folder(e);
      out_.end_folder();
      return;
    }
    enter(o.fd, self, e.name, false);
  }

  uint64_t dev_of_top() const { return stack_.empty() ? root_dev_ : stack_.back().dev; }
  int root_fd() const { return stack_.empty() ? -1 : stack_.front().fd; }

  // Lists the open folder `fd`, writes it and its files, and keeps its
  // folders to visit.
  void enter(int fd, const struct stat& self, std::string_view name, bool is_root) {
    files_.clear();
    file_names_.clear();
    Frame f;
    f.path_len = path_.size();
    const auto outcome = sd::list_fd(fd, never_, sd::Clock::now(), scanner::CHECK_EVERY,
                                     listing_buf(), false, [&](const sd::Entry& le) {
                                       if (le.is_dir) {
                                         f.names.append(le.name);
                                         f.names.push_back('\0');
                                         return;
                                       }
                                       FileRec r;
                                       r.name_at = static_cast<uint32_t>(file_names_.size());
                                       r.name_len = static_cast<uint32_t>(le.name.size());
                                       file_names_.append(le.name);
                                       r.size = le.size;
                                       r.disk = le.disk;
                                       r.ino = le.ino;
                                       r.nlink = le.nlink;
                                       r.dev = le.dev;
                                       r.regular = le.is_regular;
                                       r.have_stat = le.have_stat;
                                       files_.push_back(r);
                                     });
    Entry e;
    e.name.assign(name);
    e.asize = static_cast<uint64_t>(self.st_size);
    e.dsize = static_cast<uint64_t>(self.st_blocks) * 512;
    e.dev = self.st_dev;
    e.read_error = outcome.denied || outcome.timed_out;
    if (!is_root) ++t_.dirs;
    if (e.read_error) ++t_.unreadable;
    t_.add(e);
    out_.folder(e);
    f.dev = self.st_dev;
    for (const FileRec& r : files_) {
      Entry fe;
      fe.name.assign(file_names_, r.name_at, r.name_len);
      fe.dev = r.have_stat ? r.dev : static_cast<uint64_t>(self.st_dev);
      fe.asize = r.size;
      fe.dsize = r.disk;
      fe.read_error = !r.have_stat;
      fe.notreg = r.have_stat && !r.regular;
      if (r.nlink > 1) {
        fe.ino = r.ino;
        fe.hlnkc = true;
        fe.nlink = r.nlink;
      }
      ++t_.files;
      t_.add(fe);
      out_.file(fe);
    }
    // Deep below, descriptors would run out: a folder deeper than this is
    // opened again by its path.
    if (is_root || (stack_.size() < 256 && !f.names.empty())) {
      f.fd = fd;
    } else {
      ::close(fd);
    }
    stack_.push_back(std::move(f));
  }

  char* listing_buf() {
    if (!buf_) buf_ = std::make_unique<char[]>(sd::LIST_BUFFER_SIZE);
    return buf_.get();
  }

  const std::string& root_;
  Writer& out_;
  const WalkOptions& opt_;
  scanner::MountTable mounts_;
  std::unordered_map<std::string, std::string> below_;
  size_t rel_at_ = 0;
  uint64_t root_dev_ = 0;
  std::string path_;
  std::vector<Frame> stack_;
  std::vector<FileRec> files_;
  std::string file_names_;
  std::unique_ptr<char[]> buf_;
  std::atomic<bool> never_{false};
  Tally t_;
};

}  // namespace

Result<Totals> write_walk(const std::string& root, Writer& out, const WalkOptions& options) {
  Walk w(root, out, options);
  return w.run();
}

}  // namespace quarrow::exchange
