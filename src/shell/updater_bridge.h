// The page-side updater service over the native update installer.
#pragma once

#include <string>

#include "shell/shell.h"

namespace quarrow::shell {

// op "check" answers null or {version, body, date, rid}; "downloadAndInstall"
// ({rid, channel}) streams progress to the calling page as
// "__quarrow:updater" events tagged with the channel, then answers.
void updater_service(App& app, Window& window, const std::string& op, const nlohmann::json& args,
                     Reply reply);

}  // namespace quarrow::shell
