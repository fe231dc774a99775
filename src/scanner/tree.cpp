/*
 * Holds a folder tree as an array of nodes addressed by index, with figures rolled up so that a
 * folder's totals cover what lies below it. Recording a folder adds its own figures along the
 * parent chain, and later changes (detach, relist, refresh, graft) push only a difference up the
 * same chain. Files with several names sit in a separate link map and are charged to one folder at
 * a time, so changing names must be followed by settling. A subtree taken out is unlinked and
 * flagged detached while its nodes stay in the array, which keeps indexes stable. The last part
 * turns nodes and files into JSON and folds long file lists.
 */
#include "scanner/tree.h"

#include <algorithm>
#include <unordered_map>

#include "base/format.h"
#include "base/logging.h"
#include "scanner/text.h"

namespace quarrow::scanner {

namespace {

// A folder not yet recorded and a mount point both count as zero folders. This has to agree with
// record(), which adds 1 to the ancestors, and record_mount(), which adds nothing.
bool counts_as_folder(const TreeNode& n) {
  return n.done && n.mount == 0;
}

// Subtraction that stops at 0, since the figures are unsigned: less(3, 5) is 0 where a plain minus
// would wrap to a huge number.
uint64_t less(uint64_t have, uint64_t take) {
  return have > take ? have - take : 0;
}

}  // namespace

ScanTree::ScanTree(std::string_view root_name) {
  // Slot 0 is a placeholder for "no device stored"; dev_index() starts its search behind it and so
  // relies on it being there.
  devs_.push_back(0);
  TreeNode root;
  const std::string_view stored = names_.store(root_name);
  root.name_bytes = stored.data();
  root.name_len = static_cast<uint32_t>(stored.size());
  nodes_.push_back(root);
}

void ScanTree::check(NodeIdx idx) const {
  if (idx >= nodes_.size()) {
    base::logging::fatal(
        base::format("scan tree: node {} out of range ({} nodes)", idx, nodes_.size()));
  }
}

const TreeNode& ScanTree::node(NodeIdx idx) const {
  check(idx);
  return nodes_[idx];
}

// Appends in constant time through last_child. The child's next_sibling must be NO_NODE, or the
// list would run on into its former siblings.
void ScanTree::link_child(NodeIdx parent, NodeIdx child) {
  TreeNode& p = at(parent);
  if (p.last_child == NO_NODE) {
    p.first_child = child;
  } else {
    at(p.last_child).next_sibling = child;
  }
  p.last_child = child;
}

// The list is singly linked, so the predecessor is found by walking from the first child. The
// child's parent field stays, so paths and inside() still work for a detached folder.
void ScanTree::unlink_child(NodeIdx parent, NodeIdx child) {
  TreeNode& p = at(parent);
  NodeIdx prev = NO_NODE;
  for (NodeIdx c = p.first_child; c != NO_NODE; c = at(c).next_sibling) {
    if (c != child) {
      prev = c;
      continue;
    }
    const NodeIdx next = at(c).next_sibling;
    if (prev == NO_NODE) {
      p.first_child = next;
    } else {
      at(prev).next_sibling = next;
    }
    // When an only child goes, prev is still NO_NODE, which leaves both ends of the list empty.
    if (p.last_child == c) p.last_child = prev;
    at(c).next_sibling = NO_NODE;
    return;
  }
}

NodeIdx ScanTree::create(std::string_view fs_name, NodeIdx parent) {
  if (parent >= nodes_.size()) {
    base::logging::fatal(
        base::format("scan tree: parent {} out of range ({} nodes)", parent, nodes_.size()));
  }
  // NO_NODE marks "none" in the links, so no real node may be given that index.
  if (nodes_.size() >= NO_NODE) base::logging::fatal("scan tree: more folders than it can hold");
  auto idx = static_cast<NodeIdx>(nodes_.size());
  TreeNode node;
  const std::string_view stored = names_.store(fs_name);
  node.name_bytes = stored.data();
  node.name_len = static_cast<uint32_t>(stored.size());
  node.parent = parent;
  // A folder created below a detached one is detached too, so record() on it will not climb into
  // ancestors that no longer contain it.
  node.detached = nodes_[parent].detached;
  nodes_.push_back(node);
  link_child(parent, idx);
  return idx;
}

std::string_view ScanTree::fs_name(NodeIdx idx) const {
  const TreeNode& n = node(idx);
  return {n.name_bytes, n.name_len};
}

std::string ScanTree::name(NodeIdx idx) const {
  return lossy_utf8(fs_name(idx));
}

ScanTree::ChildRange ScanTree::children(NodeIdx idx) const {
  return ChildRange(this, node(idx).first_child);
}

// A copy of the indexes, which stays usable while the sibling links are being changed.
std::vector<NodeIdx> ScanTree::child_list(NodeIdx idx) const {
  std::vector<NodeIdx> out;
  for (NodeIdx c : children(idx)) out.push_back(c);
  return out;
}

template <class NameOf>
std::string ScanTree::join_path(NodeIdx idx, NameOf&& name_of) const {
  check(idx);
  // Iterative on purpose: trees can be far deeper than any stack would like.
  std::vector<NodeIdx> chain;
  for (NodeIdx i = idx; i != NO_PARENT; i = nodes_[i].parent) chain.push_back(i);
  std::string out(name_of(chain.back()));
  for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) {
    // The slash is added only where it is missing: root "/" with child "usr" gives "/usr", not
    // "//usr".
    if (out.empty() || out.back() != '/') out.push_back('/');
    out.append(name_of(*it));
  }
  return out;
}

