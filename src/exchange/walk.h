// Writes the export of a folder straight from the disk (quarrow-scan -o),
// the one walk that needs no tree at all.
//
// Folders are listed in parallel, a worker per processor as in a scan, and
// each worker renders the folder it lists: its own info object and its
// files, as text, beside the folder's subfolders still to list. One writer,
// the calling thread, puts the rendered folders out in the file's nesting
// order (a folder, its files, then each of its folders in listing order,
// then the `]` that closes it), so the file is the same as a depth-first
// walk would write, whichever worker finishes first.
//
// Workers take the folder that comes first in the file among those waiting
// (an ordered list of waiting folders, kept in file order as each listed
// folder puts its subfolders in its own place), so what is rendered is
// mostly what the writer needs next. The writer, once it waits, is woken
// when its folder is done and about a MiB is ready (or the walk is over),
// not once per folder.
//
// Memory: rendered folders waiting for their turn are held up to
// `WalkOptions::hold_budget` bytes (HOLD_BUDGET, 16 MiB). Past it, workers
// take only the folder the writer waits for and otherwise wait, so the
// bound is the budget plus the folder each worker is rendering (one
// listing's worth each, as large as the widest folder). Besides that, as in
// a depth-first walk: the names of the folders found and not yet listed,
// one record per folder not yet closed, and a descriptor per listed folder
// with subfolders still to open, within the scan's descriptor budget
// (scanner/listing.h, open_dir_budget; past it a folder is opened by its
// path from the root). On the benchmark's tree (60,000 folders, 600,000
// files) the most held at once stays under 1 MiB.
//
// Figures and rules are the scan's (scanner/listing.h): links are files
// and never followed, a file with several names carries `ino`, `hlnkc` and
// `nlink` (and counts once), another file system's folder is written
// `excluded: "otherfs"` and a virtual one's `"kernfs"`, neither entered, and
// a folder that cannot be listed is written with `read_error`.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "exchange/reader.h"
#include "exchange/writer.h"

namespace quarrow::exchange {

inline constexpr size_t HOLD_BUDGET = size_t{16} << 20;

struct WalkOptions {
  bool one_file_system = true;
  const std::atomic<bool>* cancel = nullptr;
  // Rendered folders held for their turn, in bytes, beyond which workers
  // take only the folder the writer waits for.
  size_t hold_budget = HOLD_BUDGET;
  // Listing threads; 0 takes scanner::worker_count().
  int workers = 0;
  // Called by a worker with a folder's own name (the root's: the path
  // given) right before it is opened, no lock held. For tests, which hold
  // one folder back to make the others finish first.
  std::function<void(std::string_view)> before_listing;
};

// What the walk saw besides the totals.
struct WalkStats {
  size_t peak_held = 0;       // the most rendered bytes held for their turn at once
  size_t largest_folder = 0;  // the largest one folder's rendered bytes
};

// The figures of what was written, as a scan counts them.
Result<Totals> write_walk(const std::string& root, Writer& out, const WalkOptions& options = {},
                          WalkStats* stats = nullptr);

}  // namespace quarrow::exchange
