// How a call is answered, one shape for every caller: a page's command or
// shell-service call, and a quarrow-host request. The result is JSON data
// (never script text) or the exact error text that rejects the call.
//
// A Reply may be called from any thread; the host that made it carries the
// answer to wherever it answers from. Only its first call counts.
#pragma once

#include <functional>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace quarrow {

// Ordered JSON: children pages, rows and drive records have a fixed key
// order that the pages and the protocol show.
using Reply = std::function<void(const Result<nlohmann::ordered_json>&)>;

}  // namespace quarrow
