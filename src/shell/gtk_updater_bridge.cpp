// The page-side updater over the native installer. Network and disk work run
// on a thread of their own; progress goes to the calling page only, tagged
// with the channel the page chose for this download.
#include <system_error>
#include <thread>

#include "base/logging.h"
#include "shell/gtk_internal.h"
#include "shell/updater_bridge.h"
#include "updater/offer.h"
#include "updater/updater.h"

namespace quarrow::shell {

namespace {

// What check() offered the page, by the id handed to it.
updater::OfferRecord g_offered;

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
      // Not ours to replace: no offer, and the page says where updates come from.
      if (up.managed_by_system()) return reply(nlohmann::ordered_json{{"managed", true}});
      auto found = up.check();
      if (!found) return reply(fail(found.error()));
      if (!found.value()) return reply(nullptr);
      nlohmann::json info = updater::to_json(*found.value());
      info["rid"] = g_offered.offer(*found.value());
      reply(nlohmann::ordered_json::parse(info.dump()));
    });
    if (!started) reply(fail("update check failed: cannot start a thread"));
    return;
  }
  if (op == "downloadAndInstall") {
    if (!args.is_object() || !args.contains("rid") || !args["rid"].is_number_unsigned() ||
        !args.contains("channel") || !args["channel"].is_string())
      return reply(fail("updater.downloadAndInstall needs rid and channel"));
    auto offered = g_offered.find(args["rid"].get<uint64_t>());
    if (!offered) return reply(fail("download failed: unknown update"));
    updater::Update update = std::move(*offered);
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
          reply(nullptr);
        else
          reply(fail(result.error()));
      });
    });
    if (!started) reply(fail("download failed: cannot start a thread"));
    return;
  }
  reply(fail("unknown updater operation: " + op));
}

}  // namespace quarrow::shell