// For display only: names are decoded lossily, so two folders whose names differ in invalid bytes
// can get the same path. fs_path_of() keeps the exact bytes.
std::string ScanTree::path_of(NodeIdx idx) const {
  return join_path(idx, [&](NodeIdx i) { return name(i); });
}

std::string ScanTree::fs_path_of(NodeIdx idx) const {
  return join_path(idx, [&](NodeIdx i) { return fs_name(i); });
}

// Visits idx itself, then each ancestor up to the root. Detaching leaves the parent fields in
// place, so starting from a detached node would still change its old ancestors.
template <class Apply>
void ScanTree::up_chain(NodeIdx idx, Apply&& apply) {
  for (NodeIdx i = idx; i != NO_PARENT; i = nodes_[i].parent) apply(at(i));
}

void ScanTree::add(NodeIdx idx, const Tally& t) {
  check(idx);
  up_chain(idx, [&](TreeNode& a) {
    a.size += t.bytes;
    a.disk += t.disk;
    a.files += t.files;
    a.dirs += t.dirs;
  });
}

void ScanTree::subtract(NodeIdx idx, const Tally& t) {
  check(idx);
  up_chain(idx, [&](TreeNode& a) {
    a.size = less(a.size, t.bytes);
    a.disk = less(a.disk, t.disk);
    a.files = less(a.files, t.files);
    a.dirs = less(a.dirs, t.dirs);
  });
}

namespace {

// Tallies as what `idx` adds to its ancestors.
Tally as_tally(const TreeNode& n) {
  // n.dirs covers only the folders below, so the folder itself is added here: a recorded folder
  // with 3 folders below it gives its parent 4.
  return Tally{n.size, n.disk, n.files, n.dirs + (counts_as_folder(n) ? 1 : 0)};
}

// The increases only, because a tally cannot be negative. Callers add gain(was, now) and subtract
// gain(now, was): if bytes go from 10 to 7 and files from 2 to 5, the first adds 3 files and the
// second takes off 3 bytes.
Tally gain(const Tally& was, const Tally& now) {
  return Tally{less(now.bytes, was.bytes), less(now.disk, was.disk), less(now.files, was.files),
               less(now.dirs, was.dirs)};
}

}  // namespace

void ScanTree::record(NodeIdx idx, const OwnFigures& own, bool denied, bool timed_out) {
  check(idx);
  TreeNode& n = at(idx);
  if (n.done) return;  // a second recording would count the directory twice
  n.done = true;
  n.denied = denied;
  n.timed_out = timed_out;
  // Marked done all the same, but its figures go nowhere, since the ancestors gave up this subtree
  // when it was detached.
  if (n.detached) return;
  add(idx, Tally{own.bytes, own.disk, own.files, 0});
  // The folder counts from its parent upwards, not in its own dirs. The root has no parent and is
  // counted nowhere.
  if (n.parent != NO_PARENT) add(n.parent, Tally{0, 0, 0, 1});
}

