// Volumes on Linux: every block-device mount of /proc/self/mountinfo.
#include <sys/stat.h>

#include <fstream>
#include <set>

#include "scanner/mountinfo.h"
#include "scanner/volumes.h"

namespace quarrow::scanner {

namespace {

std::string last_component(const std::string& mount_point) {
  std::string p = mount_point;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  auto slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string default_drive_source() {
  return default_mount_table();
}

std::vector<DriveInfo> list_drives(const std::string& source) {
  std::vector<DriveInfo> out;
  if (auto root = vol_info("/", "/", "本地磁盘", "系统卷")) out.push_back(*root);

  std::ifstream in(source);
  if (!in) return out;
  std::set<std::string> seen;
  std::string line;
  while (std::getline(in, line)) {
    auto entry = parse_mountinfo_line(line);
    if (!entry) continue;
    const std::string& mount_point = entry->mount_point;
    if (entry->source.rfind("/dev/", 0) != 0) continue;
    if (mount_point == "/" || mount_point.empty()) continue;
    if (!seen.insert(mount_point).second) continue;
    std::string name = last_component(mount_point);
    if (name.empty() || name[0] == '.') continue;
    // Container runtimes bind single files (/etc/hosts) from a block device;
    // only folders are places to scan.
    if (!is_directory(mount_point)) continue;
    if (auto d = vol_info(mount_point, name, "可移动", "")) out.push_back(*d);
  }
  return out;
}

}  // namespace quarrow::scanner
