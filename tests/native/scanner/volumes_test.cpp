// The places offered for scanning on Linux: which mounts of a mount table are
// listed (sample tables of real kinds of machines), the kernel's removable
// flag, and measuring with a network share that does not answer.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <latch>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.h"
#include "scanner/volumes_linux.h"

namespace quarrow::scanner {
namespace {

using testing::TempTree;

struct Place {
  std::string letter, kind, label, root;
  bool operator==(const Place&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Place& p) {
  return os << "{" << p.letter << " | " << p.kind << " | " << p.label << " | " << p.root << "}";
}

std::string sample(const std::string& name) {
  return std::string(QUARROW_SOURCE_DIR) + "/tests/native/scanner/mountinfo/" + name;
}

// A probe for tables of other machines: every local mount point is a folder
// except the listed files, and only the listed sources are removable disks.
// Asking about a network mount fails the test: its server may hang.
VolumeProbe fake_probe(std::set<std::string> files, std::set<std::string> removable) {
  return VolumeProbe{
      [files](const std::string& path) {
        for (const char* net :
             {"/mnt/media", "/mnt/old-nas", "/mnt/share", "/mnt/scans", "/home/alice/build-box"})
          EXPECT_NE(path, net) << "a network mount was stat()ed";
        return files.count(path) == 0;
      },
      [removable](const MountEntry& e) { return removable.count(e.source) > 0; },
  };
}

std::vector<Place> places_of(std::istream& in, const VolumeProbe& probe) {
  std::vector<Place> out;
  for (const auto& d : mounted_volumes(in, probe)) {
    out.push_back({d.letter, d.kind, d.label, d.root});
    EXPECT_EQ(d.total, 0u);
    EXPECT_EQ(d.free, 0u);
  }
  return out;
}

const Place ROOT{"/", "本地磁盘", "系统卷", "/"};

TEST(MountedVolumes, SampleTables) {
  struct Case {
    std::string file;
    std::set<std::string> files, removable;
    std::vector<Place> want;
  };
  const Case cases[] = {
      // Debian desktop: pseudo file systems, snap loops, gvfs and the portal
      // are not places; /home on its own partition is a local disk, the ESP
      // a system volume, shares of every protocol a network drive with their
      // source, media under /media removable, and a card reader at /mnt/card
      // removable by the kernel's word.
      {"debian-desktop.txt",
       {},
       {"/dev/mmcblk0p1"},
       {ROOT,
        {"efi", "本地磁盘", "系统卷", "/boot/efi"},
        {"home", "本地磁盘", "", "/home"},
        {"media", "网络驱动器", "nas.lan:/export/media", "/mnt/media"},
        {"old-nas", "网络驱动器", "192.168.1.6:/volume1/backup", "/mnt/old-nas"},
        {"share", "网络驱动器", "//nas.lan/share", "/mnt/share"},
        {"scans", "网络驱动器", "//printer.lan/scans", "/mnt/scans"},
        {"build-box", "网络驱动器", "alice@build:/srv", "/home/alice/build-box"},
        {"KINGSTON", "可移动", "", "/media/alice/KINGSTON"},
        {"My Passport", "可移动", "", "/media/alice/My Passport"},
        {"card", "可移动", "", "/mnt/card"}}},
      // btrfs: /home, /var/log and /.snapshots are subvolumes of the root's
      // file system, and the two subvolumes of the backup disk are one disk.
      {"btrfs-laptop.txt",
       {},
       {},
       {ROOT,
        {"boot", "本地磁盘", "系统卷", "/boot"},
        {"efi", "本地磁盘", "系统卷", "/boot/efi"},
        {"backup", "可移动", "", "/run/media/bob/backup"},
        {"3834-6238", "可移动", "", "/run/media/bob/3834-6238"}}},
      // LVM volumes are disks of their own; bind mounts of /data, /home and
      // the root are not; docker's and podman's mounts are theirs, even one
      // on a device of its own. /mnt/usb shows the disk mounted over it, so
      // the disk hidden under it is still listed where it is visible.
      {"lvm-docker-host.txt",
       {},
       {},
       {ROOT,
        {"home", "本地磁盘", "", "/home"},
        {"var", "本地磁盘", "系统卷", "/var"},
        {"data", "本地磁盘", "", "/data"},
        {"usb", "本地磁盘", "", "/mnt/usb"},
        {"stick", "本地磁盘", "", "/mnt/stick"}}},
      // In a container: the root is an overlay, the host's disk comes in as
      // bound files (not places) and two bound folders (one place).
      {"inside-container.txt",
       {"/etc/resolv.conf", "/etc/hostname", "/etc/hosts"},
       {},
       {ROOT, {"workspace", "本地磁盘", "", "/workspace"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::ifstream in(sample(c.file));
    ASSERT_TRUE(in) << sample(c.file);
    EXPECT_EQ(places_of(in, fake_probe(c.files, c.removable)), c.want);
  }
}

TEST(MountedVolumes, EdgesOfTheTable) {
  auto list = [](const std::string& text) {
    std::istringstream in(text);
    return places_of(in, fake_probe({}, {}));
  };
  // Nothing readable still gives the root.
  std::ifstream missing("/nonexistent/mountinfo");
  EXPECT_EQ(places_of(missing, fake_probe({}, {})), std::vector<Place>{ROOT});
  EXPECT_EQ(list("garbage\n\n- - -\n"), std::vector<Place>{ROOT});
  // A hidden name, and the root's disk mounted once more elsewhere.
  EXPECT_EQ(list("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                 "2 1 8:2 / /mnt/.hidden rw - ext4 /dev/sda2 rw\n"
                 "3 1 8:3 / /srv rw - ext4 /dev/sda3 rw\n"
                 "4 1 8:1 / /again rw - ext4 /dev/sda1 rw\n"),
            (std::vector<Place>{ROOT, {"srv", "本地磁盘", "", "/srv"}}));
  // A malformed device field falls back to the source as the device's name.
  EXPECT_EQ(list("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                 "2 1 x / /a rw - ext4 /dev/sdb1 rw\n"
                 "3 1 y / /b rw - ext4 /dev/sdb1 rw\n"),
            (std::vector<Place>{ROOT, {"a", "本地磁盘", "", "/a"}}));
  // Escaped names and a network mount under /media (network wins).
  EXPECT_EQ(list("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                 "2 1 8:17 / /media/ann/A\\040B\\134C rw - vfat /dev/sdb1 rw\n"
                 "3 1 0:50 / /media/nas rw - nfs4 nas:/x rw\n"),
            (std::vector<Place>{ROOT,
                                {"A B\\C", "可移动", "", "/media/ann/A B\\C"},
                                {"nas", "网络驱动器", "nas:/x", "/media/nas"}}));
}

// A sysfs of our own: /dev/block/<major:minor> links to the device's folder,
// a partition's folder lies inside its disk's and has a "partition" file.
TEST(SysfsRemovable, ThePartitionsDiskDecides) {
  TempTree sys;
  for (const char* d : {"devices", "devices/usb", "devices/usb/block", "devices/usb/block/sdc",
                        "devices/usb/block/sdc/sdc1", "devices/sata", "devices/sata/block",
                        "devices/sata/block/sda", "devices/sata/block/sda/sda2", "devices/mmc",
                        "devices/mmc/block", "devices/mmc/block/mmcblk0", "dev", "dev/block"})
    sys.dir(d);
  auto put = [&](const std::string& rel, const std::string& text) {
    std::ofstream(sys.path(rel)) << text;
  };
  put("devices/usb/block/sdc/removable", "1\n");
  put("devices/usb/block/sdc/sdc1/partition", "1\n");
  put("devices/sata/block/sda/removable", "0\n");
  put("devices/sata/block/sda/sda2/partition", "2\n");
  put("devices/mmc/block/mmcblk0/removable", "1\n");
  sys.symlink("../../devices/usb/block/sdc/sdc1", "dev/block/8:33");
  sys.symlink("../../devices/sata/block/sda/sda2", "dev/block/8:2");
  sys.symlink("../../devices/mmc/block/mmcblk0", "dev/block/179:0");

  auto entry = [](uint32_t major, uint32_t minor, bool has_dev = true) {
    MountEntry e;
    e.has_dev = has_dev;
    e.major = major;
    e.minor = minor;
    e.source = "/nonexistent/quarrow-test-device";  // not a node: the table's numbers count
    return e;
  };
  EXPECT_TRUE(sysfs_removable(entry(8, 33), sys.root()));   // a USB stick's partition
  EXPECT_FALSE(sysfs_removable(entry(8, 2), sys.root()));   // an internal disk's
  EXPECT_TRUE(sysfs_removable(entry(179, 0), sys.root()));  // a whole card, no partition
  EXPECT_FALSE(sysfs_removable(entry(8, 99), sys.root()));  // not in sysfs
  EXPECT_FALSE(sysfs_removable(entry(0, 31), sys.root()));  // anonymous (btrfs, nfs)
  EXPECT_FALSE(sysfs_removable(entry(8, 33, false), sys.root()));
}

DriveInfo place(const std::string& root, const char* kind) {
  DriveInfo d;
  d.letter = root.substr(root.rfind('/') + 1);
  d.kind = kind;
  d.root = root;
  return d;
}

std::vector<std::string> roots(const std::vector<DriveInfo>& ds) {
  std::vector<std::string> out;
  for (const auto& d : ds) out.push_back(d.root);
  return out;
}

TEST(MeasureVolumes, AShareThatDoesNotAnswerIsLeftOutAndHoldsNothingUp) {
  // The hung share's thread outlives the call; what it touches is its own.
  auto release = std::make_shared<std::promise<void>>();
  auto released = std::make_shared<std::shared_future<void>>(release->get_future().share());
  auto finished = std::make_shared<std::promise<void>>();
  auto hung_done = finished->get_future();
  MeasureVolume measure = [released, finished](const DriveInfo& p) -> std::optional<DriveInfo> {
    if (p.root == "/mnt/hung") {
      released->wait();
      finished->set_value();
    }
    if (p.root == "/mnt/gone") return std::nullopt;
    DriveInfo d = p;
    d.total = 100;
    d.free = 40;
    return d;
  };
  auto got = measure_volumes(
      {place("/", KIND_LOCAL), place("/mnt/hung", KIND_NETWORK), place("/home", KIND_LOCAL),
       place("/mnt/gone", KIND_LOCAL), place("/mnt/nas", KIND_NETWORK)},
      measure, std::chrono::milliseconds(200));
  EXPECT_EQ(roots(got), (std::vector<std::string>{"/", "/home", "/mnt/nas"}));
  for (const auto& d : got) EXPECT_EQ(d.total, 100u) << d.root;
  release->set_value();
  hung_done.wait();
}

TEST(MeasureVolumes, SharesAreMeasuredSideBySide) {
  // Each share waits for the other: one after the other, neither would answer.
  auto both = std::make_shared<std::latch>(2);
  MeasureVolume measure = [both](const DriveInfo& p) -> std::optional<DriveInfo> {
    if (p.kind == KIND_NETWORK) both->arrive_and_wait();
    return p;
  };
  auto got = measure_volumes(
      {place("/", KIND_LOCAL), place("/mnt/a", KIND_NETWORK), place("/mnt/b", KIND_NETWORK)},
      measure, std::chrono::seconds(60));
  EXPECT_EQ(roots(got), (std::vector<std::string>{"/", "/mnt/a", "/mnt/b"}));
}

}  // namespace
}  // namespace quarrow::scanner
