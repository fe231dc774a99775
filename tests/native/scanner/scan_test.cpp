/*
 * Builds small trees on disk, lists single folders with enum_dir or scans whole trees with
 * scan_to_end, and checks the outcome against hand-worked numbers, against du, or both. The
 * listing tests fix the rules that the totals rest on: how links are classed, what counts as
 * denied, and when a listing stops early. The scan tests then compare the final event, the tree
 * nodes and the JSON text of the same run. The listing limit is state shared by all listings, so a
 * test changes it only through a guard. The permission case runs in two halves, root building the
 * tree and a child process without root's rights scanning it.
 */
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"
#include "scanner/text.h"
#include "skip.h"

namespace quarrow::scanner {
namespace {

using testing::scan_to_end;
using testing::ScanRun;
using testing::TempTree;
using ::testing::UnorderedElementsAreArray;

// Restores the shipped listing limit however the test ends.
struct LimitGuard {
  // The limit reaches every listing made while the guard lives, those inside a scan included.
  // Guards do not nest: leaving an inner one brings back the shipped limit, not the outer guard's.
  explicit LimitGuard(std::chrono::milliseconds l) { set_listing_limit_for_tests(l); }
  ~LimitGuard() {
    set_listing_limit_for_tests(
        std::chrono::duration_cast<std::chrono::milliseconds>(LISTING_LIMIT));
  }
};

// A folder's or link's own st_size, which every total includes.
uint64_t own_size(const std::string& path) {
  struct stat st;
  // lstat rather than stat, so that a link gives its own length and not its target's. Folder sizes
  // differ between file systems, which is why expected totals ask for them here instead of naming
  // a number.
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return static_cast<uint64_t>(st.st_size);
}

// The pointer leads into the listing's own entries, so it holds only as long as that listing lives
// unchanged. A name that is absent gives null.
const ChildBrief* find(const DirListing& l, const std::string& name) {
  for (const auto& e : l.entries)
    if (e.name == name) return &e;
  return nullptr;
}

TEST(EnumDir, ClassifiesEveryKindOfEntry) {
  TempTree t;
  t.file("plain", 1234);
  t.file(".hidden", 5);
  t.file("empty", 0);
  t.dir("sub");
  t.symlink("plain", "to_file");
  t.symlink("sub", "to_dir");
  t.symlink("nowhere", "dangling");
  // Opening a fifo for reading can block until a writer comes, so a listing has to describe it
  // without such an open.
  ASSERT_EQ(::mkfifo(t.path("fifo").c_str(), 0644), 0);

  DirListing l = enum_dir(t.root(), CANCEL_FALSE);
  EXPECT_FALSE(l.denied || l.timed_out || l.cancelled);
  struct Expect {
    std::string name;
    uint64_t size;
    bool is_dir, is_symlink;
  };
  // A link to a folder sets both flags: is_dir tells of the target, while the size stays the
  // link's own, 3 for "sub". Code that must not follow links therefore has to look at is_symlink
  // as well. A real folder lists with size 0, not with its st_size.
  const Expect want[] = {
      // A link's own length is the length of what it names.
      {"plain", 1234, false, false}, {".hidden", 5, false, false}, {"empty", 0, false, false},
      {"sub", 0, true, false},       {"to_file", 5, false, true},  {"to_dir", 3, true, true},
      {"dangling", 7, false, true},  {"fifo", 0, false, false},
  };
  // The loop below only looks for wanted names; the count is what catches extra ones, such as "."
  // and "..".
  ASSERT_EQ(l.entries.size(), std::size(want));
  for (const auto& w : want) {
    const ChildBrief* e = find(l, w.name);
    ASSERT_NE(e, nullptr) << w.name;
    EXPECT_EQ(e->size, w.size) << w.name;
    EXPECT_EQ(e->is_dir, w.is_dir) << w.name;
    EXPECT_EQ(e->is_symlink, w.is_symlink) << w.name;
  }
}

TEST(EnumDir, OpeningFailuresOtherThanNotADirectoryAreDenied) {
  TempTree t;
  t.file("file", 3);
  // A link that names itself makes the open fail with ELOOP, which is a different failure from a
  // missing path but must be reported in the same way.
  t.symlink("loop", "loop");
  struct Case {
    std::string path;
    bool denied;
  };
  const Case cases[] = {
      {t.path("gone"), true},
      {t.path("loop"), true},  // unreadable, so its total is unknown, not 0
      {t.path("file"), false},
  };
  for (const auto& c : cases) {
    DirListing l = enum_dir(c.path, CANCEL_FALSE);
    EXPECT_EQ(l.denied, c.denied) << c.path;
    EXPECT_TRUE(l.entries.empty()) << c.path;
    EXPECT_FALSE(l.timed_out || l.cancelled) << c.path;
  }
}

TEST(EnumDir, CancelAndTimeLimitAreLookedAtEvery512Entries) {
  TempTree t;
  t.dir("small");
  for (int i = 0; i < 511; ++i) t.file("small/f" + std::to_string(i), 1);
  t.dir("big");
  for (int i = 0; i < 520; ++i) t.file("big/f" + std::to_string(i), 1);
  // Set before any listing starts, so the only question is whether a listing gets far enough to
  // look at it.
  std::atomic<bool> cancel{true};

  DirListing small = enum_dir(t.path("small"), cancel);
  EXPECT_FALSE(small.cancelled) << "no check before the 512th entry";
  EXPECT_EQ(small.entries.size(), 511u);

  DirListing big = enum_dir(t.path("big"), cancel);
  EXPECT_TRUE(big.cancelled);

  // With a limit of 0 the first look at the clock already ends the listing.
  LimitGuard limit(std::chrono::milliseconds(0));
  DirListing slow = enum_dir(t.path("big"), CANCEL_FALSE);
  EXPECT_TRUE(slow.timed_out);
  EXPECT_FALSE(slow.denied);
  // Of the 520 files the first 512 read are kept and the last 8 are never reached: a timeout gives
  // a partial listing, not an empty one.
  EXPECT_EQ(slow.entries.size(), 512u);
  // 511 entries end before the first look at the clock, so even a limit of 0 does not show.
  EXPECT_FALSE(enum_dir(t.path("small"), CANCEL_FALSE).timed_out);
}

TEST(Scan, CountsTheSmallExampleExactly) {
  TempTree t;
  t.dir("a");
  t.dir("b");
  t.file("f", 10);
  // The 7 is the epoch, which has to come back in the final event and in the start event's JSON.
  ScanRun run = scan_to_end(t.root(), 7);
  const auto& d = run.final_event();
  EXPECT_FALSE(d.cancelled);
  EXPECT_EQ(d.epoch, 7u);
  const auto du = testing::du_of(t.root());
  EXPECT_EQ(d.bytes, du.bytes);
  EXPECT_EQ(d.disk, du.disk);
  // The root's own entry is part of the bytes, although the root is not part of the folder count
  // below.
  EXPECT_EQ(d.bytes, 10u + own_size(t.root()) + own_size(t.path("a")) + own_size(t.path("b")));
  EXPECT_EQ(d.files, 1u);
  EXPECT_EQ(d.dirs, 2u) << "each real folder below the root, once";
  // Progress counts the root as well: root, a and b make 3, where the final event says 2. Once the
  // scan is over, done and total must meet.
  EXPECT_EQ(run.handle->control()->done_dirs.load(), 3u);
  EXPECT_EQ(run.handle->control()->total_dirs.load(), 3u);
  const TreeNode& root = run.tree->tree.node(0);
  EXPECT_EQ(run.tree->tree.fs_name(0), t.root());
  EXPECT_EQ(root.size, d.bytes);
  EXPECT_EQ(root.disk, d.disk);
  EXPECT_EQ(root.files, 1u);
  EXPECT_EQ(root.dirs, 2u);
  EXPECT_TRUE(root.done);
  EXPECT_TRUE(run.node("a").done);
  EXPECT_TRUE(run.node("b").done);
  ASSERT_FALSE(run.events.empty());
  // The text is compared as a whole. The JSON library sorts object keys, hence epoch, path, t. The
  // root's path goes in unescaped, so it must hold nothing that JSON would escape.
  EXPECT_EQ(run.events.front().to_json().dump(),
            R"({"epoch":7,"path":")" + t.root() + R"(","t":"start"})");
}

TEST(Scan, RootsThatAreNoDirectory) {
  TempTree t;
  t.file("file", 99);
  t.dir("empty");
  struct Case {
    std::string root;
    bool denied;
    uint64_t bytes;  // an empty folder still has its own entry
  };
  // A plain file as the root adds nothing, not even its 99 bytes, and is not denied. A missing
  // root is denied and counts as one unreadable folder. Both still end as a finished scan, not a
  // cancelled one.
  const Case cases[] = {
      {t.path("file"), false, 0},
      {t.path("missing"), true, 0},
      {t.path("empty"), false, own_size(t.path("empty"))},
  };
  for (const auto& c : cases) {
    ScanRun run = scan_to_end(c.root);
    const auto& d = run.final_event();
    EXPECT_FALSE(d.cancelled) << c.root;
    EXPECT_EQ(d.bytes, c.bytes) << c.root;
    EXPECT_EQ(d.files, 0u) << c.root;
    EXPECT_EQ(d.dirs, 0u) << c.root;
    EXPECT_EQ(d.unreadable, c.denied ? 1u : 0u) << c.root;
    EXPECT_TRUE(run.tree->tree.node(0).done) << c.root;
    EXPECT_EQ(run.tree->tree.node(0).denied, c.denied) << c.root;
    EXPECT_EQ(run.tree->tree.size(), 1u);
  }
}

TEST(Scan, LinksFollowTheCountingRules) {
  TempTree t;
  t.dir("real");
  t.file("real/f", 4);
  t.symlink("real", "to_dir");
  t.symlink("real/f", "to_file");
  t.symlink("nowhere", "dangling");
  t.symlink(".", "real/loop");  // entered, this would never end
  t.dir("other");
  t.file("other/big", 1000);
  t.hardlink("other/big", "other/big2");
  t.hardlink("other/big", "real/big3");

  ScanRun run = scan_to_end(t.root());
  const auto& d = run.final_event();
  // Files: f, to_dir, to_file, dangling, loop, big, big2, big3: a link to a
  // folder is a link, and every name of a file is one.
  EXPECT_EQ(d.files, 8u);
  // Folders: real and other. Sizes as du counts them: links by their own
  // length, the three names of big once.
  EXPECT_EQ(d.dirs, 2u);
  const auto du = testing::du_of(t.root());
  EXPECT_EQ(d.bytes, du.bytes);
  EXPECT_EQ(d.disk, du.disk);
  // The three nodes are the root, real and other.
  EXPECT_EQ(run.tree->tree.size(), 3u) << "links to directories never become nodes";
  EXPECT_EQ(run.node("real").dirs, 0u);
  // big is counted under other/big, its name first in byte order, and real
  // holds only its own entry, f and the link "loop" (".", 1 byte).
  EXPECT_EQ(run.node("real").size, own_size(t.path("real")) + 4u + 1u);
  // big and big2 both lie in this folder, yet its 1000 bytes are added once.
  EXPECT_EQ(run.node("other").size, own_size(t.path("other")) + 1000u);
  EXPECT_EQ(run.tree->tree.node(0).dirs, 2u);
}

// Totals against du on a random tree with sparse files, hard links and
// links: both sizes, every count.
TEST(Scan, AgreesWithDu) {
  TempTree t;
  // A fixed seed gives the same tree on every run, so a failure can be repeated.
  uint64_t seed = 12345;
  // The multiplication wraps modulo 2^64, as unsigned arithmetic may. The low bits of such a
  // generator repeat after short periods, so the callers shift them away before taking a
  // remainder.
  auto next = [&] { return seed = seed * 6364136223846793005ULL + 1442695040888963407ULL; };
  std::vector<std::string> dirs{""};
  for (int i = 0; i < 60; ++i) {
    // Any folder made so far can be the parent, which gives both wide and deep branches and
    // ensures that the parent already exists.
    std::string parent = dirs[(next() >> 33) % dirs.size()];
    std::string d = (parent.empty() ? "" : parent + "/") + "d" + std::to_string(i);
    t.dir(d);
    dirs.push_back(d);
  }
  for (int i = 0; i < 400; ++i) {
    std::string d = dirs[(next() >> 33) % dirs.size()];
    // The bound goes from 1 to 131072 as i % 18 goes from 0 to 17. At i = 0 the remainder is taken
    // by 1, so the file is empty; at i = 17 it can have up to 131071 bytes.
    uint64_t size = (next() >> 40) % (1u << (i % 18));
    const std::string rel = (d.empty() ? "" : d + "/") + "f" + std::to_string(i);
    if (i % 3 == 0) {
      t.data(rel, size);
    } else {
      t.file(rel, size);
    }
  }
  // 5 GiB is 5368709120 bytes, more than 32 bits hold, so a size cut short anywhere on the way
  // would show in the total.
  t.file("sparse", 5ULL << 30);
  t.data("linked", 77777);
  // Index 0 is the root, so dirs[1] is d0 and dirs[5] is d4. The three names of the file thus lie
  // in three different folders.
  t.hardlink("linked", dirs[1] + "/linked.again");
  t.hardlink("linked", dirs[5] + "/linked.third");
  t.symlink(t.path(dirs[1]), dirs[2] + "/to_dir");
  t.symlink("sparse", "sparse.link");

  const std::string r = "'" + t.root() + "'";
  // find does not follow links here, so a link to a folder counts among the names and not among
  // the folders, as in the scan. Counting lines works because no generated name has a newline;
  // -mindepth 1 leaves out the root.
  const uint64_t names = testing::sh_number("find " + r + " -mindepth 1 ! -type d | wc -l");
  const uint64_t real_dirs = testing::sh_number("find " + r + " -mindepth 1 -type d | wc -l");

  ScanRun run = scan_to_end(t.root());
  const auto& d = run.final_event();
  const auto du = testing::du_of(t.root());
  EXPECT_EQ(d.bytes, du.bytes);
  EXPECT_EQ(d.disk, du.disk);
  EXPECT_EQ(d.files, names);
  EXPECT_EQ(d.dirs, real_dirs);
  EXPECT_EQ(run.tree->tree.size(), real_dirs + 1);
  EXPECT_EQ(run.tree->tree.node(0).size, d.bytes);
  EXPECT_EQ(run.tree->tree.node(0).disk, d.disk);
  for (NodeIdx i = 0; i < run.tree->tree.size(); ++i) {
    const TreeNode& n = run.tree->tree.node(i);
    EXPECT_TRUE(n.done);
    EXPECT_FALSE(n.denied || n.timed_out);
  }
}

TEST(Scan, StrangeNamesAreCountedAndSurviveJson) {
  TempTree t;
  // The last two names are not valid UTF-8: 0xff never occurs in it, and 0xe2 0x82 is a three-byte
  // character without its last byte. The JSON library throws when asked to dump such bytes, so
  // names must be made valid before they get there.
  const std::vector<std::string> odd = {
      "new\nline", "quo\"te",     "a,b",         "<script>",      "back\\slash",
      "tab\tx",    "caf\xc3\xa9", "bad\xff\xfe", "trunc\xe2\x82",
  };
  uint64_t size = 1;
  uint64_t bytes = 0;
  for (const auto& n : odd) {
    t.dir(n);                   // every name as a directory
    t.file(n + "/" + n, size);  // holding a file of the same name
    bytes += size;
    // The sizes are powers of three, 1, 3, 9 and so on, 9841 for all nine names. A file that is
    // missed or counted twice therefore changes the sum by an amount that tells which one it was.
    size *= 3;
  }
  ScanRun run = scan_to_end(t.root());
  const auto& d = run.final_event();
  EXPECT_EQ(d.files, odd.size()) << "a directory with an undecodable name was not entered";
  uint64_t dir_sizes = own_size(t.root());
  for (const auto& n : odd) dir_sizes += own_size(t.path(n));
  EXPECT_EQ(d.bytes, bytes + dir_sizes);

  const ScanTree& tree = run.tree->tree;
  std::vector<std::string> shown;
  for (NodeIdx c : tree.children(0)) {
    const TreeNode& n = tree.node(c);
    // This is the name made fit for showing, which may differ from the bytes on disk. Opening the
    // folder needs fs_path_of, as used below.
    const std::string name = tree.name(c);
    EXPECT_TRUE(n.done);
    EXPECT_FALSE(n.denied) << name;
    EXPECT_EQ(n.files, 1u) << name;
    std::string text;
    ASSERT_NO_THROW(text = ChildMeta::from_node(tree, c).to_json().dump());
    // Parsing the dumped text must give the same name back, so quotes, newlines and backslashes
    // were escaped properly.
    EXPECT_EQ(nlohmann::json::parse(text)["n"], name);
    shown.push_back(name);
    // The children command lists a node by its on-disk path.
    DirListing inside = enum_dir(tree.fs_path_of(c), CANCEL_FALSE);
    ASSERT_EQ(inside.entries.size(), 1u) << name;
    // The folder holds a file of its own name, so the listing and the tree must turn the same raw
    // bytes into the same text.
    EXPECT_EQ(inside.entries[0].name, name);
    EXPECT_NO_THROW(ChildMeta::from_brief(inside.entries[0], 0).to_json().dump());
  }
  std::vector<std::string> expect;
  for (const auto& n : odd) expect.push_back(lossy_utf8(n));
  EXPECT_THAT(shown, UnorderedElementsAreArray(expect));
  for (const auto& e : run.events) EXPECT_NO_THROW(e.to_json().dump());
}

// The cases where counting by name or by apparent size alone goes wrong,
// each side by side with du: both sizes.
TEST(Scan, DiskUsageCasesAgreeWithDu) {
  struct Case {
    const char* label;
    std::function<void(const TempTree&)> make;
    uint64_t files, dirs;
  };
  const Case cases[] = {
      {"10 names of one file",
       [](const TempTree& t) {
         t.dir("x");
         t.data("x/one", 1 << 20);
         // Nine more names, name1 to name9, make ten with the first. All ten count as files, while
         // the 1 MiB behind them counts once.
         for (int i = 1; i < 10; ++i) t.hardlink("x/one", "x/name" + std::to_string(i));
       },
       10, 1},
      {"names in several folders and one outside",
       [](const TempTree& t) {
         t.dir("a");
         t.dir("b");
         t.data("a/f", 300000);
         t.hardlink("a/f", "b/f");
         t.hardlink("a/f", "a/again");
       },
       3, 2},
      {"a sparse file",
       [](const TempTree& t) {
         t.file("image", 10ULL << 30);
         t.data("filled", 1 << 20);
       },
       2, 0},
      {"20,000 tiny files",
       [](const TempTree& t) {
         for (int d = 0; d < 20; ++d) {
           t.dir("d" + std::to_string(d));
           for (int i = 0; i < 1000; ++i)
             t.data("d" + std::to_string(d) + "/f" + std::to_string(i), 10);
         }
       },
       20000, 20},
      {"links, a fifo and an empty folder",
       [](const TempTree& t) {
         t.dir("empty");
         t.symlink("empty", "to_dir");
         t.symlink("a/long/way/to/nowhere", "dangling");
         // ASSERT_EQ returns from this lambda only, which is why it returns void. On a failure the
         // case still goes on to its scan, with the test already marked as failed.
         ASSERT_EQ(::mkfifo(t.path("fifo").c_str(), 0644), 0);
       },
       3, 1},
      {"a folder with mode 000",
       [](const TempTree& t) {
         t.dir("closed");
         t.data("closed/inside", 5000);
         // The mode is taken away last, since without root's rights nothing could be created
         // inside afterwards.
         ASSERT_EQ(::chmod(t.path("closed").c_str(), 0), 0);
       },
       // As root du and the scan both read it; as anyone else neither does.
       ::geteuid() == 0 ? 1u : 0u, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempTree t;
    c.make(t);
    {
      ScanRun run = scan_to_end(t.root());
      const auto& d = run.final_event();
      // Nothing is mounted below: du with and without -x agree, and so
      // must the scan (mounts_test.cpp has the trees with mounts in them).
      const auto du = testing::du_of(t.root(), "-x");
      EXPECT_EQ(d.bytes, du.bytes);
      EXPECT_EQ(d.disk, du.disk);
      // The second du run has no -x. Equal results confirm that no other file system lies below,
      // on which the comparison above depends.
      EXPECT_EQ(testing::du_of(t.root()).disk, du.disk);
      EXPECT_EQ(d.files, c.files);
      EXPECT_EQ(d.dirs, c.dirs);
      // Every folder adds up: its own part and its subfolders'.
      const ScanTree& tree = run.tree->tree;
      for (NodeIdx i = 0; i < tree.size(); ++i) {
        uint64_t below = 0;
        // A child's figure already holds everything beneath it, so adding the direct children is
        // enough; going deeper would count folders twice.
        for (NodeIdx k : tree.children(i)) below += tree.node(k).disk;
        EXPECT_EQ(tree.node(i).disk, tree.own_of(i).disk + below) << tree.path_of(i);
      }
    }
  }
}

// Builds a chain of directories whose full path is far beyond PATH_MAX, one
// level at a time from an fd, as nothing else can create it.
TEST(Scan, DirectoriesDeeperThanPathMaxAreListedAndCounted) {
  TempTree t;
  const int levels = 80;
  // Each level adds 121 characters with its slash, so 80 levels make 9680 on top of the root's
  // path. That is more than twice a PATH_MAX of 4096.
  const std::string name(120, 'd');
  int fd = ::open(t.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  uint64_t bytes = 0;
  for (int i = 0; i < levels; ++i) {
    // The name is relative to the open parent, so the kernel is handed 120 characters each time
    // and never the whole path.
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    int f = ::openat(fd, "file", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(f, 0);
    // Sizes run from 1 to 80 and add up to 3240; with the 1000 bytes at the bottom the files hold
    // 4240.
    ASSERT_EQ(::ftruncate(f, i + 1), 0);
    ::close(f);
    bytes += i + 1;
    // The next level is opened before its parent is closed, because the parent's descriptor is the
    // only way to reach it.
    int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    ASSERT_GE(sub, 0);
    fd = sub;
  }
  int f = ::openat(fd, "bottom", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_EQ(::ftruncate(f, 1000), 0);
  ::close(f);
  ::close(fd);
  bytes += 1000;

  ScanRun run = scan_to_end(t.root());
  const auto& d = run.final_event();
  const auto du = testing::du_of(t.root());
  EXPECT_EQ(d.bytes, du.bytes);
  EXPECT_EQ(d.disk, du.disk);
  // Only a lower bound, as the folders' own entries come on top of the file contents; the exact
  // figure is checked against du above.
  EXPECT_GT(d.bytes, bytes);
  EXPECT_EQ(d.files, static_cast<uint64_t>(levels + 1));
  EXPECT_EQ(d.dirs, static_cast<uint64_t>(levels));
  const ScanTree& tree = run.tree->tree;
  ASSERT_EQ(tree.size(), static_cast<size_t>(levels + 1));
  for (NodeIdx i = 0; i < tree.size(); ++i)
    EXPECT_TRUE(tree.node(i).done && !tree.node(i).denied) << i;
  // Each folder has a single subfolder, so node numbers follow the depth: 0 is the root and 80 the
  // deepest folder.
  const NodeIdx deepest = static_cast<NodeIdx>(levels);
  EXPECT_GT(tree.fs_path_of(deepest).size(), 2u * PATH_MAX);
  DirListing bottom = enum_dir(tree.fs_path_of(deepest), CANCEL_FALSE);
  ASSERT_EQ(bottom.entries.size(), 1u);
  EXPECT_EQ(bottom.entries[0].size, 1000u);
  // Spelled with doubled and trailing slashes, it is the same directory.
  std::string doubled;
  // Every slash becomes two, which also makes the path longer still.
  for (char ch : tree.fs_path_of(deepest))
    doubled += ch == '/' ? std::string("//") : std::string(1, ch);
  EXPECT_EQ(enum_dir(doubled + "/", CANCEL_FALSE).entries.size(), 1u);
  // A missing name below a very long path must be told apart from the folder above it: it is
  // denied, not an empty folder.
  EXPECT_TRUE(enum_dir(tree.fs_path_of(deepest) + "/nothing", CANCEL_FALSE).denied);
}

TEST(Scan, SlowListingIsRecordedAsTimedOutWithWhatWasRead) {
  TempTree t;
  t.dir("big");
  for (int i = 0; i < 520; ++i) t.file("big/f" + std::to_string(i), 3);
  t.dir("small");
  t.file("small/x", 4);
  // Set only for the scan and shared by all its folders. small stays under 512 entries and so
  // never meets the limit.
  LimitGuard limit(std::chrono::milliseconds(0));
  ScanRun run = scan_to_end(t.root());
  const auto& d = run.final_event();
  EXPECT_FALSE(d.cancelled);
  const TreeNode& big = run.node("big");
  EXPECT_TRUE(big.done);
  EXPECT_TRUE(big.timed_out);
  EXPECT_FALSE(big.denied);
  EXPECT_EQ(big.files, 512u);
  // All files in big have 3 bytes, so the sum is the same whichever 512 of the 520 were read
  // first: 1536, and 4 for small/x.
  EXPECT_EQ(d.bytes, 512u * 3 + 4 + own_size(t.root()) + own_size(t.path("big")) +
                         own_size(t.path("small")));
  EXPECT_EQ(d.unreadable, 1u) << "a timed-out folder is one that could not be read";
  EXPECT_FALSE(run.node("small").timed_out);
}

// Permission errors need an unprivileged user, and root reads everything.
// The parent builds the fixture, then re-runs this binary as "nobody" on the
// child half of the test.
constexpr const char* AS_NOBODY_ENV = "QK_SCAN_TEST_AS_NOBODY";

TEST(ScanAsNobody, ChildHalf) {
  const char* root = std::getenv(AS_NOBODY_ENV);
  if (!root) QUARROW_SKIP("runs only inside ScanDenied");
  // Root passes over mode bits and would read the locked folder, so the checks below mean
  // something only without its rights.
  ASSERT_NE(::geteuid(), 0u);
  ScanRun run = scan_to_end(root);
  const auto& d = run.final_event();
  EXPECT_FALSE(d.cancelled);
  const std::string r(root);
  // An unreadable folder's own entry counts, as du counts it.
  EXPECT_EQ(d.bytes, 7u + 5u + own_size(r) + own_size(r + "/open") + own_size(r + "/locked"));
  EXPECT_EQ(d.files, 2u);
  // locked counts as a folder although it is denied, but locked/inner stays unknown.
  EXPECT_EQ(d.dirs, 2u);
  EXPECT_EQ(d.unreadable, 1u);
  const TreeNode& locked = run.node("locked");
  EXPECT_TRUE(locked.done);
  EXPECT_TRUE(locked.denied);
  // Reading a folder's own entry needs access to its parent only, so its size is known even when
  // its contents are not.
  EXPECT_EQ(locked.size, own_size(r + "/locked"));
  EXPECT_GT(locked.disk, 0u);
  EXPECT_EQ(locked.files, 0u);
  EXPECT_TRUE(run.node("open").done);
  EXPECT_FALSE(run.node("open").denied);
  EXPECT_FALSE(run.tree->tree.node(0).denied);
  EXPECT_EQ(run.tree->tree.size(), 3u) << "nothing below a denied folder is known";

  // The same folder as the root: it is still denied and counted as unreadable, but no longer as a
  // folder, because the root never is.
  ScanRun locked_root = scan_to_end(std::string(root) + "/locked");
  EXPECT_TRUE(locked_root.tree->tree.node(0).denied);
  EXPECT_EQ(locked_root.final_event().dirs, 0u);
  EXPECT_EQ(locked_root.final_event().unreadable, 1u);
  EXPECT_FALSE(locked_root.final_event().cancelled);
  // Printed only when the body ran to its end. A skipped test does not fail the child process, so
  // the parent looks for this mark as well.
  std::printf("QK-CHILD-RAN\n");
}

TEST(ScanDenied, UnreadableFolderIsDeniedAndTheScanGoesOn) {
  if (::geteuid() != 0) QUARROW_SKIP("needs root to switch to an unprivileged user");
  TempTree t;
  // The child runs as another user and must be able to list the root and pass through it.
  ASSERT_EQ(::chmod(t.root().c_str(), 0755), 0);
  t.dir("open");
  t.file("open/a", 7);
  t.dir("locked");
  t.file("locked/secret", 100);
  t.dir("locked/inner");
  t.file("top", 5);
  // Done after the contents are in place. The folder itself stays visible from the root, whose
  // mode is what governs that.
  ASSERT_EQ(::chmod(t.path("locked").c_str(), 0), 0);

  auto child = testing::run_test_in_child("ScanAsNobody.ChildHalf", AS_NOBODY_ENV, t.root(),
                                          /*as_nobody=*/true);
  const std::string& text = child.out;
  EXPECT_TRUE(child.passed()) << text;
  EXPECT_NE(text.find("QK-CHILD-RAN"), std::string::npos) << text;
}

}  // namespace
}  // namespace quarrow::scanner
