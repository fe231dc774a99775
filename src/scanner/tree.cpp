#include "scanner/tree.h"

#include <algorithm>

#include "base/format.h"
#include "base/logging.h"
#include "scanner/text.h"

namespace quarrow::scanner {

ScanTree::ScanTree(std::string root_name) {
  TreeNode root;
  root.name = std::move(root_name);
  nodes_.push_back(std::move(root));
}

NodeIdx ScanTree::create(std::string name, NodeIdx parent) {
  if (parent >= nodes_.size()) {
    base::logging::fatal(
        base::format("scan tree: parent {} out of range ({} nodes)", parent, nodes_.size()));
  }
  auto idx = static_cast<NodeIdx>(nodes_.size());
  TreeNode node;
  node.name = std::move(name);
  node.parent = parent;
  node.detached = nodes_[parent].detached;
  nodes_.push_back(std::move(node));
  nodes_[parent].children.push_back(idx);
  return idx;
}

NodeIdx ScanTree::create_listed(std::string_view fs_name, NodeIdx parent) {
  if (is_valid_utf8(fs_name)) return create(std::string(fs_name), parent);
  NodeIdx idx = create(lossy_utf8(fs_name), parent);
  fs_names_.emplace(idx, std::string(fs_name));
  return idx;
}

template <class NameOf>
std::string ScanTree::join_path(NodeIdx idx, NameOf&& name_of) const {
  if (idx >= nodes_.size()) {
    base::logging::fatal(
        base::format("scan tree: node {} out of range ({} nodes)", idx, nodes_.size()));
  }
  // Iterative on purpose: trees can be far deeper than any stack would like.
  std::vector<NodeIdx> chain;
  for (NodeIdx i = idx; i != NO_PARENT; i = nodes_[i].parent) chain.push_back(i);
  std::string out(name_of(chain.back()));
  for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) {
    if (out.empty() || out.back() != '/') out.push_back('/');
    out.append(name_of(*it));
  }
  return out;
}

std::string ScanTree::path_of(NodeIdx idx) const {
  return join_path(idx, [&](NodeIdx i) -> const std::string& { return nodes_[i].name; });
}

std::string ScanTree::fs_path_of(NodeIdx idx) const {
  return join_path(idx, [&](NodeIdx i) -> const std::string& { return fs_name_of(i); });
}

void ScanTree::check(NodeIdx idx) const {
  if (idx >= nodes_.size()) {
    base::logging::fatal(
        base::format("scan tree: node {} out of range ({} nodes)", idx, nodes_.size()));
  }
}

template <class Apply>
void ScanTree::up_chain(NodeIdx idx, Apply&& apply) {
  for (NodeIdx i = idx; i != NO_PARENT; i = nodes_[i].parent) apply(nodes_[i]);
}

void ScanTree::record(NodeIdx idx, uint64_t bytes, uint64_t files, uint64_t dirs, bool denied,
                      bool timed_out) {
  check(idx);
  TreeNode& n = nodes_[idx];
  if (n.done) return;  // a second recording would count the directory twice
  n.done = true;
  n.denied = denied;
  n.timed_out = timed_out;
  if (n.detached) return;
  add(idx, Tally{bytes, files, dirs});
}

const std::string& ScanTree::fs_name_of(NodeIdx idx) const {
  check(idx);
  if (!fs_names_.empty()) {
    auto it = fs_names_.find(idx);
    if (it != fs_names_.end()) return it->second;
  }
  return nodes_[idx].name;
}

void ScanTree::add(NodeIdx idx, const Tally& t) {
  check(idx);
  up_chain(idx, [&](TreeNode& a) {
    a.size += t.bytes;
    a.files += t.files;
    a.dirs += t.dirs;
  });
}

void ScanTree::subtract(NodeIdx idx, const Tally& t) {
  check(idx);
  auto less = [](uint64_t have, uint64_t take) { return have > take ? have - take : 0; };
  up_chain(idx, [&](TreeNode& a) {
    a.size = less(a.size, t.bytes);
    a.files = less(a.files, t.files);
    a.dirs = less(a.dirs, t.dirs);
  });
}

Tally ScanTree::detach(NodeIdx idx) {
  check(idx);
  if (idx == 0 || nodes_[idx].detached) {
    base::logging::fatal(base::format("scan tree: node {} cannot be detached", idx));
  }
  TreeNode& n = nodes_[idx];
  const Tally gone{n.size, n.files, n.dirs + 1};
  auto& siblings = nodes_[n.parent].children;
  siblings.erase(std::find(siblings.begin(), siblings.end(), idx));
  subtract(n.parent, gone);
  mark_detached(idx);
  return gone;
}

void ScanTree::mark_detached(NodeIdx idx) {
  // Iterative: a subtree may be far deeper than the stack.
  std::vector<NodeIdx> todo{idx};
  while (!todo.empty()) {
    NodeIdx i = todo.back();
    todo.pop_back();
    nodes_[i].detached = true;
    todo.insert(todo.end(), nodes_[i].children.begin(), nodes_[i].children.end());
  }
}

