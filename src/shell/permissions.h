// What each window's page may call of the shell's own services: the
// operations its capabilities grant (config/app.json), and nothing else. The
// program's commands are held to the same capabilities by the serving core
// (commands/grants.h, commands/server.h).
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "shell/config.h"

namespace quarrow::shell {

bool service_allowed(const PermissionSet& set, std::string_view window, std::string_view service,
                     std::string_view op);

// Whether the opener may hand `url` to the system: an absolute URL whose
// scheme is in `schemes`, and for web schemes one that names a host.
bool opener_url_allowed(const std::set<std::string>& schemes, std::string_view url);

}  // namespace quarrow::shell
