// What each window's page may call: the service operations and the
// program's commands its capabilities grant (config/app.json), and nothing
// else.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "shell/config.h"

namespace quarrow::shell {

bool service_allowed(const PermissionSet& set, std::string_view window, std::string_view service,
                     std::string_view op);

bool command_allowed(const CommandGrants& grants, std::string_view window,
                     std::string_view command);

// Whether the opener may hand `url` to the system: an absolute URL whose
// scheme is in `schemes`, and for web schemes one that names a host.
bool opener_url_allowed(const std::set<std::string>& schemes, std::string_view url);

}  // namespace quarrow::shell
