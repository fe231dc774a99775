// The rows of a list_subtree answer, apart from the command so that the
// comparison can add to them without the command's states.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scanner/tree.h"

namespace quarrow::commands {

// One row of a list_subtree answer: a folder of the tree, or (with a
// comparison set) a folder gone since the base.
struct SubtreeRow {
  scanner::NodeIdx idx = 0;
  scanner::NodeIdx parent = scanner::NO_PARENT;  // NO_PARENT: the answer's first row
  std::string n;
  uint64_t s = 0, disk = 0, files = 0, dirs = 0, own_s = 0, own_disk = 0;
  unsigned flags = 0;
  std::string mount;  // the type of a mount point not entered
  // Set by a comparison: new since the base, gone since it, or what the
  // folder held then (was_*).
  enum class Change : uint8_t { None, Was, New, Gone } change = Change::None;
  uint64_t was_bytes = 0, was_disk = 0, was_files = 0;
};

struct Subtree {
  uint64_t epoch = 0;
  scanner::NodeIdx idx = 0;
  std::vector<SubtreeRow> rows;
  uint64_t left_out = 0;
};

}  // namespace quarrow::commands