// Puts finished totals on this node alone. Unlike record(), it leaves the ancestors as they are.
void ScanTree::record_whole(NodeIdx idx, const Tally& whole, bool denied) {
  check(idx);
  TreeNode& n = at(idx);
  if (n.done) return;
  n.done = true;
  n.denied = denied;
  n.timed_out = false;
  n.size += whole.bytes;
  n.disk += whole.disk;
  n.files += whole.files;
  n.dirs += whole.dirs;
}

void ScanTree::record_mount(NodeIdx idx, std::string_view fs_type) {
  check(idx);
  TreeNode& n = at(idx);
  if (n.done) return;
  n.done = true;
  auto it = std::find(mount_types_.begin(), mount_types_.end(), fs_type);
  if (it == mount_types_.end()) {
    if (mount_types_.size() >= 255) {
      it = std::find(mount_types_.begin(), mount_types_.end(), "other");
      if (it == mount_types_.end()) it = mount_types_.insert(mount_types_.end(), "other");
    } else {
      it =
          mount_types_.insert(mount_types_.end(), std::string(fs_type.empty() ? "other" : fs_type));
    }
  }
  // Stored one-based because 0 stands for a folder that is no mount point: the first type gets 1,
  // and mount_type() takes the one off again.
  n.mount = static_cast<uint8_t>(it - mount_types_.begin() + 1);
}

std::string_view ScanTree::mount_type(NodeIdx idx) const {
  const TreeNode& n = node(idx);
  if (n.mount == 0) return {};
  return mount_types_[n.mount - 1];
}

// Nodes carry a 16-bit index in place of the full device number. Once index 65535 is used, a new
// device gets 0, and dev_of() then reports 0 for it.
uint16_t ScanTree::dev_index(uint64_t dev) {
  auto it = std::find(devs_.begin() + 1, devs_.end(), dev);
  if (it != devs_.end()) return static_cast<uint16_t>(it - devs_.begin());
  if (devs_.size() > 0xFFFF) return 0;
  devs_.push_back(dev);
  return static_cast<uint16_t>(devs_.size() - 1);
}

void ScanTree::set_identity(NodeIdx idx, uint64_t dev, uint64_t ino) {
  check(idx);
  at(idx).dev = dev_index(dev);
  at(idx).ino = ino;
}

uint64_t ScanTree::dev_of(NodeIdx idx) const {
  return devs_[node(idx).dev];
}

// What the folder holds directly: its totals minus those of its direct children, which already
// include everything deeper. A folder of 100 bytes with children of 30 and 50 has 20 of its own,
// charged multi-name files included.
OwnFigures ScanTree::own_of(NodeIdx idx) const {
  const TreeNode& n = node(idx);
  OwnFigures own{n.size, n.disk, n.files};
  for (NodeIdx c : children(idx)) {
    const TreeNode& k = nodes_[c];
    own.bytes = less(own.bytes, k.size);
    own.disk = less(own.disk, k.disk);
    own.files = less(own.files, k.files);
  }
  return own;
}

void ScanTree::mark_detached(NodeIdx idx) {
  // Iterative: a subtree may be far deeper than the stack.
  std::vector<NodeIdx> todo{idx};
  while (!todo.empty()) {
    NodeIdx i = todo.back();
    todo.pop_back();
    // Each node carries the flag itself, so testing it needs no walk up to the detached top.
    at(i).detached = true;
    for (NodeIdx c : children(i)) todo.push_back(c);
  }
}

// True for top itself as well. It follows parent fields, not child lists, so it still answers
// correctly after the subtree has been unlinked.
bool ScanTree::inside(NodeIdx idx, NodeIdx top) const {
  for (NodeIdx i = idx; i != NO_PARENT; i = nodes_[i].parent) {
    if (i == top) return true;
  }
  return false;
}

// Uses the exact bytes, so the comparison in settle() does not depend on lossy decoding.
std::string ScanTree::link_path(const LinkName& n) const {
  std::string p = fs_path_of(n.folder);
  if (p.empty() || p.back() != '/') p.push_back('/');
  p += n.name;
  return p;
}

void ScanTree::charge(const LinkedFile& f, int32_t which, bool add_it) {
  const NodeIdx folder = f.names[static_cast<size_t>(which)].folder;
  if (folder >= nodes_.size() || nodes_[folder].detached) return;
  // Only bytes and disk space move with the charge; the file and folder counts stay as they are.
  const Tally t{f.size, f.disk, 0, 0};
  if (add_it) {
    add(folder, t);
  } else {
    subtract(folder, t);
  }
}

