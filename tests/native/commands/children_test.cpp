// list_children: refusals, the row cap, folding, live listings.
#include "commands/children.h"
#include "support.h"

namespace {

using namespace qtest;

// Brings about three refusals in turn: no tree at all, a tree of another epoch, and an index past
// the end of the right tree.
TEST(ListChildren, RefusalsCarryTheExactTexts) {
  TempDir tmp;
  tmp.file("r/f", 1);
  Harness h;
  auto none = h("list_children", {{"epoch", 1}, {"idx", 0}});
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.value, "尚无扫描树（未开始扫描）");

  // Two scans make epoch 2 the current one, so a request for epoch 1 is stale.
  h.scan(tmp / "r");
  h.scan(tmp / "r");
  auto old = h("list_children", {{"epoch", 1}, {"idx", 0}});
  EXPECT_FALSE(old.ok);
  EXPECT_EQ(old.value, "代次不匹配: 请求 1 当前 2");

  // Files are not nodes: r/f leaves the tree with the root alone, so 0 is the last valid index and
  // 1 is past the end.
  auto past_end = h("list_children", {{"epoch", 2}, {"idx", 1}});
  EXPECT_FALSE(past_end.ok);
  EXPECT_EQ(past_end.value, "idx 越界: 1 (共 1 节点)");
}

// No cap means 5000 rows; a given one is held between 100 and 50000, so 10 becomes 100 and 1000000
// becomes 50000.
TEST(ListChildren, RowCapIsClamped) {
  struct Case {
    std::optional<uint32_t> cap;
    uint32_t expect;
  };
  for (auto c :
       {Case{std::nullopt, 5000}, Case{0, 100}, Case{10, 100}, Case{100, 100}, Case{5000, 5000},
        Case{50000, 50000}, Case{1000000, 50000}, Case{UINT32_MAX, 50000}}) {
    EXPECT_EQ(quarrow::commands::effective_row_cap(c.cap), c.expect)
        << (c.cap ? std::to_string(*c.cap) : "none");
  }
}

TEST(ListChildren, ManyFilesFoldBehindTheMarker) {
  TempDir tmp;
  // Sizes 1..120 so "largest first" is checkable; the 20 smallest fold.
  for (int i = 1; i <= 120; ++i) tmp.file("r/f" + std::to_string(i), i);
  tmp.mkdir("r/sub");
  Harness h;
  uint64_t epoch = h.scan(tmp / "r");

  // The cap of 10 is raised to 100, which leaves 20 of the 120 files to fold. The folder row comes
  // on top of the cap.
  auto page = h("list_children", {{"epoch", epoch}, {"idx", 0}, {"cap", 10}});
  ASSERT_TRUE(page.ok) << page.value.dump();
  const auto& v = page.value;
  EXPECT_EQ(v["files_total"], 120);
  const auto& items = v["items"];
  ASSERT_EQ(items.size(), 1u + 100u + 1u);
  EXPECT_EQ(items[0]["n"], "sub");
  EXPECT_EQ(items[0]["d"], true);
  EXPECT_EQ(items[1]["n"], "f120");
  // The folder has row 0, so row k holds file 121 - k, and row 100 is f21, the smallest one shown.
  EXPECT_EQ(items[100]["n"], "f21");
  const auto& marker = items[101];
  // The marker adds up what it hides: 1 + 2 + ... + 20 = 210.
  EXPECT_EQ(marker["s"], 210);
  EXPECT_EQ(marker["files"], 20);
  EXPECT_EQ(marker.size(), 5u) << "n, d, s, disk, files: " << marker.dump();

  // Keys of the page in their fixed order.
  std::vector<std::string> keys;
  // The ordered JSON type keeps insertion order, so the walk sees the keys as they were written
  // rather than sorted.
  for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"epoch", "idx", "path", "s", "disk", "files", "dirs", "done",
                                      "denied", "timed_out", "items", "files_total"}));
}

TEST(ListChildren, FewFilesStayInListingOrderWithoutMarker) {
  TempDir tmp;
  tmp.file("r/a", 3);
  tmp.file("r/b", 30);
  tmp.file("r/c", 300);
  Harness h;
  uint64_t epoch = h.scan(tmp / "r");
  // An explicit null has to give the same page as no cap at all.
  for (bool with_null_cap : {false, true}) {
    json args = {{"epoch", epoch}, {"idx", 0}};
    if (with_null_cap) args["cap"] = nullptr;
    auto page = h("list_children", args);
    ASSERT_TRUE(page.ok) << page.value.dump();
    EXPECT_EQ(page.value["files_total"], 3);
    ASSERT_EQ(page.value["items"].size(), 3u);
    for (const auto& row : page.value["items"]) {
      EXPECT_NE(row["n"], "__more__");
      EXPECT_EQ(row.size(), 4u) << "a file row has n, d, s, disk only: " << row.dump();
    }
  }
}

