// The drive list from a mountinfo fixture whose mount points are real
// folders (so they can be measured).
#include "scanner/volumes.h"
#include "support.h"

namespace {

using namespace qtest;

std::string mountinfo_escape(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == ' ')
      out += "\\040";
    else if (c == '\t')
      out += "\\011";
    else if (c == '\\')
      out += "\\134";
    else
      out += c;
  }
  return out;
}

TEST(ListDrives, BlockDeviceMountsFollowTheRootInFileOrder) {
  TempDir tmp;
  const auto usb = tmp.mkdir("media/USB Stick");
  const auto data = tmp.mkdir("mnt/data");
  const auto hidden = tmp.mkdir("mnt/.snapshots");
  const auto tmpfs = tmp.mkdir("run/user");
  const auto bound_file = tmp.file("etc/hosts", 10);
  const auto missing = tmp / "mnt/unplugged";

  // Each source its own device number, as the kernel gives them.
  auto line = [](int id, const std::string& mp, const std::string& fs, const std::string& src) {
    return std::to_string(id) + " 1 8:" + std::to_string(std::hash<std::string>{}(src) % 1000) +
           " / " + mountinfo_escape(mp) + " rw,relatime shared:1 - " + fs + " " + src + " rw\n";
  };
  std::ofstream(tmp / "mountinfo")
      << line(20, "/", "ext4", "/dev/sda1")        //
      << line(21, data, "ext4", "/dev/sdb1")       //
      << line(22, tmpfs, "tmpfs", "tmpfs")         // not a block device
      << line(23, usb, "vfat", "/dev/sdc1")        // escaped space
      << line(24, hidden, "btrfs", "/dev/sda2")    // hidden name
      << line(25, data, "ext4", "/dev/sdb1")       // mounted twice: listed once
      << line(26, bound_file, "ext4", "/dev/vda")  // a bound file, not a place
      << line(27, missing, "ext4", "/dev/sdd1")    // cannot be measured
      << "garbage line without fields\n"
      << "28 1 0:5 / /proc rw - proc proc rw\n";

  auto drives = quarrow::scanner::list_drives(tmp / "mountinfo");
  ASSERT_EQ(drives.size(), 3u);
  EXPECT_EQ(drives[0].letter, "/");
  EXPECT_EQ(drives[0].kind, "本地磁盘");
  EXPECT_EQ(drives[0].label, "系统卷");
  EXPECT_EQ(drives[0].root, "/");
  EXPECT_EQ(drives[1].letter, "data");
  EXPECT_EQ(drives[1].root, data);
  EXPECT_EQ(drives[2].letter, "USB Stick");
  EXPECT_EQ(drives[2].root, usb);
  for (const auto& d : drives) {
    EXPECT_LE(d.free, d.total) << d.root;
    EXPECT_GT(d.total, 0u) << d.root;
  }
  // Outside /media and /run/media, a disk is a local one.
  for (size_t i = 1; i < drives.size(); ++i) {
    EXPECT_EQ(drives[i].kind, "本地磁盘");
    EXPECT_EQ(drives[i].label, "");
  }
  std::vector<std::string> keys;
  auto j = drives[1].to_json();
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"letter", "kind", "label", "root", "total", "free"}));
}

TEST(ListDrives, UnreadableSourceStillGivesTheRoot) {
  auto drives = quarrow::scanner::list_drives("/nonexistent/mountinfo");
  ASSERT_EQ(drives.size(), 1u);
  EXPECT_EQ(drives[0].root, "/");
  EXPECT_FALSE(quarrow::scanner::vol_info(std::string("/\0x", 3), "x", "k", "l"));
  EXPECT_FALSE(quarrow::scanner::vol_info("/no/such/place", "x", "k", "l"));
}

TEST(ListDrives, TheCommandAnswersWithRecords) {
  Harness h;  // its drive source does not exist
  auto r = h("list_drives");
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.value.size(), 1u);
  EXPECT_EQ(r.value[0]["letter"], "/");
}

}  // namespace
