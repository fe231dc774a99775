// The history database on real folders and real files: what a scan leaves
// in it, what is read back, pruning, and each way the file can fail.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "as_nobody.h"
#include "base/logging.h"
#include "history/recorder.h"
#include "history/store.h"
#include "scanner/fixture.h"
#include "temp_dir.h"

namespace {

using namespace quarrow::history;
using qk_test::TempDir;
using quarrow::scanner::testing::scan_to_end;

// Scans a real folder and turns the finished tree into a history entry. `time` is set by the
// caller so that entries of one root can be told apart without waiting for a clock.
Entry scanned(const std::string& root, int64_t time = 1000) {
  auto run = scan_to_end(root);
  // The tree is shared with the scanner, so its lock is held until entry_of has built the entry.
  std::lock_guard lk(run.tree->lock);
  return entry_of(run.tree->tree, time, true, "disk");
}

// Folders are matched by path and not by position, so two entries compare equal even if their
// folders are stored in different orders. The root has the empty path as its key.
std::map<std::string, Figures> by_path(const Entry& e) {
  std::map<std::string, Figures> out;
  auto paths = relative_paths(e.folders);
  for (size_t i = 0; i < paths.size(); ++i) out[paths[i]] = e.folders[i].figures;
  return out;
}

// Counts through a read-only connection of its own, so the answer is what reached the file and not
// what a Store believes. If the open, the query or the step fails, the result stays -1, which no
// expected count equals.
int64_t count_rows(const std::string& db_path, const char* table) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  // A table name cannot be bound as a parameter, so it is joined into the text; callers pass
  // literals.
  sqlite3_prepare_v2(db, (std::string("SELECT count(*) FROM ") + table).c_str(), -1, &st, nullptr);
  int64_t n = -1;
  if (sqlite3_step(st) == SQLITE_ROW) n = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  sqlite3_close(db);
  return n;
}

TEST(HistoryStore, AScanReadBackGivesEveryFolderByPathWithItsFigures) {
  TempDir data, tree;
  tree.file("a/one", 5000);
  tree.file("a/deep/two", 70000);
  tree.file("b/three", 100);
  // Names the database must keep byte for byte.
  tree.file("odd\nname \"q\" <x>,y/\xff\xfe/four", 3000);
  const auto entry = scanned(tree.path());

  // The folder `h` does not exist yet: opening the store has to create it along with the file, and
  // the modes of both are checked at the end.
  auto opened = Store::open(data / "h/history.sqlite3");
  ASSERT_TRUE(opened.store) << opened.problem->text;
  EXPECT_EQ(opened.store->journal_mode(), "wal");
  auto id = opened.store->write(entry, DEFAULT_KEEP);
  ASSERT_TRUE(id) << id.problem->text;

  auto back = opened.store->load(*id.value);
  ASSERT_TRUE(back);
  EXPECT_EQ(back.value->info.root, tree.path());
  EXPECT_EQ(back.value->info.totals, entry.info.totals);
  EXPECT_EQ(back.value->folders.size(), 6u);  // root, a, a/deep, b, odd, odd/\xff\xfe
  EXPECT_EQ(by_path(*back.value), by_path(entry));
  EXPECT_TRUE(by_path(*back.value).count("odd\nname \"q\" <x>,y/\xff\xfe"));
  // Figures cover everything below a folder: `a` counts its own file `one` and `deep/two`. The
  // root's 5 dirs are the other folders, without itself.
  EXPECT_EQ(by_path(*back.value)["a"].files, 2u);
  EXPECT_EQ(by_path(*back.value)[""].dirs, 5u);

  struct stat st;
  ASSERT_EQ(::stat((data / "h/history.sqlite3").c_str(), &st), 0);
  // The history names every folder scanned, so file and folder must be open to their owner alone,
  // whatever the umask.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((data / "h").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(HistoryStore, KeepsTheNewestEntriesOfEachRootAndDropsTheRestWithTheirFolders) {
  TempDir data, one, two;
  one.file("x/y/f", 10);
  two.file("z/f", 10);
  const auto path = data / "history.sqlite3";
  auto opened = Store::open(path);
  ASSERT_TRUE(opened.store);
  auto& store = *opened.store;
  auto e1 = scanned(one.path());
  std::vector<int64_t> ids;
  for (int64_t t = 1; t <= 5; ++t) {
    e1.info.time = t;
    // Pruning happens as part of each write. With 3 kept, writing times 4 and 5 pushes out times 1
    // and 2, so ids[2] to ids[4] remain.
    ids.push_back(*store.write(e1, 3).value);
  }
  // Another root's entry and a trailing slash naming the same root.
  ASSERT_TRUE(store.write(scanned(two.path()), 3));
  auto listed = store.list(one.path() + "/");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed.value->size(), 3u);
  // The list is newest first: time 5 at the front and time 3 at the end.
  EXPECT_EQ((*listed.value)[0].id, ids[4]);
  EXPECT_EQ((*listed.value)[2].id, ids[2]);
  EXPECT_EQ(store.load(ids[0]).problem->kind, Failure::NotFound);
  EXPECT_EQ(count_rows(path, "folders"), 3 * 3 + 2);  // root, x, x/y; root, z

  auto gone = store.forget(one.path());
  ASSERT_TRUE(gone);
  // forget answers with the number of entries removed, here the three that pruning had left; the
  // other root's entry and its two folder rows stay.
  EXPECT_EQ(*gone.value, 3);
  EXPECT_EQ(store.list(two.path()).value->size(), 1u);
  EXPECT_EQ(count_rows(path, "folders"), 2);
  // No root given means every root is forgotten.
  ASSERT_TRUE(store.forget(std::nullopt));
  EXPECT_EQ(count_rows(path, "entries"), 0);
}