void ScanTree::take_figures(NodeIdx to, const TreeNode& from) {
  TreeNode& n = nodes_[to];
  n.size = from.size;
  n.files = from.files;
  n.dirs = from.dirs;
  n.done = from.done;
  n.denied = from.denied;
  n.timed_out = from.timed_out;
}

NodeIdx ScanTree::copy_in(NodeIdx parent, std::string_view fs_name, const ScanTree& sub,
                          NodeIdx from) {
  const NodeIdx top = create_listed(fs_name, parent);
  // (sub node, its copy); iterative for the same reason as above.
  std::vector<std::pair<NodeIdx, NodeIdx>> todo{{from, top}};
  while (!todo.empty()) {
    auto [s, at] = todo.back();
    todo.pop_back();
    take_figures(at, sub.node(s));
    nodes_[at].detached = nodes_[at].detached || sub.node(s).detached;
    for (NodeIdx c : sub.node(s).children)
      todo.emplace_back(c, create_listed(sub.fs_name_of(c), at));
  }
  return top;
}

void ScanTree::refresh(NodeIdx idx, const ScanTree& sub) {
  check(idx);
  const TreeNode& old = nodes_[idx];
  const Tally was{old.size, old.files, old.dirs};
  std::vector<std::pair<NodeIdx, NodeIdx>> todo{{idx, 0}};  // (node, sub node)
  while (!todo.empty()) {
    auto [at, s] = todo.back();
    todo.pop_back();
    take_figures(at, sub.node(s));
    std::unordered_map<std::string, NodeIdx> had;
    for (NodeIdx c : nodes_[at].children) had.emplace(fs_name_of(c), c);
    std::vector<NodeIdx> children;
    for (NodeIdx sc : sub.node(s).children) {
      const std::string& name = sub.fs_name_of(sc);
      auto it = had.find(name);
      if (it == had.end()) {
        children.push_back(copy_in(at, name, sub, sc));
        continue;
      }
      children.push_back(it->second);
      todo.emplace_back(it->second, sc);
      had.erase(it);
    }
    for (const auto& [name, gone] : had) mark_detached(gone);
    nodes_[at].children = std::move(children);
  }
  const TreeNode& now = nodes_[idx];
  if (now.parent == NO_PARENT) return;
  auto more = [](uint64_t a, uint64_t b) { return a > b ? a - b : 0; };
  add(now.parent,
      Tally{more(now.size, was.bytes), more(now.files, was.files), more(now.dirs, was.dirs)});
  subtract(now.parent,
           Tally{more(was.bytes, now.size), more(was.files, now.files), more(was.dirs, now.dirs)});
}

NodeIdx ScanTree::graft(NodeIdx parent, std::string_view fs_name, const ScanTree& sub) {
  check(parent);
  const NodeIdx top = copy_in(parent, fs_name, sub, 0);
  const TreeNode& n = nodes_[top];
  add(parent, Tally{n.size, n.files, n.dirs + 1});
  return top;
}

ChildMeta ChildMeta::from_node(const TreeNode& node, NodeIdx idx) {
  ChildMeta m;
  m.n = node.name;
  m.d = true;
  m.s = node.size;
  m.idx = idx;
  m.files = node.files;
  m.dirs = node.dirs;
  if (node.denied) m.denied = true;
  if (node.timed_out) m.timed_out = true;
  m.done = node.done;
  return m;
}

ChildMeta ChildMeta::from_brief(const ChildBrief& brief, uint64_t folded_count) {
  ChildMeta m;
  m.n = brief.name;
  m.d = brief.is_dir;
  m.s = brief.size;
  if (brief.name == FOLD_MARKER) m.files = folded_count;
  if (brief.is_symlink) m.link = brief.link;
  return m;
}

nlohmann::ordered_json ChildMeta::to_json() const {
  nlohmann::ordered_json j;
  j["n"] = n;
  j["d"] = d;
  j["s"] = s;
  if (idx) j["idx"] = *idx;
  if (files) j["files"] = *files;
  if (dirs) j["dirs"] = *dirs;
  if (denied) j["denied"] = *denied;
  if (timed_out) j["timed_out"] = *timed_out;
  if (done) j["done"] = *done;
  if (link) j["link"] = *link;
  return j;
}

PagedFiles page_files(std::vector<ChildBrief> entries, size_t keep) {
  PagedFiles out;
  out.total = entries.size();
  if (keep >= entries.size()) {
    out.entries = std::move(entries);
    return out;
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const ChildBrief& a, const ChildBrief& b) { return a.size > b.size; });
  for (size_t i = keep; i < entries.size(); ++i) {
    out.folded_bytes += entries[i].size;
    ++out.folded_count;
  }
  entries.resize(keep);
  entries.push_back(ChildBrief{FOLD_MARKER, out.folded_bytes, false, false, {}});
  out.entries = std::move(entries);
  return out;
}

}  // namespace quarrow::scanner
