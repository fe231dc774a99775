// trash_entry and restore_entry: one entry of a finished scan moved to the
// freedesktop Trash of its file system (never deleted) and put back, with
// the scan tree changed in place so that the pages, a report and the totals
// stay exact without a rescan. The moves themselves are commands/trash_fs.h:
// checked descriptors, the record first, one rename that replaces nothing.
//
// Threading: both run on the command lane, so never two at once. They take
// the TreeState lock, the LastFinal lock, the tree lock and the TrashLog
// lock one after the other, never two together; the disk and the
// measuring scans (of a restored folder, of a Trash below the root) run with
// no lock held. The tree may
// still be written meanwhile by the late workers of a cancelled scan, which
// the tree's detached marks keep out of a folder that has left.
//
// Entries inside a Trash folder are refused ("已在回收站中: {}"): moving them
// would break the Trash's records and free nothing.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace quarrow::commands {

struct States;

// One entry this run moved to the Trash.
struct TrashedItem {
  std::string shown;     // the path as the page named it
  std::string original;  // the on-disk path it was moved from
  std::string trash;     // the Trash folder holding files/ and info/
  std::string item;      // its name in files/ (info/<item>.trashinfo)
  std::string deleted;   // the trashinfo's DeletionDate
  dev_t dev = 0;
  ino_t ino = 0;
};

struct TrashLog {
  std::mutex mu;
  std::vector<TrashedItem> items;  // oldest first
};

// What a move changed in the tree. `figures` is the answer: {"bytes",
// "disk", "files", "dirs", "frees"} that left (or came back to) the entry's
// place. When the
// Trash folder involved lies below the scan root, it is measured again and
// `also_changed` names (as shown) the folder whose figures and listing
// changed there: the Trash folder, or the deepest folder above it that the
// scan knew when the Trash was made since.
struct TreeEdit {
  nlohmann::ordered_json figures;
  std::vector<std::string> also_changed;
};

// The edit, or the exact refusal. The figures are {"bytes", "disk", "files",
// "dirs", "frees"}: `frees` is what emptying the Trash would give back, the
// allocated bytes of data that no name outside the entry still holds.
Result<TreeEdit> trash_entry(States& states, uint64_t epoch, const std::string& path);

// What trash_entry would move, found through the same checks and moving
// nothing: {"bytes", "disk", "files", "dirs", "frees", "outside_names" (the
// files in it that have a name outside it), "cow" (a copy-on-write file
// system, where shared extents and snapshots cannot be seen: `frees` is at
// most that)}; or the refusal trash_entry would give.
Result<nlohmann::ordered_json> trash_preview(States& states, uint64_t epoch,
                                             const std::string& path);

// Puts back the entry most recently moved to the Trash from `path` in this
// run; the edit, or the exact refusal.
Result<TreeEdit> restore_entry(States& states, uint64_t epoch, const std::string& path);

// Where a path the page sent lies against the scan root it was shown with.
// Inside: `names` are the components below the root. Paths are compared by
// components, never by string prefix ("/r/ab" is not inside "/r/a"); an
// empty, "." or ".." component, or a NUL byte, names nothing the scan
// listed, so such a path counts as outside.
struct Placed {
  enum Where { Root, Outside, Inside } where = Outside;
  std::vector<std::string> names;
};
Placed place_below(std::string_view root, std::string_view path);

// A trashinfo file's two keys; nothing when it is not one. `path` is the
// Path key with its %XX escapes decoded.
struct TrashInfo {
  std::string path;
  std::string deleted;
};
std::optional<TrashInfo> parse_trashinfo(std::string_view text);

}  // namespace quarrow::commands
