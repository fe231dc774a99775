/*
 * Both lookups match the exact text, and find() adds no empty entry for an unknown window.
 */
#include "commands/grants.h"

namespace quarrow::commands {

bool command_allowed(const CommandGrants& grants, std::string_view window,
                     std::string_view command) {
  auto w = grants.find(std::string(window));
  return w != grants.end() && w->second.count(std::string(command)) > 0;
}

}  // namespace quarrow::commands
