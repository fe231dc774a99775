// The places offered for scanning: the root file system first, then each
// mounted volume, with total and free bytes.
//
// Nothing here fails: a volume that cannot be measured is left out, and an
// empty list is a valid answer. Safe to call from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quarrow::scanner {

// Kinds and labels as the wire carries them: fixed Chinese words that callers
// match on (the page maps them to its own texts), never translated here.
inline constexpr const char* KIND_LOCAL = "本地磁盘";
inline constexpr const char* KIND_REMOVABLE = "可移动";
inline constexpr const char* KIND_NETWORK = "网络驱动器";
inline constexpr const char* LABEL_SYSTEM = "系统卷";

struct DriveInfo {
  std::string letter;
  std::string kind;
  std::string label;
  std::string root;
  uint64_t total = 0;
  uint64_t free = 0;

  // Keys in the order "letter", "kind", "label", "root", "total", "free".
  nlohmann::ordered_json to_json() const;
};

// Measures the file system holding `path` (statvfs); "root" = path.
std::optional<DriveInfo> vol_info(const std::string& path, const std::string& letter,
                                  const std::string& kind, const std::string& label);

// Where volumes are found: /proc/self/mountinfo on Linux, /Volumes on macOS.
std::string default_drive_source();

// "/" first, then the volumes listed by `source` (see default_drive_source).
std::vector<DriveInfo> list_drives(const std::string& source = default_drive_source());

}  // namespace quarrow::scanner
