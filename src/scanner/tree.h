// The scan tree: one node per directory, never one per file.
//
// Threading: a ScanTree is not synchronised itself. It is shared as a
// SharedTree (tree + its mutex, "the tree lock"); every reader and writer
// holds that lock for the whole operation and takes no other lock while
// holding it. Scan workers hold it only to create the child nodes of one
// listed directory and roll its figures up the ancestor chain. The one
// exception is the hard-link map, which the workers fill during the walk
// through its own sharded locks (scanner/links.h).
//
// Figures are counted as du counts them, each in two sizes: `size`, the
// apparent length (st_size), and `disk`, the space allocated (st_blocks ×
// 512), of every entry below a folder, the folder's own entry included.
// A file with several names counts once, under the name whose full path is
// first in byte order (settle_links); `files` still counts every name.
// `dirs` counts the real folders below a node, each once; a link to a
// folder is a file. A mount point that the walk did not enter is a node
// with `mount` set and no figures at all.
//
// Names are the bytes the disk has (not always UTF-8); name() gives the
// display form. Nodes and names live in blocks owned by the tree
// (scanner/arena.h), so a released tree returns its memory whole.
//
// Changes after the scan (an entry moved to the Trash and back) edit the
// tree in place under the same lock. Indices never change: a folder that
// leaves is unhooked from its parent and its whole subtree is marked
// `detached`, so nothing reaches it by walking down from the root any more;
// one that comes back is appended as new nodes. Whoever walks the node
// array instead of the children lists skips detached nodes.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "scanner/arena.h"
#include "scanner/imported.h"
#include "scanner/links.h"

namespace quarrow::scanner {

inline constexpr NodeIdx NO_PARENT = 0xFFFFFFFFu;
inline constexpr NodeIdx NO_NODE = 0xFFFFFFFFu;

struct TreeNode {
  uint64_t size = 0;   // apparent bytes below, own entry included
  uint64_t disk = 0;   // allocated bytes below, own entry included
  uint64_t files = 0;  // names that are not folders, below
  uint64_t dirs = 0;   // real folders below (not itself)
  uint64_t ino = 0;    // the folder's identity on disk, once listed
  const char* name_bytes = nullptr;
  uint32_t name_len = 0;
  NodeIdx parent = NO_PARENT;
  NodeIdx first_child = NO_NODE;  // the tree's own links: use children()
  NodeIdx last_child = NO_NODE;
  NodeIdx next_sibling = NO_NODE;
  uint16_t dev = 0;   // index into the tree's device table; 0: not known
  uint8_t mount = 0;  // 0, or 1 + index into the tree's mount-type table
  bool done : 1 = false;
  bool denied : 1 = false;
  bool timed_out : 1 = false;
  bool detached : 1 = false;  // left the tree after the scan (see the top of this file)
};

// What an entry adds to each of its ancestors: a folder counts itself as
// one of its parent's dirs.
struct Tally {
  uint64_t bytes = 0;
  uint64_t disk = 0;
  uint64_t files = 0;
  uint64_t dirs = 0;
  bool operator==(const Tally&) const = default;
  Tally& operator+=(const Tally& o) {
    bytes += o.bytes;
    disk += o.disk;
    files += o.files;
    dirs += o.dirs;
    return *this;
  }
};

// A folder's own part: its own entry and the entries in it that are not
// folders, as one listing found them.
struct OwnFigures {
  uint64_t bytes = 0;
  uint64_t disk = 0;
  uint64_t files = 0;
};

// One name of a file with several, as a listing found it.
struct FoundLink {
  InodeKey key;
  std::string name;  // on-disk bytes
  uint64_t size = 0;
  uint64_t disk = 0;
  uint64_t nlink = 0;
};

class ScanTree {
 public:
  explicit ScanTree(std::string_view root_name);
  ScanTree(ScanTree&&) noexcept = default;
  ScanTree& operator=(ScanTree&&) noexcept = default;

  // Appends a node named `fs_name` (bytes as on disk) as the last child of
  // `parent` (must exist; otherwise the process stops).
  NodeIdx create(std::string_view fs_name, NodeIdx parent);

  // The name as on disk (the root's: the root path as given) and its
  // display form (lossy UTF-8).
  std::string_view fs_name(NodeIdx idx) const;
  std::string name(NodeIdx idx) const;

  // Full path: root name unchanged, then "/"-joined names (no doubled "/").
  // Display text; it may not name the directory on disk (see fs_path_of).
  std::string path_of(NodeIdx idx) const;
  // The same path built from the names as they are on disk; use this one to
  // open or list a node's directory.
  std::string fs_path_of(NodeIdx idx) const;

