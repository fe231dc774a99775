#include <gtest/gtest.h>

#include "scanner/tree.h"

namespace quarrow::scanner {
namespace {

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
  NodeIdx a = t.create_listed("ok", 0);
  NodeIdx b = t.create_listed("bad\xff", a);
  EXPECT_EQ(t.node(b).name, "bad\xEF\xBF\xBD");
  EXPECT_EQ(t.path_of(b), "/r/ok/bad\xEF\xBF\xBD");
  EXPECT_EQ(t.fs_path_of(b), "/r/ok/bad\xff");
}

TEST(TreeRecord, CountersRollUpToEveryAncestorOnce) {
  ScanTree t("/");
  NodeIdx a = t.create("a", 0);
  NodeIdx b = t.create("b", a);
  NodeIdx c = t.create("c", 0);
  EXPECT_EQ(t.node(0).children, (std::vector<NodeIdx>{a, c}));

  t.record(b, 100, 3, 2, false, true);
  t.record(b, 999, 9, 9, true, false);  // a directory is recorded once
  t.record(c, 5, 1, 0, true, false);
  EXPECT_TRUE(t.node(b).done);
  EXPECT_TRUE(t.node(b).timed_out);
  EXPECT_FALSE(t.node(b).denied);
  EXPECT_EQ(t.node(b).size, 100u);
  EXPECT_EQ(t.node(a).size, 100u);
  EXPECT_FALSE(t.node(a).done);
  EXPECT_EQ(t.node(0).size, 105u);
  EXPECT_EQ(t.node(0).files, 4u);
  EXPECT_EQ(t.node(0).dirs, 2u);
  EXPECT_TRUE(t.node(c).denied);
}

// /r holding a/ (b/ with 7 bytes in 2 files, 1 byte in a itself) and c/.
struct Small {
  ScanTree t{"/r"};
  NodeIdx a = t.create("a", 0);
  NodeIdx b = t.create("b", a);
  NodeIdx c = t.create("c", 0);
  Small() {
    t.record(0, 0, 0, 2, false, false);
    t.record(a, 1, 1, 1, false, false);
    t.record(b, 7, 2, 0, false, false);
    t.record(c, 0, 0, 0, false, false);
  }
  Tally of(NodeIdx i) const { return {t.node(i).size, t.node(i).files, t.node(i).dirs}; }
};

TEST(TreeEdit, DetachTakesTheWholeFolderFromEveryAncestor) {
  Small s;
  EXPECT_EQ(s.t.detach(s.a), (Tally{8, 3, 2}));  // a counts itself and b
  EXPECT_EQ(s.of(0), (Tally{0, 0, 1}));
  EXPECT_EQ(s.t.node(0).children, std::vector<NodeIdx>{s.c});
  EXPECT_TRUE(s.t.node(s.a).detached);
  EXPECT_TRUE(s.t.node(s.b).detached);
  EXPECT_FALSE(s.t.node(s.c).detached);
  // A cancelled scan's late worker records into the subtree that left.
  NodeIdx late = s.t.create("late", s.b);
  EXPECT_TRUE(s.t.node(late).detached);
  s.t.record(late, 50, 5, 0, false, false);
  EXPECT_EQ(s.of(0), (Tally{0, 0, 1}));
  EXPECT_EQ(s.t.node(0).children, std::vector<NodeIdx>{s.c});
}

TEST(TreeEdit, FilesComeAndGoAlongTheChainWithoutWrapping) {
  Small s;
  s.t.subtract(s.b, Tally{5, 1, 0});
  EXPECT_EQ(s.of(s.b), (Tally{2, 1, 0}));
  EXPECT_EQ(s.of(s.a), (Tally{3, 2, 1}));
  EXPECT_EQ(s.of(0), (Tally{3, 2, 3}));
  s.t.add(s.b, Tally{5, 1, 0});
  EXPECT_EQ(s.of(0), (Tally{8, 3, 3}));
  // The disk grew since the scan: more leaves than the tree counted.
  s.t.subtract(s.c, Tally{100, 1, 1});
  EXPECT_EQ(s.of(s.c), (Tally{0, 0, 0}));
  EXPECT_EQ(s.of(0), (Tally{0, 2, 2}));
}

TEST(TreeEdit, AGraftedFolderComesBackWithItsSubtreeAndOnDiskNames) {
  Small s;
  const Tally before = s.of(0);
  Tally gone = s.t.detach(s.a);

  // The folder measured on its own, as a scan of it would record it.
  ScanTree m("/r/a");
  NodeIdx mb = m.create_listed("b\xff", 0);
  m.record(0, 1, 1, 1, false, false);
  m.record(mb, 7, 2, 0, true, false);

  NodeIdx back = s.t.graft(0, "a", m);
  EXPECT_EQ(s.of(0), before);
  EXPECT_EQ(s.of(back), (Tally{gone.bytes, gone.files, gone.dirs - 1}));
  EXPECT_EQ(s.t.node(0).children, (std::vector<NodeIdx>{s.c, back}));
  ASSERT_EQ(s.t.node(back).children.size(), 1u);
  NodeIdx nb = s.t.node(back).children[0];
  EXPECT_EQ(s.t.path_of(nb), "/r/a/b\xEF\xBF\xBD");
  EXPECT_EQ(s.t.fs_path_of(nb), "/r/a/b\xff");
  EXPECT_TRUE(s.t.node(nb).done);
  EXPECT_TRUE(s.t.node(nb).denied);
  EXPECT_FALSE(s.t.node(nb).detached);
  EXPECT_EQ(s.of(nb), (Tally{7, 2, 0}));
}

// A folder measured again (a Trash that took or gave an entry): the pages
// keep naming the folders that are still there by the same indices.
TEST(TreeEdit, ARefreshedFolderKeepsTheNodesStillThere) {
  Small s;
  NodeIdx g = s.t.create("g", s.a);
  s.t.record(g, 4, 1, 0, false, false);
  s.t.add(s.a, Tally{0, 0, 1});  // a lists g too
  ASSERT_EQ(s.of(0), (Tally{12, 4, 4}));

  // Now a holds b (grown), no g, and a new d/e.
  ScanTree m("/r/a");
  NodeIdx mb = m.create_listed("b", 0);
  NodeIdx md = m.create_listed("d", 0);
  NodeIdx me = m.create_listed("e", md);
  m.record(0, 2, 1, 2, false, false);
  m.record(mb, 10, 3, 0, false, false);
  m.record(md, 5, 1, 1, false, false);
  m.record(me, 0, 0, 0, true, false);

  s.t.refresh(s.a, m);
  EXPECT_EQ(s.of(s.a), (Tally{17, 5, 3}));
  EXPECT_EQ(s.of(s.b), (Tally{10, 3, 0}));
  EXPECT_EQ(s.of(0), (Tally{17, 5, 5}));
  EXPECT_TRUE(s.t.node(g).detached);
  const auto& kids = s.t.node(s.a).children;
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(kids[0], s.b);
  EXPECT_EQ(s.t.path_of(kids[1]), "/r/a/d");
  ASSERT_EQ(s.t.node(kids[1]).children.size(), 1u);
  const NodeIdx e = s.t.node(kids[1]).children[0];
  EXPECT_EQ(s.t.path_of(e), "/r/a/d/e");
  EXPECT_TRUE(s.t.node(e).denied);
  EXPECT_FALSE(s.t.node(e).detached);

  // Measured smaller again: the ancestors lose the difference.
  ScanTree empty("/r/a");
  empty.record(0, 0, 0, 0, false, false);
  s.t.refresh(s.a, empty);
  EXPECT_EQ(s.of(0), (Tally{0, 0, 2}));
  EXPECT_TRUE(s.t.node(s.b).detached);
  EXPECT_TRUE(s.t.node(e).detached);
  EXPECT_TRUE(s.t.node(s.a).children.empty());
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
  for (auto s : sizes) out.push_back(ChildBrief{"f" + std::to_string(i++), s, false, false, {}});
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
    std::vector<std::string> expect;
    uint64_t total, folded_count, folded_bytes;
  };
  const Case cases[] = {
      {"under the cap: listing order, no marker",
       briefs({1, 7, 3}),
       5,
       {"f0", "f1", "f2"},
       3,
       0,
       0},
      {"exactly the cap", briefs({1, 7, 3}), 3, {"f0", "f1", "f2"}, 3, 0, 0},
      {"equal sizes keep listing order",
       briefs({5, 9, 5, 1}),
       2,
       {"f1", "f0", "__more__"},
       4,
       2,
       6},
      {"cap 0 folds everything", briefs({2, 3}), 0, {"__more__"}, 2, 2, 5},
      {"empty", {}, 0, {}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    PagedFiles p = page_files(c.in, c.keep);
    EXPECT_EQ(names(p.entries), c.expect) << c.label;
    EXPECT_EQ(p.total, c.total) << c.label;
    EXPECT_EQ(p.folded_count, c.folded_count) << c.label;
    EXPECT_EQ(p.folded_bytes, c.folded_bytes) << c.label;
    if (c.folded_count) {
      EXPECT_EQ(p.entries.back().size, c.folded_bytes) << c.label;
      EXPECT_FALSE(p.entries.back().is_dir);
    }
  }
}

TEST(ChildMetaJson, KeysInFixedOrderAndAbsentOnesLeftOut) {
  TreeNode plain;
  plain.name = "Library";
  plain.size = 1048576;
  plain.files = 40;
  plain.dirs = 3;
  plain.done = true;
  TreeNode flagged = plain;
  flagged.name = "x";
  flagged.denied = true;
  flagged.timed_out = true;
  flagged.done = false;

  struct Case {
    ChildMeta meta;
    std::string expect;
  };
  const Case cases[] = {
      {ChildMeta::from_node(plain, 12),
       R"({"n":"Library","d":true,"s":1048576,"idx":12,"files":40,"dirs":3,"done":true})"},
      {ChildMeta::from_node(TreeNode{.name = "new"}, 4),
       R"({"n":"new","d":true,"s":0,"idx":4,"files":0,"dirs":0,"done":false})"},
      {ChildMeta::from_node(flagged, 1),
       R"({"n":"x","d":true,"s":1048576,"idx":1,"files":40,"dirs":3,"denied":true,"timed_out":true,"done":false})"},
      {ChildMeta::from_brief(ChildBrief{"a.txt", 7, false, false, {}}, 99),
       R"({"n":"a.txt","d":false,"s":7})"},
      {ChildMeta::from_brief(ChildBrief{"link", 0, true, true, "/etc"}, 0),
       R"({"n":"link","d":true,"s":0,"link":"/etc"})"},
      // A link whose target could not be read still says it is a link.
      {ChildMeta::from_brief(ChildBrief{"gone", 0, false, true, {}}, 0),
       R"({"n":"gone","d":false,"s":0,"link":""})"},
      {ChildMeta::from_brief(ChildBrief{"__more__", 52000, false, false, {}}, 17),
       R"({"n":"__more__","d":false,"s":52000,"files":17})"},
      {ChildMeta::from_brief(ChildBrief{"q\"<\n,", 1, false, false, {}}, 0),
       R"({"n":"q\"<\n,","d":false,"s":1})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.meta.to_json().dump(), c.expect);
}

}  // namespace
}  // namespace quarrow::scanner
