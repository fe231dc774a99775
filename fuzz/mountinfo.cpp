// The kernel's mount table, read line by line as the drive list and the walk
// read it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "scanner/mountinfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    const size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    auto entry = quarrow::scanner::parse_mountinfo_line(line);
    if (!entry) continue;
    // Decoding escapes only shortens: four bytes become one.
    FUZZ_CHECK(!entry->mount_point.empty() && entry->mount_point.size() <= line.size());
    FUZZ_CHECK(!entry->fs_type.empty() && !entry->source.empty());
    FUZZ_CHECK(entry->has_dev || (entry->major == 0 && entry->minor == 0));
    (void)quarrow::scanner::is_virtual_fs_type(entry->fs_type);
  }
  return 0;
}
