// An export read into a scan tree: its folders as the tree's nodes, with
// the figures a scan of the written tree gives (scanner/tree.h: a file
// with several names counted once, under its first name in byte order;
// excluded entries count nothing; a folder other file systems left out is
// a mount point not entered), and its files kept compactly beside it
// (scanner/imported.h), since there is no disk to list them from.
//
// Memory: the tree and the file store, and while reading, the files of
// the folders along the path being read (flushed into the store as each
// folder closes).
#pragma once

#include <string>

#include "base/result.h"
#include "exchange/reader.h"
#include "scanner/tree.h"

namespace quarrow::exchange {

// `origin_path` names the file for the banner ("-" for standard input).
Result<scanner::TreeRef> import_export(Input& in, const std::string& origin_path,
                                       const ReadOptions& options = {});

}  // namespace quarrow::exchange
