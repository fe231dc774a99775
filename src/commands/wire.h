// Limits on the JSON text that reaches a host from outside (a page message,
// a protocol line), checked before anything parses or copies it.
//
// nlohmann's parser is iterative, but copying, comparing and dumping a value
// recurse once per level: an array nested a million deep overflows the stack
// of whichever thread copies it. No command needs more than a few levels, so
// a deep text is refused with a linear scan before it becomes a value.
#pragma once

#include <cstddef>
#include <string_view>

namespace quarrow::commands {

// Deepest nesting of arrays and objects a message may have, counting its
// outermost object as 1.
inline constexpr size_t MAX_JSON_DEPTH = 512;

// True when `text` opens more than `limit` arrays or objects at once. Only
// brackets outside strings count; the text need not be valid JSON (the
// parser judges that afterwards).
bool json_nesting_exceeds(std::string_view text, size_t limit = MAX_JSON_DEPTH);

// The refusal text for such a message.
inline constexpr const char* TOO_DEEP_ERROR =
    "invalid JSON: arrays and objects nested more than 512 deep";

}  // namespace quarrow::commands
