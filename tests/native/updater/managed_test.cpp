// Whether the running program may be replaced in place: a copy that the user
// cannot write, or one in a folder the user cannot write (what a package
// manager installs under /usr/bin), is never updated by the program itself.
// Judged as the unprivileged user 65534, since root may write anything.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
