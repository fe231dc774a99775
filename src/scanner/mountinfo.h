// The kernel's mount table (/proc/<pid>/mountinfo), one line per mount:
//   id parent major:minor root mount_point options [optional...] - type source super_options
// Used by the drive list (block-device mounts) and by the walk, which never
// enters a virtual file system such as proc or sysfs.
//
// The line parser takes any bytes: a line that is not a mount record gives
// nothing, and no input reads outside the line.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quarrow::scanner {

struct MountEntry {
  bool has_dev = false;  // major:minor read; false when that field is malformed
  uint32_t major = 0;
  uint32_t minor = 0;
  std::string mount_point;  // with the kernel's \ooo escapes decoded
  std::string fs_type;
  std::string source;
};

// One line, without its newline. Fields are split on runs of white space;
// nothing is returned unless the line has a mount point and, after the "-"
// that ends the optional fields, a type and a source.
std::optional<MountEntry> parse_mountinfo_line(std::string_view line);

// File systems that hold no files of their own, only views of the kernel
// (proc, sysfs, cgroup, devpts, ...). tmpfs, ramfs and every disk or
// network file system are not among them.
bool is_virtual_fs_type(std::string_view fs_type);

inline std::string default_mount_table() {
  return "/proc/self/mountinfo";
}

// One reading of a mount table: the devices of the virtual file systems,
// and every mount with its type.
//
// A folder is on a virtual file system when its own st_dev (from fstat of
// the open folder) is listed, which holds however the folder was reached:
// through any spelling of its path, a bind mount, or as the scan root
// itself. Mount points below a scan root are found by their paths, which
// is what catches a bind mount of a folder of the same file system (same
// device, same inode as its source).
class MountTable {
 public:
  // An unreadable table gives an empty one: then nothing is skipped.
  static MountTable read(const std::string& table);

  bool empty() const { return devs_.empty(); }
  bool contains(dev_t dev) const;  // a virtual file system's device
  // The type of the mount whose device is `dev` (the last such mount);
  // empty when the table has none.
  std::string type_of(dev_t dev) const;

  // The mount points strictly below `real_root` (absolute, no links, as
  // realpath gives it), by their path relative to it, with their types.
  std::unordered_map<std::string, std::string> below(std::string_view real_root) const;

 private:
  std::vector<dev_t> devs_;  // sorted, unique
  struct Mount {
    dev_t dev;
    std::string point;
    std::string type;
  };
  std::vector<Mount> mounts_;
};

}  // namespace quarrow::scanner
