// Which of the program's commands each window's page may call: window label
// → command names, as config/app.json grants them per capability. A window
// without an entry may call none. The serving core (commands/server.h)
// holds every page call to them.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace quarrow::commands {

using CommandGrants = std::map<std::string, std::set<std::string>>;

bool command_allowed(const CommandGrants& grants, std::string_view window,
                     std::string_view command);

}  // namespace quarrow::commands