TEST(HistoryStore, ADamagedFileIsMovedAsideAndANewOneStarted) {
  // `damage` leaves an unusable file at the path it is given, creating it first, since each case
  // starts in an empty folder.
  struct Case {
    const char* what;
    std::function<void(const std::string&)> damage;
  };
  const std::vector<Case> cases = {
      {"not a database", [](const std::string& p) { std::ofstream(p) << std::string(8192, 'z'); }},
      {"a page torn",
       [](const std::string& p) {
         // A real database whose folder rows were overwritten in place.
         {
           // The inner scope ends the store before its file is overwritten, so no open connection
           // writes over the damage.
           auto s = Store::open(p);
           Entry e;
           e.info.root = "/r";
           // 3000 named folders make the file long enough for the overwritten stretch to fall on
           // real content. Folder 0 is the root and has no parent; all others hang directly below
           // it.
           for (uint32_t i = 0; i < 3000; ++i) {
             e.folders.push_back({i, i ? 0 : NO_FOLDER, "folder-name-" + std::to_string(i), {}});
           }
           ASSERT_TRUE(s.store->write(e, 10));
         }
         std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
         // Bytes 12288 to 28671 are overwritten. The start of the file, with SQLite's header,
         // stays intact, so it still looks like a database and the damage lies further in.
         f.seekp(4096 * 3);
         f << std::string(4096 * 4, '\x07');
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir data;
    const auto path = data / "history.sqlite3";
    c.damage(path);
    std::ifstream before(path, std::ios::binary);
    // Read before the store touches the file, to compare with the copy moved aside: the damaged
    // file has to be kept byte for byte.
    const std::string bytes((std::istreambuf_iterator<char>(before)), {});

    auto opened = Store::open(path);
    ASSERT_TRUE(opened.store) << opened.problem->text;
    ASSERT_TRUE(opened.moved_aside);
    EXPECT_NE(opened.moved_aside->find("history.sqlite3.damaged-"), std::string::npos);
    std::ifstream kept(*opened.moved_aside, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), bytes);
    EXPECT_TRUE(opened.store->list("/r").value->empty());
    Entry e;
    e.info.root = "/r";
    e.folders.push_back({0, NO_FOLDER, "", {1, 2, 3, 4}});
    // The replacement must be a working database, not merely an empty one, so an entry is written
    // into it.
    EXPECT_TRUE(opened.store->write(e, 10));
  }
}

TEST(HistoryStore, AReadOnlyDataFolderKeepsItsFileAndTurnsHistoryOff) {
  TempDir data, tree;
  tree.file("a/f", 100);
  const auto dir = data.mkdir("app");
  const auto path = dir + "/history.sqlite3";
  {
    auto s = Store::open(path);
    ASSERT_TRUE(s.store);
    ASSERT_TRUE(s.store->write(scanned(tree.path()), 10));
  }
  ::unlink((path + "-wal").c_str());
  ::unlink((path + "-shm").c_str());
  // The folder and its file belong to whoever runs the piece below (the
  // user root becomes), and the folder is read-only.
  const uid_t user = ::geteuid() == 0 ? 65534 : ::geteuid();
  // Root is not held back by folder modes, so a run as root hands the folder to the unprivileged
  // id 65534; any other user keeps their own ids.
  const gid_t group = ::geteuid() == 0 ? 65534 : ::getegid();
  // The temporary folder itself must let the other user pass through to `app`.
  ASSERT_EQ(::chmod(data.path().c_str(), 0755), 0);
  ASSERT_EQ(::chown(dir.c_str(), user, group), 0);
  ASSERT_EQ(::chown(path.c_str(), user, group), 0);
  // Mode 0500 lets the user enter and read the folder but not create anything in it, and SQLite
  // needs to create its journal files beside the database.
  ASSERT_EQ(::chmod(dir.c_str(), 0500), 0);
  // The entry is built before the switch of user, so the piece below needs no access to the
  // scanned tree.
  const auto entry = scanned(tree.path());

  // The piece reports through one string: whether the recorder is on, the last id written, and how
  // opening a store in a folder that cannot be created turns out.
  const std::string seen = qk_test::as_nobody([&] {
    std::string out;
    Recorder rec(path);
    rec.submit(entry);
    rec.wait_idle();
    out += rec.available() ? "on " : "off ";
    out += std::to_string(rec.last_written()) + " ";
    rec.submit(entry);  // dropped at once: nothing to wait for
    rec.wait_idle();
    auto none = Store::open(dir + "/below/history.sqlite3");
    out +=
        none.store ? "opened" : (none.problem->kind == Failure::Unavailable ? "unavailable" : "?");
    out += none.moved_aside ? " moved" : "";
    return out;
  });
  // "off" and 0 show that the entry was not written, and the missing " moved" that an unwritable
  // place is not taken for a damaged file.
  EXPECT_EQ(seen, "off 0 unavailable");

  ::chmod(dir.c_str(), 0700);
  // The folder was made writable again first, because even a reader of a database in WAL may have
  // to create its -shm file.
  EXPECT_EQ(count_rows(path, "entries"), 1);  // the file is as it was, and not moved
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
}

TEST(HistoryRecorder, WritesOffTheCallersThreadAndHonoursTheSetting) {
  TempDir data, tree;
  tree.file("a/b/c", 100);
  Recorder rec(data / "history.sqlite3");
  // With keeping turned off a submitted entry is dropped, yet the recorder still answers list,
  // with an empty result.
  rec.set_keep(false, 10);
  rec.submit(scanned(tree.path()));
  rec.wait_idle();
  EXPECT_EQ(rec.last_written(), 0);
  EXPECT_TRUE(rec.list(tree.path()).value->empty());

  rec.set_keep(true, 2);
  // Times 100, 101 and 102 are submitted with 2 to keep, so 102 is listed first, 101 second, and
  // 100 is gone.
  for (int i = 0; i < 3; ++i) rec.submit(scanned(tree.path(), 100 + i));
  rec.wait_idle();
  auto listed = rec.list(tree.path());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed.value->size(), 2u);
  EXPECT_EQ((*listed.value)[0].id, rec.last_written());
  EXPECT_EQ((*listed.value)[1].time, 101);

  // Without a path there is no database: submit must do nothing and wait_idle must return instead
  // of waiting for a write that will not come.
  Recorder off(std::nullopt);
  off.submit(scanned(tree.path()));
  off.wait_idle();
  EXPECT_FALSE(off.available());
}

