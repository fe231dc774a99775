// A trashinfo record as read back from a Trash folder (anyone who can write
// there can write it), and the record this program writes: what is written
// reads back as the same path and date, whatever bytes the path holds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/trash.h"
#include "commands/trash_fs.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto parsed = quarrow::commands::parse_trashinfo(text)) {
    FUZZ_CHECK(!parsed->path.empty());
    FUZZ_CHECK(parsed->path.size() <= text.size());
    FUZZ_CHECK(parsed->deleted.find('\n') == std::string::npos);
  }
  // The input as a path: escaped, it is one line of safe characters, and
  // reads back as itself.
  const std::string path(text);
  if (!path.empty()) {
    const std::string escaped = quarrow::commands::trashfs::escape_path(path);
    for (char c : escaped) FUZZ_CHECK(c > ' ' && c < 0x7f);
    const std::string record =
        quarrow::commands::trashfs::trashinfo_text(escaped, "2026-12-15T10:00:00");
    auto back = quarrow::commands::parse_trashinfo(record);
    FUZZ_CHECK(back && back->path == path && back->deleted == "2026-12-15T10:00:00");
  }
  return 0;
}