// Charges the name whose path sorts first in byte order, so the result does not depend on the
// order in which names were found. If a file was charged at /b/y and /a/x turns up, its bytes
// leave b and go to a, and their common ancestors end up unchanged.
void ScanTree::settle(LinkedFile& f) {
  if (f.names.empty()) return;
  int32_t best = 0;
  if (f.names.size() > 1) {
    std::string best_path = link_path(f.names[0]);
    for (size_t i = 1; i < f.names.size(); ++i) {
      std::string p = link_path(f.names[i]);
      if (p < best_path) {
        best_path = std::move(p);
        best = static_cast<int32_t>(i);
      }
    }
  }
  if (f.charged == best) return;
  if (f.charged >= 0) charge(f, f.charged, false);
  charge(f, best, true);
  f.charged = best;
}

// Completes what drop_names() began: a file left without names is erased here, outside the loop
// over the map, and the others get their charge checked again.
void ScanTree::settle_keys(const std::vector<InodeKey>& keys) {
  for (const auto& key : keys) {
    LinkedFile* f = links_->find(key);
    if (!f) continue;
    if (f->names.empty()) {
      links_->erase(key);
      continue;
    }
    settle(*f);
  }
}

void ScanTree::settle_links() {
  links_->for_each([&](const InodeKey&, LinkedFile& f) {
    // A single name that is already charged cannot move, so building its path is spared.
    if (f.names.size() > 1 || f.charged < 0) settle(f);
  });
}

std::optional<std::string> ScanTree::counted_path(const InodeKey& key) const {
  const LinkedFile* f = links_->find(key);
  if (!f || f->charged < 0) return std::nullopt;
  const LinkName& n = f->names[static_cast<size_t>(f->charged)];
  std::string p = path_of(n.folder);
  if (p.empty() || p.back() != '/') p.push_back('/');
  p += lossy_utf8(n.name);
  return p;
}

namespace {

void add_unique(std::vector<InodeKey>& keys, const InodeKey& k) {
  if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
}

}  // namespace

// Removes the names in top, or in its whole subtree, and returns the files affected, which the
// caller must settle: some may have lost their charge or all their names. Pass subtract_charge
// only if the folder's figures stay in place; when they are removed or replaced as a whole, the
// charge goes with them and would otherwise be taken off twice.
std::vector<InodeKey> ScanTree::drop_names(NodeIdx top, bool own_only, bool subtract_charge) {
  std::vector<InodeKey> touched;
  links_->for_each([&](const InodeKey& key, LinkedFile& f) {
    auto goes = [&](const LinkName& n) {
      return own_only ? n.folder == top : (n.folder == top || inside(n.folder, top));
    };
    bool any = false;
    for (const auto& n : f.names) any = any || goes(n);
    if (!any) return;
    bool charged_goes = false;
    if (f.charged >= 0) {
      charged_goes = goes(f.names[static_cast<size_t>(f.charged)]);
      if (charged_goes && subtract_charge) charge(f, f.charged, false);
    }
    std::vector<LinkName> kept;
    int32_t charged = -1;
    for (size_t i = 0; i < f.names.size(); ++i) {
      if (goes(f.names[i])) continue;
      // The charged index shifts as earlier names drop out: with names 0 to 2, name 2 charged and
      // name 0 dropped, one name is already kept at this point, so the index becomes 1.
      if (static_cast<int32_t>(i) == f.charged) charged = static_cast<int32_t>(kept.size());
      kept.push_back(std::move(f.names[i]));
    }
    f.names = std::move(kept);
    f.charged = charged_goes ? -1 : charged;
    touched.push_back(key);
  });
  return touched;
}