TEST(HistoryRecorder, TwoProcessesWritingAtOnceLoseNothing) {
  TempDir data, tree;
  tree.mkdir("a/b/c/d");
  const auto path = data / "history.sqlite3";
  const auto entry = scanned(tree.path());
  constexpr int kEach = 15;
  std::vector<pid_t> kids;
  for (int k = 0; k < 2; ++k) {
    // Each child opens its own Recorder after the fork, since SQLite connections must not be
    // carried across one.
    pid_t pid = ::fork();
    if (pid == 0) {
      Recorder rec(path);
      // The limit lies above the 30 entries both children write together, so a smaller count at
      // the end means a lost write and not pruning.
      rec.set_keep(true, 100);
      for (int i = 0; i < kEach; ++i) {
        auto e = entry;
        e.info.time = k * 1000 + i;
        rec.submit(std::move(e));
        // Waiting after every entry makes each a write of its own, which gives the two processes
        // many chances to meet at the database lock.
        rec.wait_idle();
      }
      ::_exit(rec.available() && rec.last_written() > 0 ? 0 : 1);
    }
    kids.push_back(pid);
  }
  for (auto pid : kids) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(count_rows(path, "entries"), 2 * kEach);
  // Each entry has 5 folders, the root, a, b, c and d, so 30 entries make 150 rows; an entry saved
  // without all its folders would show here.
  EXPECT_EQ(count_rows(path, "folders"), 2 * kEach * 5);
  auto opened = Store::open(path);
  ASSERT_TRUE(opened.store);
  // Finding the database busy must not be mistaken for damage, which would have moved the file
  // aside.
  EXPECT_FALSE(opened.moved_aside);
}

