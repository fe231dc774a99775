// Volumes on Linux: every block-device mount of /proc/self/mountinfo.
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include <sys/stat.h>

#include "scanner/volumes.h"

namespace quarrow::scanner {

namespace {

// mountinfo writes space, tab, newline and backslash in paths as \ooo.
std::string decode_octal(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  auto oct = [](char c) { return c >= '0' && c <= '7'; };
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && oct(s[i + 1]) && oct(s[i + 2]) && oct(s[i + 3])) {
      int v = (s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0');
      if (v <= 0xFF) {
        out += static_cast<char>(v);
        i += 3;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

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

std::string default_drive_source() { return "/proc/self/mountinfo"; }

std::vector<DriveInfo> list_drives(const std::string& source) {
  std::vector<DriveInfo> out;
  if (auto root = vol_info("/", "/", "本地磁盘", "系统卷")) out.push_back(*root);

  std::ifstream in(source);
  if (!in) return out;
  std::set<std::string> seen;
  std::string line;
  while (std::getline(in, line)) {
    // id parent major:minor root mount_point options [optional...] - fstype source superopts
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string w; fields >> w;) f.push_back(w);
    size_t sep = 0;
    for (size_t i = 6; i < f.size(); ++i) {
      if (f[i] == "-") {
        sep = i;
        break;
      }
    }
    if (f.size() < 5 || sep == 0 || sep + 2 >= f.size()) continue;
    std::string mount_point = decode_octal(f[4]);
    std::string device = decode_octal(f[sep + 2]);
    if (device.rfind("/dev/", 0) != 0) continue;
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
