// Virtual file systems (proc, sysfs, ...) are never entered: their folders
// are empty and done, neither denied nor counted. Also the mount table's
// line format, which hostile or broken lines must not upset.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"
#include "scanner/mountinfo.h"
#include "skip.h"

namespace quarrow::scanner {
namespace {

using testing::scan_to_end;
using testing::ScanRun;
using testing::TempTree;

TEST(MountinfoLine, FieldsEscapesAndBrokenLines) {
  struct Case {
    std::string line;
    bool ok;
    bool has_dev = false;
    uint32_t major = 0, minor = 0;
    std::string mount_point, fs_type, source;
  };
  const Case cases[] = {
      {"22 28 0:21 / /proc rw,relatime - proc proc rw", true, true, 0, 21, "/proc", "proc", "proc"},
      // Optional fields come before the separator and are none of the three.
      {"36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 shared:7 - ext3 /dev/root rw,errors=continue",
       true, true, 98, 0, "/mnt2", "ext3", "/dev/root"},
      {"22\t28  0:21 / /proc rw - proc proc rw", true, true, 0, 21, "/proc", "proc", "proc"},
      {R"(40 1 8:1 / /media/USB\040Stick rw - vfat /dev/sdc1 rw)", true, true, 8, 1,
       "/media/USB Stick", "vfat", "/dev/sdc1"},
      {R"(40 1 8:1 / /a\011b\012c\134d rw - ext4 /dev/my\040disk rw)", true, true, 8, 1,
       "/a\tb\nc\\d", "ext4", "/dev/my disk"},
      {R"(41 1 0:50 / /m rw - fuse.my\040fs src rw)", true, true, 0, 50, "/m", "fuse.my fs", "src"},
      // Escapes that are cut short or out of range stay as they are.
      {R"(42 1 8:1 / /x\04 rw - ext4 s rw)", true, true, 8, 1, R"(/x\04)", "ext4", "s"},
      {R"(42 1 8:1 / /x\ rw - ext4 s rw)", true, true, 8, 1, R"(/x\)", "ext4", "s"},
      {R"(42 1 8:1 / /x\08 rw - ext4 s rw)", true, true, 8, 1, R"(/x\08)", "ext4", "s"},
      {R"(42 1 8:1 / /x\777y rw - ext4 s rw)", true, true, 8, 1, R"(/x\777y)", "ext4", "s"},
      {"42 1 8:1 / /\xff\x80\xc3 rw - ext4 s rw", true, true, 8, 1, "/\xff\x80\xc3", "ext4", "s"},
      // A "-" before the optional fields is a mount point, after the
      // separator it is a source.
      {"43 1 0:51 / - rw - tmpfs tmpfs rw", true, true, 0, 51, "-", "tmpfs", "tmpfs"},
      {"43 1 0:52 / /m rw shared:1 - tmpfs - rw", true, true, 0, 52, "/m", "tmpfs", "-"},
      // Device numbers that do not read leave the rest of the line usable.
      {"44 1 x:y / /m rw - ext4 /dev/a rw", true, false, 0, 0, "/m", "ext4", "/dev/a"},
      {"44 1 8: / /m rw - ext4 /dev/a rw", true, false, 0, 0, "/m", "ext4", "/dev/a"},
      {"44 1 :8 / /m rw - ext4 /dev/a rw", true, false, 0, 0, "/m", "ext4", "/dev/a"},
      {"44 1 8:1:2 / /m rw - ext4 /dev/a rw", true, false, 0, 0, "/m", "ext4", "/dev/a"},
      {"44 1 +8:1 / /m rw - ext4 /dev/a rw", true, false, 0, 0, "/m", "ext4", "/dev/a"},
      {"44 1 4294967296:1 / /m rw - ext4 /dev/a rw", true, false, 0, 0, "/m", "ext4", "/dev/a"},
      {"44 1 4294967295:7 / /m rw - ext4 /dev/a rw", true, true, 4294967295u, 7, "/m", "ext4",
       "/dev/a"},
      // Broken lines.
      {"", false},
      {"   \t ", false},
      {"garbage line without fields", false},
      {"22 28 0:21 / /proc rw,relatime proc proc rw", false},  // no separator
      {"22 28 0:21 / /proc rw -", false},                      // nothing after it
      {"22 28 0:21 / /proc rw - proc", false},                 // no source
      {"22 28 - / /proc - proc proc", false},                  // separator too early
      {"1 2 3:4 /", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto e = parse_mountinfo_line(c.line);
    ASSERT_EQ(e.has_value(), c.ok);
    if (!e) continue;
    EXPECT_EQ(e->has_dev, c.has_dev);
    if (c.has_dev) {
      EXPECT_EQ(e->major, c.major);
      EXPECT_EQ(e->minor, c.minor);
    }
    EXPECT_EQ(e->mount_point, c.mount_point);
    EXPECT_EQ(e->fs_type, c.fs_type);
    EXPECT_EQ(e->source, c.source);
  }
  // A NUL byte is only a byte; a line of nothing but separators is no line.
  const char raw[] = "45 1 0:9 / /a\0b rw - proc proc rw";
  const std::string with_nul(raw, sizeof raw - 1);
  auto e = parse_mountinfo_line(with_nul);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->mount_point, std::string("/a\0b", 4));
  EXPECT_FALSE(parse_mountinfo_line(std::string(100000, '-')).has_value());
}

TEST(MountinfoLine, VirtualFileSystemTypes) {
  for (const char* t :
       {"proc",      "sysfs",   "devtmpfs",    "devpts",   "cgroup",     "cgroup2", "securityfs",
        "debugfs",   "tracefs", "pstore",      "bpf",      "configfs",   "fusectl", "mqueue",
        "hugetlbfs", "autofs",  "binfmt_misc", "efivarfs", "rpc_pipefs", "nsfs"})
    EXPECT_TRUE(is_virtual_fs_type(t)) << t;
  for (const char* t : {"tmpfs", "ramfs", "ext4", "btrfs", "xfs", "vfat", "nfs4", "cifs",
                        "fuse.sshfs", "overlay", "", "Proc", "proc2", "sys"})
    EXPECT_FALSE(is_virtual_fs_type(t)) << t;
}

bool proc_is_mounted() {
  struct statfs st;
  return ::statfs("/proc", &st) == 0 && st.f_type == 0x9fa0;  // PROC_SUPER_MAGIC
}

TEST(VirtualFs, ProcAsTheRootIsAnEmptyFolder) {
  if (!proc_is_mounted()) QUARROW_SKIP("/proc is not mounted here");
  for (const char* root : {"/proc", "/proc/", "//proc", "/proc/self", "/proc/sys/"}) {
    ScanRun run = scan_to_end(root);
    const auto& d = run.final_event();
    EXPECT_FALSE(d.cancelled) << root;
    EXPECT_EQ(d.bytes, 0u) << root;
    EXPECT_EQ(d.files, 0u) << root;
    EXPECT_EQ(d.dirs, 0u) << root;
    ASSERT_EQ(run.tree->tree.size(), 1u) << root;
    const TreeNode& n = run.tree->tree.node(0);
    EXPECT_TRUE(n.done && !n.denied && !n.timed_out) << root;
  }
  DirListing l = enum_dir("/proc", CANCEL_FALSE);
  EXPECT_TRUE(l.entries.empty());
  EXPECT_FALSE(l.denied || l.timed_out || l.cancelled);
}

std::string mountinfo_escape(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == ' ')
      out += "\\040";
    else if (c == '\\')
      out += "\\134";
    else
      out += c;
  }
  return out;
}