  class ChildRange {
   public:
    class iterator {
     public:
      iterator(const ScanTree* t, NodeIdx at) : t_(t), at_(at) {}
      NodeIdx operator*() const { return at_; }
      iterator& operator++() {
        at_ = t_->nodes_[at_].next_sibling;
        return *this;
      }
      bool operator==(const iterator& o) const { return at_ == o.at_; }

     private:
      const ScanTree* t_;
      NodeIdx at_;
    };
    ChildRange(const ScanTree* t, NodeIdx first) : t_(t), first_(first) {}
    iterator begin() const { return {t_, first_}; }
    iterator end() const { return {t_, NO_NODE}; }
    bool empty() const { return first_ == NO_NODE; }

   private:
    const ScanTree* t_;
    NodeIdx first_;
  };
  // The real subdirectories of `idx` still in the tree, in listing order.
  ChildRange children(NodeIdx idx) const;
  std::vector<NodeIdx> child_list(NodeIdx idx) const;

  // Records a listed directory: sets done/denied/timed_out on `idx`, adds
  // its own figures to it and every ancestor, and counts it as one folder
  // of every ancestor. A node already done is left as it is. A detached
  // node rolls nothing up: a late worker of a cancelled scan must not count
  // a folder that has left.
  void record(NodeIdx idx, const OwnFigures& own, bool denied, bool timed_out);
  // Records a directory whose whole subtree is known already (a builder
  // that reads a tree bottom-up, such as an import): `whole` are its final
  // figures, its subfolders counted in `dirs`, set on `idx` alone. The
  // builder hands them on to the parent itself, so a tree 100,000 levels
  // deep is recorded in one pass, not once per ancestor.
  void record_whole(NodeIdx idx, const Tally& whole, bool denied);
  // Records a mount point that the walk did not enter: done, no figures.
  void record_mount(NodeIdx idx, std::string_view fs_type);
  // The folder's identity on disk.
  void set_identity(NodeIdx idx, uint64_t dev, uint64_t ino);
  uint64_t dev_of(NodeIdx idx) const;
  // The file-system type of a mount point node; empty for any other node.
  std::string_view mount_type(NodeIdx idx) const;

  // Unhooks the folder `idx` (not the root) from its parent, takes what it
  // held (itself included) from every ancestor and marks its subtree
  // detached; a file with several names that was counted inside is counted
  // under its next name outside. Returns what was taken.
  Tally detach(NodeIdx idx);

  // Takes `t` from `idx` and every ancestor. Counters never wrap below 0.
  void subtract(NodeIdx idx, const Tally& t);
  // Adds `t` to `idx` and every ancestor.
  void add(NodeIdx idx, const Tally& t);

  // The folder's own part as the tree counts it now: its figures minus its
  // subfolders'.
  OwnFigures own_of(NodeIdx idx) const;

  // Makes the own part of `idx` what a new listing of it found: `plain` is
  // its own entry and its files with one name, `links` its files with
  // several. The difference reaches every ancestor; names of files with
  // several are counted once across the tree, as after a scan.
  void relist(NodeIdx idx, const OwnFigures& plain, const std::vector<FoundLink>& links);

  // Appends `sub` (a tree measured on its own, e.g. by a scan of one
  // folder) as a child of `parent` named `fs_name` (bytes as on disk), with
  // its figures and flags as they are, and adds it to every ancestor.
  // Returns the new node of sub's root.
  NodeIdx graft(NodeIdx parent, std::string_view fs_name, const ScanTree& sub);

  // Makes the folder `idx` (the root too) hold what `sub`, a new measure of
  // that same folder, holds: every folder still there keeps its node (the
  // pages go on naming it), new ones are appended, those gone are detached,
  // each node takes sub's figures and flags, and the difference reaches
  // every ancestor.
  void refresh(NodeIdx idx, const ScanTree& sub);

  // Moves the figures of every file with several names to its name first
  // in byte order; run once a walk has ended.
  void settle_links();
  HardLinks& links() { return *links_; }
  const HardLinks& links() const { return *links_; }
  // The shown path of the name a file with several names is counted under.
  std::optional<std::string> counted_path(const InodeKey& key) const;

  // What moving the folder `idx` out would give back once the Trash is
  // emptied: its allocated bytes but those of files with a name outside it
  // (which keep their data on disk), and how many such files there are.
  struct Frees {
    uint64_t frees = 0;
    uint64_t outside_files = 0;
  };
  Frees frees_of(NodeIdx idx) const;

