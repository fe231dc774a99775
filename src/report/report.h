// The scan report: an HTML page (summary, top-level usage, the 500 largest
// directories, the folders that could not be read and the mount points not
// entered) and a CSV file with one line per directory. Sizes come in both
// forms, on disk and apparent; the reader's choice orders the tables.
//
// Everything here is a pure function of a tree that the caller holds
// locked; writing the files for a scan of the command layer's states is
// commands/export.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/logging.h"
#include "base/result.h"
#include "scanner/tree.h"

namespace quarrow::report {

inline constexpr size_t TOP_DIRS = 500;

// The window's advice for one folder, as the page judged it: its rule's
// state ("green" safe to clean, "red" keep, ...) and its text in the
// report's language. The rules live in the page alone; the report shows
// what the page says.
struct Verdict {
  std::string state;
  std::string text;
};
using Verdicts = std::unordered_map<std::string, Verdict>;  // by shown path

struct DirRow {
  std::string path;
  uint64_t size = 0, files = 0, dirs = 0;
  bool done = false, denied = false, timed_out = false;
  uint64_t disk = 0;
  std::string mount;  // a mount point not entered: its file-system type
};

// At most this many folders are named in each of the report's lists of
// folders that could not be read and mount points not entered.
inline constexpr size_t LISTED_PROBLEMS = 1000;

struct RootSummary {
  std::string root;
  std::vector<DirRow> top_level;  // largest first
  uint64_t size = 0, files = 0, dirs = 0, disk = 0;
  uint64_t denied = 0, timed_out = 0, mounts = 0;  // nodes other than the root
  std::vector<DirRow> unreadable;                  // denied or timed out, in tree order
  std::vector<DirRow> mount_points;
};

enum class SizeBy { Disk, Bytes };
inline uint64_t size_by(const DirRow& r, SizeBy by) {
  return by == SizeBy::Disk ? r.disk : r.size;
}

enum class Lang { En, Zh };
// Only exactly "en" is English.
Lang lang_from(std::string_view code);

RootSummary summarize(const scanner::ScanTree& tree, SizeBy by = SizeBy::Disk);
std::vector<DirRow> top_dirs(const scanner::ScanTree& tree, size_t count, SizeBy by = SizeBy::Disk);

std::string size_text(uint64_t bytes);
std::string status_text(const DirRow& row, Lang lang);
std::string html_esc(std::string_view text);
std::string csv_field(std::string_view text);

// The shown paths of every folder the page's tables list: top level,
// largest, unreadable, mount points; each once, in that order.
std::vector<std::string> listed_paths(const RootSummary& summary, const std::vector<DirRow>& rows);

// `generated` is the time the page shows (see generated_text). Each size
// cell carries a bar of the folder's share of the root (the chosen size).
std::string build_html(const RootSummary& summary, const std::vector<DirRow>& rows, Lang lang,
                       const std::string& generated, SizeBy by = SizeBy::Disk,
                       const Verdicts& verdicts = {});

// Where CSV bytes go; the system error text when a write fails.
class CsvSink {
 public:
  virtual ~CsvSink() = default;
  virtual Result<void> write(std::string_view bytes) = 0;
};
// Writes every line; stops at the first failed write and returns its error.
Result<void> write_csv(const scanner::ScanTree& tree, CsvSink& out);

// "20261213-210507" (file names) and "2026-12-13 21:05:07" (the page).
std::string file_stamp(const base::logging::DateTime& t);
std::string generated_text(const base::logging::DateTime& t);

}  // namespace quarrow::report
