// Writes the export of a folder straight from the disk, depth first: a
// folder's files go out as soon as it is listed, then each of its folders
// in turn. The one walk that needs no tree at all (quarrow-scan -o).
//
// Memory: one listing's file records at a time (freed before the walk goes
// down), and, along the path from the root to the folder being listed, the
// names of the folders still to visit at each level. A tree of any width
// and size costs no more than its widest folder plus its deepest path.
//
// Figures and rules are the scan's (scanner/listing.h): links are files
// and never followed, a file with several names carries `ino`, `hlnkc` and
// `nlink` (and counts once), another file system's folder is written
// `excluded: "othfs"` and a virtual one's `"kernfs"`, neither entered, and
// a folder that cannot be listed is written with `read_error`.
#pragma once

#include <atomic>
#include <string>

#include "base/result.h"
#include "exchange/reader.h"
#include "exchange/writer.h"

namespace quarrow::exchange {

struct WalkOptions {
  bool one_file_system = true;
  const std::atomic<bool>* cancel = nullptr;
};

// The figures of what was written, as a scan counts them.
Result<Totals> write_walk(const std::string& root, Writer& out, const WalkOptions& options = {});

}  // namespace quarrow::exchange
