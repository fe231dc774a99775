// Writes a scan tree as ncdu's export. The tree holds folders only, so
// each folder is listed again for its files (an opened scan's come from
// its store instead); a folder that has gone since the scan, or cannot be
// listed now, is written with `read_error`, and a mount point the scan did
// not enter as excluded. The tree lock is held only to read one folder's
// node and the names of its folders, never across the disk.
//
// Memory: the names of the folders still to write along the path being
// written, and one listing at a time.
#pragma once

#include <atomic>
#include <functional>

#include "base/result.h"
#include "exchange/reader.h"
#include "exchange/writer.h"
#include "scanner/tree.h"

namespace quarrow::exchange {

struct SaveOptions {
  // Folders written so far, of how many, about every 200 ms.
  std::function<void(uint64_t done, uint64_t total)> progress;
  const std::atomic<bool>* cancel = nullptr;
};

// The entries after the header; the figures of what was written.
Result<Totals> write_tree(const scanner::TreeRef& tree, Writer& out,
                          const SaveOptions& options = {});

}  // namespace quarrow::exchange
