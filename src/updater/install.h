// Replacing the installed executable. The new bytes go to a fresh file in the
// executable's own folder (so the rename stays on one file system and is
// atomic), are flushed to disk, and only then renamed over the old file: a
// crash or a full disk at any point leaves either the old program or the new
// one, never a mix. The new file keeps the old one's permission bits. The
// running process keeps its old image; the next start (or the restart) runs
// the new one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quarrow::updater {

// Why the program must not replace itself in place: the program file (a
// link is followed) belongs to the system's package manager (it lies under
// /usr, or dpkg lists it), whoever runs it, root included; or this user
// cannot write the file or its folder. Such a program is updated by whoever
// installed it, never by itself. Nothing when an install may go ahead, or
// when the file cannot be found (the install then says so itself).
// `package_lists` is the folder of dpkg's per-package file lists.
std::optional<std::string> in_place_blocker(const std::string& executable_path,
                                            const std::string& package_lists);
std::optional<std::string> in_place_blocker(const std::string& executable_path);

// Failures read "install failed: <reason>" and leave the old file untouched.
Result<void> install_executable(const std::string& executable_path, std::string_view bytes);

}  // namespace quarrow::updater
