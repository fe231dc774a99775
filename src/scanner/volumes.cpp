/*
 * Fills a DriveInfo from one statvfs call, or gives nothing on failure, and serialises it.
 */
#include "scanner/volumes.h"

#include <sys/statvfs.h>

namespace quarrow::scanner {

nlohmann::ordered_json DriveInfo::to_json() const {
  nlohmann::ordered_json j;
  j["letter"] = letter;
  j["kind"] = kind;
  j["label"] = label;
  j["root"] = root;
  j["total"] = total;
  j["free"] = free;
  return j;
}

std::optional<DriveInfo> vol_info(const std::string& path, const std::string& letter,
                                  const std::string& kind, const std::string& label) {
  // c_str() would end at the NUL, so statvfs would measure a shorter path.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  struct statvfs st;
  if (::statvfs(path.c_str(), &st) != 0) return std::nullopt;
  DriveInfo d;
  d.letter = letter;
  d.kind = kind;
  d.label = label;
  d.root = path;
  // Blocks count in f_frsize units: 1000 of 4096 give 4096000 bytes.
  d.total = static_cast<uint64_t>(st.f_blocks) * static_cast<uint64_t>(st.f_frsize);
  // f_bavail leaves out blocks reserved for root.
  d.free = static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
  return d;
}

}  // namespace quarrow::scanner
