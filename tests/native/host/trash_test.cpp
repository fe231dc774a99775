// Moving entries to the Trash and back through quarrow-host, on real
// folders, with a HOME and XDG_DATA_HOME of each test's own: the Trash used
// is $XDG_DATA_HOME/Trash inside the test's folder, never the user's.
#include "session.h"

namespace {

using namespace qsession;

// What moving an entry answers: its figures as du counts them (a folder
// counting itself among the dirs) and, with no other names around, all of
// its blocks given back once the Trash is emptied.
json figures(const std::string& path, uint64_t files, uint64_t dirs) {
  const auto du = quarrow::testing::du_of(path);
  return json{
      {"bytes", du.bytes}, {"disk", du.disk}, {"files", files}, {"dirs", dirs}, {"frees", du.disk}};
}
json restored(json moved) {
  moved["frees"] = 0;  // nothing comes back to the disk by a restore
  return moved;
}

TEST(HostTrash, TrashAndRestoreKeepTheTreeExactAndTheBytesIdentical) {
  TempDir home;
  const std::string r = home / "r";
  home.file("r/a/a1", 3000);
  home.file("r/a/sub/s1", 500);
  home.file("r/keep/k", 40);
  home.file("r/f", 100);
  home.file("r/bad\xff", 7);
  fs::create_directory_symlink("keep", r + "/link_dir");
  fs::create_symlink("keep/k", r + "/link_file");
  const auto before = snapshot(r);
  const std::string trash = home / "data/Trash";

  Session s(home);
  const uint64_t e1 = s.scan(r);
  const json untouched = s.page(e1);
  const uint32_t a_idx = s.idx_of(e1, "a");

  struct Entry {
    std::string name;  // as the page shows it
    json gone;
  };
  const Entry entries[] = {
      {"a", figures(r + "/a", 2, 2)},                // the folder itself and sub
      {"link_dir", figures(r + "/link_dir", 1, 0)},  // a link is a file
      {"link_file", figures(r + "/link_file", 1, 0)},
      {"bad\xEF\xBF\xBD", figures(r + "/bad\xff", 1, 0)},
  };
  for (const auto& e : entries) {
    EXPECT_EQ(s.ok("trash_entry", {{"epoch", e1}, {"path", r + "/" + e.name}}), e.gone) << e.name;
  }
  ASSERT_EQ(s.tree_changes().size(), 4u);
  EXPECT_EQ(s.tree_changes()[3], json({{"epoch", e1}, {"path", r + "/bad\xEF\xBF\xBD"}}));

  // On disk: gone from the tree, whole in the Trash, each named by a trashinfo.
  for (const char* name : {"a", "link_dir", "link_file", "bad\xff"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(r + "/" + name))) << name;
  std::map<std::string, std::string> a_before;
  for (const auto& [k, v] : before)
    if (k.rfind("a/", 0) == 0) a_before[k.substr(2)] = v;
  EXPECT_EQ(snapshot(trash + "/files/a"), a_before);
  EXPECT_EQ(fs::read_symlink(trash + "/files/link_dir"), "keep");
  EXPECT_EQ(slurp(trash + "/files/bad\xff"), std::string(7, 'x'));
  const std::string info = slurp(trash + "/info/a.trashinfo");
  EXPECT_NE(info.find("\nPath=" + r + "/a\n"), std::string::npos) << info;
  EXPECT_NE(slurp(trash + "/info/bad\xff.trashinfo").find("bad%FF\n"), std::string::npos);

  // The folder's node is no longer served, and a report leaves it out.
  EXPECT_EQ(s.refused("list_children", {{"epoch", e1}, {"idx", a_idx}}),
            "节点已移出扫描树: " + std::to_string(a_idx));
  const json after = s.page(e1);
  const std::string html = s.ok("export_scan_report", {{"epoch", e1}, {"lang", "en"}});
  const std::string csv = slurp(html.substr(0, html.size() - 4) + "csv");
  EXPECT_EQ(csv.find(r + "/a,"), std::string::npos) << csv;
  EXPECT_NE(csv.find(r + "/keep,"), std::string::npos) << csv;

  // A fresh scan of the changed folder counts exactly what the tree kept.
  const uint64_t e2 = s.scan(r);
  EXPECT_EQ(after, s.page(e2));

  // Undo, in another order, from the newer scan: the same figures come back.
  for (auto it = std::rbegin(entries); it != std::rend(entries); ++it) {
    EXPECT_EQ(s.ok("restore_entry", {{"epoch", e2}, {"path", r + "/" + it->name}}),
              restored(it->gone))
        << it->name;
  }
  EXPECT_EQ(snapshot(r), before);
  EXPECT_TRUE(snapshot(trash + "/files").empty());
  EXPECT_TRUE(snapshot(trash + "/info").empty());
  EXPECT_EQ(s.page(e2), untouched);
  const json a_back = s.page(e2, s.idx_of(e2, "a"));
  const uint64_t e3 = s.scan(r);
  EXPECT_EQ(a_back, s.page(e3, s.idx_of(e3, "a")));
  EXPECT_EQ(s.tree_changes().size(), 8u);
}

TEST(HostTrash, EveryRefusalLeavesTheDiskAlone) {
  TempDir home;
  const std::string root = home / "p/a";
  home.file("p/a/f", 10);
  home.file("p/a/sub/g", 5);
  home.file("p/a/amb\xff", 1);
  home.file("p/a/amb\xfe", 2);
  home.file("p/a/dd\xff/x", 1);
  home.file("p/a/dd\xfe/x", 1);
  home.file("p/a/gone_file", 3);
  home.file("p/a/gone_dir/z", 4);
  home.file("p/ab/x", 1);

  Session s(home);
  const uint64_t e1 = s.scan(root);
  fs::remove(root + "/gone_file");
  fs::remove_all(root + "/gone_dir");
  home.file("p/a/new_dir/q", 1);
  const auto disk = snapshot(home / "p");

  const std::string amb = "\xEF\xBF\xBD";
  struct Case {
    const char* cmd;
    std::string path;
    std::string error;
    std::string code;
    uint64_t epoch = 1;
  };
  const Case cases[] = {
      {"trash_entry", root, "不能移到回收站: 扫描根目录", "trash_root"},
      {"trash_entry", root + "/", "不能移到回收站: 扫描根目录", "trash_root"},
      {"trash_entry", home / "p/ab/x", "不能移到回收站: 不在扫描范围内: " + home / "p/ab/x",
       "trash_outside"},
      {"trash_entry", home / "p/ab", "不能移到回收站: 不在扫描范围内: " + home / "p/ab",
       "trash_outside"},
      {"trash_entry", root + "/../ab/x", "不能移到回收站: 不在扫描范围内: " + root + "/../ab/x",
       "trash_outside"},
      {"trash_entry", root + "/new_dir", "不能移到回收站: 不在扫描树中: " + root + "/new_dir",
       "trash_not_in_tree"},
      {"trash_entry", root + "/new_dir/q", "不能移到回收站: 不在扫描树中: " + root + "/new_dir/q",
       "trash_not_in_tree"},
      {"trash_entry", root + "/gone_file", "不能移到回收站: 已不存在: " + root + "/gone_file",
       "trash_gone"},
      {"trash_entry", root + "/gone_dir", "不能移到回收站: 已不存在: " + root + "/gone_dir",
       "trash_gone"},
      {"trash_entry", root + "/gone_dir/z", "不能移到回收站: 已不存在: " + root + "/gone_dir/z",
       "trash_gone"},
      {"trash_entry", root + "/amb" + amb, "不能移到回收站: 名称不唯一: " + root + "/amb" + amb,
       "trash_ambiguous"},
      {"trash_entry", root + "/dd" + amb + "/x",
       "不能移到回收站: 名称不唯一: " + root + "/dd" + amb + "/x", "trash_ambiguous"},
      {"trash_entry", root + "/f", "代次不匹配: 请求 2 当前 1", "epoch_mismatch", 2},
      {"restore_entry", root + "/f", "代次不匹配: 请求 2 当前 1", "epoch_mismatch", 2},
      {"restore_entry", root + "/f", "无法恢复: 回收站中没有此项: " + root + "/f",
       "restore_not_in_trash"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(s.refused(c.cmd, {{"epoch", c.epoch}, {"path", c.path}}), c.error) << c.path;
    EXPECT_EQ(s.last_code(), c.code) << c.path;
  }
  EXPECT_EQ(snapshot(home / "p"), disk);
  EXPECT_FALSE(fs::exists(home / "data/Trash/files/f"));
  EXPECT_TRUE(s.tree_changes().empty());

  // A place taken since: the newcomer stays, the trashed one stays trashed.
  const json f_figures = figures(root + "/f", 1, 0);
  EXPECT_EQ(s.ok("trash_entry", {{"epoch", e1}, {"path", root + "/f"}}), f_figures);
  home.file("p/a/f", 2);
  EXPECT_EQ(s.refused("restore_entry", {{"epoch", e1}, {"path", root + "/f"}}),
            "无法恢复: 原位置已被占用: " + root + "/f");
  EXPECT_EQ(slurp(root + "/f"), "xx");
  EXPECT_EQ(slurp(home / "data/Trash/files/f"), std::string(10, 'x'));
  EXPECT_TRUE(fs::exists(home / "data/Trash/info/f.trashinfo"));
  EXPECT_EQ(s.tree_changes().size(), 1u);

  // While a scan runs its tree still grows: nothing is moved either way.
  std::string chain = home / "chain";
  fs::create_directory(chain);
  for (int i = 0; i < 1000; ++i) fs::create_directory(chain += "/d");
  home.file("chain/d/file", 1);
  const uint64_t e2 = s.scan(home / "chain", false);
  s.ok("set_paused", {{"paused", true}});
  EXPECT_EQ(s.refused("trash_entry", {{"epoch", e2}, {"path", home / "chain/d/file"}}),
            "扫描尚未完成");
  EXPECT_EQ(s.refused("restore_entry", {{"epoch", e2}, {"path", root + "/f"}}), "扫描尚未完成");
  EXPECT_TRUE(fs::exists(home / "chain/d/file"));
  s.ok("cancel_scan", json::object());
  s.wait_final(e2);
}

// The commonest scan is the home folder, which holds the user's Trash: what
// leaves one place arrives in another below the same root, and the tree must
// say so, from the Trash's first use on.
TEST(HostTrash, ATrashInsideTheScannedFolderKeepsEveryFigureOfAFreshScan) {
  TempDir home;
  // Nothing else may change below the root: the log folder cannot be made.
  home.file("data/com.quarrow.app", 1);
  home.file("docs/a/a1", 3000);
  home.file("docs/a/sub/s1", 500);
  home.file("docs/f", 100);
  ASSERT_FALSE(fs::exists(home / "data/Trash"));

  Session s(home);
  uint64_t e = s.scan(home.path());
  struct Step {
    const char* cmd;
    const char* name;
    json moved;
  };
  const json f = figures(home / "docs/f", 1, 0), a = figures(home / "docs/a", 2, 2);
  const Step steps[] = {
      {"trash_entry", "f", f},  // the Trash made on first use
      {"trash_entry", "a", a},
      {"restore_entry", "a", restored(a)},
      {"restore_entry", "f", restored(f)},
  };
  for (const auto& st : steps) {
    SCOPED_TRACE(std::string(st.cmd) + " " + st.name);
    EXPECT_EQ(s.ok(st.cmd, {{"epoch", e}, {"path", home / "docs/" + st.name}}), st.moved);
    // The pages name the Trash's folder, so a page showing it fetches it again.
    EXPECT_EQ(s.tree_changes().back(), json({{"epoch", e}, {"path", home / "data/Trash"}}));
    const json root = s.page(e);
    const auto edited = whole_tree(s, e);
    e = s.scan(home.path());
    const json fresh = s.final_event(e);
    EXPECT_EQ(root["s"], fresh["bytes"]);
    EXPECT_EQ(root["disk"], fresh["disk"]);
    EXPECT_EQ(root["files"], fresh["files"]);
    EXPECT_EQ(root["dirs"], fresh["dirs"]);
    EXPECT_EQ(edited, whole_tree(s, e));
  }
  EXPECT_TRUE(snapshot(home / "data/Trash/files").empty());
}

// A file that grew after the scan: the tree takes away what is there now,
// not what the file measures now, so every figure is a fresh scan's.
TEST(HostTrash, AFileThatGrewSinceTheScanLeavesTheFiguresOfAFreshScan) {
  TempDir home;
  const std::string r = home / "r";
  home.file("r/sub/grows", 5000);
  home.file("r/sub/stays", 2000);
  Session s(home);
  const uint64_t e1 = s.scan(r);
  std::ofstream(r + "/sub/grows", std::ios::app) << std::string(1 << 20, 'g');
  const json moved = s.ok("trash_entry", {{"epoch", e1}, {"path", r + "/sub/grows"}});
  EXPECT_EQ(moved["files"], 1);
  const json sub = s.page(e1, s.idx_of(e1, "sub"));
  EXPECT_EQ(sub["files"], 1) << "the file still in the folder is counted";
  EXPECT_GT(sub["disk"].get<uint64_t>(), 0u);
  const auto edited = whole_tree(s, e1);
  const uint64_t e2 = s.scan(r);
  EXPECT_EQ(edited, whole_tree(s, e2));
}

// Hard links: a folder whose files keep names outside it gives back only
// what no other name holds, and after the move the next name carries the
// data; every figure is a fresh scan's, before and after the Undo.
TEST(HostTrash, AFolderWhoseFilesHaveNamesOutsideItFreesOnlyItsOwnData) {
  TempDir home;
  const std::string r = home / "r";
  home.file("r/a/shared1", 300000);
  home.file("r/a/shared2", 200000);
  home.file("r/a/own", 100000);
  fs::create_directories(r + "/b");
  fs::create_hard_link(r + "/a/shared1", r + "/b/shared1");
  fs::create_hard_link(r + "/a/shared2", r + "/b/shared2");
  Session s(home);
  const uint64_t e1 = s.scan(r);
  const auto du_a = quarrow::testing::du_of(r + "/a");
  const auto du_own = quarrow::testing::du_of(r + "/a/own");

  const json preview = s.ok("trash_preview", {{"epoch", e1}, {"path", r + "/a"}});
  EXPECT_EQ(preview["outside_names"], 2);
  EXPECT_EQ(preview["files"], 3);
  EXPECT_EQ(preview["dirs"], 1);
  // The folder's own entry and "own" come back; the shared data stays.
  struct stat folder {};
  ASSERT_EQ(::stat((r + "/a").c_str(), &folder), 0);
  EXPECT_EQ(preview["frees"], du_own.disk + static_cast<uint64_t>(folder.st_blocks) * 512);
  EXPECT_LT(preview["frees"].get<uint64_t>(), du_a.disk);
  EXPECT_TRUE(preview["cow"].is_boolean());
  EXPECT_TRUE(fs::exists(r + "/a/own")) << "a preview moves nothing";
  // A file whose only name is here frees all of its blocks.
  EXPECT_EQ(s.ok("trash_preview", {{"epoch", e1}, {"path", r + "/a/own"}})["frees"], du_own.disk);
  EXPECT_EQ(s.ok("trash_preview", {{"epoch", e1}, {"path", r + "/b/shared1"}})["frees"], 0);

  const json moved = s.ok("trash_entry", {{"epoch", e1}, {"path", r + "/a"}});
  EXPECT_EQ(moved["frees"], preview["frees"]);
  auto edited = whole_tree(s, e1);
  uint64_t e2 = s.scan(r);
  EXPECT_EQ(edited, whole_tree(s, e2));
  EXPECT_EQ(s.page(e2)["disk"], quarrow::testing::du_of(r).disk);

  s.ok("restore_entry", {{"epoch", e2}, {"path", r + "/a"}});
  edited = whole_tree(s, e2);
  const uint64_t e3 = s.scan(r);
  EXPECT_EQ(edited, whole_tree(s, e3));
  EXPECT_EQ(s.page(e3)["disk"], quarrow::testing::du_of(r).disk);
}

// The folders a scan could not read (the list itself is checked on a made
// tree in the commands tests: root reads every folder).
TEST(HostTrash, UnreadableFoldersAreListed) {
  TempDir home;
  home.file("r/ok/f", 1);
  Session s(home);
  const uint64_t e = s.scan(home / "r");
  const json none = s.ok("list_unreadable", {{"epoch", e}});
  EXPECT_EQ(none["total"], 0);
  EXPECT_TRUE(none["items"].empty());
  EXPECT_EQ(s.refused("list_unreadable", {{"epoch", e + 1}}),
            "代次不匹配: 请求 " + std::to_string(e + 1) + " 当前 " + std::to_string(e));
}

// A file system without a Trash of its own (here the system's shared-memory
// mount, which GIO never trashes on): refused, nothing moved, nothing
// deleted.
TEST(HostTrash, AFileSystemWithoutATrashIsRefused) {
  struct stat shm, tmp;
  ASSERT_EQ(::stat("/dev/shm", &shm), 0) << "this test needs /dev/shm";
  TempDir home;
  ASSERT_EQ(::stat(home.path().c_str(), &tmp), 0);
  ASSERT_NE(shm.st_dev, tmp.st_dev) << "/dev/shm must be a file system of its own here";
  std::string root = "/dev/shm/quarrow-test-XXXXXX";
  ASSERT_NE(::mkdtemp(root.data()), nullptr);
  {
    std::ofstream(root + "/f") << "keep me";
    Session s(home);
    const uint64_t e = s.scan(root);
    EXPECT_EQ(s.refused("trash_entry", {{"epoch", e}, {"path", root + "/f"}}),
              "不能移到回收站: 该文件系统没有回收站: " + root + "/f");
    EXPECT_EQ(slurp(root + "/f"), "keep me");
    EXPECT_EQ(s.page(e)["s"], quarrow::testing::du_of(root).bytes);
  }
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace
