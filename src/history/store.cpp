/*
 * Turns a scanned tree into a flat, parents-first list of folders and keeps such lists in a SQLite
 * file, each behind a row of totals. Opening comes first: the file is created, given a journal
 * mode, checked if asked and given its tables before a Store takes the connection over. After that
 * each read or change prepares its own statements on that one connection, and those that touch
 * both tables do so inside one transaction. SQLite's result codes travel up as a Problem whose
 * kind says whether the file is damaged or merely out of reach, and only damage found while
 * opening gets the file renamed and a new one tried.
 */
#include "history/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "base/format.h"

namespace quarrow::history {

namespace {

// Runs at every open, so each statement has to be harmless on a file that already has its tables.
// Nothing ties folders to entries in the schema: whoever deletes an entry must delete its folders
// too, in the same transaction. Being WITHOUT ROWID, folders is stored in the order of (entry,
// id), so one entry's rows lie together and come out by id without a sort.
constexpr const char* SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS entries(
  id INTEGER PRIMARY KEY,
  root BLOB NOT NULL,
  time INTEGER NOT NULL,
  one_file_system INTEGER NOT NULL,
  size_mode TEXT NOT NULL,
  bytes INTEGER NOT NULL,
  disk INTEGER NOT NULL,
  files INTEGER NOT NULL,
  dirs INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS entries_by_root ON entries(root, time);
CREATE TABLE IF NOT EXISTS folders(
  entry INTEGER NOT NULL,
  id INTEGER NOT NULL,
  parent INTEGER,
  name BLOB NOT NULL,
  bytes INTEGER NOT NULL,
  disk INTEGER NOT NULL,
  files INTEGER NOT NULL,
  dirs INTEGER NOT NULL,
  PRIMARY KEY(entry, id)) WITHOUT ROWID;
)sql";

bool damaging(int rc) {
  // Connections here report extended codes, which carry the primary code in the low byte.
  // SQLITE_CORRUPT_INDEX is 779, and 779 & 0xff gives 11, SQLITE_CORRUPT; comparing the whole code
  // would miss it.
  const int primary = rc & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// sqlite3_errmsg describes the connection's most recent call, so this has to run before any
// ROLLBACK, COMMIT or close that follows the failure. Without a handle the text comes from the
// code alone.
Problem problem_of(sqlite3* db, int rc, std::string_view what) {
  Problem p;
  p.kind = damaging(rc) ? Failure::Damaged : Failure::Unavailable;
  p.text = base::format("{}: {}", what, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  return p;
}

// A prepared statement that finalises itself.
class Statement {
 public:
  // A failed prepare leaves st_ null, which sqlite3_finalize accepts, so the destructor needs no
  // check.
  Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &st_, nullptr); }
  ~Statement() { sqlite3_finalize(st_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  int prepared() const { return rc_; }
  sqlite3_stmt* get() const { return st_; }
  void bind(int at, int64_t v) { sqlite3_bind_int64(st_, at, v); }
  // SQLite integers are signed. The cast keeps the bit pattern and u64() casts it back, so the
  // full unsigned range survives the trip: 2^64 - 1 is stored as -1 and read back as 2^64 - 1. SQL
  // that compares or sums such a value would see the negative number.
  void bind_u(int at, uint64_t v) { sqlite3_bind_int64(st_, at, static_cast<int64_t>(v)); }
  // Bytes, disk, files and folders, from `at` on: an entry's totals and a
  // folder's figures are stored alike.
  void bind_figures(int at, const Figures& f) {
    bind_u(at, f.bytes);
    bind_u(at + 1, f.disk);
    bind_u(at + 2, f.files);
    bind_u(at + 3, f.dirs);
  }
  void bind_blob(int at, std::string_view b) {
    // SQLITE_STATIC makes SQLite keep the pointer instead of copying, so the bytes must stay alive
    // and unchanged until the statement is reset, bound again or finalised. The root folder's
    // empty name still passes NOT NULL: a std::string's data() is not null, so SQLite binds a blob
    // of length zero rather than NULL.
    sqlite3_bind_blob(st_, at, b.data(), static_cast<int>(b.size()), SQLITE_STATIC);
  }
  void bind_text(int at, std::string_view t) {
    sqlite3_bind_text(st_, at, t.data(), static_cast<int>(t.size()), SQLITE_STATIC);
  }
  void bind_null(int at) { sqlite3_bind_null(st_, at); }
  int step() { return sqlite3_step(st_); }
  // A statement must be reset before it takes new values. Clearing the bindings also drops the
  // pointers that bind_blob and bind_text left in it.
  void reset() {
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
  }
  int64_t i64(int col) const { return sqlite3_column_int64(st_, col); }
  uint64_t u64(int col) const { return static_cast<uint64_t>(sqlite3_column_int64(st_, col)); }
  std::string bytes(int col) const {
    // SQLite returns a null pointer for a blob of length zero, as it does for NULL; both become an
    // empty string. The length is asked for after the pointer, the order SQLite recommends, since
    // fetching the value may convert it.
    const void* p = sqlite3_column_blob(st_, col);
    const int n = sqlite3_column_bytes(st_, col);
    return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
  }

 private:
  sqlite3_stmt* st_ = nullptr;
  int rc_ = SQLITE_OK;
};

int exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// The first column of the first row of `sql`, as text.
int query_text(sqlite3* db, const char* sql, std::string& out) {
  Statement st(db, sql);
  if (st.prepared() != SQLITE_OK) return st.prepared();
  const int rc = st.step();
  if (rc == SQLITE_ROW) {
    const auto* t = sqlite3_column_text(st.get(), 0);
    out = t ? reinterpret_cast<const char*>(t) : "";
    return SQLITE_OK;
  }
  // A query without rows counts as success and leaves `out` as it was, so callers have to look at
  // the text as well as the code.
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

Figures figures_of(const Statement& st, int first) {
  return {st.u64(first), st.u64(first + 1), st.u64(first + 2), st.u64(first + 3)};
}

// An entry's row as every query here selects it first: id, root, time,
// one_file_system, size_mode, then its four figures.
EntryInfo info_of(const Statement& st) {
  EntryInfo e;
  e.id = st.i64(0);
  e.root = st.bytes(1);
  e.time = st.i64(2);
  e.one_file_system = st.i64(3) != 0;
  e.size_mode = st.bytes(4);
  e.totals = figures_of(st, 5);
  return e;
}

// Makes each missing level in turn: for "/a/b" first "/a", then "/a/b". Starting at 1 skips the
// empty name before a leading slash. EEXIST is accepted because the upper levels usually exist and
// another process may make one at the same moment.
bool make_folder(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  for (size_t at = 1; at <= dir.size(); ++at) {
    if (at != dir.size() && dir[at] != '/') continue;
    const std::string part = dir.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// `db` is set only when the whole attempt succeeded, and then belongs to whoever receives it; on
// every failure the connection has already been closed. `wal_refused` is not a failure and can
// come with a working `db`.
struct Attempt {
  sqlite3* db = nullptr;
  std::string journal;
  std::optional<Problem> problem;
  std::optional<std::string> wal_refused;
};

// Without SQLITE_OPEN_CREATE the file must exist already. NOMUTEX leaves out SQLite's own locking
// of the connection, which is why a connection may serve only one thread at a time. Even after a
// failure `db` may hold a handle, which carries the message and which the caller must close.
int connect_to(const std::string& path, sqlite3*& db) {
  db = nullptr;
  const int rc =
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, BUSY_WAIT_MS);
  }
  return rc;
}

bool busy(int rc) {
  return (rc & 0xff) == SQLITE_BUSY;
}

// Whether a connection that asked for WAL can write through it. The pragma
// answers "wal" even where the shared memory beside the file cannot be
// made or written, and only the first write finds out. Another writer at
// work (busy) is proof enough that it works; no wait for it.
int wal_writable(sqlite3* db) {
  sqlite3_busy_timeout(db, 0);
  int rc = exec(db, "BEGIN IMMEDIATE");
  if (rc == SQLITE_OK) rc = exec(db, "COMMIT");
  // The wait is put back on both outcomes, as the schema and all later writes rely on it.
  sqlite3_busy_timeout(db, BUSY_WAIT_MS);
  return busy(rc) ? SQLITE_OK : rc;
}

// One try at opening the file as it is: damage is told apart from any other
// refusal, and nothing is moved. `wal`: whether to try WAL at all.
Attempt try_open(const std::string& path, bool check, bool wal) {
  Attempt a;
  // A path with no slash lies in the current directory, and one like "/x" in the root directory;
  // neither has a folder to make.
  const auto slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !make_folder(path.substr(0, slash))) {
    a.problem =
        Problem{Failure::Unavailable,
                base::format("cannot make {}: {}", path.substr(0, slash), std::strerror(errno))};
    return a;
  }
  // Made here, not by SQLite, so that it is the user's alone from the first
  // byte; SQLite gives its journal files the same mode.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    a.problem = Problem{Failure::Unavailable,
                        base::format("cannot open {}: {}", path, std::strerror(errno))};
    return a;
  }
  ::close(fd);

  sqlite3* db = nullptr;
  int rc = connect_to(path, db);
  if (rc != SQLITE_OK) {
    a.problem = problem_of(db, rc, base::format("cannot open {}", path));
    sqlite3_close(db);
    return a;
  }
  // Takes the message from the handle first and closes it afterwards. The kind follows from the
  // code, so damage met at any of the later steps still reaches Store::open as Damaged.
  auto give_up = [&](int code, std::string_view what) {
    a.problem = problem_of(db, code, base::format("{} {}", what, path));
    sqlite3_close(db);
    a.db = nullptr;
    return a;
  };

  std::string mode;
  if (wal) {
    rc = query_text(db, "PRAGMA journal_mode=WAL", mode);
    if (rc == SQLITE_OK && mode == "wal") rc = wal_writable(db);
    // Damage is sorted out before the WAL verdict; otherwise a corrupt file would be taken for a
    // place that refuses WAL.
    if (damaging(rc)) return give_up(rc, "cannot read");
    if (rc != SQLITE_OK) {
      a.wal_refused = sqlite3_errmsg(db);
    } else if (mode != "wal") {
      a.wal_refused = base::format("journal mode {}", mode);
    }
  }
  if (!wal || a.wal_refused) {
    // Network file systems, and places where the shared memory beside the
    // file cannot be made, refuse WAL. A file already in WAL there cannot
    // even be read in the usual way: with the file held alone, SQLite keeps
    // WAL's index in its own memory, long enough to turn the file back to
    // the rollback journal. Letting go of it takes one more read.
    sqlite3_close(db);
    rc = connect_to(path, db);
    if (rc != SQLITE_OK) return give_up(rc, "cannot open");
    // Must come before this connection first reads the file: SQLite decides at its first WAL
    // access whether the index lives in shared memory or its own. That is why a new connection was
    // opened above.
    rc = exec(db, "PRAGMA locking_mode=EXCLUSIVE");
    if (rc == SQLITE_OK) rc = query_text(db, "PRAGMA journal_mode=DELETE", mode);
    if (rc == SQLITE_OK) rc = exec(db, "PRAGMA locking_mode=NORMAL");
    if (rc == SQLITE_OK) rc = exec(db, "SELECT count(*) FROM sqlite_master");
    if (rc != SQLITE_OK) return give_up(rc, "cannot read");
    // A change of mode that SQLite could not make can come back as the old mode and no error. The
    // file itself is not at fault, so it is reported as unavailable and stays where it is.
    if (mode != "delete") {
      a.problem = Problem{Failure::Unavailable,
                          base::format("{}: no journal mode works (got {})", path, mode)};
      sqlite3_close(db);
      return a;
    }
  }
  if (check) {
    std::string verdict;
    rc = query_text(db, "PRAGMA quick_check", verdict);
    if (rc != SQLITE_OK) return give_up(rc, "cannot check");
    if (verdict != "ok") {
      a.problem = Problem{Failure::Damaged, base::format("{} failed its check: {}", path, verdict)};
      sqlite3_close(db);
      return a;
    }
  }
  // In WAL mode NORMAL may lose the latest commits at a power cut but does not corrupt the file,
  // and it saves a sync per commit. The rollback journal lacks that guarantee, so there the
  // default stays. The setting belongs to the connection and is made at each open.
  if (mode == "wal") exec(db, "PRAGMA synchronous=NORMAL");
  rc = exec(db, SCHEMA);
  if (rc != SQLITE_OK) return give_up(rc, "cannot set up");
  a.db = db;
  a.journal = mode;
  return a;
}

// A second damaged file within the same second would get the same name, and rename would silently
// replace the first; the loop therefore tries "-2", "-3" and so on until a name is free.
std::string aside_name(const std::string& path) {
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  struct tm tm;
  ::gmtime_r(&now, &tm);
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
  std::string to = base::format("{}.damaged-{}", path, stamp);
  for (int n = 2; ::access(to.c_str(), F_OK) == 0; ++n) {
    to = base::format("{}.damaged-{}-{}", path, stamp, n);
  }
  return to;
}

}  // namespace

// "/data//" becomes "/data"; "/" has length 1 and stops the loop, and an empty path stays empty.
std::string root_key(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

Entry entry_of(const scanner::ScanTree& tree, int64_t time, bool one_file_system,
               std::string size_mode) {
  Entry e;
  // Node 0's name is the scanned path itself, which is why it goes here and the root folder's own
  // name stays empty below.
  e.info.root = root_key(tree.fs_name(0));
  e.info.time = time;
  e.info.one_file_system = one_file_system;
  e.info.size_mode = std::move(size_mode);
  const auto& root = tree.node(0);
  e.info.totals = {root.size, root.disk, root.files, root.dirs};

  // A stack of our own instead of recursion, so a very deep tree cannot exhaust the call stack.
  // The last child pushed is visited first: a root with children A and B gives root 0, B 1, and A
  // only after everything below B.
  std::vector<std::pair<scanner::NodeIdx, uint32_t>> stack{{0, NO_FOLDER}};
  e.folders.reserve(root.dirs + 1);
  while (!stack.empty()) {
    auto [idx, parent] = stack.back();
    stack.pop_back();
    const auto& n = tree.node(idx);
    // The id is the folder's index in the vector. Children are pushed only after their parent has
    // its id, so a parent's id is always the lower one; relative_paths and load depend on this
    // numbering.
    const auto id = static_cast<uint32_t>(e.folders.size());
    Folder f;
    f.id = id;
    f.parent = parent;
    if (idx != 0) f.name = std::string(tree.fs_name(idx));
    f.figures = {n.size, n.disk, n.files, n.dirs};
    e.folders.push_back(std::move(f));
    for (auto child : tree.children(idx)) stack.emplace_back(child, id);
  }
  return e;
}

// One forward pass is enough because a parent's path is finished before its children are reached.
// Names "", "b", "c" with parents none, 0, 1 give "", "b" and "b/c".
std::vector<std::string> relative_paths(const std::vector<Folder>& folders) {
  std::vector<std::string> paths(folders.size());
  for (size_t i = 0; i < folders.size(); ++i) {
    const auto parent = folders[i].parent;
    if (parent == NO_FOLDER || parent >= i) continue;  // the root (or a row out of order)
    // The root's path is empty, so its children take their bare name and no path starts with a
    // slash.
    paths[i] = paths[parent].empty() ? folders[i].name : paths[parent] + "/" + folders[i].name;
  }
  return paths;
}

std::optional<std::string> default_path() {
  std::string base;
  // Only an absolute value counts. A relative XDG_DATA_HOME falls through to HOME, and a relative
  // HOME yields no path at all.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    base = std::string(home) + "/.local/share";
  } else {
    return std::nullopt;
  }
  return base + "/com.quarrow.app/history.sqlite3";
}

Store::Opened Store::open(const std::string& path, bool check, bool wal) {
  Opened out;
  auto a = try_open(path, check, wal);
  if (a.problem && a.problem->kind == Failure::Damaged) {
    // The failed attempt has closed its connection by now, so nothing here still holds the file
    // while it is renamed.
    auto aside = move_aside(path);
    if (!aside) {
      out.problem = Problem{
          Failure::Unavailable,
          base::format("{}; cannot move it aside: {}", a.problem->text, std::strerror(errno))};
      return out;
    }
    out.moved_aside = *aside;
    // With the old name free, this attempt creates a new file. `moved_aside` is already set, so
    // the caller learns of the move even if this one fails.
    a = try_open(path, check, wal);
  }
  if (a.problem) {
    // Damage reported twice in a row is not answered with another rename: there is one retry, and
    // the caller is told to leave the file alone.
    if (a.problem->kind == Failure::Damaged) a.problem->kind = Failure::Unavailable;
    out.problem = a.problem;
    return out;
  }
  out.wal_refused = std::move(a.wal_refused);
  // The Store owns the connection from here on. Its constructor is private, which rules out
  // make_unique.
  out.store.reset(new Store(a.db, a.journal));
  return out;
}

std::optional<std::string> Store::move_aside(const std::string& path) {
  // The journals get the new name plus their usual suffix, the names SQLite looks for beside the
  // renamed file, so the damaged database keeps its own journal.
  const std::string to = aside_name(path);
  if (::rename(path.c_str(), to.c_str()) != 0) return std::nullopt;
  // What the journals hold belongs to the damaged file, never to a new one.
  // A journal that is not there is the usual case, not a failure.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    (void)::rename((path + suffix).c_str(), (to + suffix).c_str());
  }
  return to;
}

