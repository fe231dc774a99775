/*
 * Indexes the folders of an earlier scan and marks the rows of the current one against them.
 * set_compare reads the base, builds a Comparison from it and publishes that in states.compare
 * under the epoch it was made for. The two decorate functions pick it up only for that same epoch,
 * let catch_up match nodes added since the last call, then write old figures, new marks and gone
 * rows into an answer. The match table is shared between calls and grows under the tree lock, so
 * catch_up has to run before base_of or gone_below is trusted for a node.
 */
#include "commands/compare.h"

#include <algorithm>
#include <unordered_set>

#include "base/format.h"
#include "commands/states.h"
#include "exchange/import.h"
#include "exchange/input.h"
#include "scanner/text.h"

namespace quarrow::commands {

using ojson = nlohmann::ordered_json;
using history::NO_FOLDER;

// Flattens the base into rows plus one string of names, then builds an index of children by
// parent. Nothing here refers to `base` afterwards, so the caller may drop it.
Comparison::Comparison(const history::Entry& base) {
  const auto n = static_cast<uint32_t>(base.folders.size());
  rows_.reserve(static_cast<size_t>(n) + 1);
  for (const auto& f : base.folders) {
    rows_.push_back({f.figures.bytes, f.figures.disk, f.figures.files, f.parent,
                     static_cast<uint32_t>(names_.size())});
    names_ += f.name;
  }
  // The end row gives the last folder's name its end and lets name_view read row folder + 1 for
  // each real folder.
  rows_.push_back({0, 0, 0, NO_FOLDER, static_cast<uint32_t>(names_.size())});
  for (uint32_t i = 0; i < n; ++i) {
    // A parent of n or more is no folder of this base. Keeping such rows out protects the writes
    // to first_child_, which are indexed by parent.
    if (rows_[i].parent < n) by_parent_.push_back(i);
  }
  // catch_up's binary search relies on this order: siblings are contiguous and sorted by the raw
  // bytes of their names.
  std::sort(by_parent_.begin(), by_parent_.end(), [&](uint32_t a, uint32_t b) {
    if (rows_[a].parent != rows_[b].parent) return rows_[a].parent < rows_[b].parent;
    return name_view(a) < name_view(b);
  });
  first_child_.assign(static_cast<size_t>(n) + 1, static_cast<uint32_t>(by_parent_.size()));
  // Walking backwards leaves each parent with the lowest position of its children. With folder 0
  // holding 1 "b" and 2 "a", and 2 holding 3, by_parent_ is {2, 1, 3} and first_child_ becomes {0,
  // 3, 2, 3, 3}; the next loop lowers entry 1 to 2, so folder 1 gets the empty range 2 to 2.
  for (size_t at = by_parent_.size(); at-- > 0;) first_child_[rows_[by_parent_[at]].parent] = at;
  // A folder with no children starts where the next one does.
  for (size_t p = n; p-- > 0;) {
    if (first_child_[p] > first_child_[p + 1]) first_child_[p] = first_child_[p + 1];
  }
  by_parent_.shrink_to_fit();
  names_.shrink_to_fit();
}

// The extra last entry of first_child_ makes folder + 1 valid for the last folder too. The
// pointers lead into by_parent_, which does not change after construction.
std::pair<const uint32_t*, const uint32_t*> Comparison::children(uint32_t folder) const {
  const uint32_t* base = by_parent_.data();
  return {base + first_child_[folder], base + first_child_[folder + 1]};
}

// match_.size() is the progress mark: each pass appends exactly one entry, so a later call resumes
// at the first unmatched node and a call with nothing new does no work.
void Comparison::catch_up(const scanner::ScanTree& tree) {
  const size_t size = tree.size();
  match_.reserve(size);
  while (match_.size() < size) {
    const auto idx = static_cast<scanner::NodeIdx>(match_.size());
    // The roots are paired by position, without comparing names.
    if (idx == 0) {
      match_.push_back(rows_.size() < 2 ? NO_FOLDER : 0);  // the end row alone: no base
      continue;
    }
    const auto parent = tree.node(idx).parent;
    // The parent's match is already known because parents have lower indexes. Below a new folder
    // everything is new, even where a name occurs elsewhere in the base.
    const uint32_t in = parent < match_.size() ? match_[parent] : NO_FOLDER;
    uint32_t found = NO_FOLDER;
    if (in != NO_FOLDER) {
      const auto name = tree.fs_name(idx);
      auto [lo, hi] = children(in);
      auto at = std::lower_bound(lo, hi, name,
                                 [&](uint32_t f, std::string_view n) { return name_view(f) < n; });
      if (at != hi && name_view(*at) == name) found = *at;
    }
    match_.push_back(found);
  }
}

// Gives direct children only, so a vanished folder stands for all that was under it. Children not
// yet matched would make their base folders look gone, hence catch_up first.
std::vector<uint32_t> Comparison::gone_below(const scanner::ScanTree& tree, scanner::NodeIdx idx,
                                             uint32_t folder) const {
  std::unordered_set<uint32_t> here;
  for (auto child : tree.children(idx)) here.insert(base_of(child));
  std::vector<uint32_t> out;
  auto [lo, hi] = children(folder);
  for (auto at = lo; at != hi; ++at) {
    if (!here.count(*at)) out.push_back(*at);
  }
  return out;
}

ojson Comparison::was(uint32_t folder) const {
  const auto& r = rows_[folder];
  return {{"bytes", r.bytes}, {"disk", r.disk}, {"files", r.files}};
}

// For display only; matching uses the raw bytes, since two different names could read the same
// once made valid UTF-8.
std::string Comparison::name(uint32_t folder) const {
  return scanner::lossy_utf8(name_view(folder));
}

size_t Comparison::memory_bytes() const {
  return rows_.capacity() * sizeof(Row) + names_.capacity() +
         (by_parent_.capacity() + first_child_.capacity() + match_.capacity()) * sizeof(uint32_t);
}

namespace {

Result<history::Entry> base_entry(States& states, const scanner::TreeRef& tree,
                                  const nlohmann::json& base) {
  if (base.contains("history")) {
    const auto& id = base["history"];
    if (!id.is_number_integer()) return fail("set_compare: base.history must be an entry id");
    auto loaded = states.history.recorder->load(id.get<int64_t>());
    if (!loaded) return fail(loaded.problem->text);
    std::string root;
    {
      std::lock_guard lk(tree->lock);
      root = history::root_key(tree->tree.fs_name(0));
    }
    // Matching never checks the root's name, so an entry of another folder has to be refused here.
    if (loaded.value->info.root != root) {
      return fail(base::format("history entry {} is of {}, not of {}", id.get<int64_t>(),
                               scanner::lossy_utf8(loaded.value->info.root),
                               scanner::lossy_utf8(root)));
    }
    return std::move(*loaded.value);
  }
  if (base.contains("file")) {
    const auto& path = base["file"];
    if (!path.is_string()) return fail("set_compare: base.file must be a path");
    auto in = exchange::Input::open(path.get<std::string>());
    if (!in) return in.failure();
    auto opened = exchange::import_export(*in.value(), path.get<std::string>());
    if (!opened) return opened.failure();
    std::lock_guard lk(opened.value()->lock);
    return history::entry_of(opened.value()->tree, opened.value()->started_at, true, "disk");
  }
  return fail("set_compare: base must be {\"history\": id}, {\"file\": path} or null");
}

// Returns a shared copy, so a base replaced or cleared meanwhile stays alive until the caller is
// done with it.
std::shared_ptr<Comparison> comparison_of(States& states, uint64_t epoch) {
  std::lock_guard lk(states.compare.mu);
  if (states.compare.epoch != epoch) return nullptr;
  return states.compare.comparison;
}

}  // namespace

Result<ojson> set_compare(States& states, uint64_t epoch, const nlohmann::json& base) {
  auto tree = tree_of(states.tree, epoch);
  if (!tree) return tree.failure();
  if (base.is_null()) {
    std::lock_guard lk(states.compare.mu);
    states.compare.epoch = 0;
    states.compare.comparison.reset();
    return ojson{{"epoch", epoch}, {"base", nullptr}};
  }
  if (!base.is_object()) {
    return fail("set_compare: base must be {\"history\": id}, {\"file\": path} or null");
  }
  // A failed read returns before states.compare is touched, leaving the previous base in force.
  auto entry = base_entry(states, tree.value(), base);
  if (!entry) return entry.failure();
  auto cmp = std::make_shared<Comparison>(entry.value());
  // Copied out because `entry` is overwritten next and the reply still needs the time and totals.
  const auto info = entry.value().info;
  entry = fail("");  // the base as read (a string per name) is not kept
  {
    std::lock_guard lk(tree.value()->lock);
    // Matching now also lets memory_bytes count the match table.
    cmp->catch_up(tree.value()->tree);
  }
  size_t held;
  {
    std::lock_guard lk(tree.value()->lock);
    held = cmp->memory_bytes();
  }
  {
    std::lock_guard lk(states.compare.mu);
    states.compare.epoch = epoch;
    states.compare.comparison = cmp;
  }
  return ojson{{"epoch", epoch},
               {"base",
                {{"time", info.time},
                 {"bytes", info.totals.bytes},
                 {"disk", info.totals.disk},
                 {"files", info.totals.files},
                 {"dirs", info.totals.dirs}}},
               {"memory_bytes", held}};
}

void decorate_children(States& states, uint64_t epoch, ojson& page) {
  auto cmp = comparison_of(states, epoch);
  if (!cmp || !page.is_object() || !page.contains("idx")) return;
  auto tree = tree_of(states.tree, epoch);
  if (!tree) return;
  const auto idx = page["idx"].get<scanner::NodeIdx>();
  auto& items = page["items"];
  std::lock_guard lk(tree.value()->lock);
  const auto& t = tree.value()->tree;
  // The tree may have grown since the page was made; under this lock, its nodes all get matched
  // before the rows are looked up.
  cmp->catch_up(t);
  for (auto& item : items) {
    if (!item.contains("idx")) continue;  // a file row
    const auto b = cmp->base_of(item["idx"].get<scanner::NodeIdx>());
    if (b == NO_FOLDER) {
      item["new"] = true;
    } else {
      item["was"] = cmp->was(b);
    }
  }
  const auto folder = cmp->base_of(idx);
  // A folder that is itself new had nothing in the base that could be gone.
  if (folder == NO_FOLDER) return;
  for (auto g : cmp->gone_below(t, idx, folder)) {
    items.push_back({{"n", cmp->name(g)},
                     {"d", true},
                     {"s", 0},
                     {"disk", 0},
                     {"gone", true},
                     {"was", cmp->was(g)}});
  }
}

void decorate_subtree(States& states, uint64_t epoch, Subtree& answer) {
  auto cmp = comparison_of(states, epoch);
  if (!cmp) return;
  auto tree = tree_of(states.tree, epoch);
  if (!tree) return;
  std::lock_guard lk(tree.value()->lock);
  const auto& t = tree.value()->tree;
  cmp->catch_up(t);
  // Fixed before the loop, so the gone rows appended below are not themselves looked up as nodes.
  const size_t listed = answer.rows.size();
  for (size_t i = 0; i < listed; ++i) {
    // By index: gone rows are added behind the listed ones as we go.
    const auto idx = answer.rows[i].idx;
    const auto b = cmp->base_of(idx);
    if (b == NO_FOLDER) {
      answer.rows[i].change = SubtreeRow::Change::New;
      continue;
    }
    answer.rows[i].change = SubtreeRow::Change::Was;
    cmp->set_was(b, answer.rows[i]);
    for (auto g : cmp->gone_below(t, idx, b)) {
      // The reference holds only until the next emplace_back, which may move the rows. Gone rows
      // are added whatever their old size, and only below folders that are listed.
      SubtreeRow& gone = answer.rows.emplace_back();
      gone.parent = idx;
      gone.n = cmp->name(g);
      gone.change = SubtreeRow::Change::Gone;
      cmp->set_was(g, gone);
    }
  }
}

}  // namespace quarrow::commands
