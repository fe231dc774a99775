// Decoding of a command's named JSON arguments. Every accessor throws
// ArgError naming the argument and the command, so a call with a missing or
// ill-typed argument is rejected before the command does anything.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace quarrow::commands {

class ArgError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A command that takes no arguments: `args` must be an object (its keys
// are ignored) or null, as for ArgReader; throws ArgError otherwise.
void no_args(const std::string& command, const nlohmann::json& args);

class ArgReader {
 public:
  // `args` must be an object or null (no arguments); anything else throws.
  ArgReader(std::string command, const nlohmann::json& args);

  std::string str(const char* key) const;
  bool boolean(const char* key) const;
  uint64_t u64(const char* key) const;
  uint32_t u32(const char* key) const;
  double number(const char* key) const;
  // Absent or null gives nothing; any other value must be a u32.
  std::optional<uint32_t> opt_u32(const char* key) const;
  std::optional<bool> opt_bool(const char* key) const;
  std::optional<std::string> opt_str(const char* key) const;
  // Which size a command orders or measures by: "disk" (true), "bytes" or
  // absent (false); anything else throws.
  bool by_disk(const char* key) const;
  // Any JSON value, null included, but the key must be there.
  const nlohmann::json& any(const char* key) const;

 private:
  const nlohmann::json& need(const char* key) const;
  [[noreturn]] void fail(const char* key, const std::string& why) const;
  uint64_t unsigned_in_range(const char* key, uint64_t max, const char* what) const;

  std::string command_;
  const nlohmann::json& args_;
};

}  // namespace quarrow::commands