// What a plain connection makes of WAL on the file: the pragma's answer (or
// its error), then whether a write goes through.
std::string raw_wal(const std::string& db_path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  std::string out;
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db, "PRAGMA journal_mode=WAL", -1, &st, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(st);
  // The text belongs to the statement, so it is copied into `out` before sqlite3_finalize releases
  // it.
  out = rc == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0))
                         : std::string("refused");
  sqlite3_finalize(st);
  if (rc == SQLITE_ROW) {
    // BEGIN IMMEDIATE asks for the write lock at once, which in WAL needs the shared memory, and
    // the empty transaction leaves the content unchanged.
    rc = sqlite3_exec(db, "BEGIN IMMEDIATE; COMMIT", nullptr, nullptr, nullptr);
    out += rc == SQLITE_OK ? ", writes" : ", no writes";
  }
  sqlite3_close(db);
  return out;
}

// WAL is recorded in the file itself, so a new connection reports "wal" for a file left in it;
// otherwise it reports the default, "delete".
std::string journal_of(const std::string& db_path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &st, nullptr);
  std::string mode = "?";
  if (sqlite3_step(st) == SQLITE_ROW)
    mode = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return mode;
}

// Where SQLite cannot make the shared memory WAL needs beside the file (as
// on file systems that refuse it), the history goes on in the rollback
// journal: every entry written and read back, the file kept where it is,
// one log line.
TEST(HistoryRecorder, WhereWALIsRefusedTheRollbackJournalKeepsEveryEntry) {
  TempDir tree;
  tree.file("a/b/f", 100);
  tree.file("c/g", 5000);
  const auto entry = scanned(tree.path());
  struct Case {
    const char* what;
    std::function<void(const std::string& db)> make;
    const char* raw;  // what a plain connection makes of WAL there
    int64_t before;   // entries already in the file
  };
  // SQLite cannot open a folder as its shared memory file, and this works before the database
  // exists.
  const auto shm_a_folder = [](const std::string& db) {
    ASSERT_EQ(::mkdir((db + "-shm").c_str(), 0700), 0);
  };
  const std::vector<Case> cases = {
      // The pragma answers "wal"; only the first write finds out.
      {"a new file, its -shm a folder", shm_a_folder, "wal, no writes", 0},
      // A file left in WAL where the shared memory cannot be opened: the
      // pragma itself fails.
      {"a file in WAL, its -shm a link to nowhere",
       [&](const std::string& db) {
         {
           auto s = Store::open(db);
           ASSERT_TRUE(s.store);
           ASSERT_EQ(s.store->journal_mode(), "wal");
           ASSERT_TRUE(s.store->write(entry, 10));
         }
         // symlink fails if the name is taken, so the store above must be closed by now: closing
         // the last connection removes the -shm file.
         ASSERT_EQ(::symlink("nowhere", (db + "-shm").c_str()), 0);
       },
       "refused", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // The condition is first tried on a copy of its own, to show that it really stops a plain
      // connection in the expected way. raw_wal may create or alter files, so it stays away from
      // the folder under test.
      TempDir scratch;
      c.make(scratch / "h.sqlite3");
      EXPECT_EQ(raw_wal(scratch / "h.sqlite3"), c.raw);
    }
    TempDir data;
    const std::string dir = data.mkdir("app");
    const std::string path = dir + "/history.sqlite3";
    c.make(path);
    // Logs go into a folder beside `app`, because the files in `app` are listed and compared
    // below.
    const std::string logs = data.mkdir("logs");
    // Logging is set up for a whole process, so each case runs in a child with a log of its own.
    // The exit code tells the parent which step failed: 1 for the recorder, 2 for the list, 3 for
    // the folders read back.
    pid_t pid = ::fork();
    if (pid == 0) {
      namespace logging = quarrow::base::logging;
      logging::init(logs, "quarrow::history=info", "quarrow");
      int failed = 0;
      {
        Recorder rec(path);
        for (int i = 0; i < 2; ++i) {
          auto e = entry;
          e.info.time = 2000 + i;
          rec.submit(std::move(e));
          rec.wait_idle();
        }
        auto listed = rec.list(tree.path());
        auto back = rec.load(rec.last_written());
        if (!rec.available() || rec.last_written() == 0)
          failed = 1;
        else if (!listed || listed.value->size() != static_cast<size_t>(c.before + 2))
          failed = 2;
        else if (!back || back.value->folders.size() != entry.folders.size())
          failed = 3;
      }
      // _exit runs no destructors or exit handlers, so log lines still waiting have to be written
      // out here.
      logging::flush(2000);
      ::_exit(failed);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    EXPECT_EQ(journal_of(path), "delete");
    EXPECT_EQ(count_rows(path, "entries"), c.before + 2);
    std::vector<std::string> names;
    for (const auto& f : std::filesystem::directory_iterator(dir))
      names.push_back(f.path().filename());
    std::sort(names.begin(), names.end());
    // Only the planted -shm may stand beside the database: a leftover -wal or -journal, or a copy
    // moved aside, would show up as an extra name.
    EXPECT_EQ(names, (std::vector<std::string>{"history.sqlite3", "history.sqlite3-shm"}));
    std::string log;
    for (const auto& f : std::filesystem::directory_iterator(logs)) {
      std::ifstream in(f.path());
      log += std::string((std::istreambuf_iterator<char>(in)), {});
    }
    size_t said = 0;
    // Moving on by one character keeps find from returning the same match again. Two entries were
    // written, but the change of journal may be logged only once.
    for (size_t at = 0; (at = log.find("rollback journal", at)) != std::string::npos; ++at) ++said;
    EXPECT_EQ(said, 1u) << log;
    EXPECT_EQ(log.find("off for this run"), std::string::npos) << log;
    EXPECT_EQ(log.find("damaged"), std::string::npos) << log;

    // A later run opens it straight away, in the same journal.
    auto again = Store::open(path);
    ASSERT_TRUE(again.store) << again.problem->text;
    EXPECT_EQ(again.store->journal_mode(), "delete");
    EXPECT_FALSE(again.moved_aside);
    EXPECT_EQ(again.store->list(tree.path()).value->size(), static_cast<size_t>(c.before + 2));
  }
}

}  // namespace
