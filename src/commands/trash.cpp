#include "commands/trash.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <glib.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "base/errno_text.h"
#include "base/format.h"
#include "base/logging.h"
#include "commands/states.h"
#include "commands/trash_fs.h"
#include "scanner/channel.h"
#include "scanner/entry.h"
#include "scanner/events.h"
#include "scanner/scanner.h"
#include "scanner/text.h"

namespace quarrow::commands {

namespace {

constexpr const char* TARGET = "brelt::commands";

using scanner::NodeIdx;
using scanner::Tally;
using ojson = nlohmann::ordered_json;

ojson tally_json(const Tally& t, uint64_t frees) {
  ojson j;
  j["bytes"] = t.bytes;
  j["disk"] = t.disk;
  j["files"] = t.files;
  j["dirs"] = t.dirs;
  j["frees"] = frees;
  return j;
}

// The tree of `epoch`, once its scan has sent its final event: while the
// walk runs, counters still grow and folders still appear.
Result<scanner::TreeRef> finished_tree(States& states, uint64_t epoch) {
  auto tree = tree_of(states.tree, epoch);
  if (!tree) return tree;
  std::lock_guard lk(states.last_final.mu);
  if (states.last_final.epoch != epoch) return fail<ErrorCode::ScanNotDone>();
  return tree;
}

// Where a path of the page leads in the tree: the folder that holds the
// entry, and the folders among its children that the page's name may mean.
// A folder's identity on disk as the scan saw it (device, inode).
struct Identity {
  bool known = false;
  uint64_t dev = 0, ino = 0;
  bool is(const struct stat& st) const {
    return !known ||
           (static_cast<uint64_t>(st.st_dev) == dev && static_cast<uint64_t>(st.st_ino) == ino);
  }
};

Identity identity_of(const scanner::ScanTree& t, NodeIdx idx) {
  Identity id;
  const auto& n = t.node(idx);
  if (n.dev == 0) return id;
  id.known = true;
  id.dev = t.dev_of(idx);
  id.ino = n.ino;
  return id;
}

struct Spot {
  NodeIdx parent = 0;
  std::string parent_fs;                                 // on-disk path of `parent`
  size_t root_len = 0;                                   // the root's part of parent_fs
  std::string name;                                      // the entry's name as shown
  std::vector<std::pair<NodeIdx, std::string>> folders;  // (node, on-disk name)
  std::string root_fs;                                   // the scan root's path
  std::string rel;  // `parent` below the root, on-disk names joined by "/"
  Identity root_id, parent_id;
  std::vector<Identity> folder_ids;  // of `folders`, in the same order
};

enum class Miss { Root, Outside, NotInTree, Ambiguous };

struct Located {
  std::optional<Spot> spot;
  Miss miss = Miss::NotInTree;
};

Located locate(scanner::SharedTree& shared, const std::string& path) {
  std::lock_guard lk(shared.lock);
  const auto& t = shared.tree;
  Located out;
  Placed placed = place_below(t.name(0), path);
  if (placed.where != Placed::Inside) {
    out.miss = placed.where == Placed::Root ? Miss::Root : Miss::Outside;
    return out;
  }
  NodeIdx at = 0;
  for (size_t i = 0; i + 1 < placed.names.size(); ++i) {
    std::optional<NodeIdx> next;
    for (NodeIdx c : t.children(at)) {
      if (t.name(c) != placed.names[i]) continue;
      if (next) {
        out.miss = Miss::Ambiguous;
        return out;
      }
      next = c;
    }
    if (!next) {
      out.miss = Miss::NotInTree;
      return out;
    }
    at = *next;
  }
  Spot s;
  s.parent = at;
  s.parent_fs = t.fs_path_of(at);
  s.root_len = t.fs_name(0).size();
  s.root_fs = std::string(t.fs_name(0));
  s.name = placed.names.back();
  for (NodeIdx c : t.children(at)) {
    if (t.name(c) != s.name) continue;
    s.folders.emplace_back(c, std::string(t.fs_name(c)));
    s.folder_ids.push_back(identity_of(t, c));
  }
  std::vector<NodeIdx> chain;
  for (NodeIdx i = at; i != 0; i = t.node(i).parent) chain.push_back(i);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!s.rel.empty()) s.rel += '/';
    s.rel += t.fs_name(*it);
  }
  s.root_id = identity_of(t, 0);
  s.parent_id = identity_of(t, at);
  out.spot = std::move(s);
  return out;
}

