// A text/uri-list dropped onto a window from another program, read as the
// drop handler reads it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "shell/drop.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view list(reinterpret_cast<const char*>(data), size);
  const auto paths = quarrow::shell::drop::local_paths(list);
  // One path at most per line, each no longer than its line: decoding
  // escapes only shortens.
  FUZZ_CHECK(paths.size() <= 1 + static_cast<size_t>(std::count(list.begin(), list.end(), '\n')));
  size_t total = 0;
  for (const auto& path : paths) {
    // Absolute, and whole to the kernel: a NUL would end the name early.
    FUZZ_CHECK(!path.empty() && path.front() == '/');
    FUZZ_CHECK(path.find('\0') == std::string::npos);
    total += path.size();
  }
  FUZZ_CHECK(total <= size);
  return 0;
}