// Takes over sub's multi-name files, with map giving the node here for each node of sub. Sub's
// figures must already be in this tree, because the charges they contain are corrected here.
void ScanTree::merge_links(const ScanTree& sub, const std::vector<NodeIdx>& map,
                           std::vector<InodeKey> touched) {
  sub.links().for_each([&](const InodeKey& key, const LinkedFile& sf) {
    LinkedFile& f = links_->get(key);
    if (f.names.empty()) {
      f.size = sf.size;
      f.disk = sf.disk;
      f.nlink = sf.nlink;
    }
    const int32_t before = f.charged;
    // Sub's names go behind those already present, so with 2 names here sub's charged name 1 is
    // looked up as 3.
    const auto base = static_cast<int32_t>(f.names.size());
    for (const auto& n : sf.names) {
      const NodeIdx folder = n.folder < map.size() ? map[n.folder] : NO_NODE;
      if (folder == NO_NODE) continue;
      f.names.push_back(LinkName{folder, n.name});
    }
    if (sf.charged >= 0 && static_cast<size_t>(base + sf.charged) < f.names.size()) {
      if (before >= 0) {
        // Counted already under a name outside: the measure's own count of
        // it comes out again, and settling picks the one name.
        const NodeIdx folder = f.names[static_cast<size_t>(base + sf.charged)].folder;
        if (!nodes_[folder].detached) subtract(folder, Tally{sf.size, sf.disk, 0, 0});
      } else {
        // The bytes arrived with sub's figures, so the charge is noted without adding them again.
        f.charged = base + sf.charged;
        f.size = sf.size;
        f.disk = sf.disk;
      }
    }
    add_unique(touched, key);
  });
  settle_keys(touched);
}

// Replaces what the folder holds directly and leaves its subfolders alone. Say it owns 100 bytes,
// 40 of them a charged multi-name file: dropping the names leaves 60, a plain figure of 70 adds 10
// up the chain, and settling puts the 40 back if this name still sorts first.
void ScanTree::relist(NodeIdx idx, const OwnFigures& plain, const std::vector<FoundLink>& found) {
  check(idx);
  if (nodes_[idx].detached) return;
  // Files with several names counted here leave the folder's figures; what
  // is left is the part the new listing replaces.
  std::vector<InodeKey> touched = drop_names(idx, true, true);
  const OwnFigures now = own_of(idx);
  add(idx, gain(Tally{now.bytes, now.disk, now.files, 0},
                Tally{plain.bytes, plain.disk, plain.files, 0}));
  subtract(idx, gain(Tally{plain.bytes, plain.disk, plain.files, 0},
                     Tally{now.bytes, now.disk, now.files, 0}));
  for (const auto& l : found) {
    LinkedFile& f = links_->get(l.key);
    // A file charged elsewhere keeps its old size, because exactly that amount must come off again
    // if the charge moves.
    if (f.charged < 0) {
      f.size = l.size;
      f.disk = l.disk;
    }
    f.nlink = l.nlink;
    f.names.push_back(LinkName{idx, l.name});
    add_unique(touched, l.key);
  }
  settle_keys(touched);
}

// Returns what the ancestors lost; the detached node keeps its own figures. With 100 bytes inside,
// 40 of them a file that also has a name outside, the ancestors first lose 100 and then settling
// adds 40 at the outside name.
Tally ScanTree::detach(NodeIdx idx) {
  check(idx);
  if (idx == 0 || nodes_[idx].detached) {
    base::logging::fatal(base::format("scan tree: node {} cannot be detached", idx));
  }
  const TreeNode& n = nodes_[idx];
  const Tally gone = as_tally(n);
  const NodeIdx parent = n.parent;
  unlink_child(parent, idx);
  subtract(parent, gone);
  mark_detached(idx);
  // A file counted inside that keeps a name outside is counted there now.
  std::vector<InodeKey> touched = drop_names(idx, false, false);
  settle_keys(touched);
  return gone;
}

void ScanTree::take_figures(NodeIdx to, const TreeNode& from, const ScanTree& from_tree) {
  TreeNode& n = at(to);
  n.size = from.size;
  n.disk = from.disk;
  n.files = from.files;
  n.dirs = from.dirs;
  n.ino = from.ino;
  n.done = from.done;
  n.denied = from.denied;
  n.timed_out = from.timed_out;
  // Device and mount numbers are positions in each tree's own tables, so they are translated
  // through the value they stand for.
  n.dev = from.dev ? dev_index(from_tree.devs_[from.dev]) : 0;
  n.mount = 0;
  if (from.mount) {
    const bool was_done = n.done;
    // record_mount() returns at once on a done node, so the flag is lowered for the call and then
    // restored.
    n.done = false;
    record_mount(to, from_tree.mount_types_[from.mount - 1]);
    n.done = was_done;
  }
}

