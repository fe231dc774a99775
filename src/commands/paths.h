// Where things live on this desktop, shared by both hosts' AppHandles and by
// the desktop commands.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"

namespace quarrow::commands {

// The user's home folder: $HOME, else the password database's entry;
// nothing when neither names one.
std::optional<std::string> home_folder();

// The folder of the user's documents: the desktop's configured Documents
// folder, else ~/Documents. The reason when there is no home.
Result<std::string> default_documents_dir();

// ${XDG_DATA_HOME:-~/.local/share}/com.quarrow.app/logs; nothing when
// neither XDG_DATA_HOME (absolute) nor a home folder is known.
std::optional<std::string> default_log_dir();

// Where the user keeps rules.json: ${XDG_CONFIG_HOME:-~/.config}/quarrow;
// nothing when neither XDG_CONFIG_HOME (absolute) nor a home folder is known.
// The folder beside the program comes after it, since a packaged program
// lives where the user cannot write.
std::optional<std::string> user_rules_dir();

// The folder holding the running executable.
std::optional<std::string> running_executable_dir();

// The parent of a path, as a path's parent is usually meant: trailing
// slashes do not count, "/" and a single relative name have none.
std::optional<std::string> parent_path(const std::string& path);

// An absolute file:// URI for a local path (percent-encoded). Relative paths
// are taken against the working directory. Nothing for a path that cannot be
// expressed (a NUL byte).
std::optional<std::string> file_uri(const std::string& path);

// A path written for a log line the way a developer reads it: in double
// quotes, with quotes, backslashes and control characters escaped and
// invalid UTF-8 bytes shown as \xNN.
std::string debug_quoted(const std::string& text);

}  // namespace quarrow::commands
