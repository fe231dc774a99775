// Turning file-system names (arbitrary bytes) into text that JSON and the
// page can carry.
#pragma once

#include <string>
#include <string_view>

namespace quarrow::scanner {

// UTF-8 as-is; every ill-formed sequence becomes one U+FFFD per maximal
// subpart (the usual lossy decoding), so the result is always valid UTF-8.
std::string lossy_utf8(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

}  // namespace quarrow::scanner