TEST(ListChildren, UnscannedFolderIsListedLiveAndLinksToFoldersAreFileRows) {
  TempDir tmp;
  tmp.file("r/later/x", 4);
  tmp.file("r/later/y", 6);
  tmp.mkdir("r/later/inner");
  tmp.mkdir("target");
  std::filesystem::create_directory_symlink(tmp / "target", tmp / "r/later/link");
  Harness h;
  // A tree the scan has not reached yet: node 1 exists but is not listed.
  auto tree = std::make_shared<quarrow::scanner::SharedTree>(tmp / "r");
  // The root is node 0, so this folder becomes node 1. It is not recorded afterwards, which keeps
  // done false below and makes the page come from the disk.
  tree->tree.create("later", 0);
  h.states->tree.current.emplace(7, tree);

  auto page = h("list_children", {{"epoch", 7}, {"idx", 1}});
  ASSERT_TRUE(page.ok) << page.value.dump();
  EXPECT_EQ(page.value["path"], tmp / "r/later");
  EXPECT_EQ(page.value["done"], false);
  EXPECT_EQ(page.value["files_total"], 3) << "x, y and the link; the real folder is left out";
  std::map<std::string, ordered_json> rows;
  for (const auto& row : page.value["items"]) rows[row["n"]] = row;
  ASSERT_EQ(rows.size(), 3u);
  // A link's own length is the length of the path it holds.
  EXPECT_EQ(rows["link"].dump(), R"({"n":"link","d":true,"s":)" +
                                     std::to_string((tmp / "target").size()) +
                                     R"(,"disk":0,"link":")" + tmp / "target" + "\"}");
  EXPECT_EQ(rows["x"]["s"], 4);
  EXPECT_EQ(rows.count("inner"), 0u);
}

// The page shows a link as a link to its target, not as an empty folder:
// every kind of link row carries the target as the link itself holds it,
// also one whose own name, or whose target, is not UTF-8.
TEST(ListChildren, LinkRowsCarryTheirTarget) {
  TempDir tmp;
  const std::string dir = tmp.mkdir("r");
  tmp.file("r/real.txt", 3);
  struct Case {
    // shown is the target as the page can carry it: the byte 0xfe is not UTF-8 and becomes the
    // replacement character EF BF BD.
    std::string name, target, shown;
    bool d;
  } cases[] = {
      {"to-folder", "/", "/", true},
      {"to-file", "real.txt", "real.txt", false},
      {"dangling", "../nowhere", "../nowhere", false},
      {"odd\xff", "odd-target\xfe", "odd-target\xef\xbf\xbd", false},
      {"quoted", "a \"b\"\n<c>", "a \"b\"\n<c>", false},
  };
  // Links store their target as given, and a relative one is looked up from the link's folder, so
  // real.txt means r/real.txt.
  for (const auto& c : cases) std::filesystem::create_symlink(c.target, dir + "/" + c.name);
  Harness h;
  const uint64_t epoch = h.scan(dir);
  auto page = h("list_children", {{"epoch", epoch}, {"idx", 0}});
  ASSERT_TRUE(page.ok) << page.value.dump();
  std::map<std::string, ordered_json> rows;
  for (const auto& row : page.value["items"]) rows[row["n"]] = row;
  for (const auto& c : cases) {
    const std::string shown_name = c.name == "odd\xff" ? "odd\xef\xbf\xbd" : c.name;
    ASSERT_EQ(rows.count(shown_name), 1u) << shown_name;
    EXPECT_EQ(rows[shown_name]["link"], c.shown) << shown_name;
    EXPECT_EQ(rows[shown_name]["d"], c.d) << shown_name;
    // A link's own size is the length of what it holds.
    EXPECT_EQ(rows[shown_name]["s"], c.target.size()) << shown_name;
  }
  EXPECT_EQ(rows["real.txt"].count("link"), 0u) << "a plain file has no link key";
  // The JSON library throws when it serialises a string that is not UTF-8, so this fails if a raw
  // name or target slips in.
  EXPECT_NO_THROW((void)page.value.dump());
}