// A table given to the scan decides by type: the same folder is skipped as
// sysfs and walked as tmpfs; an unreadable table skips nothing.
TEST(VirtualFs, TheMountTableDecidesByFileSystemType) {
  TempTree t, tables;
  t.dir("a b");
  t.file("a b/f", 9);
  struct stat st;
  ASSERT_EQ(::stat(t.root().c_str(), &st), 0);
  const std::string dev = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  struct Case {
    const char* fs_type;
    bool walked;
  };
  for (const auto& c : {Case{"sysfs", false}, Case{"cgroup2", false}, Case{"tmpfs", true},
                        Case{"ext4", true}, Case{nullptr, true}}) {
    std::string table = tables.path(c.fs_type ? c.fs_type : "missing");
    if (c.fs_type) {
      std::ofstream(table) << "broken line\n"
                           << "22 28 0:4000 / /elsewhere rw - proc proc rw\n"
                           << "30 1 " << dev << " / " << mountinfo_escape(t.path("a b"))
                           << " rw shared:3 - " << c.fs_type << " src rw\n";
    }
    // Across file systems: only the virtual ones are skipped then.
    ScanRun run = scan_to_end(t.root(), 1, table, /*one_file_system=*/false);
    SCOPED_TRACE(c.fs_type ? c.fs_type : "no table");
    const auto& d = run.final_event();
    EXPECT_EQ(d.files, c.walked ? 1u : 0u);
    EXPECT_EQ(run.tree->tree.size(), c.walked ? 2u : 1u);
    if (!c.walked) {
      EXPECT_EQ(run.tree->tree.mount_type(0), c.fs_type);
    }
    EXPECT_TRUE(run.tree->tree.node(0).done);
    EXPECT_FALSE(run.tree->tree.node(0).denied);
  }
}