  size_t size() const { return nodes_.size(); }
  const TreeNode& node(NodeIdx idx) const;
  // Bytes the tree holds (nodes, names, tables, the hard-link map).
  size_t memory_bytes() const;

 private:
  template <class NameOf>
  std::string join_path(NodeIdx idx, NameOf&& name_of) const;
  void check(NodeIdx idx) const;
  TreeNode& at(NodeIdx idx) { return nodes_[idx]; }
  void link_child(NodeIdx parent, NodeIdx child);
  void unlink_child(NodeIdx parent, NodeIdx child);
  NodeIdx copy_in(NodeIdx parent, std::string_view fs_name, const ScanTree& sub, NodeIdx from,
                  std::vector<NodeIdx>& map);
  void take_figures(NodeIdx to, const TreeNode& from, const ScanTree& from_tree);
  void mark_detached(NodeIdx idx);
  template <class Apply>
  void up_chain(NodeIdx idx, Apply&& apply);
  uint16_t dev_index(uint64_t dev);
  bool inside(NodeIdx idx, NodeIdx top) const;
  std::string link_path(const LinkName& n) const;
  // Charges a file to its first name in byte order, moving its sizes from
  // the name charged before (if any) to that one.
  void settle(LinkedFile& f);
  // Settles each of these files again, and forgets one that has no name left.
  void settle_keys(const std::vector<InodeKey>& keys);
  void charge(const LinkedFile& f, int32_t which, bool add);
  // Names of files with several found under `top` (a folder and its
  // subtree, or only `top` itself when `own_only`) leave the map; the files
  // they carried are no longer charged. Returns the files touched.
  std::vector<InodeKey> drop_names(NodeIdx top, bool own_only, bool subtract_charge);
  void merge_links(const ScanTree& sub, const std::vector<NodeIdx>& map,
                   std::vector<InodeKey> touched);

  ChunkedArray<TreeNode> nodes_;
  ByteArena names_;
  std::vector<uint64_t> devs_;  // index 0 unused: "not known"
  std::vector<std::string> mount_types_;
  std::unique_ptr<HardLinks> links_ = std::make_unique<HardLinks>();
};

// A tree together with its lock, shared by workers, pump and commands.
struct SharedTree {
  explicit SharedTree(std::string_view root_name) : tree(root_name) {}
  std::mutex lock;
  ScanTree tree;
  // Set on a tree read from a saved scan (scanner/imported.h), before the
  // tree is shared, and never changed after: it has no disk behind it.
  std::unique_ptr<const Imported> imported;
  // When the scan began (seconds since 1970), set before the tree is shared.
  int64_t started_at = 0;
};
using TreeRef = std::shared_ptr<SharedTree>;

// One entry of a directory listing.
struct ChildBrief {
  std::string name;         // lossy UTF-8
  uint64_t size = 0;        // apparent bytes (a link's own length)
  bool is_dir = false;      // for a symlink: its target is a directory
  bool is_symlink = false;  // the entry itself is a symlink
  uint64_t disk = 0;        // allocated bytes
  uint64_t nlink = 1;       // names of a file (folders: 1)
  InodeKey key;             // meaningful when nlink > 1
  // A symlink's target as written in the link (lossy UTF-8, for display);
  // empty when it could not be read.
  std::string link;
};

// One row of a children page. Optional keys are left out when absent.
struct ChildMeta {
  std::string n;
  bool d = false;
  uint64_t s = 0;
  uint64_t disk = 0;
  std::optional<NodeIdx> idx;
  std::optional<uint64_t> files;
  std::optional<uint64_t> dirs;
  std::optional<bool> denied;
  std::optional<bool> timed_out;
  std::optional<bool> done;
  std::optional<std::string> mount;       // a mount point not entered: its type
  std::optional<uint64_t> nlink;          // a file with several names
  std::optional<std::string> counted_at;  // ... and where its space is counted
  std::optional<std::string> link;        // a symlink: its target, lossy UTF-8

  static ChildMeta from_node(const ScanTree& tree, NodeIdx idx);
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
  uint64_t folded_disk = 0;
};

// Caps a directory's file rows at `keep` (largest first, stable, by the
// apparent size or by `by_disk`) plus one "__more__" marker; below the cap
// the listing order is kept.
PagedFiles page_files(std::vector<ChildBrief> entries, size_t keep, bool by_disk = false);

}  // namespace quarrow::scanner
