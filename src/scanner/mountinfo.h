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

// The devices of the virtual file systems in one reading of a mount table.
// A folder is on one of them when its own st_dev (from fstat of the open
// folder) is listed, which holds however the folder was reached: through
// any spelling of its path, a bind mount, or as the scan root itself.
class VirtualMounts {
 public:
  // An unreadable table gives an empty set: then nothing is skipped.
  static VirtualMounts read(const std::string& table);

  bool empty() const { return devs_.empty(); }
  bool contains(dev_t dev) const;

 private:
  std::vector<dev_t> devs_;  // sorted, unique
};

}  // namespace quarrow::scanner
