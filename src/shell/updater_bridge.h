// The page-side updater service over the native update installer.
#pragma once

#include <string>

#include "shell/shell.h"

namespace quarrow::shell {

// op "check" answers null, {version, body, date, rid}, or {managed: true}
// when the program is the system package manager's to update; "downloadAndInstall"
// ({rid, channel}) streams progress to the calling page as
// "__quarrow:updater" events tagged with the channel, then answers.
void updater_service(App& app, Window& window, const std::string& op, const nlohmann::json& args,
                     Reply reply);

}  // namespace quarrow::shell
