/*
 * Two stateless checks that refuse unless everything matches: one looks up window, service and
 * operation in nested containers, the other parses a URL's scheme by hand and compares it with an
 * allow list.
 */
#include "shell/permissions.h"

#include <algorithm>
#include <cctype>

namespace quarrow::shell {

bool service_allowed(const PermissionSet& set, std::string_view window, std::string_view service,
                     std::string_view op) {
  auto w = set.find(std::string(window));
  if (w == set.end()) return false;
  auto s = w->second.find(std::string(service));
  return s != w->second.end() && s->second.count(std::string(op)) > 0;
}

bool opener_url_allowed(const std::set<std::string>& schemes, std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string scheme(url.substr(0, colon));
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return false;
  for (char& ch : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '+' && ch != '-' && ch != '.')
      return false;
    // Lower-cased before the lookup, so "HTTPS:" matches the entry "https"; an entry in `schemes`
    // that holds capitals can't match.
    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  if (!schemes.count(scheme)) return false;
  // Control characters and spaces have no business in a URL handed to
  // another program.
  if (std::any_of(url.begin(), url.end(),
                  [](char ch) { return static_cast<unsigned char>(ch) <= 0x20 || ch == 0x7f; }))
    return false;
  if (scheme == "http" || scheme == "https") {
    std::string_view rest = url.substr(colon + 1);
    if (!rest.starts_with("//") || rest.size() <= 2 || rest[2] == '/') return false;
  } else if (url.size() == colon + 1) {
    return false;
  }
  return true;
}

}  // namespace quarrow::shell
