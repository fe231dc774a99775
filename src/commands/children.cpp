#include "commands/children.h"

#include <algorithm>
#include <vector>

#include "base/format.h"
#include "scanner/scanner.h"
#include "scanner/tree.h"

namespace quarrow::commands {

uint32_t effective_row_cap(std::optional<uint32_t> cap) {
  if (!cap) return DEFAULT_ROW_CAP;
  return std::clamp(*cap, MIN_ROW_CAP, MAX_ROW_CAP);
}

Result<nlohmann::ordered_json> list_children(TreeState& trees, uint64_t epoch, uint32_t idx,
                                             std::optional<uint32_t> cap) {
  scanner::TreeRef tree;
  {
    std::lock_guard lk(trees.mu);
    if (!trees.current) return fail("尚无扫描树（未开始扫描）");
    if (trees.current->first != epoch) {
      return fail(base::format("代次不匹配: 请求 {} 当前 {}", epoch, trees.current->first));
    }
    tree = trees.current->second;
  }

  nlohmann::ordered_json page;
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  std::string path;
  std::string fs_path;  // differs from `path` only for names that are not UTF-8
  size_t root_len = 0;
  {
    std::lock_guard lk(tree->lock);
    const auto& t = tree->tree;
    if (idx >= t.size()) {
      return fail(base::format("idx 越界: {} (共 {} 节点)", idx, t.size()));
    }
    // A folder moved to the Trash: its rows would bring it back to the page.
    if (t.node(idx).detached) return fail(base::format("节点已移出扫描树: {}", idx));
    path = t.path_of(idx);
    fs_path = t.fs_path_of(idx);
    root_len = t.node(0).name.size();
    const auto& node = t.node(idx);
    for (auto child : node.children) {
      items.push_back(scanner::ChildMeta::from_node(t.node(child), child).to_json());
    }
    page["epoch"] = epoch;
    page["idx"] = idx;
    page["path"] = path;
    page["s"] = node.size;
    page["files"] = node.files;
    page["dirs"] = node.dirs;
    page["done"] = node.done;
    page["denied"] = node.denied;
    page["timed_out"] = node.timed_out;
  }

  // Only the time limit may cut this listing short; whether it was denied
  // or timed out now is not this page's business (the node says what the
  // scan saw). Below the root no link is followed: a folder swapped for one
  // since the scan lists nothing from elsewhere.
  auto listing = scanner::enum_dir(fs_path, scanner::CANCEL_FALSE, root_len);
  std::vector<scanner::ChildBrief> files;
  files.reserve(listing.entries.size());
  for (auto& e : listing.entries) {
    // Real subdirectories are directory rows already, or will be once the
    // scan reaches them. Links to directories stay as file rows.
    if (e.is_dir && !e.is_symlink) continue;
    files.push_back(std::move(e));
  }
  auto paged = scanner::page_files(std::move(files), effective_row_cap(cap));
  for (const auto& e : paged.entries) {
    items.push_back(scanner::ChildMeta::from_brief(e, paged.folded_count).to_json());
  }
  page["items"] = std::move(items);
  page["files_total"] = paged.total;
  return page;
}

}  // namespace quarrow::commands
