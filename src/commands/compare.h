// Comparing the scan on screen with an earlier one: a history entry of the
// same folder or a saved scan (ncdu's export), matched by paths relative to
// the root. While a base is set, folder rows of list_children and
// list_subtree carry what the folder held then (`was` {bytes, disk, files})
// or `new: true`, and folders gone since come as rows flagged `gone` with
// their old figures. Files are not kept in the history, so file rows carry
// neither.
//
// Threading: set_compare runs its reading (SQLite, or a file) with no lock
// held, then the CompareState lock alone. decorate_* take the CompareState
// lock only to copy the base out, then the tree lock while matching; never
// both at once.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "commands/subtree.h"
#include "history/store.h"
#include "scanner/tree.h"

namespace quarrow::commands {

struct States;

// The base, its folders as compact rows; `match` maps each node of the
// compared tree (by index) to its base folder, or NO_FOLDER for a new one,
// extended as the tree grows (a child's index is always above its parent's).
class Comparison {
 public:
  explicit Comparison(const history::Entry& base);

  // Matches nodes up to the tree's size. Caller holds the tree lock.
  void catch_up(const scanner::ScanTree& tree);
  uint32_t base_of(scanner::NodeIdx idx) const {
    return idx < match_.size() ? match_[idx] : history::NO_FOLDER;
  }
  // The base folders below `folder` that no node below `idx` matches.
  std::vector<uint32_t> gone_below(const scanner::ScanTree& tree, scanner::NodeIdx idx,
                                   uint32_t folder) const;
  nlohmann::ordered_json was(uint32_t folder) const;
  // The same figures, straight into a list_subtree row.
  void set_was(uint32_t folder, SubtreeRow& row) const {
    row.was_bytes = rows_[folder].bytes;
    row.was_disk = rows_[folder].disk;
    row.was_files = rows_[folder].files;
  }
  std::string name(uint32_t folder) const;
  size_t memory_bytes() const;

 private:
  // 32 bytes: a name ends where the next folder's begins (names_ holds
  // them in id order, and rows_ ends with a row that only marks the end).
  struct Row {
    uint64_t bytes, disk, files;
    uint32_t parent;
    uint32_t name_at;
  };
  static_assert(sizeof(Row) == 32);
  std::pair<const uint32_t*, const uint32_t*> children(uint32_t folder) const;
  std::string_view name_view(uint32_t folder) const {
    return {names_.data() + rows_[folder].name_at,
            rows_[folder + 1].name_at - rows_[folder].name_at};
  }

  std::vector<Row> rows_;
  std::string names_;
  std::vector<uint32_t> by_parent_;    // folder ids, by (parent, name)
  std::vector<uint32_t> first_child_;  // by parent: where its children start in by_parent_
  std::vector<uint32_t> match_;
};

struct CompareState {
  std::mutex mu;
  uint64_t epoch = 0;
  std::shared_ptr<Comparison> comparison;  // null: no base
};

// set_compare {epoch, base}: `base` {history: id}, {file: path} or null.
Result<nlohmann::ordered_json> set_compare(States& states, uint64_t epoch,
                                           const nlohmann::json& base);

// Adds the comparison to a list_children page or a list_subtree answer of
// `epoch`, when one is set for it.
void decorate_children(States& states, uint64_t epoch, nlohmann::ordered_json& page);
void decorate_subtree(States& states, uint64_t epoch, Subtree& answer);

}  // namespace quarrow::commands