// The scan root and the entry's folder opened and checked against what the
// scan saw: no link followed below the root, and each the very folder the
// tree holds (a folder swapped since, for another or for a link, is not).
struct Opened {
  scanner::Fd root, dir;
};

std::optional<Opened> open_spot(const Spot& spot) {
  Opened o;
  // The root path may lead through links: it is the user's choice.
  o.root = scanner::open_tree_folder(spot.root_fs, spot.root_fs.size());
  struct stat st;
  if (!o.root || ::fstat(o.root.get(), &st) != 0 || !spot.root_id.is(st)) {
    if (o.root) errno = ENOENT;
    return std::nullopt;
  }
  const bool same_mount = !spot.parent_id.known || spot.parent_id.dev == spot.root_id.dev;
  o.dir = trashfs::open_beneath(o.root.get(), spot.rel, same_mount);
  if (!o.dir) return std::nullopt;
  if (::fstat(o.dir.get(), &st) != 0 || !spot.parent_id.is(st)) {
    errno = ENOENT;
    return std::nullopt;
  }
  return o;
}

std::string home_trash_path() {
  std::string p = g_get_user_data_dir();
  if (p.empty() || p.back() != '/') p += '/';
  return p + "Trash";
}

std::string child_path(const std::string& dir, const std::string& name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string base_name(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> read_small_file(int dir, const std::string& name) {
  int fd = ::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0 || text.size() > 65536) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

// Whether a trashinfo's Path names `original`: the user's Trash keeps the
// absolute path, a volume's Trash the path below the volume's top.
bool names_original(const std::string& info_path, const std::string& original) {
  if (info_path == original) return true;
  if (info_path.empty() || info_path[0] == '/') return false;
  return original.size() > info_path.size() &&
         original.compare(original.size() - info_path.size(), info_path.size(), info_path) == 0 &&
         original[original.size() - info_path.size() - 1] == '/';
}

// Whether `item` still lies in its Trash as it was put there.
bool still_in_trash(const TrashedItem& item, const trashfs::Parts& parts) {
  struct stat st;
  if (::fstatat(parts.files.get(), item.item.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      st.st_dev != item.dev || st.st_ino != item.ino)
    return false;
  auto text = read_small_file(parts.info.get(), item.item + ".trashinfo");
  auto parsed = text ? parse_trashinfo(*text) : std::nullopt;
  return parsed && parsed->deleted == item.deleted && names_original(parsed->path, item.original);
}

// A folder measured as a scan of it records it: the same walk, so what
// comes back is counted exactly as the scan counted what left.
// With `fd`, the folder that descriptor holds is measured, `path` only
// naming it.
std::shared_ptr<scanner::SharedTree> measure_folder(const std::string& path, int fd = -1) {
  auto tree = std::make_shared<scanner::SharedTree>(path);
  auto [tx, rx] = scanner::make_channel<scanner::Event>(scanner::EVENT_CHANNEL_CAPACITY);
  scanner::ScanOptions options;
  options.root_fd = fd;
  auto handle = scanner::start(path, std::move(tx), tree, 0, options);
  while (auto ev = rx.recv()) {
    if (ev->is_final()) break;
  }
  return tree;
}

std::optional<std::string> real_path(const std::string& path) {
  char* got = ::realpath(path.c_str(), nullptr);
  if (!got) return std::nullopt;
  std::string out(got);
  ::free(got);  // NOLINT(cppcoreguidelines-no-malloc): realpath's own allocation
  return out;
}

// A Trash folder below the scan root took an entry in or gave one back: the
// tree is made to count it as a new scan would. Whatever the move wrote there
// (files/, info/, the Trash itself on first use) is measured by the same walk
// rather than predicted. Returns the shown path of the folder that changed,
// or nothing when the Trash lies elsewhere.
std::optional<std::string> remeasure_trash(scanner::SharedTree& shared, const std::string& trash) {
  std::string root_fs;
  {
    std::lock_guard lk(shared.lock);
    root_fs = std::string(shared.tree.fs_name(0));
  }
  // Compared as the disk has them, so a root named through a link (or with
  // "//") still holds a Trash named the other way; below the root there is
  // no link on either path, and the tree's names match the real ones.
  auto real_root = real_path(root_fs);
  auto real_trash = real_path(trash);
  if (!real_root || !real_trash) return std::nullopt;
  Placed placed = place_below(*real_root, *real_trash);
  if (placed.where == Placed::Outside) return std::nullopt;

  NodeIdx at = 0;
  size_t known = 0;
  std::string at_fs;
  {
    std::lock_guard lk(shared.lock);
    const auto& t = shared.tree;
    for (; known < placed.names.size(); ++known) {
      std::optional<NodeIdx> next;
      for (NodeIdx c : t.children(at)) {
        if (t.fs_name(c) == placed.names[known]) next = c;
      }
      if (!next) break;
      at = *next;
    }
    at_fs = t.fs_path_of(at);
  }
  // A Trash made since the scan: its first folder that the tree lacks is
  // measured whole and joins the deepest one it has.
  const bool whole = known == placed.names.size();
  const std::string measured_path = whole ? at_fs : child_path(at_fs, placed.names[known]);
  struct stat st;
  if (::lstat(measured_path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;

  std::optional<scanner::ScanTree> sub;
  {
    auto measured = measure_folder(measured_path);
    std::lock_guard mk(measured->lock);
    sub.emplace(std::move(measured->tree));
  }
  std::lock_guard lk(shared.lock);
  auto& t = shared.tree;
  if (t.node(at).detached) return std::nullopt;
  if (whole) {
    t.refresh(at, *sub);
    return t.path_of(at);
  }
  for (NodeIdx c : t.children(at)) {
    if (t.fs_name(c) == placed.names[known]) return std::nullopt;
  }
  return t.path_of(t.graft(at, placed.names[known], *sub));
}

}  // namespace

Placed place_below(std::string_view root, std::string_view path) {
  Placed out;
  if (path.find('\0') != std::string_view::npos) return out;
  size_t end = root.size();
  while (end > 0 && root[end - 1] == '/') --end;
  const std::string_view base = root.substr(0, end);
  if (path.substr(0, base.size()) != base) return out;
  std::string_view rest = path.substr(base.size());
  if (!rest.empty() && rest[0] != '/') return out;  // "/r/ab" against "/r/a"
  // The page joins below a root that ends in "/" with one "/" of its own.
  while (!rest.empty() && rest[0] == '/') rest.remove_prefix(1);
  if (rest.empty()) {
    out.where = Placed::Root;
    return out;
  }
  for (;;) {
    auto slash = rest.find('/');
    std::string_view name = rest.substr(0, slash);
    if (name.empty() || name == "." || name == "..") {
      out.names.clear();
      return out;
    }
    out.names.emplace_back(name);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  out.where = Placed::Inside;
  return out;
}

std::optional<TrashInfo> parse_trashinfo(std::string_view text) {
  auto decode = [](std::string_view s) {
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '%' && i + 2 < s.size()) {
        int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
        if (hi >= 0 && lo >= 0) {
          out.push_back(static_cast<char>(hi * 16 + lo));
          i += 2;
          continue;
        }
      }
      out.push_back(s[i]);
    }
    return out;
  };
  bool in_group = false, header = false;
  std::optional<std::string> path, deleted;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? nl : nl - pos);
    pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      in_group = line == "[Trash Info]";
      header = header || in_group;
      continue;
    }
    if (!in_group) continue;
    if (line.starts_with("Path=") && !path) path = decode(line.substr(5));
    if (line.starts_with("DeletionDate=") && !deleted) deleted = std::string(line.substr(13));
  }
  if (!header || !path || path->empty() || !deleted) return std::nullopt;
  return TrashInfo{std::move(*path), std::move(*deleted)};
}

