// The application's compiled-in configuration (config/app.json plus the
// update settings chosen at build time), parsed once at start-up.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "commands/grants.h"

namespace quarrow::shell {

struct WindowSpec {
  std::string label;
  std::string url;  // relative to the app origin, e.g. "index.html"
  std::string title;
  double width = 800, height = 600;  // logical pixels
  double min_width = 0, min_height = 0;
  bool center = false;
  bool resizable = true;
  bool visible = true;
  bool focused = true;
  bool decorations = true;
  bool overlay_title_bar = false;  // no native title bar, resize edges kept
  bool transparent = false;
  bool always_on_top = false;
  bool shadow = true;
  // Folders dropped onto the window from the file manager are scanned; a
  // window without it is no drop target at all.
  bool file_drop = false;
  // Normally a window joins the web process of the windows already open;
  // with this it starts one of its own.
  bool own_web_process = false;
};

struct Identity {
  std::string product_name, main_binary_name, version, identifier, description, package_name;
};

// Which page-side services each window may call: window label → service →
// operations.
using PermissionSet = std::map<std::string, std::map<std::string, std::set<std::string>>>;

struct AppConfig {
  Identity identity;
  std::string origin;  // "quarrow://localhost/"
  std::vector<WindowSpec> windows;
  std::vector<std::pair<std::string, std::string>> csp;  // directive, sources
  std::string style_nonce_placeholder;
  std::vector<std::string> assets;
  PermissionSet permissions;
  commands::CommandGrants commands;
  std::set<std::string> opener_url_schemes;
  std::string update_endpoint;
  std::string update_pubkey;
  // A trust anchor replacing the system's for the update server; empty in
  // every shipped build.
  std::string update_ca_file;
};

// Parses the configuration text; the error names the first missing or
// ill-typed key.
Result<AppConfig> parse_config(std::string_view json_text, std::string update_endpoint,
                               std::string update_pubkey);

// The compiled-in configuration.
Result<AppConfig> load_builtin_config();

}  // namespace quarrow::shell
