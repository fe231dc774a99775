#include "commands/children.h"

#include <algorithm>
#include <queue>
#include <vector>

#include "base/format.h"
#include "scanner/scanner.h"
#include "scanner/text.h"
#include "scanner/tree.h"

namespace quarrow::commands {

uint32_t effective_row_cap(std::optional<uint32_t> cap) {
  if (!cap) return DEFAULT_ROW_CAP;
  return std::clamp(*cap, MIN_ROW_CAP, MAX_ROW_CAP);
}

Result<nlohmann::ordered_json> list_children(TreeState& trees, uint64_t epoch, uint32_t idx,
                                             std::optional<uint32_t> cap, bool by_disk) {
  auto found = tree_of(trees, epoch);
  if (!found) return found.failure();
  const scanner::TreeRef tree = std::move(found).value();

  nlohmann::ordered_json page;
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  std::string path;
  bool mount = false;
  std::string fs_path;  // differs from `path` only for names that are not UTF-8
  size_t root_len = 0;
  {
    std::lock_guard lk(tree->lock);
    const auto& t = tree->tree;
    if (idx >= t.size()) {
      return fail<ErrorCode::IdxOutOfRange>(idx, t.size());
    }
    // A folder moved to the Trash: its rows would bring it back to the page.
    if (t.node(idx).detached) return fail<ErrorCode::NodeDetached>(idx);
    path = t.path_of(idx);
    fs_path = t.fs_path_of(idx);
    root_len = t.fs_name(0).size();
    const auto& node = t.node(idx);
    for (auto child : t.children(idx)) {
      items.push_back(scanner::ChildMeta::from_node(t, child).to_json());
    }
    page["epoch"] = epoch;
    page["idx"] = idx;
    page["path"] = path;
    page["s"] = node.size;
    page["disk"] = node.disk;
    page["files"] = node.files;
    page["dirs"] = node.dirs;
    page["done"] = node.done;
    page["denied"] = node.denied;
    page["timed_out"] = node.timed_out;
    if (node.mount) {
      page["mount"] = std::string(t.mount_type(idx));
      mount = true;
    }
  }

  // Only the time limit may cut this listing short; whether it was denied
  // or timed out now is not this page's business (the node says what the
  // scan saw). Below the root no link is followed: a folder swapped for one
  // since the scan lists nothing from elsewhere.
  // A mount point the scan did not enter lists nothing either: its files
  // are not part of this scan.
  scanner::DirListing listing;
  if (tree->imported) {
    // An opened scan's files are its own (never changed once shared).
    tree->imported->files.for_each(idx, [&](const scanner::StoredFile& f, uint64_t i) {
      if (f.flags & scanner::FILE_EXCLUDED) return;
      scanner::ChildBrief b;
      b.name = scanner::lossy_utf8(f.name_view());
      b.size = f.size;
      b.disk = f.disk;
      b.is_symlink = false;
      if (const auto* l =
              (f.flags & scanner::FILE_LINKED) ? tree->imported->files.link_of(i) : nullptr) {
        b.key = l->key;
        b.nlink = std::max<uint64_t>(l->nlink, 2);
      }
      listing.entries.push_back(std::move(b));
    });
  } else if (!mount) {
    listing = scanner::enum_dir(fs_path, scanner::CANCEL_FALSE, root_len);
  }
  std::vector<scanner::ChildBrief> files;
  files.reserve(listing.entries.size());
  for (auto& e : listing.entries) {
    // Real subdirectories are directory rows already, or will be once the
    // scan reaches them. Links to directories stay as file rows.
    if (e.is_dir && !e.is_symlink) continue;
    files.push_back(std::move(e));
  }
  auto paged = scanner::page_files(std::move(files), effective_row_cap(cap), by_disk);
  std::vector<scanner::ChildMeta> rows;
  rows.reserve(paged.entries.size());
  bool shared_names = false;
  for (const auto& e : paged.entries) {
    rows.push_back(scanner::ChildMeta::from_brief(e, paged.folded_count));
    shared_names = shared_names || rows.back().nlink;
  }
  if (shared_names) {
    // Where each file with several names is counted, as the figures above.
    std::lock_guard lk(tree->lock);
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].nlink) rows[i].counted_at = tree->tree.counted_path(paged.entries[i].key);
    }
  }
  for (const auto& r : rows) items.push_back(r.to_json());
  page["items"] = std::move(items);
  page["files_total"] = paged.total;
  return page;
}

