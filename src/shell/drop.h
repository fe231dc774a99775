// What a drop from the file manager carries, read without GTK: the local
// paths of a text/uri-list, and the folder a drop scans.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarrow::shell::drop {

// The local paths named by a text/uri-list, in its order, as on-disk bytes:
// file: URIs with no host, "localhost" or this machine's name, their
// percent-escapes decoded to the bytes they stand for (a name that is not
// UTF-8 arrives escaped and stays those bytes). Comment lines, other
// schemes, other hosts, lines that hold a raw NUL (one may end the list),
// and paths that are not absolute or that would hold a NUL or an escaped
// slash are left out.
std::vector<std::string> local_paths(std::string_view uri_list);

// The first of `paths` that is a folder now (a link to one counts; a path
// holding a NUL never is); none when no item is, so a drop of files alone
// scans nothing.
std::optional<std::string> first_folder(const std::vector<std::string>& paths);

}  // namespace quarrow::shell::drop
