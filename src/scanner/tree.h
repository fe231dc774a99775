// The scan tree: one node per directory, never one per file.
//
// Threading: a ScanTree is not synchronised itself. It is shared as a
// SharedTree (tree + its mutex, "the tree lock"); every reader and writer
// holds that lock for the whole operation and takes no other lock while
// holding it. Scan workers hold it only to create the child nodes of one
// listed directory and roll its counters up the ancestor chain.
//
// Names: a node's `name` is display text (lossy UTF-8). The few directories
// whose on-disk name is not valid UTF-8 keep their real bytes aside, so
// fs_path_of() still leads to them on disk while path_of() is for display.
// Memory grows with the number of directories only; files are summed into
// their directory and never stored.
//
// Changes after the scan (an entry moved to the Trash and back) edit the
// tree in place under the same lock. Indices never change: a folder that
// leaves is unhooked from its parent and its whole subtree is marked
// `detached`, so nothing reaches it by walking down from the root any more;
// one that comes back is appended as new nodes. Whoever walks the node
// vector instead of the children lists skips detached nodes.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace quarrow::scanner {

using NodeIdx = uint32_t;
inline constexpr NodeIdx NO_PARENT = 0xFFFFFFFFu;

struct TreeNode {
  std::string name;               // root: the whole root path as given
  std::vector<NodeIdx> children;  // real subdirectories, in listing order
  uint64_t size = 0;
  uint64_t files = 0;
  uint64_t dirs = 0;
  NodeIdx parent = NO_PARENT;
  bool done = false;
  bool denied = false;
  bool timed_out = false;
  bool detached = false;  // left the tree after the scan (see the top of this file)
};

// What an entry adds to each of its ancestors: a folder counts itself as
// one of its parent's dirs, as the walk counts it.
struct Tally {
  uint64_t bytes = 0;
  uint64_t files = 0;
  uint64_t dirs = 0;
  bool operator==(const Tally&) const = default;
};

class ScanTree {
 public:
  explicit ScanTree(std::string root_name);

  // Appends a node under `parent` (must exist; otherwise the process stops).
  NodeIdx create(std::string name, NodeIdx parent);

  // Like create(), for a name as read from the disk: the node's name is its
  // lossy UTF-8 form and the original bytes are kept for fs_path_of().
  NodeIdx create_listed(std::string_view fs_name, NodeIdx parent);

  // Full path: root name unchanged, then "/"-joined names (no doubled "/").
  // Display text; it may not name the directory on disk (see fs_path_of).
  std::string path_of(NodeIdx idx) const;

  // The same path built from the names as they are on disk; use this one to
  // open or list a node's directory.
  std::string fs_path_of(NodeIdx idx) const;

  // Records a listed directory: sets done/denied/timed_out on `idx` and adds
  // bytes/files/dirs to it and every ancestor. A node already done is left
  // as it is. A detached node rolls nothing up: a late worker of a
  // cancelled scan must not count a folder that has left.
  void record(NodeIdx idx, uint64_t bytes, uint64_t files, uint64_t dirs, bool denied,
              bool timed_out);

  // The on-disk name of a node (the root's: the root path).
  const std::string& fs_name_of(NodeIdx idx) const;

  // Unhooks the folder `idx` (not the root) from its parent, takes what it
  // held (itself included) from every ancestor and marks its subtree
  // detached. Returns what was taken.
  Tally detach(NodeIdx idx);

  // Takes `t` from `idx` and every ancestor (an entry that is no node: a
  // file, a link). Counters never wrap below 0: the disk may have changed
  // since the scan counted it.
  void subtract(NodeIdx idx, const Tally& t);
  // Adds `t` to `idx` and every ancestor.
  void add(NodeIdx idx, const Tally& t);

  // Appends `sub` (a tree measured on its own, e.g. by a scan of one
  // folder) as a child of `parent` named `fs_name` (bytes as on disk), with
  // its counters and flags as they are, and adds it to every ancestor.
  // Returns the new node of sub's root.
  NodeIdx graft(NodeIdx parent, std::string_view fs_name, const ScanTree& sub);

  // Makes the folder `idx` (the root too) hold what `sub`, a new measure of
  // that same folder, holds: every folder still there keeps its node (the
  // pages go on naming it), new ones are appended, those gone are detached,
  // each node takes sub's counters and flags, and the difference reaches
  // every ancestor.
  void refresh(NodeIdx idx, const ScanTree& sub);

  size_t size() const { return nodes_.size(); }
  const TreeNode& node(NodeIdx idx) const { return nodes_[idx]; }
  const std::vector<TreeNode>& nodes() const { return nodes_; }

 private:
  template <class NameOf>
  std::string join_path(NodeIdx idx, NameOf&& name_of) const;
  void check(NodeIdx idx) const;
  // Copies sub's node `from` and everything below it under `parent`, with
  // counters and flags as they are; ancestors are left to the caller.
  NodeIdx copy_in(NodeIdx parent, std::string_view fs_name, const ScanTree& sub, NodeIdx from);
  void take_figures(NodeIdx to, const TreeNode& from);
  void mark_detached(NodeIdx idx);
  template <class Apply>
  void up_chain(NodeIdx idx, Apply&& apply);

  std::vector<TreeNode> nodes_;
  // On-disk names of the nodes whose name is not valid UTF-8 (rare).
  std::unordered_map<NodeIdx, std::string> fs_names_;
};

// A tree together with its lock, shared by workers, pump and commands.
struct SharedTree {
  explicit SharedTree(std::string root_name) : tree(std::move(root_name)) {}
  std::mutex lock;
  ScanTree tree;
};
using TreeRef = std::shared_ptr<SharedTree>;

// One entry of a directory listing.
struct ChildBrief {
  std::string name;  // lossy UTF-8
  uint64_t size = 0;
  bool is_dir = false;      // for a symlink: its target is a directory
  bool is_symlink = false;  // the entry itself is a symlink
  // A symlink's target as written in the link (lossy UTF-8, for display);
  // empty when it could not be read.
  std::string link;
};

// One row of a children page. Optional keys are left out when absent.
struct ChildMeta {
  std::string n;
  bool d = false;
  uint64_t s = 0;
  std::optional<NodeIdx> idx;
  std::optional<uint64_t> files;
  std::optional<uint64_t> dirs;
  std::optional<bool> denied;
  std::optional<bool> timed_out;
  std::optional<bool> done;
  std::optional<std::string> link;  // a symlink: its target, lossy UTF-8

  static ChildMeta from_node(const TreeNode& node, NodeIdx idx);
  // `folded_count` is used only for the fold marker "__more__".
  static ChildMeta from_brief(const ChildBrief& brief, uint64_t folded_count);
  nlohmann::ordered_json to_json() const;
};

inline constexpr const char* FOLD_MARKER = "__more__";

struct PagedFiles {
  std::vector<ChildBrief> entries;
  uint64_t total = 0;
  uint64_t folded_count = 0;
  uint64_t folded_bytes = 0;
};

// Caps a directory's file rows at `keep` (largest first, stable) plus one
// "__more__" marker; below the cap the listing order is kept.
PagedFiles page_files(std::vector<ChildBrief> entries, size_t keep);

}  // namespace quarrow::scanner
