// Volumes on Linux: the places of /proc/self/mountinfo (see volumes_linux.h).
#include "scanner/volumes_linux.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>

#include "base/logging.h"
#include "base/thread.h"

namespace quarrow::scanner {

namespace {

// How long the drive list waits for network shares, all of them together.
constexpr std::chrono::milliseconds NETWORK_LIMIT{3000};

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

// `path` is `dir` or lies below it.
bool at_or_under(std::string_view path, std::string_view dir) {
  return path.starts_with(dir) && (path.size() == dir.size() || path[dir.size()] == '/');
}

bool under_any(std::string_view path, std::initializer_list<std::string_view> dirs) {
  return std::any_of(dirs.begin(), dirs.end(), [&](auto d) { return at_or_under(path, d); });
}

// File systems served by another machine. Their mount table source names the
// share ("nas:/export", "//nas/share", "user@host:path").
bool is_network_fs(std::string_view type) {
  static constexpr std::array<std::string_view, 10> NETWORK = {
      "nfs",        "nfs4",  "cifs", "smb3",        "smbfs",
      "fuse.sshfs", "sshfs", "ceph", "fuse.rclone", "fuse.glusterfs",
  };
  return std::find(NETWORK.begin(), NETWORK.end(), type) != NETWORK.end();
}

// Read-only compressed images (snap packages are squashfs on loop devices):
// nothing on them can be cleaned up, and a desktop has dozens of them.
bool is_image_fs(std::string_view type) {
  return type == "squashfs" || type == "erofs";
}

// Where package and container tools mount their own images and layers. Even
// on a device of its own (docker's devicemapper driver) such a mount belongs
// to the tool, which cleans it up with its own commands.
bool is_tool_mount(std::string_view mount_point) {
  return under_any(mount_point,
                   {"/snap", "/var/lib/snapd", "/var/lib/docker", "/var/lib/containers",
                    "/var/lib/kubelet", "/run/containerd", "/run/docker", "/run/snapd"});
}

// Where udisks (and older desktops) mount what is plugged in: /media/$USER,
// /run/media/$USER, or /media itself.
bool is_media_mount(std::string_view mount_point) {
  return under_any(mount_point, {"/media", "/run/media"}) && mount_point != "/media" &&
         mount_point != "/run/media";
}

// The system's own file systems besides the root, labelled like the root.
bool is_system_mount(std::string_view mount_point) {
  return under_any(mount_point, {"/boot", "/efi", "/usr", "/var"});
}

// Mounts of one file system share its device number: bind mounts, btrfs
// subvolumes, an NFS export mounted twice. A line whose number does not read
// falls back to the source.
std::string fs_key(const MountEntry& e) {
  if (e.has_dev) return std::to_string(e.major) + ":" + std::to_string(e.minor);
  return "source " + e.source;
}

bool read_flag(const std::string& file) {
  std::ifstream in(file);
  char c = 0;
  return in.get(c) && c == '1';
}

}  // namespace

VolumeProbe system_volume_probe() {
  return VolumeProbe{is_directory, [](const MountEntry& e) { return sysfs_removable(e); }};
}

bool sysfs_removable(const MountEntry& e, const std::string& sys) {
  unsigned maj = 0, min = 0;
  struct stat st;
  if (e.source.starts_with("/dev/") && ::stat(e.source.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
    maj = major(st.st_rdev);
    min = minor(st.st_rdev);
  } else if (e.has_dev && e.major != 0) {  // major 0: an anonymous device, no disk
    maj = e.major;
    min = e.minor;
  } else {
    return false;
  }
  std::string dir = sys + "/dev/block/" + std::to_string(maj) + ":" + std::to_string(min);
  // dev/block/M:m links into the device tree, where a partition's folder lies
  // inside its disk's; ".." after the link is taken from the link's target.
  struct stat part;
  if (::stat((dir + "/partition").c_str(), &part) == 0) dir += "/..";
  return read_flag(dir + "/removable");
}

std::vector<DriveInfo> mounted_volumes(std::istream& table, const VolumeProbe& probe) {
  DriveInfo root;
  root.letter = "/";
  root.kind = KIND_LOCAL;
  root.label = LABEL_SYSTEM;
  root.root = "/";
  std::vector<DriveInfo> out{root};

  std::vector<MountEntry> entries;
  for (std::string line; std::getline(table, line);)
    if (auto e = parse_mountinfo_line(line); e && !e->mount_point.empty())
      entries.push_back(std::move(*e));

  // A mount point mounted over again shows only the last mount there (one
  // hidden under it must not claim its file system for the list); it keeps
  // the place in the list where it first appeared.
  std::map<std::string, size_t> visible;
  for (size_t i = 0; i < entries.size(); ++i) visible[entries[i].mount_point] = i;

  std::set<std::string> listed;
  if (auto it = visible.find("/"); it != visible.end()) listed.insert(fs_key(entries[it->second]));

  std::set<std::string> done;
  for (const MountEntry& first : entries) {
    if (first.mount_point == "/" || !done.insert(first.mount_point).second) continue;
    const MountEntry& e = entries[visible[first.mount_point]];
    std::string name = last_component(e.mount_point);
    if (name.empty() || name[0] == '.') continue;
    if (is_virtual_fs_type(e.fs_type) || is_image_fs(e.fs_type)) continue;
    if (is_tool_mount(e.mount_point)) continue;

    DriveInfo d;
    d.letter = name;
    d.root = e.mount_point;
    if (is_network_fs(e.fs_type)) {
      d.kind = KIND_NETWORK;
      d.label = e.source;
    } else if (e.source.starts_with("/dev/")) {
      if (!probe.is_folder(e.mount_point)) continue;
      bool removable = is_media_mount(e.mount_point) || probe.removable_disk(e);
      d.kind = removable ? KIND_REMOVABLE : KIND_LOCAL;
      if (!removable && is_system_mount(e.mount_point)) d.label = LABEL_SYSTEM;
    } else {
      continue;  // tmpfs, overlays, FUSE without a device, ...
    }
    if (!listed.insert(fs_key(e)).second) continue;
    out.push_back(std::move(d));
  }
  return out;
}

std::vector<DriveInfo> measure_volumes(const std::vector<DriveInfo>& places,
                                       const MeasureVolume& measure,
                                       std::chrono::milliseconds network_limit) {
  const auto deadline = std::chrono::steady_clock::now() + network_limit;
  // Shared with the threads, which may outlive this call.
  struct Pending {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::optional<DriveInfo>> got;
    std::vector<bool> answered;
    size_t left = 0;
  };
  auto pending = std::make_shared<Pending>();
  pending->got.resize(places.size());
  pending->answered.resize(places.size(), false);

  for (size_t i = 0; i < places.size(); ++i) {
    if (places[i].kind != KIND_NETWORK) continue;
    ++pending->left;
    base::spawn_detached([pending, measure, place = places[i], i] {
      auto d = measure(place);
      std::lock_guard lock(pending->m);
      pending->got[i] = std::move(d);
      pending->answered[i] = true;
      --pending->left;
      pending->cv.notify_all();
    });
  }
  std::vector<std::optional<DriveInfo>> local(places.size());
  for (size_t i = 0; i < places.size(); ++i)
    if (places[i].kind != KIND_NETWORK) local[i] = measure(places[i]);

  std::vector<DriveInfo> out;
  std::unique_lock lock(pending->m);
  pending->cv.wait_until(lock, deadline, [&] { return pending->left == 0; });
  for (size_t i = 0; i < places.size(); ++i) {
    if (places[i].kind != KIND_NETWORK) {
      if (local[i]) out.push_back(std::move(*local[i]));
    } else if (!pending->answered[i]) {
      QLOG_WARN("brelt::scan", "network volume {} did not answer within {} ms; not listed",
                places[i].root, network_limit.count());
    } else if (pending->got[i]) {
      out.push_back(*pending->got[i]);
    }
  }
  return out;
}

std::string default_drive_source() {
  return default_mount_table();
}

std::vector<DriveInfo> list_drives(const std::string& source) {
  std::ifstream in(source);
  auto places = mounted_volumes(in, system_volume_probe());
  return measure_volumes(
      places, [](const DriveInfo& p) { return vol_info(p.root, p.letter, p.kind, p.label); },
      NETWORK_LIMIT);
}

}  // namespace quarrow::scanner
