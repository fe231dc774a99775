#include "commands/trash.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <gio/gio.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "base/errno_text.h"
#include "base/format.h"
#include "base/logging.h"
#include "commands/states.h"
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
  scanner::TreeRef tree;
  {
    std::lock_guard lk(states.tree.mu);
    if (!states.tree.current) return fail("尚无扫描树（未开始扫描）");
    if (states.tree.current->first != epoch) {
      return fail(base::format("代次不匹配: 请求 {} 当前 {}", epoch, states.tree.current->first));
    }
    tree = states.tree.current->second;
  }
  std::lock_guard lk(states.last_final.mu);
  if (states.last_final.epoch != epoch) return fail("扫描尚未完成");
  return tree;
}

// Where a path of the page leads in the tree: the folder that holds the
// entry, and the folders among its children that the page's name may mean.
struct Spot {
  NodeIdx parent = 0;
  std::string parent_fs;                                 // on-disk path of `parent`
  size_t root_len = 0;                                   // the root's part of parent_fs
  std::string name;                                      // the entry's name as shown
  std::vector<std::pair<NodeIdx, std::string>> folders;  // (node, on-disk name)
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
  s.name = placed.names.back();
  for (NodeIdx c : t.children(at)) {
    if (t.name(c) == s.name) s.folders.emplace_back(c, std::string(t.fs_name(c)));
  }
  out.spot = std::move(s);
  return out;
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

// A volume's top folder, where its .Trash folders live: the highest folder
// above `dir` on the same device, as GIO finds it.
std::string mount_top(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return {};
  std::string cur = dir;
  while (cur.size() > 1) {
    auto slash = cur.rfind('/');
    std::string up = slash == 0 ? "/" : cur.substr(0, slash);
    struct stat ust;
    if (slash == std::string::npos || ::stat(up.c_str(), &ust) != 0 || ust.st_dev != st.st_dev)
      break;
    cur = std::move(up);
  }
  return cur;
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

std::vector<std::string> trash_candidates(const std::string& original) {
  std::vector<std::string> out;
  out.push_back(child_path(g_get_user_data_dir(), "Trash"));
  auto slash = original.rfind('/');
  std::string top = mount_top(slash == 0 ? "/" : original.substr(0, slash));
  if (!top.empty()) {
    const std::string uid = std::to_string(::geteuid());
    out.push_back(child_path(child_path(top, ".Trash"), uid));
    out.push_back(child_path(top, ".Trash-" + uid));
  }
  return out;
}

// The item that GIO just made of `original` (the inode dev/ino).
std::optional<TrashedItem> find_in_trash(const std::string& original, dev_t dev, ino_t ino) {
  static constexpr std::string_view SUFFIX = ".trashinfo";
  for (const auto& trash : trash_candidates(original)) {
    scanner::Fd files(
        ::open(child_path(trash, "files").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int info_fd = ::open(child_path(trash, "info").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!files || info_fd < 0) {
      if (info_fd >= 0) ::close(info_fd);
      continue;
    }
    scanner::Fd info_keep(::fcntl(info_fd, F_DUPFD_CLOEXEC, 0));
    DIR* d = ::fdopendir(info_fd);
    if (!d) {
      ::close(info_fd);
      continue;
    }
    std::optional<TrashedItem> found;
    // NOLINTNEXTLINE(concurrency-mt-unsafe): this stream is this thread's own.
    while (const dirent* e = ::readdir(d)) {
      std::string_view name(e->d_name);
      if (name.size() <= SUFFIX.size() || !name.ends_with(SUFFIX)) continue;
      std::string item(name.substr(0, name.size() - SUFFIX.size()));
      struct stat st;
      if (::fstatat(files.get(), item.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (st.st_dev != dev || st.st_ino != ino) continue;
      auto text = read_small_file(info_keep.get(), std::string(name));
      auto parsed = text ? parse_trashinfo(*text) : std::nullopt;
      if (!parsed || !names_original(parsed->path, original)) continue;
      found = TrashedItem{{}, original, trash, std::move(item), parsed->deleted, dev, ino};
      break;
    }
    ::closedir(d);
    if (found) return found;
  }
  return std::nullopt;
}

// Whether `item` still lies in its Trash as it was put there.
bool still_in_trash(const TrashedItem& item) {
  struct stat st;
  const std::string file = child_path(child_path(item.trash, "files"), item.item);
  if (::lstat(file.c_str(), &st) != 0 || st.st_dev != item.dev || st.st_ino != item.ino)
    return false;
  scanner::Fd info(
      ::open(child_path(item.trash, "info").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!info) return false;
  auto text = read_small_file(info.get(), item.item + ".trashinfo");
  auto parsed = text ? parse_trashinfo(*text) : std::nullopt;
  return parsed && parsed->deleted == item.deleted && names_original(parsed->path, item.original);
}

// A folder measured as a scan of it records it: the same walk, so what
// comes back is counted exactly as the scan counted what left.
std::shared_ptr<scanner::SharedTree> measure_folder(const std::string& path) {
  auto tree = std::make_shared<scanner::SharedTree>(path);
  auto [tx, rx] = scanner::make_channel<scanner::Event>(scanner::EVENT_CHANNEL_CAPACITY);
  auto handle = scanner::start(path, std::move(tx), tree, 0);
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
// tree is made to count it as a new scan would. Whatever GIO wrote there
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

Result<void> move_to_trash(const std::string& full, const std::string& shown,
                           std::string* canonical) {
  GFile* file = g_file_new_for_path(full.c_str());
  // GIO tidies the path ("//", "/./"); the trashinfo names it that way.
  const char* peeked = g_file_peek_path(file);
  *canonical = peeked ? peeked : full;
  GError* error = nullptr;
  const bool moved = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (moved) return {};
  std::string reason = error ? error->message : "unknown error";
  const bool io = error && error->domain == G_IO_ERROR;
  const int code = error ? error->code : 0;
  if (error) g_error_free(error);
  QLOG_WARN(TARGET, "trash_entry: GIO refused {}: {}", full, reason);
  if (io && code == G_IO_ERROR_NOT_SUPPORTED)
    return fail(base::format("不能移到回收站: 该文件系统没有回收站: {}", shown));
  if (io && code == G_IO_ERROR_NOT_FOUND)
    return fail(base::format("不能移到回收站: 已不存在: {}", shown));
  return fail(base::format("移到回收站失败: {}", reason));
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
  scanner::Fd dir;   // the entry's folder, opened as the walk opens it
  std::string name;  // the entry's on-disk name
  struct stat own {};
  std::optional<NodeIdx> node;  // the entry's folder node, if it is one
};

Result<Target> find_target(scanner::SharedTree& shared, const std::string& path) {
  Located where = locate(shared, path);
  if (!where.spot) {
    switch (where.miss) {
      case Miss::Root:
        return fail("不能移到回收站: 扫描根目录");
      case Miss::Outside:
        return fail(base::format("不能移到回收站: 不在扫描范围内: {}", path));
      case Miss::Ambiguous:
        return fail(base::format("不能移到回收站: 名称不唯一: {}", path));
      case Miss::NotInTree:
        return fail(base::format("不能移到回收站: 不在扫描树中: {}", path));
    }
  }
  Target t;
  t.spot = std::move(*where.spot);
  t.dir = scanner::open_tree_folder(t.spot.parent_fs, t.spot.root_len);
  if (!t.dir) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR || err == ELOOP)
      return fail(base::format("不能移到回收站: 已不存在: {}", path));
    return fail(base::format("移到回收站失败: {}", base::errno_text(err)));
  }
  auto names = scanner::names_shown_as(t.dir.get(), t.spot.name);
  if (names.empty()) return fail(base::format("不能移到回收站: 已不存在: {}", path));
  if (names.size() > 1) return fail(base::format("不能移到回收站: 名称不唯一: {}", path));
  t.name = std::move(names[0]);
  if (::fstatat(t.dir.get(), t.name.c_str(), &t.own, AT_SYMLINK_NOFOLLOW) != 0) {
    const int err = errno;
    if (err == ENOENT) return fail(base::format("不能移到回收站: 已不存在: {}", path));
    return fail(base::format("移到回收站失败: {}", base::errno_text(err)));
  }
  for (const auto& [idx, fs_name] : t.spot.folders) {
    if (fs_name == t.name) t.node = idx;
  }
  if (!t.node && S_ISDIR(t.own.st_mode))
    return fail(base::format("不能移到回收站: 不在扫描树中: {}", path));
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

}  // namespace

Result<ojson> trash_preview(States& states, uint64_t epoch, const std::string& path) {
  auto tree = finished_tree(states, epoch);
  if (!tree) return fail(tree.error());
  auto& shared = *tree.value();
  auto target = find_target(shared, path);
  if (!target) return fail(target.error());
  const Target& t = target.value();

  Tally figures;
  uint64_t frees = 0, outside = 0;
  if (t.node) {
    std::lock_guard lk(shared.lock);
    const auto& tr = shared.tree;
    if (tr.node(*t.node).detached)
      return fail(base::format("不能移到回收站: 不在扫描树中: {}", path));
    const auto& n = tr.node(*t.node);
    figures = Tally{n.size, n.disk, n.files, n.dirs + 1};
    const auto f = tr.frees_of(*t.node);
    frees = f.frees;
    outside = f.outside_files;
  } else {
    figures = scanner::count_entry(t.dir.get(), t.name.c_str(), t.own);
    // Another name keeps the data: nothing comes back when the Trash is
    // emptied.
    const bool shared_data = !S_ISDIR(t.own.st_mode) && t.own.st_nlink > 1;
    frees = shared_data ? 0 : figures.disk;
    outside = shared_data ? 1 : 0;
  }
  ojson out = tally_json(figures, frees);
  out["outside_names"] = outside;
  out["cow"] = copy_on_write(t.dir.get());
  return out;
}

Result<TreeEdit> trash_entry(States& states, uint64_t epoch, const std::string& path) {
  auto tree = finished_tree(states, epoch);
  if (!tree) return fail(tree.error());
  auto& shared = *tree.value();

  auto target = find_target(shared, path);
  if (!target) return fail(target.error());
  const Target& tg = target.value();
  const Spot& spot = tg.spot;
  const std::string& name = tg.name;
  const struct stat& own = tg.own;
  const std::optional<NodeIdx>& node = tg.node;

  // What leaves the tree is what the tree counted: a folder node's figures
  // when there is one (even if the disk now holds something else there).
  // A file's are its own, read now.
  Tally counted;
  uint64_t frees = 0;
  if (node) {
    std::lock_guard lk(shared.lock);
    frees = shared.tree.frees_of(*node).frees;
  } else {
    counted = scanner::count_entry(tg.dir.get(), name.c_str(), own);
    frees = own.st_nlink > 1 ? 0 : counted.disk;
  }

  std::string original;
  auto moved = move_to_trash(child_path(spot.parent_fs, name), path, &original);
  if (!moved) return fail(moved.error());

  auto item = find_in_trash(original, own.st_dev, own.st_ino);
  if (item) {
    item->shown = path;
    std::lock_guard lk(states.trash.mu);
    states.trash.items.push_back(*item);
  } else {
    QLOG_WARN(TARGET, "trash_entry: moved {} but found no trashinfo for it", original);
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
  relist_folder(shared, spot.parent, tg.dir.get());
  QLOG_INFO(TARGET, "trash_entry epoch={} path={} bytes={} disk={} files={} dirs={} trash={}",
            epoch, original, gone.bytes, gone.disk, gone.files, gone.dirs,
            item ? child_path(child_path(item->trash, "files"), item->item) : "?");
  TreeEdit edit{tally_json(gone, frees), {}};
  // Not found again, the item may lie in any Trash that GIO could have used.
  for (const auto& trash : item ? std::vector{item->trash} : trash_candidates(original)) {
    if (auto shown = remeasure_trash(shared, trash)) edit.also_changed.push_back(std::move(*shown));
  }
  return edit;
}

Result<TreeEdit> restore_entry(States& states, uint64_t epoch, const std::string& path) {
  auto tree = finished_tree(states, epoch);
  if (!tree) return fail(tree.error());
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
  if (item && !still_in_trash(*item)) {
    // Restored or emptied outside Quarrow: nothing of it is left to put back.
    forget();
    item.reset();
  }
  if (!item) return fail(base::format("无法恢复: 回收站中没有此项: {}", path));

  Located where = locate(shared, path);
  if (!where.spot) {
    if (where.miss == Miss::Ambiguous) return fail(base::format("恢复失败: 名称不唯一: {}", path));
    return fail(base::format("恢复失败: 原位置不在当前扫描树中: {}", path));
  }
  const Spot& spot = *where.spot;
  scanner::Fd dir = scanner::open_tree_folder(spot.parent_fs, spot.root_len);
  if (!dir) return fail(base::format("恢复失败: {}", base::errno_text(errno)));

  const std::string name = base_name(item->original);
  const std::string from = child_path(child_path(item->trash, "files"), item->item);
  // Never over anything: a place taken since is the user's, and stays.
  if (::renameat2(AT_FDCWD, from.c_str(), dir.get(), name.c_str(), RENAME_NOREPLACE) != 0) {
    const int err = errno;
    if (err == EEXIST || err == ENOTEMPTY)
      return fail(base::format("无法恢复: 原位置已被占用: {}", path));
    return fail(base::format("恢复失败: {}", base::errno_text(err)));
  }
  forget();
  const std::string info = child_path(child_path(item->trash, "info"), item->item + ".trashinfo");
  if (::unlink(info.c_str()) != 0) {
    QLOG_WARN(TARGET, "restore_entry: could not remove {}: {}", info, base::errno_text(errno));
  }

  struct stat own;
  const bool have = ::fstatat(dir.get(), name.c_str(), &own, AT_SYMLINK_NOFOLLOW) == 0;
  std::optional<scanner::ScanTree> sub;
  Tally back;
  if (have && S_ISDIR(own.st_mode)) {
    // Taken out under its own lock, so no tree lock is held inside another.
    auto measured = measure_folder(child_path(spot.parent_fs, name));
    std::lock_guard mk(measured->lock);
    sub.emplace(std::move(measured->tree));
  } else if (have) {
    back = scanner::count_entry(dir.get(), name.c_str(), own);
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
  relist_folder(shared, spot.parent, dir.get());
  QLOG_INFO(TARGET, "restore_entry epoch={} path={} bytes={} disk={} files={} dirs={}", epoch,
            item->original, back.bytes, back.disk, back.files, back.dirs);
  TreeEdit edit{tally_json(back, 0), {}};
  if (auto shown = remeasure_trash(shared, item->trash))
    edit.also_changed.push_back(std::move(*shown));
  return edit;
}

}  // namespace quarrow::commands