// The page has two sources: files comes from the node the scan filled, while items and files_total
// come from listing the folder now. With the folder gone after the scan they disagree, 1 against
// 0, and that is a valid answer.
TEST(ListChildren, VanishedFolderGivesAnEmptyPageNotAnError) {
  TempDir tmp;
  tmp.file("r/gone/f", 1);
  Harness h;
  uint64_t epoch = h.scan(tmp / "r");
  std::filesystem::remove_all(tmp / "r/gone");
  auto page = h("list_children", {{"epoch", epoch}, {"idx", 1}});
  ASSERT_TRUE(page.ok) << page.value.dump();
  EXPECT_EQ(page.value["files_total"], 0);
  EXPECT_TRUE(page.value["items"].empty());
  EXPECT_EQ(page.value["files"], 1) << "the node keeps what the scan saw";
}

TEST(ListChildren, StrangeNamesSurviveAsValidJson) {
  TempDir tmp;
  std::string dir = tmp.mkdir("r");
  for (std::string name :
       {std::string("new\nline"), std::string("quote\"and,comma<"), std::string("bad\xff\xfe")}) {
    std::ofstream(dir + "/" + name) << "z";
  }
  Harness h;
  uint64_t epoch = h.scan(dir);
  auto page = h("list_children", {{"epoch", epoch}, {"idx", 0}});
  ASSERT_TRUE(page.ok);
  EXPECT_EQ(page.value["items"].size(), 3u);
  // Must serialise without throwing: names are lossy UTF-8 already.
  auto text = page.value.dump();
  EXPECT_NE(text.find("new\\nline"), std::string::npos);
  EXPECT_NE(text.find("bad\xef\xbf\xbd"), std::string::npos);
}

TEST(ListChildren, FolderWhoseNameIsNotUtf8StillListsItsFiles) {
  // The page shows the lossy name, but the listing must open the folder by
  // its real bytes, or its files silently vanish from the treemap.
  TempDir tmp;
  std::string dir = tmp.mkdir("r");
  std::string odd = dir + "/odd\xff";
  std::filesystem::create_directory(odd);
  std::ofstream(odd + "/inside") << "12345";
  Harness h;
  uint64_t epoch = h.scan(dir);
  auto page = h("list_children", {{"epoch", epoch}, {"idx", 1}});
  ASSERT_TRUE(page.ok) << page.value.dump();
  EXPECT_EQ(page.value["path"], dir + "/odd\xef\xbf\xbd");
  ASSERT_EQ(page.value["items"].size(), 1u);
  // Finding the file proves that the folder was opened by its raw name; no folder with the
  // replaced name shown in path exists on disk.
  EXPECT_EQ(page.value["items"][0]["n"], "inside");
  EXPECT_EQ(page.value["items"][0]["s"], 5);
}

TEST(ListChildren, FolderSwappedForALinkListsNothingFromWhereTheLinkLeads) {
  // A folder of the tree that became a link after the scan, or lies below
  // one: its page must not show files from outside the scanned tree.
  TempDir tmp;
  tmp.file("r/a/b/f", 1);
  tmp.file("elsewhere/top", 500);
  // The b here makes r/a/b resolve through the link; without it node 2 would be empty just because
  // the path was missing.
  tmp.file("elsewhere/b/big", 1000);
  Harness h;
  uint64_t epoch = h.scan(tmp / "r");
  std::filesystem::rename(tmp / "r/a", tmp / "parked");
  std::filesystem::create_directory_symlink(tmp / "elsewhere", tmp / "r/a");
  for (int idx : {1, 2}) {  // a, then a/b
    auto page = h("list_children", {{"epoch", epoch}, {"idx", idx}});
    ASSERT_TRUE(page.ok) << page.value.dump();
    // Following the link would give one file in both cases, top for a and big for a/b.
    EXPECT_EQ(page.value["files_total"], 0) << page.value.dump();
  }
}

TEST(ListUnreadable, DeniedAndTimedOutFoldersInTreeOrderWithoutTheOnesThatLeft) {
  Harness h;
  auto tree = std::make_shared<quarrow::scanner::SharedTree>("/r");
  auto& t = tree->tree;
  // Indexes follow the order of creation with the root at 0: a is 1, locked 2, slow 3, gone 4 and
  // mnt 5. The second argument is the parent's index.
  auto a = t.create("a", 0);
  auto locked = t.create("locked", a);
  auto slow = t.create("slow", 0);
  auto gone = t.create("gone", 0);
  auto mnt = t.create("mnt", 0);
  t.record(0, {}, false, false);
  t.record(a, {}, false, false);
  // The last two arguments are denied and timed out, in that order, as the reasons in the answer
  // show.
  t.record(locked, {}, true, false);
  t.record(slow, {}, false, true);
  t.record(gone, {}, true, false);
  t.record_mount(mnt, "nfs");
  // Also denied, but taken out of the tree, so it may appear neither in items nor in total.
  t.detach(gone);
  h.states->tree.current.emplace(4, tree);
  auto r = h("list_unreadable", {{"epoch", 4}});
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(r.value.dump(),
            R"({"epoch":4,"items":[{"idx":2,"path":"/r/a/locked","reason":"denied"},)"
            R"({"idx":3,"path":"/r/slow","reason":"timed_out"}],"total":2})");
  EXPECT_EQ(h("list_unreadable", {{"epoch", 3}}).value, "代次不匹配: 请求 3 当前 4");
}

