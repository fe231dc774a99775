/*
 * Turns the JSON configuration text into an AppConfig, reporting failure as a Result. Inside, the
 * helpers throw at the first unusable key, and parse_config is the one place where exceptions
 * become an error value, so a caller gets a complete configuration or none. The update endpoint
 * and key do not come from the JSON but are passed in beside it.
 */
#include "shell/config.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "quarrow_build_settings.h"
#include "shell/embedded.h"

namespace quarrow::shell {

namespace {

using nlohmann::json;

// Checks for presence before converting, so that a missing key and an ill-typed one give different
// messages. The message holds the key alone, not the object around it: a window without a label
// reports "missing key label".
template <class T>
T get(const json& j, const char* key) {
  if (!j.is_object() || !j.contains(key))
    throw std::runtime_error(std::string("configuration: missing key ") + key);
  try {
    return j.at(key).get<T>();
  } catch (const json::exception&) {
    throw std::runtime_error(std::string("configuration: ill-typed key ") + key);
  }
}

// The fallback covers an absent key only; one that is present with the wrong type, null included,
// still throws.
template <class T>
T get_or(const json& j, const char* key, T fallback) {
  return j.contains(key) ? get<T>(j, key) : fallback;
}

WindowSpec parse_window(const json& w) {
  WindowSpec s;
  s.label = get<std::string>(w, "label");
  s.url = get<std::string>(w, "url");
  s.title = get<std::string>(w, "title");
  s.width = get<double>(w, "width");
  s.height = get<double>(w, "height");
  s.min_width = get_or<double>(w, "min_width", 0);
  s.min_height = get_or<double>(w, "min_height", 0);
  s.center = get_or<bool>(w, "center", false);
  s.resizable = get_or<bool>(w, "resizable", true);
  s.visible = get_or<bool>(w, "visible", true);
  s.focused = get_or<bool>(w, "focused", true);
  s.decorations = get_or<bool>(w, "decorations", true);
  // Exactly "overlay" sets the flag; any other text counts as the normal title bar.
  s.overlay_title_bar = get_or<std::string>(w, "title_bar", "") == "overlay";
  s.transparent = get_or<bool>(w, "transparent", false);
  s.always_on_top = get_or<bool>(w, "always_on_top", false);
  s.shadow = get_or<bool>(w, "shadow", true);
  s.file_drop = get_or<bool>(w, "file_drop", false);
  return s;
}

}  // namespace

namespace {

AppConfig parse_or_throw(std::string_view json_text, std::string update_endpoint,
                         std::string update_pubkey) {
  json j;
  try {
    j = json::parse(json_text);
  } catch (const json::exception& e) {
    throw std::runtime_error(std::string("configuration: ") + e.what());
  }
  AppConfig c;
  // Throws the library's own exception when the key is absent, which parse_config catches like the
  // helpers' errors.
  const json& id = j.at("identity");
  c.identity.product_name = get<std::string>(id, "product_name");
  c.identity.main_binary_name = get<std::string>(id, "main_binary_name");
  c.identity.version = get<std::string>(id, "version");
  c.identity.identifier = get<std::string>(id, "identifier");
  c.identity.description = get_or<std::string>(id, "description", "");
  c.identity.package_name = get_or<std::string>(id, "package_name", "");
  c.origin = get<std::string>(j, "origin");
  for (const auto& w : get<json>(j, "windows")) c.windows.push_back(parse_window(w));
  // Each entry is an array of name and sources, which keeps the directives in the order written;
  // at() throws if either is missing.
  for (const auto& d : get<json>(j, "csp"))
    c.csp.emplace_back(d.at(0).get<std::string>(), d.at(1).get<std::string>());
  c.style_nonce_placeholder = get<std::string>(j, "style_nonce_placeholder");
  c.assets = get<std::vector<std::string>>(j, "assets");
  // Grants add up: when two capabilities name the same window, it gets the operations and commands
  // of both. A service with an empty list of operations leaves no entry in the permissions.
  for (const auto& cap : get<json>(j, "capabilities")) {
    auto windows = get<std::vector<std::string>>(cap, "windows");
    // Binding the returned temporary to a const reference keeps it alive for the loops below.
    const json& grants = get<json>(cap, "grants");
    const auto commands = get_or<std::vector<std::string>>(cap, "commands", {});
    for (const auto& w : windows) {
      for (const auto& [service, ops] : grants.items())
        for (const auto& op : ops) c.permissions[w][service].insert(op.get<std::string>());
      c.commands[w].insert(commands.begin(), commands.end());
    }
  }
  for (const auto& s : get<std::vector<std::string>>(j, "opener_url_schemes"))
    c.opener_url_schemes.insert(s);
  c.update_endpoint = std::move(update_endpoint);
  c.update_pubkey = std::move(update_pubkey);
  return c;
}

}  // namespace

Result<AppConfig> parse_config(std::string_view json_text, std::string update_endpoint,
                               std::string update_pubkey) {
  // The walk above throws at the first key it cannot use; this is where
  // that becomes the text start-up reports.
  try {
    return parse_or_throw(json_text, std::move(update_endpoint), std::move(update_pubkey));
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

Result<AppConfig> load_builtin_config() {
  return parse_config(embedded::config_json(), QUARROW_UPDATE_ENDPOINT, QUARROW_UPDATE_PUBKEY);
}

}  // namespace quarrow::shell
