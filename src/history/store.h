// The scan history: each finished scan kept as one entry (root, time,
// options, totals) and one row per folder (its id, its parent's, its own
// name's bytes and its figures). Paths are not stored; they are rebuilt
// from the names when an entry is read.
//
// Threading: a Store is one SQLite connection and belongs to one thread at
// a time. Several connections, in this process or others, may use the same
// file at once: SQLite's own file locks order the writers (WAL mode where
// the file system allows it, the rollback journal elsewhere), and a writer
// that finds the file taken waits up to BUSY_WAIT_MS.
//
// What goes wrong is told apart on purpose. A file that is not a database
// or fails SQLite's quick check is moved aside (renamed with a suffix) and
// a new one started, which the caller learns through `moved_aside`. Any
// other error (busy, no permission, I/O) leaves the file alone: the caller
// gets `Failure::Unavailable` and is expected to stop using history for the
// run.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/tree.h"

struct sqlite3;

namespace quarrow::history {

inline constexpr unsigned DEFAULT_KEEP = 10;
inline constexpr int BUSY_WAIT_MS = 10'000;
inline constexpr uint32_t NO_FOLDER = 0xFFFFFFFFu;

struct Figures {
  uint64_t bytes = 0;  // apparent
  uint64_t disk = 0;   // allocated
  uint64_t files = 0;
  uint64_t dirs = 0;
  bool operator==(const Figures&) const = default;
};

// One folder of an entry. Ids are the folder's place in a walk from the
// root, parents first, so the root is 0 and a parent's id is below its
// children's.
struct Folder {
  uint32_t id = 0;
  uint32_t parent = NO_FOLDER;
  std::string name;  // bytes as on disk; the root's is empty
  Figures figures;
};

struct EntryInfo {
  int64_t id = 0;    // 0 until written
  std::string root;  // the scanned path's bytes, as the scan was given it
  int64_t time = 0;  // when the scan began, seconds since 1970
  bool one_file_system = true;
  std::string size_mode = "disk";  // the size the scan was looked at by: "disk" or "apparent"
  Figures totals;
};

// A root's newest entry, with the totals of the one before it when there is one.
struct Latest {
  EntryInfo info;
  std::optional<Figures> before;
};

struct LatestList {
  std::vector<Latest> entries;  // newest first
  int64_t stored = 0;           // entries of every root
};

struct Entry {
  EntryInfo info;
  std::vector<Folder> folders;  // by id
};

// The folders of a finished tree, parents first. The caller holds the
// tree's lock. Folders that left the tree (detached) are not in it.
Entry entry_of(const scanner::ScanTree& tree, int64_t time, bool one_file_system,
               std::string size_mode);

// The key entries of one root share: the path without trailing slashes
// ("/" stays "/").
std::string root_key(std::string_view path);

// Each folder's path relative to the root ("" for the root itself), by id.
std::vector<std::string> relative_paths(const std::vector<Folder>& folders);

// The database file: ${XDG_DATA_HOME:-$HOME/.local/share}/com.quarrow.app/
// history.sqlite3; nothing when neither variable is set.
std::optional<std::string> default_path();

enum class Failure {
  Unavailable,  // busy, permission, I/O, full disk: keep the file, stop for this run
  Damaged,      // not a database, or failed its check: move it aside
  NotFound,     // no such entry
};

struct Problem {
  Failure kind = Failure::Unavailable;
  std::string text;
};

template <class T>
struct Outcome {
  std::optional<T> value;
  std::optional<Problem> problem;
  explicit operator bool() const { return value.has_value(); }
};

class Store {
 public:
  struct Opened {
    std::unique_ptr<Store> store;  // null: history is unavailable (see problem)
    std::optional<Problem> problem;
    // Where a damaged file went before a new one was started.
    std::optional<std::string> moved_aside;
    // Why WAL was refused, when the file was opened with the rollback
    // journal after trying it.
    std::optional<std::string> wal_refused;
  };
  // Opens or creates the database at `path` (mode 0600; its folder is made,
  // 0700, when missing), checks it, and makes its tables.
  // `check` runs SQLite's quick check first (once per run is enough).
  // `wal`: try WAL first; without it (or where WAL is refused) the file is
  // put in, or kept in, the rollback journal.
  static Opened open(const std::string& path, bool check = true, bool wal = true);
  // Renames the file (and its journals) with a ".damaged-TIME" suffix;
  // returns the new name, nothing when the rename failed (errno set).
  static std::optional<std::string> move_aside(const std::string& path);

  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // "wal" or "delete": the journal the file got.
  const std::string& journal_mode() const { return journal_; }

  // Writes `entry` in one transaction and prunes the root's entries down to
  // the newest `keep`. Returns the new entry's id.
  Outcome<int64_t> write(const Entry& entry, unsigned keep);
  // The entries of a root, newest first.
  Outcome<std::vector<EntryInfo>> list(std::string_view root);
  // The newest entry of each root, newest first, at most `limit` of them,
  // and how many entries are stored in all.
  Outcome<LatestList> latest(unsigned limit);
  // One entry with its folders.
  Outcome<Entry> load(int64_t id);
  // Drops every entry of `root`, or every entry when there is none; returns
  // how many went.
  Outcome<int64_t> forget(std::optional<std::string_view> root);

 private:
  Store(sqlite3* db, std::string journal) : db_(db), journal_(std::move(journal)) {}
  sqlite3* db_;
  std::string journal_;
};

}  // namespace quarrow::history
