// A saved scan piped into `quarrow -f -`: standard input is copied to a
// private file first, so that a second launch can hand its path to the
// running instance (a pipe cannot be handed over) and the first reads it
// the same way as any other file. The running instance removes the file
// once it has been read, or when an offer of it is replaced unread.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"

namespace quarrow::commands {

// The folder spooled files go to: $XDG_RUNTIME_DIR/com.quarrow.app when
// that is a private folder of this user, else /tmp/com.quarrow.app-UID
// (made 0700 if missing). Nothing when neither is private to this user.
std::optional<std::string> spool_dir();

// Copies everything readable from `fd` to a new file "stdin-XXXXXX.json"
// (mode 0600) in spool_dir() and answers its path. A terminal is refused:
// nobody types a saved scan, and waiting for one would look like a hang.
Result<std::string> spool_stdin(int fd = 0);

// Removes `path` when it is a file this program spooled (in spool_dir(),
// named by spool_stdin); any other path is left alone.
void discard_if_spooled(const std::string& path);

}  // namespace quarrow::commands