namespace {

// The entry a page's path names, found again on disk through every check a
// move makes.
struct Target {
  Spot spot;
  Opened at;         // the scan root and the entry's folder, checked
  std::string name;  // the entry's on-disk name
  struct stat own {};
  std::optional<NodeIdx> node;  // the entry's folder node, if it is one
  std::string real;             // the entry's full path as the kernel has it
};

Result<Target> find_target(scanner::SharedTree& shared, const std::string& path) {
  Located where = locate(shared, path);
  if (!where.spot) {
    switch (where.miss) {
      case Miss::Root:
        return fail<ErrorCode::TrashRoot>();
      case Miss::Outside:
        return fail<ErrorCode::TrashOutside>(path);
      case Miss::Ambiguous:
        return fail<ErrorCode::TrashAmbiguous>(path);
      case Miss::NotInTree:
        return fail<ErrorCode::TrashNotInTree>(path);
    }
  }
  Target t;
  t.spot = std::move(*where.spot);
  auto opened = open_spot(t.spot);
  if (!opened) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR || err == ELOOP || err == EXDEV)
      return fail<ErrorCode::TrashGone>(path);
    return fail<ErrorCode::TrashFailed>(base::errno_text(err));
  }
  t.at = std::move(*opened);
  const int dir = t.at.dir.get();
  auto names = scanner::names_shown_as(dir, t.spot.name);
  if (names.empty()) return fail<ErrorCode::TrashGone>(path);
  if (names.size() > 1) return fail<ErrorCode::TrashAmbiguous>(path);
  t.name = std::move(names[0]);
  if (::fstatat(dir, t.name.c_str(), &t.own, AT_SYMLINK_NOFOLLOW) != 0) {
    const int err = errno;
    if (err == ENOENT) return fail<ErrorCode::TrashGone>(path);
    return fail<ErrorCode::TrashFailed>(base::errno_text(err));
  }
  for (size_t i = 0; i < t.spot.folders.size(); ++i) {
    if (t.spot.folders[i].second != t.name) continue;
    // A folder of the tree is moved only while it is the one the scan saw.
    if (!S_ISDIR(t.own.st_mode) || !t.spot.folder_ids[i].is(t.own))
      return fail<ErrorCode::TrashNotInTree>(path);
    t.node = t.spot.folders[i].first;
  }
  if (!t.node && S_ISDIR(t.own.st_mode)) return fail<ErrorCode::TrashNotInTree>(path);
  auto where_now = trashfs::fd_path(dir);
  if (!where_now) return fail<ErrorCode::TrashFailed>(base::errno_text(errno));
  t.real = child_path(*where_now, t.name);
  // Moving a Trash's own content would break its records and free nothing.
  const auto home_trash = real_path(home_trash_path());
  if (trashfs::in_a_trash(t.real, home_trash ? *home_trash : std::string()))
    return fail<ErrorCode::TrashInTrash>(path);
  return t;
}