// Mounts need a mount namespace of our own, which only a process without
// threads may make; the parent builds the folders and runs this half in a
// child of its own. The mounts vanish with the child.
constexpr const char* MOUNTS_ENV = "QK_SCAN_TEST_MOUNTS";

TEST(VirtualFsChild, ChildHalf) {
  const char* env = std::getenv(MOUNTS_ENV);
  if (!env) QUARROW_SKIP("runs only inside VirtualFs.MountsInsideTheTree");
  const std::string root = env;
  auto skip = [](const char* what) { std::printf("QK-SKIP %s: %s\n", what, std::strerror(errno)); };
  if (::unshare(CLONE_NEWNS) != 0) return skip("unshare(CLONE_NEWNS)");
  // Private, so that nothing mounted here shows in the parent's namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return skip("making / private");
  const std::string procfs = root + "/p q", sysfs = root + "/s", tmpfs = root + "/t",
                    bound = root + "/bound";
  if (::mount("proc", procfs.c_str(), "proc", 0, nullptr) != 0) return skip("mounting proc");
  if (::mount("sysfs", sysfs.c_str(), "sysfs", 0, nullptr) != 0) return skip("mounting sysfs");
  if (::mount("tmpfs", tmpfs.c_str(), "tmpfs", 0, nullptr) != 0) return skip("mounting tmpfs");
  if (::mount(procfs.c_str(), bound.c_str(), nullptr, MS_BIND, nullptr) != 0)
    return skip("bind-mounting proc");
  ASSERT_EQ(::mkdir((tmpfs + "/sub").c_str(), 0755), 0);
  for (auto [rel, size] : {std::pair{"/big", 1000}, std::pair{"/sub/x", 7}}) {
    std::ofstream(tmpfs + rel) << std::string(size, 'x');
  }
  // A bind mount of a folder of the same file system: same device, same
  // inodes as its source, so only the mount table shows it.
  const std::string data = root + "/data", again = root + "/again";
  std::ofstream(data + "/kept") << std::string(3000, 'k');
  if (::mount(data.c_str(), again.c_str(), nullptr, MS_BIND, nullptr) != 0)
    return skip("bind-mounting a folder");

  {
    SCOPED_TRACE("one file system");
    ScanRun run = scan_to_end(root);
    const auto& d = run.final_event();
    EXPECT_FALSE(d.cancelled);
    // du -x stops at the other devices; the bind mount shares the root's
    // device, so du enters it and the scan does not.
    const auto du = testing::du_of(root, "-x --exclude=again");
    EXPECT_EQ(d.bytes, du.bytes);
    EXPECT_EQ(d.disk, du.disk);
    EXPECT_EQ(d.files, 2u);  // top, data/kept
    EXPECT_EQ(d.dirs, 1u);   // data; mount points are no folders of this scan
    EXPECT_EQ(d.mounts, 2u) << "tmpfs and the bind mount; proc and sysfs are not counted";
    ASSERT_EQ(run.tree->tree.size(), 7u);
    const std::pair<const char*, const char*> types[] = {
        {"p q", "proc"}, {"s", "sysfs"}, {"t", "tmpfs"}, {"bound", "proc"}};
    for (auto [rel, type] : types) {
      const TreeNode& n = run.node(rel);
      EXPECT_TRUE(n.done) << rel;
      EXPECT_FALSE(n.denied || n.timed_out) << rel;
      EXPECT_EQ(n.size + n.disk + n.files + n.dirs, 0u) << rel;
      EXPECT_EQ(n.first_child, NO_NODE) << rel;
      EXPECT_NE(n.mount, 0) << rel;
    }
    std::vector<std::string> shown;
    for (NodeIdx c : run.tree->tree.children(0)) {
      if (run.tree->tree.node(c).mount)
        shown.push_back(run.tree->tree.name(c) + "=" + std::string(run.tree->tree.mount_type(c)));
    }
    EXPECT_THAT(shown,
                ::testing::UnorderedElementsAre("p q=proc", "s=sysfs", "t=tmpfs", "bound=proc",
                                                ::testing::StartsWith("again=")));
  }
  {
    SCOPED_TRACE("across file systems");
    ScanRun run = scan_to_end(root, 1, default_mount_table(), /*one_file_system=*/false);
    const auto& d = run.final_event();
    EXPECT_EQ(d.files, 2u + 2u + 1u);  // top, kept, big, sub/x, again/kept
    EXPECT_EQ(d.dirs, 4u);             // data, t, t/sub, again
    EXPECT_EQ(d.mounts, 0u);
    const auto tdu = testing::du_of(tmpfs);
    EXPECT_EQ(run.node("t").size, tdu.bytes);
    EXPECT_EQ(run.node("t").disk, tdu.disk);
    EXPECT_EQ(run.node("t").dirs, 1u);
    EXPECT_FALSE(run.node("t").denied);
    for (const char* rel : {"p q", "s", "bound"}) {
      EXPECT_NE(run.node(rel).mount, 0) << rel << ": virtual ones are never entered";
      EXPECT_EQ(run.node(rel).size, 0u) << rel;
    }
  }

  // The children pages agree: the mount point lists as empty.
  for (const std::string& p : {procfs, sysfs + "/", bound}) {
    DirListing l = enum_dir(p, CANCEL_FALSE);
    EXPECT_TRUE(l.entries.empty()) << p;
    EXPECT_FALSE(l.denied) << p;
  }
  EXPECT_EQ(enum_dir(tmpfs, CANCEL_FALSE).entries.size(), 2u);
  // A root on a virtual file system, however it is spelled.
  for (const std::string& r : {procfs + "/", root + "//s", bound + "/self"}) {
    ScanRun inside = scan_to_end(r);
    EXPECT_EQ(inside.final_event().bytes, 0u) << r;
    EXPECT_EQ(inside.tree->tree.size(), 1u) << r;
    EXPECT_FALSE(inside.tree->tree.node(0).denied) << r;
    EXPECT_NE(inside.tree->tree.node(0).mount, 0) << r;
  }
  std::printf("QK-CHILD-RAN\n");
}

TEST(VirtualFs, MountPointsInsideTheTreeAreNotEnteredUnlessAskedAndNeverWhenVirtual) {
  if (::geteuid() != 0) QUARROW_SKIP("mounting needs root (CI runs as root)");
  TempTree t;
  t.file("top", 5);
  for (const char* d : {"p q", "s", "t", "bound", "data", "again"}) t.dir(d);
  auto child = testing::run_test_in_child("VirtualFsChild.ChildHalf", MOUNTS_ENV, t.root(),
                                          /*as_nobody=*/false);
  if (child.out.find("QK-SKIP") != std::string::npos)
    QUARROW_SKIP("no private mount namespace here: " << child.out);
  EXPECT_TRUE(child.passed()) << child.out;
  EXPECT_NE(child.out.find("QK-CHILD-RAN"), std::string::npos) << child.out;
}

}  // namespace
}  // namespace quarrow::scanner
