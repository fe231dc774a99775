#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scanner/tree.h"

namespace quarrow::scanner {

// Failures print the figures, not the struct's bytes.
void PrintTo(const Tally& t, std::ostream* os) {
  *os << "{bytes " << t.bytes << ", disk " << t.disk << ", files " << t.files << ", dirs " << t.dirs
      << "}";
}

namespace {

using ::testing::ElementsAre;

TEST(TreePath, RootKeepsItsPathAndChildrenJoinWithOneSlash) {
  struct Case {
    std::string root;
    std::vector<std::string> names;
    std::string expect;
  };
  const Case cases[] = {
      {"/", {}, "/"},
      {"/data/", {}, "/data/"},
      {"/data", {}, "/data"},
      {"/", {"a", "b", "c"}, "/a/b/c"},
      {"/data/", {"a", "b", "c"}, "/data/a/b/c"},
      {"/Volumes/Data", {"x"}, "/Volumes/Data/x"},
      {"rel", {"a"}, "rel/a"},
      {"", {"a"}, "/a"},
  };
  for (const auto& c : cases) {
    ScanTree t(c.root);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t.node(0).parent, NO_PARENT);
    NodeIdx at = 0;
    for (const auto& n : c.names) at = t.create(n, at);
    EXPECT_EQ(t.path_of(at), c.expect) << c.root;
    EXPECT_EQ(t.fs_path_of(at), c.expect) << c.root;
  }
}

TEST(TreePath, UndecodableNameIsShownLossyButFoundOnDiskByItsBytes) {
  ScanTree t("/r");
  NodeIdx a = t.create("ok", 0);
  NodeIdx b = t.create("bad\xff", a);
  EXPECT_EQ(t.name(b), "bad\xEF\xBF\xBD");
  EXPECT_EQ(t.fs_name(b), "bad\xff");
  EXPECT_EQ(t.path_of(b), "/r/ok/bad\xEF\xBF\xBD");
  EXPECT_EQ(t.fs_path_of(b), "/r/ok/bad\xff");
}

// A tree of many folders keeps every node and name where it was: nodes live
// in chunks that never move.
TEST(TreeStore, NodesAndNamesStayPutAsTheTreeGrows) {
  ScanTree t("/r");
  const TreeNode* first = &t.node(0);
  NodeIdx last = 0;
  for (int i = 0; i < 20000; ++i) last = t.create("n" + std::to_string(i), i % 2 ? last : 0);
  EXPECT_EQ(first, &t.node(0));
  EXPECT_EQ(t.fs_name(1), "n0");
  EXPECT_EQ(t.name(last), "n19999");
  EXPECT_LT(t.memory_bytes() / t.size(), 120u) << "bytes per folder";
}

TEST(TreeRecord, FiguresRollUpAndEachFolderCountsOnceInItsAncestors) {
  ScanTree t("/");
  NodeIdx a = t.create("a", 0);
  NodeIdx b = t.create("b", a);
  NodeIdx c = t.create("c", 0);
  EXPECT_THAT(t.child_list(0), ElementsAre(a, c));

  t.record(b, {100, 4096, 3}, false, true);
  t.record(b, {999, 999, 9}, true, false);  // a directory is recorded once
  t.record(c, {5, 8, 1}, true, false);
  EXPECT_TRUE(t.node(b).done);
  EXPECT_TRUE(t.node(b).timed_out);
  EXPECT_FALSE(t.node(b).denied);
  EXPECT_EQ(t.node(b).size, 100u);
  EXPECT_EQ(t.node(b).disk, 4096u);
  EXPECT_EQ(t.node(b).dirs, 0u);
  EXPECT_EQ(t.node(a).size, 100u);
  EXPECT_EQ(t.node(a).dirs, 1u);
  EXPECT_FALSE(t.node(a).done);
  EXPECT_EQ(t.node(0).size, 105u);
  EXPECT_EQ(t.node(0).disk, 4104u);
  EXPECT_EQ(t.node(0).files, 4u);
  EXPECT_EQ(t.node(0).dirs, 2u) << "b and c are recorded; a is not yet";
  EXPECT_TRUE(t.node(c).denied);

  // A mount point not entered: no figures and no folder of this scan.
  NodeIdx m = t.create("mnt", 0);
  t.record_mount(m, "ext4");
  EXPECT_TRUE(t.node(m).done);
  EXPECT_EQ(t.mount_type(m), "ext4");
  EXPECT_EQ(t.mount_type(a), "");
  EXPECT_EQ(t.node(0).dirs, 2u);
}

// /r holding a/ (b/ with 7 bytes in 2 files, 1 byte in a itself) and c/;
// every folder's own entry is 10 bytes, 100 on disk.
struct Small {
  ScanTree t{"/r"};
  NodeIdx a = t.create("a", 0);
  NodeIdx b = t.create("b", a);
  NodeIdx c = t.create("c", 0);
  Small() {
    t.record(0, {10, 100, 0}, false, false);
    t.record(a, {11, 100, 1}, false, false);
    t.record(b, {17, 100, 2}, false, false);
    t.record(c, {10, 100, 0}, false, false);
  }
  Tally of(NodeIdx i) const {
    const auto& n = t.node(i);
    return {n.size, n.disk, n.files, n.dirs};
  }
};

TEST(TreeEdit, DetachTakesTheWholeFolderFromEveryAncestor) {
  Small s;
  EXPECT_EQ(s.of(0), (Tally{48, 400, 3, 3}));
  EXPECT_EQ(s.t.detach(s.a), (Tally{28, 200, 3, 2}));  // a counts itself and b
  EXPECT_EQ(s.of(0), (Tally{20, 200, 0, 1}));
  EXPECT_THAT(s.t.child_list(0), ElementsAre(s.c));
  EXPECT_TRUE(s.t.node(s.a).detached);
  EXPECT_TRUE(s.t.node(s.b).detached);
  EXPECT_FALSE(s.t.node(s.c).detached);
  // A cancelled scan's late worker records into the subtree that left.
  NodeIdx late = s.t.create("late", s.b);
  EXPECT_TRUE(s.t.node(late).detached);
  s.t.record(late, {50, 50, 5}, false, false);
  EXPECT_EQ(s.of(0), (Tally{20, 200, 0, 1}));
  EXPECT_THAT(s.t.child_list(0), ElementsAre(s.c));
}

TEST(TreeEdit, FilesComeAndGoAlongTheChainWithoutWrapping) {
  Small s;
  s.t.subtract(s.b, Tally{5, 8, 1, 0});
  EXPECT_EQ(s.of(s.b), (Tally{12, 92, 1, 0}));
  EXPECT_EQ(s.of(s.a), (Tally{23, 192, 2, 1}));
  s.t.add(s.b, Tally{5, 8, 1, 0});
  EXPECT_EQ(s.of(0), (Tally{48, 400, 3, 3}));
  // The disk grew since the scan: more leaves than the tree counted.
  s.t.subtract(s.c, Tally{100, 1000, 1, 1});
  EXPECT_EQ(s.of(s.c), (Tally{0, 0, 0, 0}));
}

TEST(TreeEdit, RelistReplacesAFoldersOwnPartOnly) {
  Small s;
  EXPECT_EQ(s.t.own_of(s.a).bytes, 11u);
  // a now holds its own entry (10), and 40 bytes in 3 files.
  s.t.relist(s.a, {50, 300, 3}, {});
  EXPECT_EQ(s.of(s.a), (Tally{67, 400, 5, 1}));
  EXPECT_EQ(s.of(s.b), (Tally{17, 100, 2, 0}));
  EXPECT_EQ(s.of(0), (Tally{87, 600, 5, 3}));
  s.t.relist(s.a, {10, 100, 0}, {});
  EXPECT_EQ(s.of(0), (Tally{47, 400, 2, 3}));
}

TEST(TreeEdit, AGraftedFolderComesBackWithItsSubtreeAndOnDiskNames) {
  Small s;
  const Tally before = s.of(0);
  Tally gone = s.t.detach(s.a);

  // The folder measured on its own, as a scan of it would record it.
  ScanTree m("/r/a");
  NodeIdx mb = m.create("b\xff", 0);
  m.record(0, {11, 100, 1}, false, false);
  m.record(mb, {17, 100, 2}, true, false);

  NodeIdx back = s.t.graft(0, "a", m);
  EXPECT_EQ(s.of(0), before);
  EXPECT_EQ(s.of(back), (Tally{gone.bytes, gone.disk, gone.files, gone.dirs - 1}));
  EXPECT_THAT(s.t.child_list(0), ElementsAre(s.c, back));
  ASSERT_EQ(s.t.child_list(back).size(), 1u);
  NodeIdx nb = s.t.child_list(back)[0];
  EXPECT_EQ(s.t.path_of(nb), "/r/a/b\xEF\xBF\xBD");
  EXPECT_EQ(s.t.fs_path_of(nb), "/r/a/b\xff");
  EXPECT_TRUE(s.t.node(nb).done);
  EXPECT_TRUE(s.t.node(nb).denied);
  EXPECT_FALSE(s.t.node(nb).detached);
  EXPECT_EQ(s.of(nb), (Tally{17, 100, 2, 0}));
}

// A folder measured again (a Trash that took or gave an entry): the pages
// keep naming the folders that are still there by the same indices.
TEST(TreeEdit, ARefreshedFolderKeepsTheNodesStillThere) {
  Small s;
  NodeIdx g = s.t.create("g", s.a);
  s.t.record(g, {14, 100, 1}, false, false);
  ASSERT_EQ(s.of(0), (Tally{62, 500, 4, 4}));

  // Now a holds b (grown), no g, and a new d/e.
  ScanTree m("/r/a");
  NodeIdx mb = m.create("b", 0);
  NodeIdx md = m.create("d", 0);
  NodeIdx me = m.create("e", md);
  m.record(0, {12, 100, 1}, false, false);
  m.record(mb, {20, 100, 3}, false, false);
  m.record(md, {15, 100, 1}, false, false);
  m.record(me, {10, 100, 0}, true, false);

  s.t.refresh(s.a, m);
  EXPECT_EQ(s.of(s.a), (Tally{57, 400, 5, 3}));
  EXPECT_EQ(s.of(s.b), (Tally{20, 100, 3, 0}));
  EXPECT_EQ(s.of(0), (Tally{77, 600, 5, 5}));
  EXPECT_TRUE(s.t.node(g).detached);
  const auto kids = s.t.child_list(s.a);
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(kids[0], s.b);
  EXPECT_EQ(s.t.path_of(kids[1]), "/r/a/d");
  ASSERT_EQ(s.t.child_list(kids[1]).size(), 1u);
  const NodeIdx e = s.t.child_list(kids[1])[0];
  EXPECT_EQ(s.t.path_of(e), "/r/a/d/e");
  EXPECT_TRUE(s.t.node(e).denied);
  EXPECT_FALSE(s.t.node(e).detached);

  // Measured smaller again: the ancestors lose the difference.
  ScanTree empty("/r/a");
  empty.record(0, {10, 100, 0}, false, false);
  s.t.refresh(s.a, empty);
  EXPECT_EQ(s.of(0), (Tally{30, 300, 0, 2}));
  EXPECT_TRUE(s.t.node(s.b).detached);
  EXPECT_TRUE(s.t.node(e).detached);
  EXPECT_TRUE(s.t.children(s.a).empty());
}

// One file of 1000 bytes (4096 on disk) with names in several folders.
struct Linked {
  ScanTree t{"/r"};
  NodeIdx x = t.create("x", 0);
  NodeIdx y = t.create("y", 0);
  NodeIdx z = t.create("z", y);
  InodeKey key{1, 42};
  // Recorded as a walk would: the first name met carries the sizes.
  void name(NodeIdx folder, const char* n, bool first_met) {
    const bool carries = t.links().add_name(key, folder, n, 1000, 4096, 3);
    EXPECT_EQ(carries, first_met);
    t.record(folder, {carries ? 1000u : 0u, carries ? 4096u : 0u, 1}, false, false);
  }
  Linked() {
    t.record(0, {}, false, false);
    name(z, "f", true);  // met first, but not first in byte order
    name(x, "f", false);
    name(y, "g", false);
    t.settle_links();
  }
  uint64_t disk(NodeIdx i) const { return t.node(i).disk; }
};

TEST(HardLinks, CountedOnceUnderTheNameFirstInByteOrder) {
  Linked l;
  EXPECT_EQ(l.disk(0), 4096u);
  EXPECT_EQ(l.t.node(0).files, 3u) << "every name is a file";
  EXPECT_EQ(l.disk(l.x), 4096u) << "/r/x/f comes first";
  EXPECT_EQ(l.disk(l.y), 0u);
  EXPECT_EQ(l.disk(l.z), 0u);
  EXPECT_EQ(l.t.counted_path(l.key), "/r/x/f");
  // Settling again changes nothing.
  l.t.settle_links();
  EXPECT_EQ(l.disk(l.x), 4096u);
  EXPECT_EQ(l.disk(0), 4096u);
}

TEST(HardLinks, TheNextNameIsChargedWhenTheChargedOneLeavesAndAgainWhenItReturns) {
  Linked l;
  // x leaves (the Trash): y/g comes next in byte order.
  l.t.detach(l.x);
  EXPECT_EQ(l.disk(0), 4096u);
  EXPECT_EQ(l.disk(l.y), 4096u);
  EXPECT_EQ(l.disk(l.z), 0u) << "/r/y/g sorts before /r/y/z/f";
  EXPECT_EQ(l.t.counted_path(l.key), "/r/y/g");

  // x comes back: measured on its own, it counts the file itself; merged,
  // the file is counted once again, under /r/x/f.
  ScanTree m("/r/x");
  ASSERT_TRUE(m.links().add_name(l.key, 0, "f", 1000, 4096, 3));
  m.record(0, {1000, 4096, 1}, false, false);
  m.settle_links();
  NodeIdx back = l.t.graft(0, "x", m);
  EXPECT_EQ(l.disk(0), 4096u);
  EXPECT_EQ(l.disk(back), 4096u);
  EXPECT_EQ(l.disk(l.y), 0u);
  EXPECT_EQ(l.t.node(0).files, 3u);

  // All names gone but one: that one carries it; none: it is gone.
  l.t.detach(l.y);
  EXPECT_EQ(l.disk(back), 4096u);
  l.t.detach(back);
  EXPECT_EQ(l.disk(0), 0u);
  EXPECT_EQ(l.t.links().size(), 0u);
}

TEST(HardLinks, RelistingAFolderKeepsTheCountOnceEverywhere) {
  Linked l;
  // x listed again without f (moved away): y/g takes the count.
  l.t.relist(l.x, {}, {});
  EXPECT_EQ(l.disk(0), 4096u);
  EXPECT_EQ(l.disk(l.x), 0u);
  EXPECT_EQ(l.disk(l.y), 4096u);
  EXPECT_EQ(l.t.node(0).files, 2u);
  // Listed again with f back: it is first again.
  l.t.relist(l.x, {0, 0, 1}, {FoundLink{l.key, "f", 1000, 4096, 3}});
  EXPECT_EQ(l.disk(l.x), 4096u);
  EXPECT_EQ(l.disk(l.y), 0u);
  EXPECT_EQ(l.disk(0), 4096u);
  EXPECT_EQ(l.t.node(0).files, 3u);
  // Listing y again as it is changes nothing.
  l.t.relist(l.y, {0, 0, 1}, {FoundLink{l.key, "g", 1000, 4096, 3}});
  EXPECT_EQ(l.disk(0), 4096u);
  EXPECT_EQ(l.disk(l.y), 0u);
}

TEST(HardLinks, ARefreshedFolderMergesItsNamesWithThoseOutside) {
  Linked l;
  // y measured again: it holds g and z/f, and counts the file itself.
  ScanTree m("/r/y");
  NodeIdx mz = m.create("z", 0);
  ASSERT_TRUE(m.links().add_name(l.key, mz, "f", 1000, 4096, 3));
  EXPECT_FALSE(m.links().add_name(l.key, 0, "g", 1000, 4096, 3));
  m.record(0, {0, 0, 1}, false, false);
  m.record(mz, {1000, 4096, 1}, false, false);
  m.settle_links();
  EXPECT_EQ(m.node(0).disk, 4096u);
  l.t.refresh(l.y, m);
  EXPECT_EQ(l.disk(0), 4096u);
  EXPECT_EQ(l.disk(l.x), 4096u);
  EXPECT_EQ(l.disk(l.y), 0u);
}

TEST(HardLinks, WhatAMoveFreesLeavesOutDataHeldByNamesOutside) {
  Linked l;
  // x holds the count, but y keeps names: moving x frees nothing of it.
  EXPECT_EQ(l.t.frees_of(l.x).frees, 0u);
  EXPECT_EQ(l.t.frees_of(l.x).outside_files, 1u);
  // The root holds every name of it (nlink 3).
  EXPECT_EQ(l.t.frees_of(0).frees, 4096u);
  EXPECT_EQ(l.t.frees_of(0).outside_files, 0u);
}

TEST(TreeDeathTest, OutOfRangeIndexStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScanTree t("/");
  EXPECT_EXIT(t.create("x", 1), ::testing::ExitedWithCode(101), "out of range");
  EXPECT_EXIT((void)t.path_of(7), ::testing::ExitedWithCode(101), "out of range");
  EXPECT_EXIT((void)t.detach(0), ::testing::ExitedWithCode(101), "cannot be detached");
}

std::vector<ChildBrief> briefs(std::initializer_list<uint64_t> sizes) {
  std::vector<ChildBrief> out;
  int i = 0;
  for (auto s : sizes) {
    ChildBrief b;
    b.name = "f" + std::to_string(i++);
    b.size = s;
    b.disk = 100 - s;  // on disk the order is the other way round
    out.push_back(b);
  }
  return out;
}

std::vector<std::string> names(const std::vector<ChildBrief>& v) {
  std::vector<std::string> out;
  for (auto& b : v) out.push_back(b.name);
  return out;
}

TEST(PageFiles, FoldsTheSmallestBeyondTheCap) {
  struct Case {
    const char* label;
    std::vector<ChildBrief> in;
    size_t keep;
    bool by_disk;
    std::vector<std::string> expect;
    uint64_t total, folded_count, folded_bytes;
  };
  const Case cases[] = {
      {"under the cap: listing order, no marker",
       briefs({1, 7, 3}),
       5,
       false,
       {"f0", "f1", "f2"},
       3,
       0,
       0},
      {"exactly the cap", briefs({1, 7, 3}), 3, false, {"f0", "f1", "f2"}, 3, 0, 0},
      {"equal sizes keep listing order",
       briefs({5, 9, 5, 1}),
       2,
       false,
       {"f1", "f0", "__more__"},
       4,
       2,
       6},
      {"by disk", briefs({5, 9, 5, 1}), 2, true, {"f3", "f0", "__more__"}, 4, 2, 14},
      {"cap 0 folds everything", briefs({2, 3}), 0, false, {"__more__"}, 2, 2, 5},
      {"empty", {}, 0, false, {}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    PagedFiles p = page_files(c.in, c.keep, c.by_disk);
    EXPECT_EQ(names(p.entries), c.expect) << c.label;
    EXPECT_EQ(p.total, c.total) << c.label;
    EXPECT_EQ(p.folded_count, c.folded_count) << c.label;
    EXPECT_EQ(p.folded_bytes, c.folded_bytes) << c.label;
    if (c.folded_count) {
      EXPECT_EQ(p.entries.back().size, c.folded_bytes) << c.label;
      EXPECT_EQ(p.entries.back().disk, p.folded_disk) << c.label;
      EXPECT_FALSE(p.entries.back().is_dir);
    }
  }
}

TEST(ChildMetaJson, KeysInFixedOrderAndAbsentOnesLeftOut) {
  ScanTree t("/r");
  NodeIdx lib = t.create("Library", 0);
  t.record(lib, {1048576, 1052672, 40}, false, false);
  for (int i = 0; i < 3; ++i) t.record(t.create("s" + std::to_string(i), lib), {}, false, false);
  NodeIdx fresh = t.create("new", 0);
  NodeIdx flagged = t.create("x", 0);
  t.record(flagged, {7, 8, 0}, true, true);
  NodeIdx mnt = t.create("mnt", 0);
  t.record_mount(mnt, "nfs");
  auto brief = [](std::string n, uint64_t s, bool d, bool l, uint64_t disk, uint64_t nlink,
                  std::string link = {}) {
    ChildBrief b;
    b.link = std::move(link);
    b.name = std::move(n);
    b.size = s;
    b.is_dir = d;
    b.is_symlink = l;
    b.disk = disk;
    b.nlink = nlink;
    return b;
  };
  ChildMeta shared = ChildMeta::from_brief(brief("h", 9, false, false, 4096, 3), 0);
  shared.counted_at = "/r/a/h";

  struct Case {
    ChildMeta meta;
    std::string expect;
  };
  const Case cases[] = {
      {ChildMeta::from_node(t, lib),
       R"({"n":"Library","d":true,"s":1048576,"disk":1052672,"idx":1,"files":40,"dirs":3,"done":true})"},
      {ChildMeta::from_node(t, fresh),
       R"({"n":"new","d":true,"s":0,"disk":0,"idx":5,"files":0,"dirs":0,"done":false})"},
      {ChildMeta::from_node(t, flagged),
       R"({"n":"x","d":true,"s":7,"disk":8,"idx":6,"files":0,"dirs":0,"denied":true,"timed_out":true,"done":true})"},
      {ChildMeta::from_node(t, mnt),
       R"({"n":"mnt","d":true,"s":0,"disk":0,"idx":7,"files":0,"dirs":0,"done":true,"mount":"nfs"})"},
      {ChildMeta::from_brief(brief("a.txt", 7, false, false, 4096, 1), 99),
       R"({"n":"a.txt","d":false,"s":7,"disk":4096})"},
      {ChildMeta::from_brief(brief("link", 4, true, true, 0, 1, "/etc"), 0),
       R"({"n":"link","d":true,"s":4,"disk":0,"link":"/etc"})"},
      // A link whose target could not be read still says it is a link.
      {ChildMeta::from_brief(brief("gone", 0, false, true, 0, 1, ""), 0),
       R"({"n":"gone","d":false,"s":0,"disk":0,"link":""})"},
      {ChildMeta::from_brief(brief("__more__", 52000, false, false, 53248, 1), 17),
       R"({"n":"__more__","d":false,"s":52000,"disk":53248,"files":17})"},
      {ChildMeta::from_brief(brief("q\"<\n,", 1, false, false, 0, 1), 0),
       R"({"n":"q\"<\n,","d":false,"s":1,"disk":0})"},
      {shared, R"({"n":"h","d":false,"s":9,"disk":4096,"nlink":3,"counted_at":"/r/a/h"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.meta.to_json().dump(), c.expect);
}

}  // namespace
}  // namespace quarrow::scanner
