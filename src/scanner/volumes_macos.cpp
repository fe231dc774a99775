// Not built on Linux, and no build of today compiles this file: it is kept
// for a macOS port (src/*/CMakeLists.txt choose it on APPLE only) and may
// lag behind the header it implements.
// Volumes on macOS: the entries of /Volumes.
#include <dirent.h>
#include <sys/stat.h>

#include "scanner/volumes.h"

namespace quarrow::scanner {

std::string default_drive_source() {
  return "/Volumes";
}

std::vector<DriveInfo> list_drives(const std::string& source) {
  std::vector<DriveInfo> out;
  if (auto root = vol_info("/", "/", "本地磁盘", "系统卷")) out.push_back(*root);

  DIR* dir = ::opendir(source.c_str());
  if (!dir) return out;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name.empty() || name[0] == '.') continue;
    std::string path = source + "/" + name;
    // Followed on purpose: the start-up disk appears here as a link to "/".
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (auto d = vol_info(path, name, "可移动", "")) out.push_back(*d);
  }
  ::closedir(dir);
  return out;
}

}  // namespace quarrow::scanner
