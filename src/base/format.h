// Tiny "{}" formatter: g++ 12 has no <format>, and log lines and error texts
// are written with "{}" placeholders throughout the product.
#pragma once

#include <locale>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace quarrow::base {

namespace detail {
inline void format_rest(std::ostringstream& out, std::string_view f) {
  out << f;
}

template <class T, class... Rest>
void format_rest(std::ostringstream& out, std::string_view f, const T& first, const Rest&... rest) {
  auto pos = f.find("{}");
  if (pos == std::string_view::npos) {
    out << f;
    return;
  }
  out << f.substr(0, pos);
  if constexpr (std::is_same_v<T, bool>) {
    out << (first ? "true" : "false");
  } else {
    out << first;
  }
  format_rest(out, f.substr(pos + 2), rest...);
}
}  // namespace detail

// Replaces each "{}" in order with the next argument (bools as true/false).
// Surplus placeholders stay as written; surplus arguments are dropped.
// Numbers never follow the process locale: these texts are CSV lines, log
// lines and error strings, not prose for the user to read in their locale.
template <class... Args>
std::string format(std::string_view f, const Args&... args) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  detail::format_rest(out, f, args...);
  return out.str();
}

}  // namespace quarrow::base
