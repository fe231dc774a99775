// The whole tree at once (list_subtree) and Find over a scan, through
// quarrow-host on real folders.
#include <chrono>
#include <thread>

#include "session.h"

namespace {

using namespace qsession;

// Every event named `name` whose payload has this find_id.
std::vector<json> find_events(const std::vector<json>& events, const std::string& name,
                              uint64_t find_id) {
  // Events keep their order of arrival. The name is compared first, so find_id is looked up only
  // in payloads of the wanted event.
  std::vector<json> out;
  for (const auto& e : events)
    if (e["event"] == name && e["payload"]["find_id"] == find_id) out.push_back(e["payload"]);
  return out;
}

TEST(ListSubtree, LargestFoldersFirstEachAfterItsParentWithExactFigures) {
  TempDir home;
  const std::string r = home / "r";
  home.file("r/big/inner/deep/f", 300000);
  home.file("r/big/own", 50000);
  home.file("r/mid/f", 100000);
  home.file("r/tiny/f", 10);
  home.file("r/odd \xff\n,<\"/f", 20000);
  home.file("r/top", 7);
  Session s(home);
  const uint64_t e = s.scan(r);

  const json all =
      s.ok("list_subtree",
           {{"epoch", e}, {"idx", 0}, {"min_bytes", 0}, {"max_nodes", 100}, {"by", "disk"}});
  const auto& items = all["items"];
  ASSERT_EQ(items.size(), 7u);  // the root and its 6 folders
  EXPECT_EQ(items[0]["idx"], 0);
  EXPECT_TRUE(items[0]["parent"].is_null());
  // Holds the folders already listed, beginning with the root, so a child that came before its
  // parent would fail the lookup.
  std::set<uint64_t> seen{0};
  // Starting from the largest value lets the first folder pass; each later one may be at most as
  // large as the one before.
  uint64_t last = UINT64_MAX;
  for (size_t i = 1; i < items.size(); ++i) {
    const auto& it = items[i];
    EXPECT_TRUE(seen.count(it["parent"].get<uint64_t>())) << "parent listed first: " << it.dump();
    seen.insert(it["idx"].get<uint64_t>());
    EXPECT_LE(it["disk"].get<uint64_t>(), last) << "largest first";
    last = it["disk"].get<uint64_t>();
  }
  // Figures exactly as du has them; own_* are the folder's own files and
  // entry.
  for (const auto& it : items) {
    if (it["n"] == "big") {
      EXPECT_EQ(it["disk"], quarrow::testing::du_of(r + "/big").disk);
      EXPECT_EQ(it["s"], quarrow::testing::du_of(r + "/big").bytes);
      // Taking `inner` away from `big` leaves the 50000-byte file `own` and the entry of `big`
      // itself, which is what own_disk has to hold.
      EXPECT_EQ(it["own_disk"], quarrow::testing::du_of(r + "/big").disk -
                                    quarrow::testing::du_of(r + "/big/inner").disk);
      // Counts reach all the way down: the files are `own` and `inner/deep/f`, the folders `inner`
      // and `deep`.
      EXPECT_EQ(it["files"], 2);
      EXPECT_EQ(it["dirs"], 2);
      EXPECT_EQ(it["flags"], 0);
    }
  }
  EXPECT_EQ(items[0]["disk"], quarrow::testing::du_of(r).disk);
  // The root carries the full path that was scanned; other folders carry just their own name.
  EXPECT_EQ(items[0]["n"], r);
  bool odd = false;
  // The byte \xff is not valid UTF-8 and cannot go into JSON, so it arrives as U+FFFD; the
  // newline, comma, angle bracket and quote arrive unchanged.
  for (const auto& it : items) odd = odd || it["n"] == "odd \xEF\xBF\xBD\n,<\"";
  EXPECT_TRUE(odd);

  // A floor and a cap: only folders of at least 60 KB on disk, at most 3.
  const json few =
      s.ok("list_subtree",
           {{"epoch", e}, {"idx", 0}, {"min_bytes", 60 * 1024}, {"max_nodes", 3}, {"by", "bytes"}});
  // The root, big, inner, deep and mid all reach the floor of 61440 bytes. The cap keeps the first
  // three, and what was dropped is counted in left_out.
  ASSERT_EQ(few["items"].size(), 3u);
  EXPECT_EQ(few["items"][1]["n"], "big");
  EXPECT_EQ(few["items"][2]["n"], "inner");
  EXPECT_GT(few["left_out"].get<uint64_t>(), 0u);

  // Below one folder only.
  const uint32_t big = s.idx_of(e, "big");
  const json under =
      s.ok("list_subtree", {{"epoch", e}, {"idx", big}, {"min_bytes", 0}, {"max_nodes", 10}});
  // The folder asked for counts as the first item, followed by inner and deep. It keeps the idx it
  // has in the whole tree.
  ASSERT_EQ(under["items"].size(), 3u);
  EXPECT_EQ(under["items"][0]["idx"], big);

  // Seven nodes make 0 to 6 the valid indexes, and the message gives both the index asked for and
  // the number of nodes.
  EXPECT_EQ(
      s.refused("list_subtree", {{"epoch", e}, {"idx", 99}, {"min_bytes", 0}, {"max_nodes", 10}}),
      "idx 越界: 99 (共 7 节点)");
  // An index has meaning only within the scan it came from, so a request with another epoch is
  // refused even for idx 0, which exists in every tree.
  EXPECT_EQ(s.refused("list_subtree",
                      {{"epoch", e + 1}, {"idx", 0}, {"min_bytes", 0}, {"max_nodes", 10}}),
            "代次不匹配: 请求 " + std::to_string(e + 1) + " 当前 " + std::to_string(e));
}

TEST(Find, FoldersAndFilesByNameEvenUndecodableOnesWithTheirFolders) {
  TempDir home;
  const std::string r = home / "r";
  home.file("r/Pictures/a.JPG", 3000);
  home.file("r/Pictures/2024/b.jpg", 5000);
  home.file("r/Pictures/2024/notes.txt", 10);
  home.file("r/odd/bad\xff.jpg", 7);
  home.file("r/jpg-folder.jpg/inside", 1);
  fs::create_symlink("Pictures/a.JPG", r + "/link.jpg");
  Session s(home);
  const uint64_t e = s.scan(r);
  // Case is ignored, and files, folders and links all count: a.JPG, b.jpg, the undecodable name,
  // jpg-folder.jpg and link.jpg make 5, while notes.txt and inside do not match.
  const uint64_t id = s.ok("find_entries", {{"epoch", e}, {"pattern", "*.jpg"}})["find_id"];
  s.wait_for("find_done", [&](const json& p) { return p["find_id"] == id; });
  const auto done = find_events(s.events(), "find_done", id);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0]["found"], 5);
  EXPECT_EQ(done[0]["capped"], false);
  EXPECT_EQ(done[0]["stopped"], false);
  std::map<std::string, json> by_path;
  // Results may be spread over several events, so they are gathered by path. Five distinct paths
  // for a count of 5 also means nothing was reported twice.
  for (const auto& batch : find_events(s.events(), "find_result", id))
    for (const auto& it : batch["items"]) by_path[it["path"]] = it;
  ASSERT_EQ(by_path.size(), 5u);
  const auto& b = by_path[r + "/Pictures/2024/b.jpg"];
  EXPECT_EQ(b["s"], 5000);
  EXPECT_EQ(b["d"], false);
  // `parent` is the folder's index in the scanned tree, found here by looking up Pictures and then
  // 2024 inside it.
  EXPECT_EQ(b["parent"], s.idx_of(e, "2024", s.idx_of(e, "Pictures")));
  EXPECT_TRUE(by_path.count(r + "/Pictures/a.JPG"));
  EXPECT_TRUE(by_path.count(r + "/odd/bad\xEF\xBF\xBD.jpg"));
  EXPECT_TRUE(by_path.count(r + "/link.jpg"));
  const auto& folder = by_path[r + "/jpg-folder.jpg"];
  EXPECT_EQ(folder["d"], true);
  EXPECT_EQ(folder["idx"], s.idx_of(e, "jpg-folder.jpg"));

  // A folder that cannot be read any more is passed over; the rest is found.
  ::chmod((r + "/Pictures/2024").c_str(), 0);
  // The scan is not repeated: the find runs with the old epoch on a tree whose folder has since
  // been closed, and it must still end with find_done.
  const uint64_t again = s.ok("find_entries", {{"epoch", e}, {"pattern", "a.jpg"}})["find_id"];
  s.wait_for("find_done", [&](const json& p) { return p["find_id"] == again; });
  EXPECT_EQ(find_events(s.events(), "find_done", again)[0]["found"], 1);
  ::chmod((r + "/Pictures/2024").c_str(), 0755);
  // An empty name is refused in the reply itself, so there is no find_id and no find_done to wait
  // for.
  EXPECT_EQ(s.refused("find_entries", {{"epoch", e}, {"pattern", ""}}), "查找失败: 空的名称");
}