Store::~Store() {
  // sqlite3_close refuses while statements are open. They are all locals of the methods, so none
  // is left by now.
  sqlite3_close(db_);
}

Outcome<int64_t> Store::write(const Entry& entry, unsigned keep) {
  Outcome<int64_t> out;
  // IMMEDIATE takes the write lock at the start, so the wait for another writer happens here and
  // not after part of the rows are in.
  int rc = exec(db_, "BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) {
    out.problem = problem_of(db_, rc, "cannot begin a write");
    return out;
  }
  // The problem is recorded before ROLLBACK, which would replace the connection's message. The
  // rollback also frees the connection for its next BEGIN.
  auto fail_with = [&](int code, std::string_view what) {
    out.problem = problem_of(db_, code, what);
    exec(db_, "ROLLBACK");
    return out;
  };

  Statement head(db_,
                 "INSERT INTO entries(root, time, one_file_system, size_mode, bytes, disk, files, "
                 "dirs) VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
  if (head.prepared() != SQLITE_OK) return fail_with(head.prepared(), "cannot write an entry");
  const auto& info = entry.info;
  // The root is stored as given. list and forget search by root_key, so an entry whose root did
  // not go through root_key, as entry_of does, would not be found by them.
  head.bind_blob(1, info.root);
  head.bind(2, info.time);
  head.bind(3, info.one_file_system ? 1 : 0);
  head.bind_text(4, info.size_mode);
  head.bind_figures(5, info.totals);
  rc = head.step();
  if (rc != SQLITE_DONE) return fail_with(rc, "cannot write an entry");
  // The id column is SQLite's rowid. Without AUTOINCREMENT, the number of a dropped entry can be
  // given out again once no higher one is left.
  const int64_t id = sqlite3_last_insert_rowid(db_);

  Statement row(db_, "INSERT INTO folders VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
  if (row.prepared() != SQLITE_OK) return fail_with(row.prepared(), "cannot write a folder");
  for (const auto& f : entry.folders) {
    row.bind(1, id);
    row.bind(2, f.id);
    if (f.parent == NO_FOLDER) {
      row.bind_null(3);
    } else {
      row.bind(3, f.parent);
    }
    row.bind_blob(4, f.name);
    row.bind_figures(5, f.figures);
    rc = row.step();
    if (rc != SQLITE_DONE) return fail_with(rc, "cannot write a folder");
    row.reset();
  }

  // The ids are collected first and the query closed, so the deletes do not change a table that is
  // still being read.
  std::vector<int64_t> old;
  {
    Statement older(db_,
                    "SELECT id FROM entries WHERE root = ? ORDER BY time DESC, id DESC "
                    "LIMIT -1 OFFSET ?");
    older.bind_blob(1, info.root);
    // The offset skips the newest `keep` entries, and LIMIT -1 stands for no limit, since SQLite
    // takes OFFSET only with LIMIT. With 12 entries and a `keep` of 10, the two oldest are
    // returned. The new entry is counted by its time like the rest, so a `keep` of 0 would drop it
    // as well.
    older.bind(2, keep);
    while ((rc = older.step()) == SQLITE_ROW) old.push_back(older.i64(0));
    if (rc != SQLITE_DONE) return fail_with(rc, "cannot prune");
  }
  Statement drop_rows(db_, "DELETE FROM folders WHERE entry = ?");
  Statement drop_head(db_, "DELETE FROM entries WHERE id = ?");
  for (auto gone : old) {
    drop_rows.bind(1, gone);
    drop_head.bind(1, gone);
    if ((rc = drop_rows.step()) != SQLITE_DONE) return fail_with(rc, "cannot prune");
    if ((rc = drop_head.step()) != SQLITE_DONE) return fail_with(rc, "cannot prune");
    drop_rows.reset();
    drop_head.reset();
  }
  rc = exec(db_, "COMMIT");
  // A COMMIT that fails, for example because a reader holds the file, can leave the transaction
  // open, so it needs the rollback too. The value is set only after this point: an id means the
  // entry was committed.
  if (rc != SQLITE_OK) return fail_with(rc, "cannot commit");
  out.value = id;
  return out;
}

Outcome<std::vector<EntryInfo>> Store::list(std::string_view root) {
  Outcome<std::vector<EntryInfo>> out;
  Statement st(db_,
               "SELECT id, root, time, one_file_system, size_mode, bytes, disk, files, dirs "
               "FROM entries WHERE root = ? ORDER BY time DESC, id DESC");
  if (st.prepared() != SQLITE_OK) {
    out.problem = problem_of(db_, st.prepared(), "cannot list");
    return out;
  }
  // Named rather than passed as a temporary, because the binding only points at it while the rows
  // are read.
  const std::string key = root_key(root);
  st.bind_blob(1, key);
  std::vector<EntryInfo> infos;
  int rc;
  while ((rc = st.step()) == SQLITE_ROW) {
    infos.push_back(info_of(st));
  }
  // An error midway discards the rows read so far; the caller gets the whole list or a problem.
  if (rc != SQLITE_DONE) {
    out.problem = problem_of(db_, rc, "cannot list");
    return out;
  }
  out.value = std::move(infos);
  return out;
}

Outcome<LatestList> Store::latest(unsigned limit) {
  Outcome<LatestList> out;
  // One read transaction: the count and the list agree.
  int rc = exec(db_, "BEGIN");
  if (rc != SQLITE_OK) {
    out.problem = problem_of(db_, rc, "cannot list");
    return out;
  }
  // Ends the transaction on success and failure alike. Nothing was written, so COMMIT merely lets
  // go of the snapshot. The problem is an argument, hence built before COMMIT can change the
  // message.
  auto done = [&](std::optional<Problem> p) {
    exec(db_, "COMMIT");
    out.problem = std::move(p);
    return out;
  };
  LatestList list;
  {
    Statement count(db_, "SELECT count(*) FROM entries");
    if (count.prepared() != SQLITE_OK)
      return done(problem_of(db_, count.prepared(), "cannot list"));
    rc = count.step();
    if (rc != SQLITE_ROW) return done(problem_of(db_, rc, "cannot list"));
    list.stored = count.i64(0);
  }
  // Each root's entries are numbered from the newest. With times 30, 20 and 10, row 1 (30) is
  // joined to row 2 (20) and the third is ignored. The LEFT JOIN keeps a root with a single entry,
  // with nulls in the second half. LIMIT therefore counts roots, while `stored` counts all
  // entries.
  Statement st(
      db_,
      "WITH ranked AS (SELECT id, root, time, one_file_system, size_mode, bytes, disk, "
      "files, dirs, row_number() OVER (PARTITION BY root ORDER BY time DESC, id DESC) AS n "
      "FROM entries) "
      "SELECT a.id, a.root, a.time, a.one_file_system, a.size_mode, a.bytes, a.disk, "
      "a.files, a.dirs, b.id, b.bytes, b.disk, b.files, b.dirs "
      "FROM ranked a LEFT JOIN ranked b ON b.root = a.root AND b.n = 2 "
      "WHERE a.n = 1 ORDER BY a.time DESC, a.id DESC LIMIT ?");
  if (st.prepared() != SQLITE_OK) return done(problem_of(db_, st.prepared(), "cannot list"));
  st.bind(1, limit);
  while ((rc = st.step()) == SQLITE_ROW) {
    Latest l;
    l.info = info_of(st);
    // Column 9 is the older entry's id, null only when there is no such entry. The figures cannot
    // tell, as zero is a real total.
    if (sqlite3_column_type(st.get(), 9) != SQLITE_NULL) l.before = figures_of(st, 10);
    list.entries.push_back(std::move(l));
  }
  if (rc != SQLITE_DONE) return done(problem_of(db_, rc, "cannot list"));
  out.value = std::move(list);
  return done(std::nullopt);
}

Outcome<Entry> Store::load(int64_t id) {
  Outcome<Entry> out;
  // One read transaction, so a writer pruning meanwhile cannot leave the
  // entry without its folders.
  int rc = exec(db_, "BEGIN");
  if (rc != SQLITE_OK) {
    out.problem = problem_of(db_, rc, "cannot read");
    return out;
  }
  auto done = [&](std::optional<Problem> p) {
    exec(db_, "COMMIT");
    out.problem = std::move(p);
    return out;
  };
  Entry e;
  {
    Statement st(db_,
                 "SELECT id, root, time, one_file_system, size_mode, bytes, disk, files, dirs "
                 "FROM entries WHERE id = ?");
    st.bind(1, id);
    rc = st.step();
    // No row is an answer, not an SQLite error, and gets a kind of its own so that the caller need
    // not give up on the history.
    if (rc == SQLITE_DONE) {
      return done(Problem{Failure::NotFound, base::format("no history entry {}", id)});
    }
    if (rc != SQLITE_ROW) return done(problem_of(db_, rc, "cannot read"));
    e.info = info_of(st);
  }
  Statement rows(db_,
                 "SELECT id, parent, name, bytes, disk, files, dirs FROM folders WHERE entry = ? "
                 "ORDER BY id");
  rows.bind(1, id);
  while ((rc = rows.step()) == SQLITE_ROW) {
    Folder f;
    f.id = static_cast<uint32_t>(rows.i64(0));
    f.parent = sqlite3_column_type(rows.get(), 1) == SQLITE_NULL
                   ? NO_FOLDER
                   : static_cast<uint32_t>(rows.i64(1));
    f.name = rows.bytes(2);
    f.figures = figures_of(rows, 3);
    // Ids must run 0, 1, 2 and so on, because callers use them as indexes into the vector. With 0,
    // 1, 3 the third row meets a size of 2 and the entry is refused. The file is not moved here;
    // only the kind is reported.
    if (f.id != e.folders.size()) {
      return done(Problem{Failure::Damaged, base::format("history entry {} has a gap", id)});
    }
    e.folders.push_back(std::move(f));
  }
  if (rc != SQLITE_DONE) return done(problem_of(db_, rc, "cannot read"));
  out.value = std::move(e);
  return done(std::nullopt);
}

Outcome<int64_t> Store::forget(std::optional<std::string_view> root) {
  Outcome<int64_t> out;
  int rc = exec(db_, "BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) {
    out.problem = problem_of(db_, rc, "cannot begin a write");
    return out;
  }
  int64_t gone = 0;
  if (root) {
    const std::string key = root_key(*root);
    // Folders go first: the subquery finds them through the entries, which must still be there.
    Statement rows(db_,
                   "DELETE FROM folders WHERE entry IN (SELECT id FROM entries WHERE root = ?)");
    rows.bind_blob(1, key);
    rc = rows.step();
    if (rc == SQLITE_DONE) {
      Statement heads(db_, "DELETE FROM entries WHERE root = ?");
      heads.bind_blob(1, key);
      rc = heads.step();
      // sqlite3_changes covers only the last finished statement, so this is the number of entries,
      // without their folders.
      gone = sqlite3_changes(db_);
    }
  } else {
    rc = exec(db_, "DELETE FROM folders");
    if (rc == SQLITE_OK) {
      rc = exec(db_, "DELETE FROM entries");
      gone = sqlite3_changes(db_);
    }
    // sqlite3_exec reports success as SQLITE_OK and a step as SQLITE_DONE; both branches must end
    // on the same code for the test below.
    if (rc == SQLITE_OK) rc = SQLITE_DONE;
  }
  if (rc != SQLITE_DONE) {
    out.problem = problem_of(db_, rc, "cannot forget");
    exec(db_, "ROLLBACK");
    return out;
  }
  rc = exec(db_, "COMMIT");
  if (rc != SQLITE_OK) {
    out.problem = problem_of(db_, rc, "cannot forget");
    exec(db_, "ROLLBACK");
    return out;
  }
  // A root without entries gives 0, which is a success and not NotFound.
  out.value = gone;
  return out;
}

}  // namespace quarrow::history
