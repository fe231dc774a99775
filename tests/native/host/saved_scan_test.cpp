// Saved scans through quarrow-host: saving the scan on screen, opening a
// saved one (Quarrow's own or ncdu's) in its place, and files that must be
// refused without touching what is shown.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "session.h"

namespace {

using namespace qsession;

// A folder's rows as both kinds of tree give them: a link's target is read
// from the disk, which an opened scan does not have.
std::map<std::string, json> comparable(Session& s, uint64_t epoch) {
  // page() has already dropped epoch and idx and sorted the rows, so only the link targets are
  // left to remove. The map keys are paths, which lets two trees match whatever their node numbers
  // are.
  auto all = whole_tree(s, epoch);
  for (auto& [path, page] : all) {
    auto& items = page["items"];
    for (auto& i : items) i.erase("link");
    // page() sorted by each row's full dump, link included. With link gone the dumps can order
    // differently, so the rows are sorted again before two lists are compared.
    std::sort(items.begin(), items.end(),
              [](const json& a, const json& b) { return a.dump() < b.dump(); });
  }
  return all;
}

// The totals of a final event without the two fields that differ between runs over one tree: its
// number and its duration.
json figures(const json& final_event) {
  json f = final_event;
  f.erase("epoch");
  f.erase("elapsed_ms");
  return f;
}

// `r` must be home / "r": the files are placed relative to `home`, the links and the fifo through
// `r`. b/three comes before the hard link because create_hard_link makes no folders.
void make_tree(const TempDir& home, const std::string& r) {
  home.file("r/a/one", 5000);
  home.file("r/a/deeper/two", 70000);
  home.file("r/b/three", 1);
  // A name that strains the JSON writer and reader: a byte that is not valid UTF-8, a newline, a
  // comma and a quote.
  home.file("r/odd \xff\n,<\"q/four", 300);
  home.file("r/top", 12);
  // One file with names in two folders: counted once, under the first.
  fs::create_hard_link(r + "/a/one", r + "/b/one-again");
  ::mkfifo((r + "/fifo").c_str(), 0644);
  fs::create_symlink("top", r + "/link");
}

TEST(SavedScan, SavedThenOpenedShowsTheSameTree) {
  TempDir home;
  const std::string r = home / "r";
  make_tree(home, r);
  const std::string file = home / "saved.json";
  Session s(home);
  const uint64_t e1 = s.scan(r);
  const auto scanned = comparable(s, e1);
  const json saved = s.ok("save_scan", {{"epoch", e1}, {"path", file}});
  EXPECT_EQ(saved["path"], file);
  EXPECT_GT(saved["bytes"].get<uint64_t>(), 100u);
  bool progress = false;
  // call() collects events only until the reply arrives, so save_progress has to come before the
  // answer to save_scan.
  for (const auto& e : s.events()) progress = progress || e["event"] == "save_progress";
  EXPECT_TRUE(progress);

  const json opened = s.ok("open_scan", {{"path", file}});
  const uint64_t e2 = opened["epoch"];
  // An opened file takes the next number in the same series as scans. Session counts only its own
  // scan() calls, so a scan() later in this test would fail its epoch check.
  EXPECT_EQ(e2, e1 + 1);
  s.wait_final(e2);
  // Only import_progress before the new epoch's start; the start and the
  // end like a scan's.
  size_t first_progress = SIZE_MAX, start_at = SIZE_MAX;
  for (size_t i = 0; i < s.events().size(); ++i) {
    const auto& ev = s.events()[i];
    if (ev["event"] == "import_progress" && first_progress == SIZE_MAX) first_progress = i;
    if (ev["event"] == "scan_event" && ev["payload"]["epoch"] == e2 &&
        ev["payload"]["t"] == "start")
      start_at = i;
    if (start_at != SIZE_MAX && i > start_at) {
      EXPECT_NE(ev["event"], "import_progress");
    }
  }
  // SIZE_MAX means "not seen". Without this assert a missing start would let the next check pass;
  // a missing import_progress fails there by itself, as SIZE_MAX is below nothing.
  ASSERT_NE(start_at, SIZE_MAX);
  EXPECT_LT(first_progress, start_at);
  EXPECT_EQ(figures(s.final_event(e2)), figures(s.final_event(e1)));
  EXPECT_EQ(comparable(s, e2), scanned);

  const json origin = s.ok("scan_origin", {{"epoch", e2}});
  EXPECT_EQ(origin["path"], file);
  EXPECT_EQ(origin["progname"], "quarrow");
  EXPECT_TRUE(origin["timestamp"].is_number());
  EXPECT_TRUE(s.ok("scan_origin", json::object({{"epoch", e2}})).is_object());

  // Find searches the opened scan's own files.
  const json found = s.ok("find_entries", {{"epoch", e2}, {"pattern", "four"}});
  const uint64_t id = found["find_id"];
  // wait_for looks through the events already collected before it reads more, so a find_done that
  // came ahead of the reply is not missed.
  s.wait_for("find_done", [&](const json& p) { return p["find_id"] == id; });
  bool seen = false;
  for (const auto& e : s.events())
    if (e["event"] == "find_result" && e["payload"]["find_id"] == id)
      for (const auto& it : e["payload"]["items"])
        seen = seen || (it["n"] == "four" && it["s"] == 300);
  EXPECT_TRUE(seen);

  // Nothing of it is on this disk to move or show.
  for (const char* cmd : {"trash_entry", "trash_preview"}) {
    const std::string err = s.refused(cmd, {{"epoch", e2}, {"path", r + "/top"}});
    EXPECT_EQ(err, "打开的扫描文件没有对应的磁盘文件: 无法移到废纸篓") << cmd;
  }
  EXPECT_TRUE(fs::exists(r + "/top"));
  // The folder does exist on disk, so its absence cannot be the reason for this refusal.
  EXPECT_EQ(s.refused("open_explorer", {{"path", r + "/a"}}),
            "打开的扫描文件没有对应的磁盘文件: 无法在文件管理器中显示");
}

TEST(SavedScan, AFolderGoneSinceTheScanIsSavedAsUnreadable) {
  TempDir home;
  const std::string r = home / "r";
  make_tree(home, r);
  Session s(home);
  const uint64_t e = s.scan(r);
  fs::remove_all(r + "/a");
  const std::string file = home / "saved.json";
  s.ok("save_scan", {{"epoch", e}, {"path", file}});
  const std::string text = slurp(file);
  // The pattern runs from the folder's opening bracket to its closing one, so a folder saved with
  // entries below it would not match.
  EXPECT_NE(text.find("[{\"name\":\"a\",\"read_error\":true}]"), std::string::npos) << text;
  EXPECT_EQ(text.find("deeper"), std::string::npos);
  // The metadata says when the scan was made and when it was saved.
  EXPECT_NE(text.find("\"timestamp\":"), std::string::npos);
  EXPECT_NE(text.find("\"saved\":"), std::string::npos);
}

TEST(SavedScan, NcdusExportOpensWithEveryFolderAsAScanHasIt) {
  TempDir home;
  const std::string r = home / "r";
  make_tree(home, r);
  const std::string file = home / "ncdu.json";
  // Needs ncdu on the PATH; otherwise the shell returns non-zero and the test stops here. The
  // export lies beside `r`, not in it, so the scan below does not count it.
  ASSERT_EQ(std::system(("ncdu -x -o " + file + " " + r).c_str()), 0);
  Session s(home);
  const uint64_t e1 = s.scan(r);
  const auto scanned = comparable(s, e1);
  const uint64_t e2 = s.ok("open_scan", {{"path", file}})["epoch"];
  s.wait_final(e2);
  EXPECT_EQ(figures(s.final_event(e2)), figures(s.final_event(e1)));
  EXPECT_EQ(comparable(s, e2), scanned);
  EXPECT_EQ(s.ok("scan_origin", {{"epoch", e2}})["progname"], "ncdu");
}

TEST(SavedScan, ADamagedFileIsRefusedAndTheScanOnScreenStays) {
  TempDir home;
  const std::string r = home / "r";
  make_tree(home, r);
  std::string deep = "[1,2,{},[{\"name\":\"/\"}";
  for (int i = 0; i < 100000; ++i) deep += ",[{\"name\":\"d\"}";
  // Closes the outer array, the root and the 100,000 folders, 100,002 brackets in all, so depth is
  // the only thing wrong. The header takes 21 bytes and each level 14: 21 + 65,535 × 14 + 2 =
  // 917,513, just past the bracket that opens the 65,537th folder, root included.
  deep += std::string(100001, ']') + "]";
  struct Case {
    const char* what;
    std::string content;
    std::string error;
  };
  // Offsets count from 0. The truncated text is 44 bytes long, so its error is at its end; in the
  // wrong type case byte 30 is the first letter of true.
  const std::vector<Case> cases = {
      {"truncated", "[1,2,{},[{\"name\":\"/x\"},{\"name\":\"f\",\"asize\":1",
       "扫描文件在第 44 字节处有误: 文件过早结束"},
      {"wrong version", "[3,0,{},[{\"name\":\"/x\"}]]",
       "扫描文件在第 2 字节处有误: 不支持的格式版本 3"},
      {"wrong type", "[1,2,{},[{\"name\":\"/x\",\"dsize\":true}]]",
       "扫描文件在第 30 字节处有误: 字段 dsize 类型错误"},
      {"100,000 levels", deep, "扫描文件在第 917513 字节处有误: 嵌套超过 65536 层"},
      {"not an export", "hello", "扫描文件在第 0 字节处有误: 应为 \"[\""},
  };
  // One host takes every case in turn, so damage left by one refusal can show in the next, and
  // ~Session still expects exit code 0.
  Session s(home);
  const uint64_t e = s.scan(r);
  const auto before = comparable(s, e);
  auto check = [&](const std::string& what, const std::string& path, const std::string& error) {
    EXPECT_EQ(s.refused("open_scan", {{"path", path}}), error) << what;
    bool told = false;
    // This searches the events of the whole session, not just this call's, so each case needs an
    // error text of its own.
    for (const auto& ev : s.events())
      told = told || (ev["event"] == "import_failed" && ev["payload"]["error"] == error);
    EXPECT_TRUE(told) << what;
    EXPECT_EQ(s.ok("scan_snapshot", json::object())["epoch"], e) << what;
    // A scan made from the disk has no origin, so null shows that the refused file left none
    // behind.
    EXPECT_TRUE(s.ok("scan_origin", {{"epoch", e}}).is_null()) << what;
  };
  for (const auto& c : cases) {
    const std::string path = home / "bad.json";
    // The temporary stream closes at the end of this statement, so the content is written out
    // before the host opens the file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
    check(c.what, path, c.error);
  }
  // A hundred-megabyte name.
  {
    const std::string path = home / "long.json";
    std::ofstream out(path, std::ios::binary);
    out << "[1,2,{},[{\"name\":\"";
    const std::string mb(1 << 20, 'a');
    for (int i = 0; i < 100; ++i) out << mb;
    out << "\"}]]";
    // Closed by hand because `out` is still in scope during the check, and buffered bytes would be
    // missing from the file.
    out.close();
    // Refused at the end of the piece of input that crossed the limit.
    check("100 MB name", path, "扫描文件在第 1310720 字节处有误: 文本超过 1048576 字节");
  }
  check("missing", home / "nothing.json",
        "无法打开扫描文件: " + (home / "nothing.json") + ": No such file or directory");
  EXPECT_EQ(comparable(s, e), before);
}

}  // namespace
