// Which mounts of the kernel's mount table are places a Linux user would pick
// to scan, and how they are measured.
//
// The list holds "/" first, then, in table order, each file system once:
// local disks and partitions (kind KIND_LOCAL; LABEL_SYSTEM for the system's
// own mounts such as /boot or /var), removable media (KIND_REMOVABLE: under
// /media or /run/media, where udisks mounts them, or on a disk whose medium
// the kernel calls removable) and network shares (KIND_NETWORK, labelled with
// their source, e.g. "nas:/export"). Left out: the kernel's virtual file
// systems, tmpfs, overlays and other mounts without a device, read-only
// package images (snap's squashfs loops), container runtimes' own mounts,
// names beginning with ".", and a file system already listed: bind mounts and
// btrfs subvolumes share their file system's device number, so /home as a
// subvolume of the root's btrfs is the root's place, not a second one.
//
// Selection reads only the table and asks the probe about local mounts;
// nothing here touches a network mount except measuring it, which has a time
// limit because a server that went away can block statvfs for minutes.
#pragma once

#include <chrono>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "scanner/mountinfo.h"
#include "scanner/volumes.h"

namespace quarrow::scanner {

struct VolumeProbe {
  // Whether a local mount point is a folder: container runtimes bind single
  // files (/etc/hosts) from the host's disk, and a file is no place to scan.
  std::function<bool(const std::string& path)> is_folder;
  // Whether the disk under a block-device mount says its medium is removable.
  std::function<bool(const MountEntry&)> removable_disk;
};

// stat() for folders, sysfs_removable for disks.
VolumeProbe system_volume_probe();

// The places of one reading of a mount table, unmeasured (total and free 0);
// "/" is always first, also for an empty or unreadable table.
std::vector<DriveInfo> mounted_volumes(std::istream& table, const VolumeProbe& probe);

// The kernel's removable flag of the disk holding the mount's device, read
// under `sys` (normally "/sys"): the partition's disk for a partition. The
// device is the source's node when that is a block device (btrfs shows an
// anonymous number in the table), else the table's own major:minor. Card
// readers and many USB sticks set it; USB hard disks do not, which is why the
// mount point counts first.
bool sysfs_removable(const MountEntry& entry, const std::string& sys = "/sys");

using MeasureVolume = std::function<std::optional<DriveInfo>(const DriveInfo& place)>;

// Measures every place, keeping their order and leaving out those that cannot
// be measured. Network places are measured side by side on threads of their
// own; one that has not answered `network_limit` after the call began is left
// out (its thread finishes, or stays blocked, on its own).
std::vector<DriveInfo> measure_volumes(const std::vector<DriveInfo>& places,
                                       const MeasureVolume& measure,
                                       std::chrono::milliseconds network_limit);

}  // namespace quarrow::scanner
