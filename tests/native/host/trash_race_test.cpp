// Moving to the Trash and back under hostile timing and on a full disk:
// nothing outside the scanned folder is ever moved or counted, and no
// answer says a move happened that did not.
#include <fcntl.h>
#include <stdio.h>
#include <sys/mount.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "session.h"
#include "skip.h"

namespace {

using namespace qsession;

// Swaps `a` and `b` (one of them a link) over and over until stopped, as
// someone else who can write to the scanned folder might.
class Swapper {
 public:
  Swapper(std::string a, std::string b) : a_(std::move(a)), b_(std::move(b)) {
    thread_ = std::thread([this] {
      while (!stop_.load(std::memory_order_relaxed)) {
        if (::renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE) == 0)
          swapped_ ^= 1;
      }
    });
  }
  // Stops, and leaves both names as they were at the start.
  ~Swapper() {
    stop_ = true;
    thread_.join();
    if (swapped_) ::renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE);
  }
  Swapper(const Swapper&) = delete;
  Swapper& operator=(const Swapper&) = delete;

 private:
  std::string a_, b_;
  std::atomic<bool> stop_{false};
  int swapped_ = 0;
  std::thread thread_;
};

constexpr auto RACE_TIME = std::chrono::seconds(8);
constexpr int RACE_ATTEMPTS = 300;

// While root/a/f is moved to the Trash, root/a keeps trading places with a
// link to a folder outside holding a file of the same name. The outside
// file never moves; an answer of ok means the inside file went and can come
// back; a refusal means nothing moved.
TEST(TrashRace, ALinkSwappedInDuringAMoveNeverLetsItLeaveTheScannedFolder) {
  TempDir home;
  const std::string r = home / "r", out = home / "outside";
  home.file("outside/f", 333);
  fs::create_directories(r);
  fs::create_directory_symlink(out, r + "/.swap");  // the link that trades places with a
  Session s(home);
  int moved = 0, refused = 0, attempts = 0;
  const auto until = std::chrono::steady_clock::now() + RACE_TIME;
  for (; attempts < RACE_ATTEMPTS && std::chrono::steady_clock::now() < until; ++attempts) {
    fs::create_directories(r + "/a");
    std::ofstream(r + "/a/f") << "inside";
    const uint64_t e = s.scan(r);
    json answer;
    {
      Swapper swap(r + "/a", r + "/.swap");
      answer = s.call("trash_entry", {{"epoch", e}, {"path", r + "/a/f"}});
    }
    ASSERT_EQ(slurp(out + "/f"), std::string(333, 'x'))
        << "attempt " << attempts << ": " << answer.dump();
    ASSERT_TRUE(fs::is_symlink(r + "/.swap"));
    if (answer["ok"] == true) {
      ++moved;
      EXPECT_FALSE(fs::exists(r + "/a/f")) << answer.dump();
      // The answer is the inside file's, and Undo finds it.
      EXPECT_EQ(answer["result"]["bytes"], 6);
      s.ok("restore_entry", {{"epoch", e}, {"path", r + "/a/f"}});
      EXPECT_EQ(slurp(r + "/a/f"), "inside");
    } else {
      ++refused;
      EXPECT_EQ(slurp(r + "/a/f"), "inside") << answer.dump();
    }
    fs::remove_all(r + "/a");
  }
  // Hundreds of attempts in an ordinary build; a sanitized one is far
  // slower and makes a few, which still must not let anything escape.
  EXPECT_GE(attempts, 3);
  if (attempts >= 50) {
    EXPECT_GT(moved, 0) << "no attempt got through: the race was not run";
  }
  std::printf("%d attempts: %d moved, %d refused, 0 escaped\n", attempts, moved, refused);
  EXPECT_TRUE(snapshot(home / "data/Trash/files").empty());
}

