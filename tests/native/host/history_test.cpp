// The scan history through quarrow-host and quarrow-scan: which scans are
// kept, listing and forgetting them, and a history that cannot be used
// never costing a scan.
#include <fcntl.h>
#include <sys/wait.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>

#include "session.h"

namespace {

using namespace qsession;

// Must agree with the XDG_DATA_HOME the host is started under, home/data. Tests use it to plant a
// file before the host starts and to check the name a damaged one is moved to.
std::string db_of(const TempDir& home) {
  return home / "data/com.quarrow.app/history.sqlite3";
}

// Cuts a final event down to the four figures a history entry also holds; the event carries
// others, such as its epoch and elapsed time, that would spoil a whole-object comparison.
json totals(const json& final_event) {
  return {{"bytes", final_event["bytes"]},
          {"disk", final_event["disk"]},
          {"files", final_event["files"]},
          {"dirs", final_event["dirs"]}};
}

// Uses the same four keys as totals(), so the two results can be compared as whole objects.
json totals_of_entry(const json& e) {
  return {{"bytes", e["bytes"]}, {"disk", e["disk"]}, {"files", e["files"]}, {"dirs", e["dirs"]}};
}

// Scans with history asked for and waits until the entry is written.
uint64_t kept_scan(Session& s, const std::string& path, const json& more = json::object()) {
  json args = more;
  args["history"] = true;
  // Counts the events instead of looking for one, because a session that keeps several scans has
  // already seen history_written from the earlier ones.
  auto written = [&] {
    return std::count_if(s.events().begin(), s.events().end(),
                         [](const json& e) { return e["event"] == "history_written"; });
  };
  // Taken before the scan starts: a count taken afterwards could already include this scan's own
  // event, and the wait below would then be for one that never comes.
  const auto before = written();
  const uint64_t epoch = s.scan(path, true, args);
  s.wait_for("history_written", [&](const json&) { return written() > before; });
  return epoch;
}

TEST(ScanHistory, OnlyFinishedScansAskedForAreKeptWithTheirTotals) {
  TempDir home;
  home.file("r/a/one", 5000);
  home.file("r/a/b/two", 70000);
  const std::string r = home / "r";
  Session s(home);

  s.scan(r);  // not asked for
  EXPECT_EQ(s.ok("scan_history", {{"path", r}}), json::array());

  const uint64_t e2 = kept_scan(s, r, {{"size_mode", "apparent"}, {"one_file_system", false}});
  // Asked with a trailing slash, yet the entry is found, and its root is listed without one.
  const json listed = s.ok("scan_history", {{"path", r + "/"}});
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(totals_of_entry(listed[0]), totals(s.final_event(e2)));
  EXPECT_EQ(listed[0]["root"], r);
  EXPECT_EQ(listed[0]["size_mode"], "apparent");
  EXPECT_EQ(listed[0]["one_file_system"], false);
  EXPECT_GT(listed[0]["id"].get<int64_t>(), 0);

  // A cancelled scan is not kept. A chain of 1000 folders is listed one
  // level after the other: far longer than the moment before the pause.
  std::string chain = home / "chain";
  fs::create_directory(chain);
  for (int i = 0; i < 1000; ++i) {
    chain += "/d";
    ASSERT_EQ(::mkdir(chain.c_str(), 0755), 0) << i;
  }
  // Started without waiting for its end, so that the pause and the cancel reach it while it is
  // still running; wait_final takes the end afterwards.
  const uint64_t e3 = s.scan(home / "chain", false, {{"history", true}});
  s.ok("set_paused", {{"paused", true}});
  s.ok("cancel_scan", json::object());
  s.wait_final(e3);
  // Shows that the cancel came before the scan could finish. Without this, the empty listing below
  // could not be put down to the cancel.
  EXPECT_TRUE(s.final_event(e3).is_null());
  kept_scan(s, home / "r/a");  // written after the cancelled one would have been
  EXPECT_EQ(s.ok("scan_history", {{"path", home / "chain"}}), json::array());
  EXPECT_EQ(s.ok("scan_history", {{"path", r}}).size(), 1u);

  // Forgetting goes by exact root: the entry for r goes, while the one for r/a, a folder inside r,
  // stays. Without a path everything left is forgotten, here that single entry.
  EXPECT_EQ(s.ok("forget_history", {{"path", r}})["forgotten"], 1);
  EXPECT_EQ(s.ok("scan_history", {{"path", r}}), json::array());
  EXPECT_EQ(s.ok("scan_history", {{"path", home / "r/a"}}).size(), 1u);
  EXPECT_EQ(s.ok("forget_history", json::object())["forgotten"], 1);
  EXPECT_EQ(s.ok("scan_history", {{"path", home / "r/a"}}), json::array());
}

TEST(ScanHistory, KeepsTheSetNumberPerRootAndNothingWhenTurnedOff) {
  TempDir home;
  home.file("r/a/one", 10);
  const std::string r = home / "r";
  Session s(home);
  // Only max is sent, but the reply gives the whole state, including the keep setting that was
  // left alone.
  EXPECT_EQ(s.ok("set_history", {{"max", 2}}),
            json({{"keep", true}, {"max", 2}, {"available", true}}));
  // With a maximum of 2, the third scan pushes out the first. The two left are listed newest
  // first, so the ids fall.
  for (int i = 0; i < 3; ++i) kept_scan(s, r);
  const json listed = s.ok("scan_history", {{"path", r}});
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_GT(listed[0]["id"].get<int64_t>(), listed[1]["id"].get<int64_t>());

  s.ok("set_history", {{"keep", false}});
  // Not kept_scan(), which would wait for a history_written that does not come while keeping is
  // off. The scan itself must still finish.
  const uint64_t e = s.scan(r, true, {{"history", true}});
  EXPECT_FALSE(s.final_event(e).is_null());
  // Asked again, behind the scan's own writing had there been any.
  s.ok("set_history", {{"keep", true}});
  kept_scan(s, home / "r/a");
  // Compared with the whole earlier listing, so an added entry and a displaced one would both
  // show.
  EXPECT_EQ(s.ok("scan_history", {{"path", r}}), listed);
  s.refused("set_history", {{"max", 0}});
}

TEST(ScanHistory, ADamagedFileIsMovedAsideWithANoticeAndTheScanKept) {
  TempDir home;
  home.file("r/f", 10);
  // Makes the folders above the database too; the stream on the next line cannot create them
  // itself. It then fills the file with 5000 '#' characters, which is no SQLite database.
  home.file("data/com.quarrow.app/history.sqlite3", 0);
  std::ofstream(db_of(home)) << std::string(5000, '#');
  const std::string r = home / "r";
  Session s(home);
  kept_scan(s, r);
  // Only the start of the new name is fixed, the database path plus ".damaged-"; rfind with
  // position 0 is a prefix test.
  s.wait_for("history_reset", [&](const json& p) {
    return p["moved_to"].get<std::string>().rfind(db_of(home) + ".damaged-", 0) == 0;
  });
  EXPECT_EQ(s.ok("scan_history", {{"path", r}}).size(), 1u);
  std::string moved;
  for (const auto& e : s.events())
    if (e["event"] == "history_reset") moved = e["payload"]["moved_to"];
  // The old content must survive byte for byte under the new name, so nothing is lost by starting
  // a fresh database.
  EXPECT_EQ(slurp(moved), std::string(5000, '#'));
}

TEST(ScanHistory, AHistoryThatCannotBeOpenedNeverCostsAScan) {
  TempDir home;
  home.file("r/f", 10);
  // Where the database's folder should be, a file: nothing can be made there.
  home.file("data/com.quarrow.app", 3);
  const std::string r = home / "r";
  Session s(home);
  // A plain scan again, since no history_written can be expected when the database cannot be
  // created.
  const uint64_t e1 = s.scan(r, true, {{"history", true}});
  EXPECT_FALSE(s.final_event(e1).is_null());
  // Refused, not answered with an empty list, so a caller can tell an unusable history from one
  // without entries.
  s.refused("scan_history", {{"path", r}});
  EXPECT_EQ(s.ok("set_history", json::object())["available"], false);
  const uint64_t e2 = s.scan(r, true, {{"history", true}});
  EXPECT_FALSE(s.final_event(e2).is_null());
  // The blocking file still holds the three bytes it was made with: the host has neither replaced
  // nor removed it to make room.
  EXPECT_EQ(slurp(home / "data/com.quarrow.app"), "xxx");
}

// quarrow-scan --history and a host writing the same database at once.
TEST(ScanHistory, TheCommandLineAndTheHostWriteAtOnce) {
  TempDir home;
  for (int i = 0; i < 40; ++i) home.file("r/d" + std::to_string(i) + "/e/f", 100);
  const std::string r = home / "r";
  constexpr int kRounds = 6;
  // Forked before the Session below exists, so the child holds no copy of it. The child leaves
  // only through _exit, which keeps it from running the parent's destructors, such as the one of
  // TempDir, or the test framework's exit work.
  pid_t cli = ::fork();
  if (cli == 0) {
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    const int out = ::open("/dev/null", O_WRONLY);
    // Opened once for all rounds: the tool runs inherit the same open file and its offset, so
    // their messages follow one another instead of overwriting.
    const int err = ::open((home / "cli-errors").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(err, 2);
    for (int i = 0; i < kRounds; ++i) {
      // A second fork per round, because execl replaces the process that calls it and the loop has
      // to go on.
      pid_t one = ::fork();
      if (one == 0) {
        ::execl(QUARROW_PROGRAM_QUARROW_SCAN, "quarrow-scan", "--history", r.c_str(), nullptr);
        ::_exit(127);
      }
      int st = 0;
      ::waitpid(one, &st, 0);
      // The first failed run ends the child with status 1, which the parent asserts on after its
      // own rounds.
      if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) ::_exit(1);
    }
    ::_exit(0);
  }
  {
    // This scope ends the first session before the child is waited for and before a new session
    // reads the result.
    Session s(home);
    s.ok("set_history", {{"max", 100}});
    for (int i = 0; i < kRounds; ++i) kept_scan(s, r);
  }
  int status = 0;
  ::waitpid(cli, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(slurp(home / "cli-errors"), "");
  Session s(home);
  // Every write went through; quarrow-scan prunes to its default ten per
  // root, the host (asked for 100) does not, so the last writer decides.
  const auto n = s.ok("scan_history", {{"path", r}}).size();
  // Six writes from each side make 12. If the tool writes last, it leaves 10. If its last write
  // comes after four host entries, it leaves 10 and the host adds two more, giving 12.
  EXPECT_GE(n, 10u);
  EXPECT_LE(n, 2u * kRounds);
  bool reset = false;
  for (const auto& e : s.events()) reset = reset || e["event"] == "history_reset";
  EXPECT_FALSE(reset);
}

namespace compare {

// Every folder row below the root, by path relative to it, as list_children
// gives it (gone rows included), walking the whole tree.
std::map<std::string, json> rows(Session& s, uint64_t epoch) {
  std::map<std::string, json> out;
  // A stack of folders still to be listed, starting at the root with index 0 and an empty path.
  // The root itself gets no entry in the result.
  std::vector<std::pair<uint32_t, std::string>> todo{{0, ""}};
  while (!todo.empty()) {
    auto [idx, path] = todo.back();
    todo.pop_back();
    const json page = s.ok("list_children", {{"epoch", epoch}, {"idx", idx}});
    for (const auto& i : page["items"]) {
      // Files never carry comparison marks. As this is checked on each page read, every call of
      // rows() tests it as well.
      if (!i.value("d", false)) {
        EXPECT_FALSE(i.contains("was") || i.contains("new") || i.contains("gone")) << i.dump();
        continue;
      }
      const std::string p =
          path.empty() ? i["n"].get<std::string>() : path + "/" + i["n"].get<std::string>();
      out[p] = i;
      // A row without an index cannot be listed any further. It is still recorded, which is how a
      // gone folder appears without the folders that were below it.
      if (i.contains("idx")) todo.emplace_back(i["idx"].get<uint32_t>(), p);
    }
  }
  return out;
}

// Translates a row's own names into those used inside "was": the size is "s" in a row and "bytes"
// there. The folder count is left out because "was" does not have it.
json figures(const json& row) {
  return {{"bytes", row["s"]}, {"disk", row["disk"]}, {"files", row["files"]}};
}

TEST(Compare, EveryWasIsWhatTheEarlierScanFoundThere) {
  TempDir home;
  const std::string r = home / "r";
  home.file("r/grow/f", 10000);
  home.file("r/shrink/f", 50000);
  home.file("r/same/f", 100);
  home.file("r/gone/x/f", 3000);
  home.file("r/old-name/y/f", 2000);
  home.file("r/deep/a/b/f", 700);
  home.file("r/top", 5);
  Session s(home);
  const uint64_t e1 = kept_scan(s, r);
  const auto before = rows(s, e1);
  // This id and the file saved next describe the same scan, so both must later serve as a base
  // with identical results.
  const int64_t id = s.ok("scan_history", {{"path", r}})[0]["id"];
  const std::string saved = home / "before.json";
  s.ok("save_scan", {{"epoch", e1}, {"path", saved}});

  home.file("r/grow/f", 90000);
  home.file("r/grow/g", 4000);
  home.file("r/shrink/f", 10);
  home.file("r/added/z/f", 6000);
  fs::remove_all(r + "/gone");
  // Folders are matched by path, so a rename counts as one folder gone and another one new.
  fs::rename(r + "/old-name", r + "/new-name");
  home.file("r/deep/a/b/more", 30000);
  const uint64_t e2 = s.scan(r);
  // Read before any base is set, so this is the plain listing that the compared rows are checked
  // against.
  const auto after = rows(s, e2);
  for (const auto& [path, row] : after) EXPECT_FALSE(row.contains("was")) << path;

  const std::vector<json> bases = {{{"history", id}}, {{"file", saved}}};
  for (const auto& base : bases) {
    SCOPED_TRACE(base.dump());
    const json set = s.ok("set_compare", {{"epoch", e2}, {"base", base}});
    EXPECT_EQ(set["base"]["disk"], s.final_event(e1)["disk"]);
    const auto compared = rows(s, e2);
    std::set<std::string> gone, added;
    for (const auto& [path, row] : compared) {
      if (row.value("gone", false)) {
        gone.insert(path);
        ASSERT_TRUE(before.count(path)) << path;
        EXPECT_EQ(row["was"], figures(before.at(path))) << path;
        continue;
      }
      ASSERT_TRUE(after.count(path)) << path;
      if (before.count(path)) {
        EXPECT_EQ(row["was"], figures(before.at(path))) << path;
        EXPECT_FALSE(row.contains("new")) << path;
      } else {
        EXPECT_EQ(row["new"], true) << path;
        EXPECT_FALSE(row.contains("was")) << path;
        added.insert(path);
      }
    }
    // Only the topmost folder that vanished is listed: gone/x and old-name/y were there before but
    // get no rows of their own. New folders, in contrast, are marked at each level.
    EXPECT_EQ(gone, (std::set<std::string>{"gone", "old-name"}));
    EXPECT_EQ(added, (std::set<std::string>{"added", "added/z", "new-name", "new-name/y"}));
    // The change the page shows is the difference of the two scans.
    EXPECT_GT(after.at("grow")["disk"].get<int64_t>(),
              compared.at("grow")["was"]["disk"].get<int64_t>());
    EXPECT_LT(after.at("shrink")["s"].get<int64_t>(),
              compared.at("shrink")["was"]["bytes"].get<int64_t>());

    // list_subtree carries the same, gone rows under their parent.
    const json sub =
        s.ok("list_subtree",
             {{"epoch", e2}, {"idx", 0}, {"min_bytes", 0}, {"max_nodes", 1000}, {"by", "disk"}});
    size_t gone_rows = 0;
    for (const auto& i : sub["items"]) {
      if (i.value("gone", false)) {
        ++gone_rows;
        EXPECT_EQ(i["parent"], 0);
        // The bare name works as a key into the earlier rows only because both gone folders lie
        // directly below the root.
        EXPECT_EQ(i["was"], figures(before.at(i["n"].get<std::string>())));
      } else if (i["parent"].is_null()) {
        EXPECT_EQ(i["was"]["disk"], s.final_event(e1)["disk"]);
      } else {
        // On two booleans, != means exactly one of them: a folder either has earlier figures or is
        // new.
        EXPECT_TRUE(i.contains("was") != i.contains("new")) << i.dump();
      }
    }
    EXPECT_EQ(gone_rows, 2u);
  }

  // A null base ends the comparison, and the marks disappear from the rows again.
  s.ok("set_compare", {{"epoch", e2}, {"base", nullptr}});
  for (const auto& [path, row] : rows(s, e2))
    EXPECT_FALSE(row.contains("was") || row.contains("new"));
  // An entry of another folder is no base for this one.
  kept_scan(s, home / "r/grow");
  const int64_t other = s.ok("scan_history", {{"path", home / "r/grow"}})[0]["id"];
  // Refused although r/grow lies inside r: the entry's root has to be the compared scan's root.
  s.refused("set_compare", {{"epoch", e2}, {"base", {{"history", other}}}});
  s.refused("set_compare", {{"epoch", e2}, {"base", {{"file", home / "missing.json"}}}});
}

// quarrow-scan with XDG_DATA_HOME under `home`: its exit status and output.
std::pair<int, std::string> run_scan_tool(const TempDir& home, std::vector<std::string> args) {
  int out[2];
  EXPECT_EQ(::pipe(out), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::dup2(out[1], 1);
    ::close(out[0]);
    // The pointers refer to the strings in args, which is taken by value so that they are writable
    // and live until execv. The list must end with a null pointer.
    std::vector<char*> argv{const_cast<char*>("quarrow-scan")};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(QUARROW_PROGRAM_QUARROW_SCAN, argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // The parent's copy of the write end is closed by now; while it stayed open, the read loop would
  // never see the end of the output.
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  // Waited for only after all output is read: a tool with more to write than the pipe holds would
  // otherwise block while the parent waits for it to exit.
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Gives 127 when the tool could not be started and -1 when a signal ended it, so neither passes
  // for a normal 0 or 1.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

std::vector<json> json_lines(const std::string& text) {
  std::vector<json> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    // If the last line has no newline, end is npos and the length becomes huge; substr cuts it to
    // what is left.
    out.push_back(json::parse(text.substr(at, end - at)));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

TEST(Compare, SinceListsWhatChangedMostEachChainOnceAtItsDeepest) {
  TempDir home;
  const std::string r = home / "r";
  home.file("r/chain/a/b/c/f", 1000);
  home.file("r/mix/p/f", 1000);
  home.file("r/mix/q/f", 1000);
  home.file("r/s/f", 60000);
  home.file("r/gone/f", 7000);
  home.file("r/same/f", 10);
  Session s(home);
  const auto before = rows(s, s.scan(r));
  // The first entry in this home's history, as the host's scan before it did not ask to be kept;
  // it is the one "--since 1" refers to below.
  ASSERT_EQ(run_scan_tool(home, {"--history", r}).first, 0);
  // Written beside r, not inside it, so that the export does not change the tree being compared.
  ASSERT_EQ(run_scan_tool(home, {"-o", home / "before.json", r}).first, 0);

  home.file("r/chain/a/b/c/g", 2'000'000);
  home.file("r/mix/p/g", 60000);
  // With 60000 bytes added to p and 40000 to q, the larger child explains only about 60 % of the
  // growth of mix, so all three are listed.
  home.file("r/mix/q/g", 40000);
  home.file("r/s/f", 10000);
  fs::remove_all(r + "/gone");
  home.file("r/new/f", 3000);
  const auto after = rows(s, s.scan(r));

  const auto [status, text] = run_scan_tool(home, {"--since", "1", r});
  ASSERT_EQ(status, 0) << text;
  auto lines = json_lines(text);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back()["t"], "done");
  lines.pop_back();
  std::vector<std::string> listed;
  int64_t last = INT64_MAX;
  for (const auto& l : lines) {
    // Drops the root and the slash after it. A line for the root itself would be too short for
    // this and make substr throw.
    const std::string rel = l["path"].get<std::string>().substr(r.size() + 1);
    listed.push_back(rel);
    // A folder found on one side only has null on the other: "was" for new, "now" for gone.
    EXPECT_EQ(l["was"], before.count(rel) ? figures(before.at(rel)) : json()) << rel;
    EXPECT_EQ(l["now"], after.count(rel) ? figures(after.at(rel)) : json()) << rel;
    for (const char* k : {"bytes", "disk", "files"}) {
      // Null counts as zero, so the change of a gone folder is minus all it held and that of a new
      // one is all it holds.
      const int64_t was = l["was"].is_null() ? 0 : l["was"][k].get<int64_t>();
      const int64_t now = l["now"].is_null() ? 0 : l["now"][k].get<int64_t>();
      EXPECT_EQ(l["change"][k].get<int64_t>(), now - was) << rel << " " << k;
    }
    // The order goes by the amount of change on disk, whatever its sign: s, which lost about 50000
    // bytes, comes between mix/p with about 60000 more and mix/q with about 40000 more.
    const int64_t size = std::abs(l["change"]["disk"].get<int64_t>());
    EXPECT_LE(size, last) << rel;
    last = size;
  }
  // The root, chain, chain/a and chain/a/b grew by (nearly) what chain/a/b/c
  // did; mix grew by p and q together, neither near 90 % of it.
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()),
            (std::set<std::string>{"chain/a/b/c", "mix", "mix/p", "mix/q", "s", "gone", "new"}));

  // The export made before is the same base.
  const auto [status2, text2] = run_scan_tool(home, {"--since", home / "before.json", r});
  ASSERT_EQ(status2, 0);
  auto lines2 = json_lines(text2);
  lines2.pop_back();
  // Compares whole lines in order, figures included, not just the paths.
  EXPECT_EQ(lines2, lines);

  EXPECT_EQ(run_scan_tool(home, {"--since", "999", r}).first, 1);
  EXPECT_EQ(run_scan_tool(home, {"--since", home / "missing.json", r}).first, 1);
}

// Without a path: the newest entry of every root, whoever kept it, newest
// first, with its change since the root's entry before it.
TEST(Compare, TheLatestOfEveryRootWithItsChangeAndTheCountOfAll) {
  TempDir home;
  const std::string a = home / "a", b = home / "b", c = home / "c";
  home.file("a/x/f", 4000);
  home.file("b/f", 100);
  home.file("c/y/z/f", 9000);
  Session s(home);
  // Without a path the reply is an object holding the entries and the count of all stored ones,
  // not the bare array the per-root form gives.
  EXPECT_EQ(s.ok("scan_history", json::object()),
            json({{"entries", json::array()}, {"stored", 0}}));

  const uint64_t a1 = kept_scan(s, a);
  kept_scan(s, b);
  home.file("a/x/g", 250000);
  home.file("a/new/h", 100);
  const uint64_t a2 = kept_scan(s, a);
  kept_scan(s, c + "/");
  // A scan kept by the command-line tool counts as much as the host's.
  ASSERT_EQ(run_scan_tool(home, {"--history", b}).first, 0);

  const json all = s.ok("scan_history", json::object());
  EXPECT_EQ(all["stored"], 5);
  std::vector<std::string> roots;
  for (const auto& e : all["entries"]) roots.push_back(e["root"]);
  // Kept in the order a, b, a, c, b. Taking the newest of each root and going backwards gives b,
  // c, a.
  EXPECT_EQ(roots, (std::vector<std::string>{b, c, a}));

  // Each line is the root's newest entry as the per-root form lists it, plus
  // the change since the one below it there.
  for (const auto& e : all["entries"]) {
    const json own = s.ok("scan_history", {{"path", e["root"]}});
    json plain = e;
    // The change exists only in this form, so it is removed before the rest is compared with the
    // per-root entry.
    plain.erase("change");
    EXPECT_EQ(plain, own[0]) << e["root"];
    if (own.size() < 2) {
      EXPECT_TRUE(e["change"].is_null()) << e["root"];
      continue;
    }
    for (const char* k : {"bytes", "disk", "files", "dirs"})
      EXPECT_EQ(e["change"][k].get<int64_t>(), own[0][k].get<int64_t>() - own[1][k].get<int64_t>())
          << e["root"] << " " << k;
  }
  const json& grown = all["entries"][2];
  EXPECT_EQ(grown["change"]["bytes"].get<int64_t>(),
            s.final_event(a2)["bytes"].get<int64_t>() - s.final_event(a1)["bytes"].get<int64_t>());
  // The two added files hold 250000 and 100 bytes; a lower bound leaves room for what the new
  // folder itself adds.
  EXPECT_GE(grown["change"]["bytes"].get<int64_t>(), 250100);
  EXPECT_EQ(grown["change"]["files"], 2);
  EXPECT_EQ(grown["change"]["dirs"], 1);
  // Scanned twice without a change, b reports zero, while c, scanned once, has null because there
  // is nothing to compare it with.
  EXPECT_EQ(all["entries"][0]["change"]["bytes"], 0);
  EXPECT_TRUE(all["entries"][1]["change"].is_null());

  // The limit shortens the entries but not the count, even when it is 0.
  const json two = s.ok("scan_history", {{"limit", 2}});
  EXPECT_EQ(two["stored"], 5);
  ASSERT_EQ(two["entries"].size(), 2u);
  EXPECT_EQ(two["entries"][0], all["entries"][0]);
  EXPECT_EQ(two["entries"][1], all["entries"][1]);
  EXPECT_EQ(s.ok("scan_history", {{"limit", 0}}),
            json({{"entries", json::array()}, {"stored", 5}}));
  s.refused("scan_history", {{"limit", "two"}});

  // At most 20 roots unless asked for more; the count is still of all.
  for (int i = 0; i < 21; ++i) home.file("many/" + std::to_string(i) + "/f", 10);
  // One scan for each of 21 new roots brings the stored entries from 5 to 26 and the roots from 3
  // to 24.
  for (int i = 0; i < 21; ++i) kept_scan(s, home / ("many/" + std::to_string(i)));
  const json most = s.ok("scan_history", json::object());
  EXPECT_EQ(most["stored"], 26);
  ASSERT_EQ(most["entries"].size(), 20u);
  EXPECT_EQ(most["entries"][0]["root"], home / "many/20");
  EXPECT_EQ(s.ok("scan_history", {{"limit", 100}})["entries"].size(), 24u);

  s.ok("forget_history", {{"path", b}});
  // Root b had two entries, one from the host and one from the tool, so 26 becomes 24.
  EXPECT_EQ(s.ok("scan_history", {{"limit", 100}})["stored"], 24);
}

}  // namespace compare

}  // namespace