TEST(Find, AStoppedFindEndsAndANewerOneStopsTheOlder) {
  TempDir home;
  // 200 folders with 20 files each give the first find 4000 matches to work through when the next
  // requests arrive.
  for (int d = 0; d < 200; ++d)
    for (int f = 0; f < 20; ++f)
      home.file("r/d" + std::to_string(d) + "/f" + std::to_string(f) + ".bin", 1);
  Session s(home);
  const uint64_t e = s.scan(home / "r");
  const uint64_t first = s.ok("find_entries", {{"epoch", e}, {"pattern", "*.bin"}})["find_id"];
  // f1* matches f1.bin and f10.bin to f19.bin, 11 files per folder. The first pattern also matches
  // names such as f0.bin, so a result that strayed into the second find would show by its name.
  const uint64_t second = s.ok("find_entries", {{"epoch", e}, {"pattern", "f1*"}})["find_id"];
  s.ok("cancel_find", {{"find_id", second}});
  s.wait_for("find_done", [&](const json& p) { return p["find_id"] == second; });
  s.wait_for("find_done", [&](const json& p) { return p["find_id"] == first; });
  for (uint64_t id : {first, second}) {
    // However a find ends, by being stopped, replaced or simply finished, it has to report
    // find_done exactly once.
    const auto done = find_events(s.events(), "find_done", id);
    ASSERT_EQ(done.size(), 1u) << id;
  }
  // Nothing of a stopped find comes after its end.
  bool ended = false;
  for (const auto& ev : s.events()) {
    // Results of the first find may come before its end; from that event on, none may follow.
    if (ev["event"] == "find_done" && ev["payload"]["find_id"] == first) ended = true;
    if (ended) {
      EXPECT_FALSE(ev["event"] == "find_result" && ev["payload"]["find_id"] == first);
    }
  }
  // Every item of the second carries its own id only; the first's pattern
  // never leaks into it.
  for (const auto& batch : find_events(s.events(), "find_result", second))
    for (const auto& it : batch["items"]) EXPECT_EQ(it["n"].get<std::string>().rfind("f1", 0), 0u);
}

}  // namespace