// Copies a subtree with its figures and fills map for the links. The ancestors are not touched;
// the caller has to pass the difference up.
NodeIdx ScanTree::copy_in(NodeIdx parent, std::string_view fs_name, const ScanTree& sub,
                          NodeIdx from, std::vector<NodeIdx>& map) {
  const NodeIdx top = create(fs_name, parent);
  // (sub node, its copy); iterative for the same reason as above.
  std::vector<std::pair<NodeIdx, NodeIdx>> todo{{from, top}};
  while (!todo.empty()) {
    auto [s, to] = todo.back();
    todo.pop_back();
    map[s] = to;
    take_figures(to, sub.node(s), sub);
    at(to).detached = at(to).detached || sub.node(s).detached;
    // Children are created in sub's order before any is visited, so the sibling order survives
    // although the stack is worked off from its end.
    for (NodeIdx c : sub.children(s)) todo.emplace_back(c, create(sub.fs_name(c), to));
  }
  return top;
}

// Makes the subtree at idx match sub, whose root stands for idx. Folders found again by name keep
// their index, missing ones are detached and new ones are copied in.
void ScanTree::refresh(NodeIdx idx, const ScanTree& sub) {
  check(idx);
  const Tally was = as_tally(nodes_[idx]);
  // The names below leave the map; what they counted goes with the old
  // figures, which sub's replace.
  std::vector<InodeKey> touched = drop_names(idx, false, false);
  std::vector<NodeIdx> map(sub.size(), NO_NODE);
  std::vector<std::pair<NodeIdx, NodeIdx>> todo{{idx, 0}};  // (node, sub node)
  while (!todo.empty()) {
    auto [to, s] = todo.back();
    todo.pop_back();
    map[s] = to;
    take_figures(to, sub.node(s), sub);
    // Matched by exact bytes. Whatever is left in this map after the loop no longer exists in sub.
    std::unordered_map<std::string_view, NodeIdx> had;
    for (NodeIdx c : children(to)) had.emplace(fs_name(c), c);
    // (sub child, the node it keeps or NO_NODE), in sub's order.
    std::vector<std::pair<NodeIdx, NodeIdx>> order;
    for (NodeIdx sc : sub.children(s)) {
      auto it = had.find(sub.fs_name(sc));
      if (it == had.end()) {
        order.emplace_back(sc, NO_NODE);
        continue;
      }
      order.emplace_back(sc, it->second);
      todo.emplace_back(it->second, sc);
      had.erase(it);
    }
    for (const auto& [name, gone] : had) {
      at(gone).next_sibling = NO_NODE;
      mark_detached(gone);
    }
    TreeNode& n = at(to);
    // The child list is rebuilt from empty to get sub's order. Kept children are already on the
    // stack and have their own contents compared later.
    n.first_child = n.last_child = NO_NODE;
    for (const auto& [sc, kept] : order) {
      if (kept != NO_NODE) {
        at(kept).next_sibling = NO_NODE;
        link_child(to, kept);
      } else {
        copy_in(to, sub.fs_name(sc), sub, sc, map);
      }
    }
  }
  // The nodes from idx down already carry sub's totals, so only the ancestors need the difference.
  // A folder that was not done before and is now also adds 1 to their folder count.
  const Tally now = as_tally(nodes_[idx]);
  if (nodes_[idx].parent != NO_PARENT) {
    add(nodes_[idx].parent, gain(was, now));
    subtract(nodes_[idx].parent, gain(now, was));
  }
  merge_links(sub, map, std::move(touched));
}

NodeIdx ScanTree::graft(NodeIdx parent, std::string_view fs_name, const ScanTree& sub) {
  check(parent);
  std::vector<NodeIdx> map(sub.size(), NO_NODE);
  const NodeIdx top = copy_in(parent, fs_name, sub, 0, map);
  // Added before the links are merged: merging may take bytes back off this chain, and subtract()
  // stops at 0, so the reverse order could leave too much.
  add(parent, as_tally(nodes_[top]));
  merge_links(sub, map, {});
  return top;
}