// A folder put back from the Trash is measured through the folder itself:
// a link swapped in at its place never adds what it leads to.
TEST(TrashRace, ALinkSwappedInDuringARestoreNeverAddsWhatItLeadsTo) {
  TempDir home;
  const std::string r = home / "r", out = home / "outside";
  fs::create_directories(out);
  {
    std::ofstream big(out + "/big");
    big.close();
    fs::resize_file(out + "/big", 1ull << 30);  // 1 GiB, sparse
  }
  Session s(home);
  int attempts = 0;
  const auto until = std::chrono::steady_clock::now() + RACE_TIME;
  for (; attempts < RACE_ATTEMPTS / 3 && std::chrono::steady_clock::now() < until; ++attempts) {
    fs::create_directories(r + "/d");
    std::ofstream(r + "/d/small") << "ten bytes!";
    fs::create_directory_symlink(out, r + "/.swap");
    const uint64_t e = s.scan(r);
    s.ok("trash_entry", {{"epoch", e}, {"path", r + "/d"}});
    {
      Swapper swap(r + "/d", r + "/.swap");
      (void)s.call("restore_entry", {{"epoch", e}, {"path", r + "/d"}});
    }
    const json root = s.page(e);
    ASSERT_LT(root["s"].get<uint64_t>(), 1u << 20) << "attempt " << attempts << ": " << root.dump();
    fs::remove_all(r);
    fs::remove_all(home / "data/Trash");
  }
  EXPECT_GE(attempts, 3);
}

// Entries of a Trash below the scanned folder: moving them would break the
// Trash's records and free nothing.
TEST(TrashRace, EntriesInsideATrashAreRefused) {
  TempDir home;
  home.file("stuff/x", 5);
  home.file("vol/.Trash-1000/files/y", 3);
  home.file("vol/.Trash/1000/files/z", 3);
  Session s(home);
  uint64_t e = s.scan(home.path());
  s.ok("trash_entry", {{"epoch", e}, {"path", home / "stuff/x"}});
  e = s.scan(home.path());
  const auto disk = std::make_pair(snapshot(home / "data/Trash"), snapshot(home / "vol"));
  for (const std::string rel :
       {"data/Trash/files/x", "data/Trash/info/x.trashinfo", "data/Trash/files", "data/Trash",
        "vol/.Trash-1000/files/y", "vol/.Trash-1000", "vol/.Trash/1000/files/z"}) {
    EXPECT_EQ(s.refused("trash_entry", {{"epoch", e}, {"path", home / rel}}),
              "已在回收站中: " + home / rel);
    EXPECT_EQ(s.refused("trash_preview", {{"epoch", e}, {"path", home / rel}}),
              "已在回收站中: " + home / rel);
  }
  EXPECT_EQ(std::make_pair(snapshot(home / "data/Trash"), snapshot(home / "vol")), disk);
}

// A small file system of its own, mounted for one test and always taken
// down again.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(const std::string& at) : at_(at) {
    fs::create_directories(at);
    ok_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=512k") == 0;
  }
  ~SmallTmpfs() {
    if (ok_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string at_;
  bool ok_ = false;
};

// A full disk: the record cannot be written, so nothing moves and the
// answer says so; no item lies in the Trash without its record.
TEST(TrashRace, AFullDiskRefusesTheMoveAndLeavesNoItemWithoutItsRecord) {
  if (::geteuid() != 0) QUARROW_SKIP("mounting needs root (CI runs as root)");
  TempDir home;
  // The user's data folder, and so the Trash, on a small file system of
  // its own, which also holds the scanned folder.
  SmallTmpfs mounted(home / "data");
  ASSERT_TRUE(mounted.ok()) << "mount tmpfs";
  const std::string vol = home / "data/vol", trash = home / "data/Trash";
  fs::create_directories(vol);
  std::ofstream(vol + "/f") << "keep me";
  // The Trash exists already; only the record needs room now.
  fs::create_directories(trash + "/files");
  fs::create_directories(trash + "/info");
  Session s(home);
  const uint64_t e = s.scan(vol);
  {
    std::ofstream fill(vol + "/fill");
    std::string block(4096, 'z');
    while (fill.write(block.data(), static_cast<std::streamsize>(block.size()))) fill.flush();
  }
  const std::string error = s.refused("trash_entry", {{"epoch", e}, {"path", vol + "/f"}});
  EXPECT_EQ(error, "移到回收站失败: No space left on device");
  EXPECT_EQ(slurp(vol + "/f"), "keep me");
  EXPECT_TRUE(fs::is_empty(trash + "/files"));
  EXPECT_TRUE(fs::is_empty(trash + "/info"));
  fs::remove(vol + "/fill");
  // With room again, the same move goes through and can be undone.
  EXPECT_EQ(s.ok("trash_entry", {{"epoch", e}, {"path", vol + "/f"}})["files"], 1);
  EXPECT_EQ(slurp(trash + "/files/f"), "keep me");
  EXPECT_NE(slurp(trash + "/info/f.trashinfo").find("\nPath=" + vol + "/f\n"), std::string::npos);
  s.ok("restore_entry", {{"epoch", e}, {"path", vol + "/f"}});
  EXPECT_EQ(slurp(vol + "/f"), "keep me");
}

}  // namespace
