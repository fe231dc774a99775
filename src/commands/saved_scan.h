// Scans saved as ncdu's JSON export: opening one as the scan on screen,
// saving the current one, and saying where an opened one came from.
//
// Threading: open_scan and save_scan run on a thread of their own (the
// Async kind); each holds the TreeState lock only to look or to swap, and a
// tree's lock only per folder. What was on screen stays until an import
// has read its whole file: only then does it take the next epoch, replace
// the tree and send "start" and "done" as a scan does.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "commands/app.h"
#include "commands/states.h"

namespace quarrow::commands {

// User-visible texts of this file, in one place.
namespace saved_text {
// "An opened scan has no files on this disk: {action} is not possible"
inline constexpr const char* NO_DISK = "打开的扫描文件没有对应的磁盘文件: 无法{}";
// "move to the Trash"
inline constexpr const char* TRASH = "移到废纸篓";
// "show in the file manager"
inline constexpr const char* REVEAL = "在文件管理器中显示";
// "Not a path: {}" (a NUL byte cuts a path short)
inline constexpr const char* BAD_PATH = "路径无效: {}";
}  // namespace saved_text

// Reads the export at `path` ("-": standard input) into a new tree,
// sending "import_progress" {read_bytes, total} as it reads. On success
// cancels the running scan, takes the next epoch, makes the new tree the
// current one, sends scan_event "start" and "done" and answers {epoch}. On
// failure sends "import_failed" {path, error} and leaves everything as it
// was.
Result<nlohmann::ordered_json> open_scan(const std::shared_ptr<AppHandle>& app,
                                         const std::shared_ptr<States>& states,
                                         const std::string& path);

// Writes the tree of `epoch` to `path` (through a temporary file beside
// it, renamed into place once whole), sending "save_progress" {epoch,
// done, total} (folders); answers {path, bytes}.
Result<nlohmann::ordered_json> save_scan(const std::shared_ptr<AppHandle>& app,
                                         const std::shared_ptr<States>& states, uint64_t epoch,
                                         const std::string& path);

// Where the scan of `epoch` came from when it was opened from a file:
// {path, host, progname, progver, timestamp}; null for a scan of a disk.
Result<nlohmann::ordered_json> scan_origin(States& states, uint64_t epoch);

// Refuses `action` (saved_text::TRASH, ...) on a tree that has no disk.
Result<void> needs_disk(const scanner::TreeRef& tree, const char* action);
// Refuses to show `path` when it lies in the opened scan on screen.
Result<void> needs_disk_below(States& states, const std::string& path);

}  // namespace quarrow::commands
