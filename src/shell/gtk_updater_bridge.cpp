#include "shell/updater_bridge.h"

namespace quarrow::shell {

void updater_service(App&, Window&, const std::string& op, const nlohmann::json&, Reply reply) {
  reply(false, "updater." + op + ": this build has no update installer");
}

}  // namespace quarrow::shell
