// The commands that only act on the desktop: showing an item in the file
// manager, opening the log folder, reading the user's rules.json. None of
// them fails towards the page; each does its job, quietly does less, or
// names the folder that no program here could show, for the page to offer
// its path instead.
//
// Showing a folder never starts Quarrow: it declares inode/directory (so
// that "Open With" can hand it a folder to scan), and on a desktop without
// a file manager on the bus it may be the folder program the desktop names.
// Started for a folder, it would hand the folder over to the running window,
// which is not what the user asked for.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "commands/launcher.h"

namespace quarrow::commands {

// Quarrow's own desktop entry (data/com.quarrow.app.desktop).
inline constexpr const char* OWN_DESKTOP_ID = "com.quarrow.app.desktop";

// open_folder's reason when no program here shows folders but Quarrow.
inline constexpr const char* NO_FOLDER_PROGRAM = "no program to show folders";

// Shows an existing item selected in its folder; for a missing item opens
// its parent folder (one level up only) if that is a folder. The folder that
// no program could show; nothing when it was shown or nothing was there.
std::optional<std::string> open_explorer(Launcher& launcher, const std::string& path);

// Opens `dir` in the file manager, but only when it is a folder (links
// followed): a folder program may hand anything else to its default
// application, which would run a file that only looked like a parent folder
// ("<file>/x"). The program that shows it (for log lines), else the reason:
// NO_FOLDER_PROGRAM when none would.
Result<std::string> open_folder(Launcher& launcher, const std::string& dir);

// Opens the folder that logging was initialised with: true when shown; false
// (and an ERROR line) when logging is not set up; {"folder": <path>} when no
// program could show it.
nlohmann::ordered_json open_log_dir(Launcher& launcher);

// The array in <dir>/rules.json, unchanged; an empty array for every
// failure (no folder, no file, unreadable, not JSON, not an array).
nlohmann::ordered_json load_user_rules(const std::optional<std::string>& dir);

// The same from the first of `dirs` that holds a rules.json at all: a broken
// file there is the user's mistake to see, not a reason to read another.
nlohmann::ordered_json load_user_rules(std::initializer_list<std::optional<std::string>> dirs);

// The same for the file's bytes: the array unchanged, or an empty array for
// anything else (not JSON, invalid UTF-8, not an array, nested absurdly deep).
nlohmann::ordered_json parse_user_rules(std::string_view text);

// Platform forms (desktop_linux.cpp, desktop_macos.cpp). reveal_item
// answers as open_explorer does; the folder program is only ever started
// through open_folder(), which answers for start_folder_opener.
std::optional<std::string> reveal_item(Launcher& launcher, const std::string& path);
Result<std::string> start_folder_opener(Launcher& launcher, const std::string& dir);

}  // namespace quarrow::commands