// The subtree answer is written by hand, not by the JSON library: every row
// shape must come out as the library would write it, with every character a
// name may hold escaped as JSON requires.
TEST(ListSubtree, HandWrittenAnswerIsTheJsonTheLibraryWouldWrite) {
  using quarrow::commands::Subtree;
  using quarrow::commands::SubtreeRow;
  using Change = SubtreeRow::Change;
  Subtree a;
  a.epoch = 12;
  a.idx = 3;
  // 2^64 - 1, the largest value 64 bits hold: it has to be written unsigned and in full, not
  // rounded by way of a double.
  a.left_out = 18446744073709551615u;
  // The returned reference points into a.rows and may dangle once another row makes the container
  // grow, so each row is filled in completely before the next add.
  auto add = [&](uint32_t idx, uint32_t parent, std::string n) -> SubtreeRow& {
    SubtreeRow& r = a.rows.emplace_back();
    r.idx = idx;
    r.parent = parent;
    r.n = std::move(n);
    return r;
  };
  SubtreeRow& top = add(3, quarrow::scanner::NO_PARENT, "/home/a b");
  top.s = 1;
  top.disk = 4096;
  top.files = 2;
  top.dirs = 3;
  top.own_s = 0;
  top.own_disk = 18446744073709551615u;
  top.change = Change::Was;
  top.was_bytes = 7;
  top.was_disk = 8;
  top.was_files = 9;
  // Starts at 1, so the control characters run from 0x01 to 0x1f; JSON requires each of them to be
  // escaped.
  std::string every_control;
  for (char c = 1; c < 0x20; ++c) every_control += c;
  add(4, 3, "q\"b\\s/<>,\xEF\xBF\xBD\x7f" + every_control).change = Change::New;
  SubtreeRow& mount = add(5, 3, "");
  mount.flags = quarrow::commands::SUBTREE_MOUNT | quarrow::commands::SUBTREE_PENDING;
  mount.mount = "nfs4";
  // A folder that is gone has no index to give: the 0 passed here must come out as null, and the
  // own sizes and flags are left out.
  SubtreeRow& gone = add(0, 4, "was\nhere");
  gone.change = Change::Gone;
  gone.was_disk = 1;

  using oj = ordered_json;
  // Key order matters, since the comparison is on the text, and the ordered type writes the keys
  // as listed here.
  auto row = [](uint32_t idx, oj parent, const std::string& n, uint64_t s, uint64_t disk,
                uint64_t files, uint64_t dirs, uint64_t own_s, uint64_t own_disk, unsigned flags) {
    return oj{{"idx", idx},           {"parent", parent}, {"n", n},       {"s", s},
              {"disk", disk},         {"files", files},   {"dirs", dirs}, {"own_s", own_s},
              {"own_disk", own_disk}, {"flags", flags}};
  };
  oj want_top = row(3, nullptr, "/home/a b", 1, 4096, 2, 3, 0, 18446744073709551615u, 0);
  want_top["was"] = {{"bytes", 7}, {"disk", 8}, {"files", 9}};
  oj want_new = row(4, 3, a.rows[1].n, 0, 0, 0, 0, 0, 0, 0);
  want_new["new"] = true;
  // 12 is the mount and pending flags together.
  oj want_mount = row(5, 3, "", 0, 0, 0, 0, 0, 0, 12);
  want_mount["mount"] = "nfs4";
  const oj want_gone = {{"idx", nullptr},
                        {"parent", 4},
                        {"n", "was\nhere"},
                        {"s", 0},
                        {"disk", 0},
                        {"gone", true},
                        {"was", {{"bytes", 0}, {"disk", 1}, {"files", 0}}}};
  const oj want = {{"epoch", 12},
                   {"idx", 3},
                   {"items", {want_top, want_new, want_mount, want_gone}},
                   {"left_out", 18446744073709551615u}};

  const auto bytes = quarrow::commands::subtree_text(a);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text, want.dump());
  std::string sent;
  // append_result must copy text wrapped by json_text byte for byte, without quoting it again as a
  // string.
  quarrow::append_result(sent, quarrow::json_text(quarrow::commands::subtree_text(a)));
  EXPECT_EQ(sent, text) << "sent as it is";
}

}  // namespace
