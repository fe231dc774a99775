// Whether the running program may be replaced in place: a copy that the user
// cannot write, or one in a folder the user cannot write (what a package
// manager installs under /usr/bin), is never updated by the program itself.
// Judged as the unprivileged user 65534, since root may write anything.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

#include "as_nobody.h"
#include "fixture.h"
#include "updater/install.h"

namespace {

using qk_test::as_nobody;
using updater_test::TempDir;
using updater_test::write_file;

// The user the check runs as: 65534 when the tests run as root, else the
// tester, who is unprivileged already.
uid_t test_user() {
  return ::geteuid() == 0 ? 65534 : ::geteuid();
}

// in_place_blocker(path) as the test user: "-" for nothing, else the reason.
std::string blocker_as_user(const std::string& path) {
  return as_nobody([&] { return quarrow::updater::in_place_blocker(path).value_or("-"); });
}

}  // namespace

TEST(InPlaceInstall, OnlyAProgramTheUserMayReplaceIsUpdatedInPlace) {
  TempDir tmp;
  ::chmod(tmp.path().c_str(), 0755);  // the test user must reach the cases
  const uid_t user = test_user();
  struct Case {
    const char* name;
    bool file_mine, folder_mine;
    const char* blocked;  // the reason names this path, or nullptr: not blocked
  } cases[] = {
      {"both_mine", true, true, nullptr},
      {"read_only_copy", false, true, "read_only_copy/quarrow"},
      {"system_folder", true, false, "system_folder"},
      {"neither", false, false, "neither/quarrow"},
  };
  for (const auto& c : cases) {
    const std::string dir = tmp.mkdir(c.name);
    const std::string exe = dir + "/quarrow";
    write_file(exe, "#!/bin/sh\n", 0755);
    // Not the test user's: root's, mode 0755 (or, for a tester who is not
    // root, a mode that leaves the owner no writing either).
    if (c.file_mine)
      ASSERT_EQ(::chown(exe.c_str(), user, static_cast<gid_t>(-1)), 0);
    else if (::geteuid() != 0)
      ::chmod(exe.c_str(), 0555);
    if (c.folder_mine)
      ASSERT_EQ(::chown(dir.c_str(), user, static_cast<gid_t>(-1)), 0);
    else if (::geteuid() != 0)
      ::chmod(dir.c_str(), 0555);

    const std::string why = blocker_as_user(exe);
    if (!c.blocked) {
      EXPECT_EQ(why, "-") << c.name;
    } else {
      EXPECT_EQ(why.rfind(tmp / c.blocked + " is not writable by this user", 0), 0u)
          << c.name << ": " << why;
    }
    ::chmod(dir.c_str(), 0755);
  }
}

// A link (say /usr/local/bin/quarrow in the user's own folder) is judged by
// the program file it leads to, which is what an install would replace.
TEST(InPlaceInstall, ALinkIsJudgedByItsProgramFile) {
  TempDir tmp;
  ::chmod(tmp.path().c_str(), 0755);
  const std::string sys = tmp.mkdir("sys"), mine = tmp.mkdir("mine");
  write_file(sys + "/quarrow", "#!/bin/sh\n", ::geteuid() == 0 ? 0755 : 0555);
  if (::geteuid() != 0) ::chmod(sys.c_str(), 0555);
  ASSERT_EQ(::chown(mine.c_str(), test_user(), static_cast<gid_t>(-1)), 0);
  ASSERT_EQ(::symlink((sys + "/quarrow").c_str(), (mine + "/quarrow").c_str()), 0);
  const std::string why = blocker_as_user(mine + "/quarrow");
  EXPECT_EQ(why.rfind(sys + "/quarrow is not writable by this user", 0), 0u) << why;
  ::chmod(sys.c_str(), 0755);
}

// What the package manager installed is its to update, whoever runs the
// program: root may write /usr/bin and a root-owned copy that dpkg lists,
// yet neither is replaced in place. Judged as the user running the tests
// (root in CI), who may write every file here.
TEST(InPlaceInstall, APackagedProgramIsManagedWhoeverRunsIt) {
  using quarrow::updater::in_place_blocker;
  TempDir tmp;
  const std::string lists = tmp.mkdir("dpkg-info");
  const std::string opt = tmp.mkdir("opt");
  const std::string listed = opt + "/quarrow", free = opt + "/quarrow-old";
  write_file(listed, "#!/bin/sh\n", 0755);
  write_file(free, "#!/bin/sh\n", 0755);
  ASSERT_EQ(::symlink(listed.c_str(), (opt + "/link").c_str()), 0);
  write_file(lists + "/quarrow:amd64.list", "/.\n" + opt + "\n" + listed + "\n");
  // Near misses: a longer name, the name inside another path.
  write_file(lists + "/other.list", free + ".bak\n/x" + free + "\n" + free + "/\n");
  write_file(lists + "/other.conffiles", free + "\n");  // not a file list

  char env[PATH_MAX];
  ASSERT_TRUE(::realpath("/usr/bin/env", env));
  struct Case {
    std::string path, why;  // why: "-" for nothing
  } cases[] = {
      {free, "-"},
      {listed, listed + " belongs to the package quarrow"},
      {opt + "/link", listed + " belongs to the package quarrow"},
      {"/usr/bin/env",
       std::string(env) + " lies under /usr, which the system's package manager owns"},
  };
  for (const auto& c : cases) EXPECT_EQ(in_place_blocker(c.path, lists).value_or("-"), c.why);

  // The system's own lists: base-files owns /etc/debian_version, which root
  // could overwrite.
  ASSERT_EQ(::access("/var/lib/dpkg/info/base-files.list", R_OK), 0) << "no dpkg database";
  EXPECT_EQ(in_place_blocker("/etc/debian_version").value_or("-"),
            "/etc/debian_version belongs to the package base-files");
}
