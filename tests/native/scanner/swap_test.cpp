// The walk stays inside the tree it was given: a folder that turns into a
// symbolic link between being listed and being opened is never followed,
// whichever way the scan or the children listing opens it.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "fixture.h"

namespace quarrow::scanner {
namespace {

using testing::scan_to_end;
using testing::ScanRun;
using testing::TempTree;

struct HookGuard {
  ~HookGuard() { set_listing_hook_for_tests(nullptr); }
};
struct BudgetGuard {
  explicit BudgetGuard(int budget) { set_dir_fd_budget_for_tests(budget); }
  ~BudgetGuard() { set_dir_fd_budget_for_tests(-1); }
};
// Without openat2, a path below the root is opened one name at a time.
struct Openat2Guard {
  explicit Openat2Guard(bool allowed) { set_openat2_for_tests(allowed); }
  ~Openat2Guard() { set_openat2_for_tests(true); }
};

// The size of the file a followed link would bring into the totals.
constexpr uint64_t BIG = 1ULL << 30;

void put_file(int dirfd, const char* name, uint64_t size) {
  int f = ::openat(dirfd, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(f, 0) << name;
  ASSERT_EQ(::ftruncate(f, static_cast<off_t>(size)), 0);
  ::close(f);
}

// Makes root/N/N/.../N, `levels` folders deep, from fds since it may reach
// beyond PATH_MAX; fill(fd, depth) fills each folder, the root being depth 0.
template <class Fill>
void make_chain(const std::string& root, const std::string& name, int levels, Fill fill) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int d = 0;; ++d) {
    fill(fd, d);
    if (d == levels) break;
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    ASSERT_GE(sub, 0);
    fd = sub;
  }
  ::close(fd);
}

int open_depth(const std::string& root, const std::string& name, int depth) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int d = 0; d < depth && fd >= 0; ++d) {
    int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(fd);
    fd = sub;
  }
  return fd;
}

std::string path_at(const std::string& root, const std::string& name, int depth) {
  std::string p = root;
  for (int d = 0; d < depth; ++d) p += "/" + name;
  return p;
}

// Replaces the folder at `depth` of the chain with a link to `target`; the
// real folder is moved into `park`, so its content is neither lost nor met.
bool swap_for_link(const std::string& root, const std::string& name, int depth,
                   const std::string& target, const std::string& park) {
  static std::atomic<int> parked{0};
  int parent = open_depth(root, name, depth - 1);
  int into = ::open(park.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const std::string as = "p" + std::to_string(parked++);
  bool ok = parent >= 0 && into >= 0 && ::renameat(parent, name.c_str(), into, as.c_str()) == 0 &&
            ::symlinkat(target.c_str(), parent, name.c_str()) == 0;
  if (parent >= 0) ::close(parent);
  if (into >= 0) ::close(into);
  return ok;
}

// A chain whose every folder holds a 1-byte file "f", and a place outside it
// where the rest of the path exists too, ending in a big file: whatever
// follows a link swapped in at `swapped_at` finds that file.
struct SwapFixture {
  TempTree tree, outside;
  std::string name;

  SwapFixture(size_t name_len, int levels, int listed_at, int swapped_at) : name(name_len, 'n') {
    make_chain(tree.root(), name, levels, [](int fd, int) { put_file(fd, "f", 1); });
    outside.dir("park");
    outside.dir("target");
    const int rest = listed_at - swapped_at;
    make_chain(outside.path("target"), name, rest, [&](int fd, int d) {
      if (d == rest) put_file(fd, "big", BIG);
    });
  }
  std::string at(int depth) const { return path_at(tree.root(), name, depth); }
  bool swap(int depth) const {
    return swap_for_link(tree.root(), name, depth, outside.path("target"), outside.path("park"));
  }
};

struct SwapCase {
  const char* what;
  int budget;  // -1: folders open relative to their parent's fd; 0: by their path
  size_t name_len;
  int levels, listed_at, swapped_at;
};

// Paths of the 120-character chains pass PATH_MAX at about depth 34.
const SwapCase SWAP_CASES[] = {
    {"relative open", -1, 1, 4, 2, 2},
    {"whole path", 0, 1, 4, 2, 2},
    {"whole path through a swapped ancestor", 0, 1, 4, 3, 1},
    {"relative open beyond PATH_MAX", -1, 120, 40, 38, 38},
    {"piecewise path beyond PATH_MAX", 0, 120, 40, 38, 38},
    {"piecewise path through a swapped ancestor", 0, 120, 40, 38, 20},
};

TEST(LinkSwap, FolderTurnedLinkBeforeItIsOpenedIsNeverFollowed) {
  for (const auto& c : SWAP_CASES)
    for (bool openat2 : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (openat2 ? "" : ", without openat2"));
      Openat2Guard resolve(openat2);
      SwapFixture fx(c.name_len, c.levels, c.listed_at, c.swapped_at);
      const std::string listed = fx.at(c.listed_at);
      if (c.name_len > 1) {
        EXPECT_GT(listed.size(), size_t{PATH_MAX});
      }
      std::atomic<bool> swapped{false};
      {
        HookGuard hook;
        BudgetGuard budget(c.budget);
        set_listing_hook_for_tests([&](const std::string& p) {
          if (p == listed && !swapped.exchange(true)) {
            EXPECT_TRUE(fx.swap(c.swapped_at));
          }
        });
        ScanRun run = scan_to_end(fx.tree.root());
        ASSERT_TRUE(swapped.load());

        // Everything above the swapped folder, nothing from where the link leads.
        const uint64_t k = static_cast<uint64_t>(c.listed_at);
        const auto& d = run.final_event();
        EXPECT_FALSE(d.cancelled);
        EXPECT_LT(d.bytes, BIG);
        EXPECT_EQ(d.files, k);
        EXPECT_EQ(d.dirs, k) << "the folder that became a link counts as an empty one";
        const ScanTree& tree = run.tree->tree;
        ASSERT_EQ(tree.size(), k + 1);
        const TreeNode& n = tree.node(static_cast<NodeIdx>(k));
        EXPECT_TRUE(n.done);
        EXPECT_FALSE(n.denied);
        EXPECT_FALSE(n.timed_out);
        EXPECT_EQ(n.size + n.disk + n.files + n.dirs, 0u);
        EXPECT_TRUE(tree.children(static_cast<NodeIdx>(k)).empty());
        EXPECT_EQ(tree.node(0).size, d.bytes);
        EXPECT_EQ(tree.node(0).dirs, k);
      }
    }
}