// Estimates the disk space that removing the folder would release. With 100 in total and a 40-unit
// file charged inside that has 3 links but only 2 names here, 60 is freed and outside_files is 1.
ScanTree::Frees ScanTree::frees_of(NodeIdx idx) const {
  const TreeNode& n = node(idx);
  Frees out;
  uint64_t stays = 0;
  links_->for_each([&](const InodeKey&, const LinkedFile& f) {
    uint64_t inside_names = 0;
    for (const auto& nm : f.names) inside_names += inside(nm.folder, idx) ? 1 : 0;
    if (inside_names == 0 || f.nlink <= inside_names) return;
    ++out.outside_files;
    // A file charged outside the folder is not part of n.disk, so there is nothing to hold back
    // for it.
    if (f.charged >= 0 && inside(f.names[static_cast<size_t>(f.charged)].folder, idx))
      stays += f.disk;
  });
  out.frees = less(n.disk, stays);
  return out;
}

size_t ScanTree::memory_bytes() const {
  size_t n = sizeof(*this) + nodes_.mapped() + names_.mapped();
  n += devs_.capacity() * sizeof(uint64_t);
  for (const auto& t : mount_types_) n += sizeof(t) + t.capacity();
  return n + links_->approx_bytes();
}

ChildMeta ChildMeta::from_node(const ScanTree& tree, NodeIdx idx) {
  const TreeNode& node = tree.node(idx);
  ChildMeta m;
  m.n = tree.name(idx);
  m.d = true;
  m.s = node.size;
  m.disk = node.disk;
  m.idx = idx;
  m.files = node.files;
  m.dirs = node.dirs;
  // Set only when true, so the key is absent from the JSON in the ordinary case; done is written
  // either way.
  if (node.denied) m.denied = true;
  if (node.timed_out) m.timed_out = true;
  m.done = node.done;
  if (node.mount) m.mount = std::string(tree.mount_type(idx));
  return m;
}

ChildMeta ChildMeta::from_brief(const ChildBrief& brief, uint64_t folded_count) {
  ChildMeta m;
  m.n = brief.name;
  m.d = brief.is_dir;
  m.s = brief.size;
  m.disk = brief.disk;
  if (brief.name == FOLD_MARKER) m.files = folded_count;
  // Directories are left out because many file systems give them a link count above 1 just for
  // their own entries and subfolders.
  if (brief.nlink > 1 && !brief.is_dir) m.nlink = brief.nlink;
  if (brief.is_symlink) m.link = brief.link;
  return m;
}

nlohmann::ordered_json ChildMeta::to_json() const {
  nlohmann::ordered_json j;
  j["n"] = n;
  j["d"] = d;
  j["s"] = s;
  j["disk"] = disk;
  // These tests ask whether a value is set, not whether it is non-zero: a files count of 0 is
  // still written.
  if (idx) j["idx"] = *idx;
  if (files) j["files"] = *files;
  if (dirs) j["dirs"] = *dirs;
  if (denied) j["denied"] = *denied;
  if (timed_out) j["timed_out"] = *timed_out;
  if (done) j["done"] = *done;
  if (mount) j["mount"] = *mount;
  if (nlink) j["nlink"] = *nlink;
  if (counted_at) j["counted_at"] = *counted_at;
  if (link) j["link"] = *link;
  return j;
}

// Keeps the largest entries and sums the rest into one marker entry. Sizes 5, 9, 2, 7 with keep 2
// give 9, 7 and a marker of 7 standing for 2 files, while total stays 4.
PagedFiles page_files(std::vector<ChildBrief> entries, size_t keep, bool by_disk) {
  PagedFiles out;
  out.total = entries.size();
  // Nothing to fold, so the entries keep the order they came in; sorting happens only on the way
  // to a fold.
  if (keep >= entries.size()) {
    out.entries = std::move(entries);
    return out;
  }
  // Stable, so entries of equal size keep their listing order and the cut falls in the same place
  // for the same input.
  std::stable_sort(entries.begin(), entries.end(),
                   [by_disk](const ChildBrief& a, const ChildBrief& b) {
                     return by_disk ? a.disk > b.disk : a.size > b.size;
                   });
  for (size_t i = keep; i < entries.size(); ++i) {
    out.folded_bytes += entries[i].size;
    out.folded_disk += entries[i].disk;
    ++out.folded_count;
  }
  entries.resize(keep);
  ChildBrief marker;
  marker.name = FOLD_MARKER;
  marker.size = out.folded_bytes;
  marker.disk = out.folded_disk;
  entries.push_back(std::move(marker));
  out.entries = std::move(entries);
  return out;
}

}  // namespace quarrow::scanner