// Copy-on-write file systems share extents between files and keep
// snapshots, neither of which a status read can see: what a move frees
// there is at most the figure given.
bool copy_on_write(int dir) {
  struct statfs sf;
  if (::fstatfs(dir, &sf) != 0) return false;
  switch (static_cast<unsigned long>(sf.f_type)) {
    case 0x9123683EUL:  // btrfs
    case 0x58465342UL:  // xfs (reflinks)
    case 0x2FC12FC1UL:  // zfs
    case 0xCA451A4EUL:  // bcachefs
      return true;
    default:
      return false;
  }
}

// The folder `at` counted again from the disk: its own entry and the files
// in it, as after a fresh scan of it (the disk changed there, whatever the
// page last saw). Read with no lock held.
void relist_folder(scanner::SharedTree& shared, NodeIdx at, int dir) {
  scanner::OwnListing own = scanner::read_own(dir);
  if (!own.ok) return;
  std::lock_guard lk(shared.lock);
  shared.tree.relist(at, own.plain, own.links);
}

// The figures of an entry the tree holds no node for (a file, a link), read
// now, and what emptying the Trash would give back: nothing while another
// name keeps the data.
struct EntryFigures {
  Tally tally;
  uint64_t frees = 0;
  bool shared_data = false;
};
EntryFigures entry_figures(const Target& t) {
  EntryFigures e;
  e.tally = scanner::count_entry(t.at.dir.get(), t.name.c_str(), t.own);
  e.shared_data = !S_ISDIR(t.own.st_mode) && t.own.st_nlink > 1;
  e.frees = e.shared_data ? 0 : e.tally.disk;
  return e;
}

}  // namespace

