// The freedesktop Trash, done by hand through open folder descriptors.
//
// A path handed to a library is resolved again when the library gets to
// it; in a folder that someone else can write to, a folder of that path can
// be swapped for a link in between, and the move then takes a file from
// outside the scanned folder. Here every step works on a descriptor that
// was checked once: the entry's folder is opened below the scan root with
// no link followed and compared with the folder the scan saw (device and
// inode), the Trash folder is opened and checked as the freedesktop Trash
// requires (sticky, no links, the user's own), the record (.trashinfo) is
// written first and flushed, and the move is one renameat2 from the
// folder's descriptor that never replaces anything. Any failed step is
// undone and refused; nothing is ever copied (a Trash on another mount is
// refused, as renameat2 would be).
//
// Plain disk work without locks, for any thread.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "scanner/entry.h"

namespace quarrow::commands::trashfs {

// The mount an entry (or, with an empty name, the folder `dir` itself)
// lies on, by the kernel's mount id; nothing when statx cannot say.
std::optional<uint64_t> mount_id(int dir, const char* name);

// The path the kernel has for an open descriptor (/proc/self/fd).
std::optional<std::string> fd_path(int fd);

// Opens the folder `rel` (names joined by "/", none of them "." or "..",
// empty for the root itself) below the open root folder `root`: with
// openat2 and RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS (and RESOLVE_NO_XDEV
// when `same_mount`), or name by name with O_NOFOLLOW where openat2 is
// missing or the path is too long for it. errno says why it failed.
scanner::Fd open_beneath(int root, const std::string& rel, bool same_mount);

// A Trash folder with its two parts open.
struct TrashDir {
  std::string path;    // the Trash folder ("…/Trash", "…/.Trash/1000", "…/.Trash-1000")
  std::string topdir;  // the mount's top folder for a volume's Trash; empty for the user's
  scanner::Fd files, info;
};

// The Trash for the entry `name` of the open folder `parent`, in the
// freedesktop Trash's order: the user's own when it lies on the entry's
// mount, else the mount's $topdir/.Trash/$uid (a sticky folder, no links),
// else $topdir/.Trash-$uid (made when missing). `home_trash` is the user's
// Trash folder path. The refusal text names `shown` when none can be used.
Result<TrashDir> trash_for(int parent, const std::string& name, const std::string& home_trash,
                           const std::string& shown);

// What a move left in the Trash.
struct Moved {
  std::string item;     // its name in files/ (info/<item>.trashinfo)
  std::string deleted;  // the record's DeletionDate
};

// Writes the record for `original` (the entry's full path as the kernel
// has it) and moves `name` of `parent` into the Trash under a name not
// taken there. `expect` is the entry's status read before: a different
// inode found in files/ afterwards is put back and refused.
Result<Moved> move_into(const TrashDir& trash, int parent, const std::string& name,
                        const std::string& original, const struct stat& expect,
                        const std::string& shown);

// The Path= value for `original` in `trash`: absolute for the user's
// Trash, relative to the mount's top folder for a volume's, %-escaped.
std::string info_path(const TrashDir& trash, const std::string& original);
// The record's text.
std::string trashinfo_text(std::string_view escaped_path, std::string_view deleted);
// %XX for every byte but the unreserved ones and "/".
std::string escape_path(std::string_view path);

// Whether a full path (as the kernel has it) is a Trash folder or lies in
// one: the user's Trash (`home_trash_real`, its real path), or any
// ".Trash-<uid>" or ".Trash/<uid>" folder on the way.
bool in_a_trash(std::string_view path, std::string_view home_trash_real);

// Opens the files/ and info/ folders of a Trash recorded earlier, refusing
// links in their last names.
struct Parts {
  scanner::Fd files, info;
};
std::optional<Parts> open_parts(const std::string& trash_path);

}  // namespace quarrow::commands::trashfs
