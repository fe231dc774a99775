/*
 * Typed reads of a command's JSON arguments. The constructor settles that the arguments are an
 * object or null; required reads then go through need(), check the JSON type and convert, while
 * the opt_ reads handle an absent or null key first and hand the rest to the required read.
 * Refusals for a single key end in fail(). The reader keeps a reference to the caller's JSON,
 * which must outlive it.
 */
#include "commands/args.h"

#include "base/format.h"

namespace quarrow::commands {

namespace {

// Shows what was sent without echoing a megabyte of it back.
std::string found(const nlohmann::json& v) {
  if (v.is_number()) return v.dump();
  if (v.is_string()) {
    // Replacing invalid UTF-8 keeps dump() from throwing its own exception in place of the
    // ArgError being built.
    auto text = v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // The quotes count: 100 plain letters dump to 102 bytes and are cut to 57 plus the dots, 60 in
    // all.
    if (text.size() > 60) text = text.substr(0, 57) + "...";
    return "string " + text;
  }
  return v.type_name();
}

}  // namespace

ArgReader::ArgReader(std::string command, const nlohmann::json& args)
    : command_(std::move(command)), args_(args) {
  if (!args_.is_object() && !args_.is_null()) {
    // Reads command_, since the parameter has already been moved from.
    throw ArgError(base::format("invalid args for command `{}`: expected an object, found {}",
                                command_, found(args_)));
  }
}

void no_args(const std::string& command, const nlohmann::json& args) {
  ArgReader checked(command, args);
}

void ArgReader::fail(const char* key, const std::string& why) const {
  throw ArgError(base::format("invalid args `{}` for command `{}`: {}", key, command_, why));
}

const nlohmann::json& ArgReader::need(const char* key) const {
  if (args_.is_object()) {
    auto it = args_.find(key);
    // A key holding null counts as present here, so str() then refuses it by type, not as missing.
    if (it != args_.end()) return *it;
  }
  fail(key, base::format("missing required key {}", key));
}

const nlohmann::json& ArgReader::any(const char* key) const {
  return need(key);
}

std::string ArgReader::str(const char* key) const {
  const auto& v = need(key);
  if (!v.is_string()) fail(key, "expected a string, found " + found(v));
  return v.get<std::string>();
}

bool ArgReader::boolean(const char* key) const {
  const auto& v = need(key);
  if (!v.is_boolean()) fail(key, "expected a boolean, found " + found(v));
  return v.get<bool>();
}

double ArgReader::number(const char* key) const {
  const auto& v = need(key);
  if (!v.is_number()) fail(key, "expected a number, found " + found(v));
  return v.get<double>();
}

uint64_t ArgReader::unsigned_in_range(const char* key, uint64_t max, const char* what) const {
  const auto& v = need(key);
  // Floats are refused even when whole: the pages only ever send integers,
  // and 1e20 must not wrap into some index.
  if (v.is_number_unsigned()) {
    // Tested first because is_number_integer() also holds for unsigned values, and those above
    // INT64_MAX would not survive the int64_t read below.
    auto n = v.get<uint64_t>();
    if (n <= max) return n;
  } else if (v.is_number_integer()) {
    auto n = v.get<int64_t>();
    // The sign is checked before the cast: -1 would otherwise become UINT64_MAX and pass for
    // u64().
    if (n >= 0 && static_cast<uint64_t>(n) <= max) return static_cast<uint64_t>(n);
  }
  fail(key, base::format("expected {}, found {}", what, found(v)));
}

uint64_t ArgReader::u64(const char* key) const {
  return unsigned_in_range(key, UINT64_MAX, "an unsigned 64-bit integer");
}

uint32_t ArgReader::u32(const char* key) const {
  // The cast loses nothing: 4294967296 is already refused by the limit.
  return static_cast<uint32_t>(unsigned_in_range(key, UINT32_MAX, "an unsigned 32-bit integer"));
}

std::optional<uint32_t> ArgReader::opt_u32(const char* key) const {
  if (!args_.is_object()) return std::nullopt;
  auto it = args_.find(key);
  if (it == args_.end() || it->is_null()) return std::nullopt;
  return u32(key);
}

std::optional<bool> ArgReader::opt_bool(const char* key) const {
  if (!args_.is_object()) return std::nullopt;
  auto it = args_.find(key);
  if (it == args_.end() || it->is_null()) return std::nullopt;
  return boolean(key);
}

std::optional<std::string> ArgReader::opt_str(const char* key) const {
  if (!args_.is_object()) return std::nullopt;
  auto it = args_.find(key);
  if (it == args_.end() || it->is_null()) return std::nullopt;
  return str(key);
}

bool ArgReader::by_disk(const char* key) const {
  auto v = opt_str(key);
  if (!v || *v == "bytes") return false;
  if (*v == "disk") return true;
  fail(key, "expected \"disk\" or \"bytes\", found \"" + *v + "\"");
}

}  // namespace quarrow::commands