Result<ojson> trash_preview(States& states, uint64_t epoch, const std::string& path) {
  auto tree = finished_tree(states, epoch);
  if (!tree) return tree.failure();
  auto& shared = *tree.value();
  auto target = find_target(shared, path);
  if (!target) return target.failure();
  const Target& t = target.value();

  Tally figures;
  uint64_t frees = 0, outside = 0;
  if (t.node) {
    std::lock_guard lk(shared.lock);
    const auto& tr = shared.tree;
    if (tr.node(*t.node).detached) return fail<ErrorCode::TrashNotInTree>(path);
    const auto& n = tr.node(*t.node);
    figures = Tally{n.size, n.disk, n.files, n.dirs + 1};
    const auto f = tr.frees_of(*t.node);
    frees = f.frees;
    outside = f.outside_files;
  } else {
    const EntryFigures e = entry_figures(t);
    figures = e.tally;
    frees = e.frees;
    outside = e.shared_data ? 1 : 0;
  }
  ojson out = tally_json(figures, frees);
  out["outside_names"] = outside;
  out["cow"] = copy_on_write(t.at.dir.get());
  return out;
}

Result<TreeEdit> trash_entry(States& states, uint64_t epoch, const std::string& path) {
  auto tree = finished_tree(states, epoch);
  if (!tree) return tree.failure();
  auto& shared = *tree.value();

  auto target = find_target(shared, path);
  if (!target) return target.failure();
  const Target& tg = target.value();
  const Spot& spot = tg.spot;
  const int dir = tg.at.dir.get();
  const std::optional<NodeIdx>& node = tg.node;

  // What leaves the tree is what the tree counted: a folder node's figures.
  // A file's are its own, read now.
  Tally counted;
  uint64_t frees = 0;
  if (node) {
    std::lock_guard lk(shared.lock);
    frees = shared.tree.frees_of(*node).frees;
  } else {
    const EntryFigures e = entry_figures(tg);
    counted = e.tally;
    frees = e.frees;
  }

  auto trash = trashfs::trash_for(dir, tg.name, home_trash_path(), path);
  if (!trash) return trash.failure();
  auto moved = trashfs::move_into(trash.value(), dir, tg.name, tg.real, tg.own, path);
  if (!moved) return moved.failure();
  {
    std::lock_guard lk(states.trash.mu);
    states.trash.items.push_back(TrashedItem{path, tg.real, trash.value().path, moved.value().item,
                                             moved.value().deleted, tg.own.st_dev, tg.own.st_ino});
  }

  Tally gone = counted;
  if (node) {
    std::lock_guard lk(shared.lock);
    auto& t = shared.tree;
    gone = t.node(*node).detached ? Tally{} : t.detach(*node);
  }
  // The folder is counted again as it is now, not by subtracting what the
  // file measures now: it may have grown since the scan, and a file with
  // other names moves its count to the next one.
  relist_folder(shared, spot.parent, dir);
  QLOG_INFO(TARGET, "trash_entry epoch={} path={} bytes={} disk={} files={} dirs={} trash={}",
            epoch, tg.real, gone.bytes, gone.disk, gone.files, gone.dirs,
            child_path(child_path(trash.value().path, "files"), moved.value().item));
  TreeEdit edit{tally_json(gone, frees), {}};
  if (auto shown = remeasure_trash(shared, trash.value().path))
    edit.also_changed.push_back(std::move(*shown));
  return edit;
}

