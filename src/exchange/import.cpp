/*
 * Builds a scan tree and a compact file store from an export in one depth-first pass. read_export
 * drives the builder through header, folder, file and end_folder; a stack of open folders gathers
 * each one's figures, while shared arrays hold the files of the folders still open. Closing a
 * folder moves its files into the store and, unless it is excluded, records its totals and adds
 * them to its parent. finish settles the hard links and gives the tree away, so a builder serves
 * one import.
 */
#include "exchange/import.h"

#include <memory>
#include <vector>

namespace quarrow::exchange {

namespace {

using scanner::NodeIdx;
using scanner::StoredFile;

class Builder final : public Visitor {
 public:
  void header(const Header& h) override {
    imported_->origin.progname = h.progname;
    imported_->origin.progver = h.progver;
    imported_->origin.timestamp = h.timestamp;
    imported_->origin.host = h.host;
  }

  void folder(const Entry& e, uint32_t depth) override {
    NodeIdx node = 0;
    if (depth == 0) {
      // The root has to come first: it creates the tree that later calls reach through tree(), and
      // it takes node 0.
      shared_ = std::make_shared<scanner::SharedTree>(e.name);
    } else {
      node = tree().create(e.name, open_.back().node);
    }
    Open o;
    o.node = node;
    o.files_at = files_.size();
    o.links_at = links_.size();
    o.dev = e.dev;
    o.read_error = e.read_error;
    o.excluded = e.excluded;
    // own grows with the folder's files, so asize and dsize keep the folder's own size apart for
    // add_folder.
    o.own.bytes = o.asize = e.asize;
    o.own.disk = o.dsize = e.dsize;
    open_.push_back(o);
  }

  void file(const Entry& e, uint32_t) override {
    Open& o = open_.back();
    StoredFile f;
    f.size = e.asize;
    f.disk = e.dsize;
    f.name_len = static_cast<uint32_t>(e.name.size());
    if (e.notreg) f.flags |= scanner::FILE_NOTREG;
    if (e.read_error) f.flags |= scanner::FILE_READ_ERROR;
    if (e.excluded != Excluded::none) f.flags |= scanner::FILE_EXCLUDED;
    // Names lie end to end without terminators; this offset and name_len mark one out. name_at_
    // and files_ share their indexes, so files_at cuts both.
    name_at_.push_back(static_cast<uint32_t>(names_.size()));
    names_.append(e.name);
    if (e.excluded == Excluded::none) {
      ++o.own.files;
      if (e.hlnkc) {
        f.flags |= scanner::FILE_LINKED;
        const scanner::InodeKey key{e.dev, e.ino};
        links_.push_back({key, e.nlink});
        // Each name counts as a file, but its bytes count only where add_name returns true: a
        // further name of a 4096-byte file that gets false adds 1 file and 0 bytes.
        if (tree().links().add_name(key, o.node, e.name, e.asize, e.dsize, e.nlink)) {
          o.own.bytes += e.asize;
          o.own.disk += e.dsize;
        }
      } else {
        o.own.bytes += e.asize;
        o.own.disk += e.dsize;
      }
    }
    files_.push_back(f);
  }

  void end_folder() override {
    const Open o = open_.back();
    open_.pop_back();
    auto& t = tree();
    // An excluded folder passes nothing up, not even itself as a folder.
    if (o.excluded != Excluded::none) {
      t.record_mount(o.node, excluded_word(o.excluded));
    } else {
      t.set_identity(o.node, o.dev, 0);
      // Depth first, so every subfolder is whole by now: the folder's
      // figures are final, and go to its parent once.
      scanner::Tally whole = o.below;
      whole += scanner::Tally{o.own.bytes, o.own.disk, o.own.files, 0};
      t.record_whole(o.node, whole, o.read_error);
      if (!open_.empty()) {
        // A folder is left out of its own dirs and joins only its parent's: a subfolder with 2
        // files records 2 files and 0 dirs, and hands up 2 and 1.
        whole.dirs += 1;
        open_.back().below += whole;
      }
    }
    // This folder's files are the last ones held: into the store, and the
    // room they took goes to the next folder's.
    const std::vector<StoredFile> mine(files_.begin() + static_cast<ptrdiff_t>(o.files_at),
                                       files_.end());
    const std::vector<uint32_t> at(name_at_.begin() + static_cast<ptrdiff_t>(o.files_at),
                                   name_at_.end());
    const std::vector<scanner::ImportedFiles::Link> links(
        links_.begin() + static_cast<ptrdiff_t>(o.links_at), links_.end());
    imported_->files.add_folder(o.node, o.asize, o.dsize, mine, names_, at, links);
    // Must be worked out before name_at_ shrinks. With names a, bb, c at offsets 0, 1, 3 and
    // files_at 1, names_ is cut back to 1 byte, leaving the parent's a; a folder without files
    // cuts nothing.
    const size_t names_end = o.files_at < name_at_.size() ? name_at_[o.files_at] : names_.size();
    files_.resize(o.files_at);
    name_at_.resize(o.files_at);
    links_.resize(o.links_at);
    names_.resize(names_end);
  }

  scanner::TreeRef finish(std::string origin_path) {
    imported_->origin.path = std::move(origin_path);
    tree().settle_links();
    shared_->imported = std::move(imported_);
    return std::move(shared_);
  }

 private:
  struct Open {
    NodeIdx node = 0;
    size_t files_at = 0;
    size_t links_at = 0;
    uint64_t dev = 0;
    uint64_t asize = 0, dsize = 0;
    bool read_error = false;
    Excluded excluded = Excluded::none;
    scanner::OwnFigures own;
    scanner::Tally below;  // the subfolders recorded so far, whole
  };

  static const char* excluded_word(Excluded e) {
    switch (e) {
      case Excluded::otherfs:
        return "othfs";
      case Excluded::kernfs:
        return "kernfs";
      case Excluded::frmlnk:
        return "frmlnk";
      default:
        return "pattern";
    }
  }

  scanner::ScanTree& tree() { return shared_->tree; }

  scanner::TreeRef shared_;
  std::unique_ptr<scanner::Imported> imported_ = std::make_unique<scanner::Imported>();
  std::vector<Open> open_;
  // The files of the open folders, innermost last.
  std::vector<StoredFile> files_;
  std::vector<uint32_t> name_at_;
  std::string names_;
  std::vector<scanner::ImportedFiles::Link> links_;
};

}  // namespace

Result<scanner::TreeRef> import_export(Input& in, const std::string& origin_path,
                                       const ReadOptions& options) {
  Builder b;
  auto r = read_export(in, b, options);
  if (!r) return r.failure();
  return b.finish(origin_path);
}

}  // namespace quarrow::exchange
