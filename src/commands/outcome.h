// A command's answer as a value: the result, or the exact error text that
// rejects the page's call.
#pragma once

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace quarrow::commands {

struct Outcome {
  bool ok = true;
  nlohmann::ordered_json value;  // the result, or the error text when !ok

  static Outcome success(nlohmann::ordered_json v) { return {true, std::move(v)}; }
  static Outcome failure(std::string error) {
    return {false, nlohmann::ordered_json(std::move(error))};
  }
  const std::string& error() const { return value.get_ref<const std::string&>(); }
};

}  // namespace quarrow::commands