// The children pages list a folder of the tree by its path long after the
// scan: only the scan root may lead through links, never a name below it.
TEST(LinkSwap, ListingBelowTheRootNeverFollowsASwappedFolder) {
  for (const auto& c : SWAP_CASES)
    for (bool openat2 : {true, false}) {
      if (c.budget >= 0) continue;  // the scan's descriptors play no part here
      SCOPED_TRACE(std::string(c.what) + (openat2 ? "" : ", without openat2"));
      Openat2Guard resolve(openat2);
      for (int swapped_at : {c.listed_at, c.listed_at / 2}) {
        SwapFixture fx(c.name_len, c.levels, c.listed_at, swapped_at);
        const size_t root_len = fx.tree.root().size();
        ASSERT_EQ(enum_dir(fx.at(c.listed_at), CANCEL_FALSE, root_len).entries.size(), 2u);
        ASSERT_TRUE(fx.swap(swapped_at));
        DirListing l = enum_dir(fx.at(c.listed_at), CANCEL_FALSE, root_len);
        EXPECT_TRUE(l.entries.empty()) << "swapped at depth " << swapped_at;
        EXPECT_FALSE(l.denied || l.timed_out || l.cancelled);
        // Above the swap nothing changed but the link, now a link row.
        DirListing above = enum_dir(fx.at(swapped_at - 1), CANCEL_FALSE, root_len);
        ASSERT_EQ(above.entries.size(), 2u);
        for (const auto& e : above.entries) {
          if (e.name == fx.name) {
            EXPECT_TRUE(e.is_dir && e.is_symlink);
          }
        }
      }
    }
}

// The root is the user's own choice: a link there is followed, as is a link
// in the path leading to it.
TEST(LinkSwap, RootReachedThroughALinkIsScanned) {
  SwapFixture fx(1, 3, 3, 3);
  const std::string via = fx.outside.path("via");
  ASSERT_EQ(::symlink(fx.tree.root().c_str(), via.c_str()), 0);
  for (const std::string& root : {via, via + "/", via + "/n"}) {
    ScanRun run = scan_to_end(root);
    const uint64_t levels = root == via + "/n" ? 3 : 4;
    EXPECT_EQ(run.final_event().files, levels) << root;
    EXPECT_FALSE(run.tree->tree.node(0).denied) << root;
    EXPECT_EQ(enum_dir(root, CANCEL_FALSE, root.size()).entries.size(), 2u) << root;
  }
}

}  // namespace
}  // namespace quarrow::scanner
