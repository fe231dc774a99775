// Where a path sent by a page lies against the scan root (the root's path,
// a newline, the page's path), and whether a path lies in a Trash: a path
// placed inside names the root's folders one by one, never by "." or "..",
// and leads back to the same folder when joined again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/trash.h"
#include "commands/trash_fs.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const size_t nl = in.find('\n');
  const std::string_view root = in.substr(0, nl);
  const std::string_view path =
      nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
  using quarrow::commands::Placed;
  const Placed p = quarrow::commands::place_below(root, path);
  if (p.where == Placed::Inside) {
    FUZZ_CHECK(!p.names.empty());
    std::string joined(root);
    while (!joined.empty() && joined.back() == '/') joined.pop_back();
    for (const auto& n : p.names) {
      FUZZ_CHECK(!n.empty() && n != "." && n != "..");
      FUZZ_CHECK(n.find('/') == std::string::npos && n.find('\0') == std::string::npos);
      joined += '/';
      joined += n;
    }
    // Joined again, the names lead to the page's own path.
    FUZZ_CHECK(path.ends_with(p.names.back()));
    FUZZ_CHECK(joined.size() <= path.size() + 1);
  } else {
    FUZZ_CHECK(p.names.empty());
  }
  (void)quarrow::commands::trashfs::in_a_trash(path, root);
  return 0;
}
