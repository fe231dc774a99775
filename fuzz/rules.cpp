// rules.json as the command reads it: the file's bytes in, an array out,
// which the reply then writes out whole.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/desktop.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  auto rules = quarrow::commands::parse_user_rules(in);
  FUZZ_CHECK(rules.is_array());
  // Both ways the native side writes a reply: strict (as tests and the page
  // bridge read it back) and with invalid UTF-8 replaced.
  auto text = rules.dump();
  FUZZ_CHECK(rules.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) == text);
  // The page parses the same text again: it must be JSON, and the same array.
  auto again = nlohmann::ordered_json::parse(text, nullptr, false);
  FUZZ_CHECK(!again.is_discarded() && again.dump() == text);
  return 0;
}
