// The page-side updater over the native installer. Network and disk work run
// on a thread of their own; progress goes to the calling page only, tagged
// with the channel the page chose for this download.
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "ozkit/logging.h"
#include "shell/gtk_internal.h"
#include "shell/updater_bridge.h"
#include "updater/updater.h"

namespace quarrow::shell {

namespace {

// Updates found by check(), by the id handed to the page: the page names
// which one to install but never supplies its address or signature.
std::mutex g_mu;
std::map<uint64_t, updater::Update> g_found;
uint64_t g_next_id = 0;

updater::UpdaterSettings settings_for(App& app) {
  updater::UpdaterSettings s;
  s.endpoint = app.config().update_endpoint;
  s.public_key = app.config().update_pubkey;
  s.ca_file = app.config().update_ca_file;
  s.current_version = app.config().identity.version;
  s.executable_path = app.impl().executable;
  return s;
}

template <class F>
bool spawn(F&& fn) {
  try {
    std::thread(std::forward<F>(fn)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace

void updater_service(App& app, Window& window, const std::string& op, const nlohmann::json& args,
                     Reply reply) {
  updater::Updater up(settings_for(app));
  if (op == "check") {
    bool started = spawn([up, reply] {
      auto found = up.check();
      if (!found) return reply(false, found.error());
      if (!found.value()) return reply(true, nullptr);
      nlohmann::json info = updater::to_json(*found.value());
      {
        std::lock_guard lock(g_mu);
        info["rid"] = ++g_next_id;
        g_found[g_next_id] = *found.value();
      }
      reply(true, nlohmann::ordered_json::parse(info.dump()));
    });
    if (!started) reply(false, "update check failed: cannot start a thread");
    return;
  }
  if (op == "downloadAndInstall") {
    if (!args.is_object() || !args.contains("rid") || !args["rid"].is_number_unsigned() ||
        !args.contains("channel") || !args["channel"].is_string())
      return reply(false, "updater.downloadAndInstall needs rid and channel");
    updater::Update update;
    {
      std::lock_guard lock(g_mu);
      auto it = g_found.find(args["rid"].get<uint64_t>());
      if (it == g_found.end()) return reply(false, "download failed: unknown update");
      update = it->second;
    }
    App* a = &app;
    std::string label = window.label();
    std::string channel = args["channel"];
    bool started = spawn([a, up, update, label, channel, reply] {
      auto result = up.download_and_install(update, [&](const updater::DownloadEvent& ev) {
        nlohmann::json payload = updater::to_json(ev);
        payload["channel"] = channel;
        a->post([a, label, payload] {
          if (Window* w = a->window(label)) w->emit("__quarrow:updater", payload);
        });
      });
      // The answer must come after the last progress event, which was posted
      // to the same loop before it.
      a->post([result, reply] {
        if (result)
          reply(true, nullptr);
        else
          reply(false, result.error());
      });
    });
    if (!started) reply(false, "download failed: cannot start a thread");
    return;
  }
  reply(false, "unknown updater operation: " + op);
}

}  // namespace quarrow::shell
