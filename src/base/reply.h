// How a call is answered, one shape for every caller: a page's command or
// shell-service call, and a quarrow-host request. The result is JSON data
// (never script text) or the exact error text that rejects the call.
//
// A Reply may be called from any thread; the host that made it carries the
// answer to wherever it answers from. Only its first call counts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace quarrow {

// Ordered JSON: children pages, rows and drive records have a fixed key
// order that the pages and the protocol show.
using Reply = std::function<void(const Result<nlohmann::ordered_json>&)>;

// A result that is already JSON text: an answer of tens of thousands of
// rows (list_subtree) is written once, straight from the tree, instead of
// being built as JSON values, copied and serialized. It travels as binary
// data of this subtype, which nothing else makes, and whoever sends a
// reply writes it verbatim (append_result).
inline constexpr std::uint64_t JSON_TEXT_SUBTYPE = 0x4a534f4e;  // "JSON"

inline nlohmann::ordered_json json_text(std::vector<std::uint8_t>&& text) {
  return nlohmann::ordered_json::binary(std::move(text), JSON_TEXT_SUBTYPE);
}

inline bool is_json_text(const nlohmann::ordered_json& value) {
  return value.is_binary() && value.get_binary().has_subtype() &&
         value.get_binary().subtype() == JSON_TEXT_SUBTYPE;
}

// Appends a result as JSON text: JSON text as it is, anything else dumped
// with invalid UTF-8 replaced (names are made valid by the scanner already;
// this is only the last guard for a valid line).
inline void append_result(std::string& out, const nlohmann::ordered_json& value) {
  if (is_json_text(value)) {
    const auto& bytes = value.get_binary();
    out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  } else {
    out += value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  }
}

// The parsed value of a result (JSON text parsed), for a caller that reads
// it rather than sends it.
inline nlohmann::ordered_json result_value(const nlohmann::ordered_json& value) {
  if (!is_json_text(value)) return value;
  const auto& bytes = value.get_binary();
  return nlohmann::ordered_json::parse(bytes.begin(), bytes.end());
}

}  // namespace quarrow