Result<nlohmann::ordered_json> list_unreadable(TreeState& trees, uint64_t epoch) {
  auto found = tree_of(trees, epoch);
  if (!found) return found.failure();
  const scanner::TreeRef tree = std::move(found).value();
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  uint64_t total = 0;
  std::lock_guard lk(tree->lock);
  const auto& t = tree->tree;
  // Walked down from the root, so folders moved to the Trash are left out
  // and the list comes in the order of the tree.
  std::vector<scanner::NodeIdx> stack{0};
  while (!stack.empty()) {
    const scanner::NodeIdx idx = stack.back();
    stack.pop_back();
    const auto& n = t.node(idx);
    if (n.mount) continue;
    if (n.denied || n.timed_out) {
      if (++total <= MAX_UNREADABLE_ROWS) {
        nlohmann::ordered_json row;
        row["idx"] = idx;
        row["path"] = t.path_of(idx);
        row["reason"] = n.denied ? "denied" : "timed_out";
        items.push_back(std::move(row));
      }
    }
    const auto kids = t.child_list(idx);
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  }
  nlohmann::ordered_json out;
  out["epoch"] = epoch;
  out["items"] = std::move(items);
  out["total"] = total;
  return out;
}

Result<nlohmann::ordered_json> list_subtree(TreeState& trees, uint64_t epoch, uint32_t idx,
                                            uint64_t min_bytes, uint32_t max_nodes, bool by_disk) {
  auto found = tree_of(trees, epoch);
  if (!found) return found.failure();
  const scanner::TreeRef tree = std::move(found).value();
  std::lock_guard lk(tree->lock);
  const auto& t = tree->tree;
  if (idx >= t.size()) return fail<ErrorCode::IdxOutOfRange>(idx, t.size());
  if (t.node(idx).detached) return fail<ErrorCode::NodeDetached>(idx);

  auto size_of = [&](scanner::NodeIdx i) { return by_disk ? t.node(i).disk : t.node(i).size; };
  // Up to tens of thousands of rows: each object is built in its key order
  // straight into its storage, with no lookup per key and no regrowth.
  using ojson = nlohmann::ordered_json;
  auto row = [&](scanner::NodeIdx i) {
    const auto& n = t.node(i);
    const auto own = t.own_of(i);
    ojson r = ojson::object();
    auto& o = r.get_ref<ojson::object_t&>();
    o.reserve(n.mount ? 11 : 10);
    o.emplace_back("idx", i);
    o.emplace_back("parent", i == idx ? ojson(nullptr) : ojson(n.parent));
    o.emplace_back("n", t.name(i));
    o.emplace_back("s", n.size);
    o.emplace_back("disk", n.disk);
    o.emplace_back("files", n.files);
    o.emplace_back("dirs", n.dirs);
    o.emplace_back("own_s", own.bytes);
    o.emplace_back("own_disk", own.disk);
    o.emplace_back("flags", (n.denied ? SUBTREE_DENIED : 0) |
                                (n.timed_out ? SUBTREE_TIMED_OUT : 0) |
                                (n.mount ? SUBTREE_MOUNT : 0) | (n.done ? 0 : SUBTREE_PENDING));
    if (n.mount) o.emplace_back("mount", std::string(t.mount_type(i)));
    return r;
  };

  // Largest first, best first: a folder is only reached through its
  // parent, so every listed folder's parent is listed before it.
  ojson items = ojson::array();
  auto& rows = items.get_ref<ojson::array_t&>();
  rows.reserve(std::min<size_t>(max_nodes, t.size()));
  rows.push_back(row(idx));
  using Entry = std::pair<uint64_t, scanner::NodeIdx>;
  auto smaller = [](const Entry& a, const Entry& b) {
    return a.first != b.first ? a.first < b.first : a.second > b.second;
  };
  std::priority_queue<Entry, std::vector<Entry>, decltype(smaller)> todo(smaller);
  for (auto c : t.children(idx)) todo.emplace(size_of(c), c);
  uint64_t left_out = 0;
  while (!todo.empty()) {
    const auto [size, i] = todo.top();
    todo.pop();
    if (size < min_bytes || rows.size() >= max_nodes) {
      ++left_out;
      continue;
    }
    rows.push_back(row(i));
    for (auto c : t.children(i)) todo.emplace(size_of(c), c);
  }
  nlohmann::ordered_json out;
  out["epoch"] = epoch;
  out["idx"] = idx;
  out["items"] = std::move(items);
  out["left_out"] = left_out;
  return out;
}

}  // namespace quarrow::commands
