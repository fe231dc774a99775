// The commands that only act on the desktop: showing an item in the file
// manager, opening the log folder, reading the user's rules.json. None of
// them fails towards the page; each does its job or quietly does less.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "commands/launcher.h"

namespace quarrow::commands {

// The program that opens folders, as named in log lines.
extern const char* const FOLDER_OPENER;

// Shows an existing item selected in its folder; for a missing item opens
// its parent folder (one level up only) if that is a folder.
void open_explorer(Launcher& launcher, const std::string& path);

// Opens `dir` in the file manager, but only when it is a folder (links
// followed): the folder opener hands anything else to its default
// application, which would run a file that only looked like a parent folder
// ("<file>/x"). The error text when it did not open.
Result<void> open_folder(Launcher& launcher, const std::string& dir);

// Opens the folder that logging was initialised with; false (and an ERROR
// line) when logging is not set up or the opener could not be started.
bool open_log_dir(Launcher& launcher);

// The array in <dir>/rules.json, unchanged; an empty array for every
// failure (no folder, no file, unreadable, not JSON, not an array).
nlohmann::ordered_json load_user_rules(const std::optional<std::string>& dir);

// The same from the first of `dirs` that holds a rules.json at all: a broken
// file there is the user's mistake to see, not a reason to read another.
nlohmann::ordered_json load_user_rules(std::initializer_list<std::optional<std::string>> dirs);

// The same for the file's bytes: the array unchanged, or an empty array for
// anything else (not JSON, invalid UTF-8, not an array, nested absurdly deep).
nlohmann::ordered_json parse_user_rules(std::string_view text);

// Platform forms (desktop_linux.cpp, desktop_macos.cpp). The folder opener
// is only ever started through open_folder().
void reveal_item(Launcher& launcher, const std::string& path);
Result<void> start_folder_opener(Launcher& launcher, const std::string& dir);

}  // namespace quarrow::commands