Result<TreeEdit> restore_entry(States& states, uint64_t epoch, const std::string& path) {
  auto tree = finished_tree(states, epoch);
  if (!tree) return tree.failure();
  auto& shared = *tree.value();

  std::optional<TrashedItem> item;
  {
    std::lock_guard lk(states.trash.mu);
    const auto& items = states.trash.items;
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
      if (it->shown == path) {
        item = *it;
        break;
      }
    }
  }
  auto forget = [&] {
    std::lock_guard lk(states.trash.mu);
    auto& items = states.trash.items;
    for (auto it = items.begin(); it != items.end(); ++it) {
      if (it->trash == item->trash && it->item == item->item && it->ino == item->ino) {
        items.erase(it);
        break;
      }
    }
  };
  std::optional<trashfs::Parts> parts;
  if (item) {
    parts = trashfs::open_parts(item->trash);
    if (!parts || !still_in_trash(*item, *parts)) {
      // Restored or emptied outside Quarrow: nothing of it is left to put back.
      forget();
      item.reset();
    }
  }
  if (!item) return fail<ErrorCode::RestoreNotInTrash>(path);

  Located where = locate(shared, path);
  if (!where.spot) {
    if (where.miss == Miss::Ambiguous) return fail<ErrorCode::RestoreAmbiguous>(path);
    return fail<ErrorCode::RestoreNotInTree>(path);
  }
  const Spot& spot = *where.spot;
  // The place it goes back to is found as a move finds its entry: below the
  // root, no link followed, the folder the scan saw.
  auto opened = open_spot(spot);
  if (!opened) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR || err == ELOOP || err == EXDEV)
      return fail<ErrorCode::RestoreNotInTree>(path);
    return fail<ErrorCode::RestoreFailed>(base::errno_text(err));
  }
  const int dir = opened->dir.get();

  const std::string name = base_name(item->original);
  // Never over anything: a place taken since is the user's, and stays.
  if (::renameat2(parts->files.get(), item->item.c_str(), dir, name.c_str(), RENAME_NOREPLACE) !=
      0) {
    const int err = errno;
    if (err == EEXIST || err == ENOTEMPTY) return fail<ErrorCode::RestoreTaken>(path);
    return fail<ErrorCode::RestoreFailed>(base::errno_text(err));
  }
  forget();
  const std::string info = item->item + ".trashinfo";
  if (::unlinkat(parts->info.get(), info.c_str(), 0) != 0) {
    QLOG_WARN(TARGET, "restore_entry: could not remove {}: {}",
              child_path(child_path(item->trash, "info"), info), base::errno_text(errno));
  }

  // Measured through the folder just put back, never by its path again: a
  // link swapped in there since would lead the measure elsewhere.
  struct stat own;
  const bool have = ::fstatat(dir, name.c_str(), &own, AT_SYMLINK_NOFOLLOW) == 0 &&
                    own.st_dev == item->dev && own.st_ino == item->ino;
  std::optional<scanner::ScanTree> sub;
  Tally back;
  if (have && S_ISDIR(own.st_mode)) {
    scanner::Fd folder(
        ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (folder && ::fstat(folder.get(), &st) == 0 && st.st_ino == item->ino &&
        st.st_dev == item->dev) {
      // Taken out under its own lock, so no tree lock is held inside another.
      auto measured = measure_folder(child_path(spot.parent_fs, name), folder.get());
      std::lock_guard mk(measured->lock);
      sub.emplace(std::move(measured->tree));
    }
  } else if (have) {
    back = scanner::count_entry(dir, name.c_str(), own);
  }

  {
    std::lock_guard lk(shared.lock);
    auto& t = shared.tree;
    // A folder node of that name that the disk no longer had (removed
    // outside Quarrow) would count twice next to the one coming back.
    for (const auto& [idx, fs_name] : spot.folders) {
      if (fs_name == name && !t.node(idx).detached) t.detach(idx);
    }
    if (sub) {
      NodeIdx top = t.graft(spot.parent, name, *sub);
      const auto& n = t.node(top);
      back = Tally{n.size, n.disk, n.files, n.dirs + 1};
    }
  }
  // The folder counted again as it is now: the file that came back, its
  // own entry, and the one place of a file with other names.
  relist_folder(shared, spot.parent, dir);
  QLOG_INFO(TARGET, "restore_entry epoch={} path={} bytes={} disk={} files={} dirs={}", epoch,
            item->original, back.bytes, back.disk, back.files, back.dirs);
  TreeEdit edit{tally_json(back, 0), {}};
  if (auto shown = remeasure_trash(shared, item->trash))
    edit.also_changed.push_back(std::move(*shown));
  return edit;
}

}  // namespace quarrow::commands
