// list_children: one directory of the scan as a page of rows. Directory rows
// come from the scan tree; file rows from a fresh listing on disk, folded to
// a row cap so a folder of a million files still gives a bounded page.
//
// Threading: holds the TreeState lock, then the tree lock, one after the
// other and never both; the disk listing runs with no lock held.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "commands/states.h"
#include "commands/subtree.h"

namespace quarrow::commands {

inline constexpr uint32_t DEFAULT_ROW_CAP = 5000;
inline constexpr uint32_t MIN_ROW_CAP = 100;
inline constexpr uint32_t MAX_ROW_CAP = 50000;

uint32_t effective_row_cap(std::optional<uint32_t> cap);

// The page, or the exact refusal ("代次不匹配: 请求 {} 当前 {}", ...). File
// rows beyond the cap are folded by the size the page shows: on disk when
// `by_disk`, else apparent.
Result<nlohmann::ordered_json> list_children(TreeState& trees, uint64_t epoch, uint32_t idx,
                                             std::optional<uint32_t> cap, bool by_disk = false);

inline constexpr uint64_t MAX_UNREADABLE_ROWS = 1000;

// list_subtree's `flags` bits.
inline constexpr unsigned SUBTREE_DENIED = 1;
inline constexpr unsigned SUBTREE_TIMED_OUT = 2;
inline constexpr unsigned SUBTREE_MOUNT = 4;    // a mount point not entered ("mount": its type)
inline constexpr unsigned SUBTREE_PENDING = 8;  // not listed yet (a scan still running)
inline constexpr uint32_t MAX_SUBTREE_NODES = 200000;

// The folders below `idx` whose chosen size (on disk or apparent) is at
// least `min_bytes`, largest first, at most `max_nodes` (`idx` itself
// first, counted among them); every listed folder's parent is listed
// before it; `left_out` counts the folders reached but not listed.
Result<Subtree> list_subtree(TreeState& trees, uint64_t epoch, uint32_t idx, uint64_t min_bytes,
                             uint32_t max_nodes, bool by_disk);

// The answer as JSON text: {"epoch", "idx", "items": [{"idx", "parent",
// "n", "s", "disk", "files", "dirs", "own_s", "own_disk", "flags",
// "mount"?, "new"? | "was"?}], "left_out"} — `own_*` are a folder's own
// entry and files; the first row's parent is null. A gone folder's row is
// {"idx": null, "parent", "n", "s": 0, "disk": 0, "gone": true, "was"}.
std::vector<uint8_t> subtree_text(const Subtree& answer);

// The folders of the scan that could not be read: {"epoch", "items": [{"idx",
// "path", "reason": "denied" | "timed_out"}] (the first 1000, in tree
// order), "total"}.
Result<nlohmann::ordered_json> list_unreadable(TreeState& trees, uint64_t epoch);

}  // namespace quarrow::commands
