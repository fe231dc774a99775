// What a drop from the file manager names, and the folder it scans.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "shell/drop.h"

namespace fs = std::filesystem;
using quarrow::shell::drop::first_folder;
using quarrow::shell::drop::local_paths;
using namespace std::string_literals;

TEST(Drop, LocalPathsOfAUriList) {
  std::array<char, 256> host{};
  ASSERT_EQ(gethostname(host.data(), host.size() - 1), 0);
  const std::string here = host.data();
  struct Case {
    std::string list;
    std::vector<std::string> paths;
  } cases[] = {
      {"file:///home/ann/Music\r\n", {"/home/ann/Music"}},
      // Percent-escapes are bytes; a name that is not UTF-8 stays those bytes.
      {"file:///tmp/My%20Folder%2C%22x%22%3Cy%3E\r\n", {"/tmp/My Folder,\"x\"<y>"}},
      {"file:///tmp/caf%C3%A9/%FF%FEold\r\n", {"/tmp/caf\xC3\xA9/\xFF\xFEold"}},
      {"file:///tmp/line%0Abreak", {"/tmp/line\nbreak"}},
      // Several items in order; LF alone and a closing NUL are accepted.
      {"file:///a\nfile:///b\r\nfile:///c\r\n\0"s, {"/a", "/b", "/c"}},
      // Hosts of this machine only.
      {"file://localhost/x\r\nFILE://LOCALHOST/y\r\nfile://" + here + "/z\r\n", {"/x", "/y", "/z"}},
      {"file://elsewhere.example/x\r\n", {}},
      // Comments, other schemes and broken entries are skipped, the rest kept.
      {"# from the file manager\r\nhttps://quarrow.app/\r\nsmb://nas/share\r\nfile:///ok\r\n",
       {"/ok"}},
      {"file:relative\r\nfile://\r\nfile:///bad%2\r\nfile:///bad%zz\r\nfile:///ok\r\n", {"/ok"}},
      {"file:///nul%00x\r\nfile:///slash%2Fx\r\nfile:///slash%2fx\r\nfile:///q?x=1\r\n", {}},
      // A raw NUL refuses its line, wherever it stands in it; the next line
      // still counts.
      {"file:///tmp\0/x\r\nfile:///ok\r\n"s, {"/ok"}},
      {"file:///a\0\r\nfile:///b\0\nfile:///c\r\n\0\0"s, {"/c"}},
      {"\0file:///a\r\n"s, {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(local_paths(c.list), c.paths) << c.list;
}

// A raw NUL in a dropped line would stop the name the kernel sees early,
// at another folder: the line is refused, and the good folder after it is
// the one scanned.
TEST(Drop, ARawNulNeverPicksTheFolder) {
  const fs::path root = fs::path(::testing::TempDir()) / "quarrow-drop-nul-test";
  fs::remove_all(root);
  fs::create_directories(root / "outside");
  fs::create_directories(root / "good");
  const std::string list = "file://" + (root / "outside").string() + std::string(1, '\0') +
                           "/inside\r\nfile://" + (root / "good").string() + "\r\n";
  EXPECT_EQ(first_folder(local_paths(list)), (root / "good").string());
  EXPECT_EQ(first_folder({(root / "outside").string() + std::string(1, '\0') + "x",
                          (root / "good").string()}),
            (root / "good").string());
  fs::remove_all(root);
}

TEST(Drop, FirstFolderSkipsFilesAndMissingItems) {
  const fs::path root = fs::path(::testing::TempDir()) / "quarrow-drop-test";
  fs::remove_all(root);
  const fs::path folder = root / "folder\xFF";  // not UTF-8
  fs::create_directories(folder);
  const fs::path other = root / "other";
  fs::create_directories(other);
  std::ofstream(root / "file.txt") << "x";
  fs::create_directory_symlink(folder, root / "link");

  const std::string file = (root / "file.txt").string();
  const std::string missing = (root / "missing").string();
  EXPECT_EQ(first_folder({file, missing, folder.string(), other.string()}), folder.string());
  EXPECT_EQ(first_folder({(root / "link").string()}), (root / "link").string());
  EXPECT_EQ(first_folder({file, missing}), std::nullopt);
  EXPECT_EQ(first_folder({}), std::nullopt);
  fs::remove_all(root);
}
