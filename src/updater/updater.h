// The update installer behind the page's `window.__QUARROW__.updater`.
//
// check() reads the JSON manifest at the endpoint:
//   {"version": "1.2.0", "notes": "...", "pub_date": "2026-12-01T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "..."}}}
// and answers nothing for status 204 or a version that is not newer than the
// running one. download_and_install() fetches the platform's url, whose body
// is the new executable itself (no archive: one file is all that Quarrow
// ships on Linux, and it keeps the verified bytes exactly the installed ones),
// checks its minisign signature against the configured key and only then
// replaces the executable in place (install.h).
//
// Threading: both calls block for the network and disk work and belong on a
// worker thread (the shell's asynchronous runtime), never the event loop.
// One Updater may be used from several threads; it holds no mutable state.
// The download is held in memory until verified, capped at kMaxDownloadBytes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "updater/result.h"

namespace updater {

// "linux-x86_64" or "linux-aarch64", chosen by the build's processor.
const char* build_platform_key();

struct UpdaterSettings {
  std::string endpoint;    // https://.../updates/quarrow/latest.json
  std::string public_key;  // the 152-character base64 public-key text
  std::string current_version = "0.9.11";
  std::string platform_key = build_platform_key();
  std::string executable_path;  // the file to replace (the running program)
  std::string ca_file;          // extra trust anchor; empty in the product
};

struct Update {
  std::string version;
  std::string body;                 // the manifest's "notes"
  std::optional<std::string> date;  // the manifest's "pub_date"
  std::string url;
  std::string signature;  // base64 of the .sig file text
};

struct DownloadEvent {
  enum class Kind { Started, Progress, Finished };
  Kind kind = Kind::Started;
  std::optional<uint64_t> content_length;  // Started, when the server sent one
  uint64_t chunk_length = 0;               // Progress
};

// The page-side shapes: {version, body, date?} and
// {event: "Started"|"Progress"|"Finished", data: {contentLength?|chunkLength}}.
nlohmann::json to_json(const Update& update);
nlohmann::json to_json(const DownloadEvent& event);

inline constexpr uint64_t kMaxDownloadBytes = 512ull << 20;
inline constexpr uint64_t kMaxManifestBytes = 1ull << 20;

class Updater {
 public:
  explicit Updater(UpdaterSettings settings);

  // Nothing when no newer release exists. Errors: "update check failed: ...".
  Result<std::optional<Update>> check() const;

  // Events arrive on the calling thread: one Started, a Progress per chunk,
  // one Finished once the whole body is in. Errors start with "download
  // failed: ", "signature verification failed: " or "install failed: "; after
  // any of them the installed program is unchanged.
  Result<void> download_and_install(
      const Update& update, const std::function<void(const DownloadEvent&)>& on_event) const;

  const UpdaterSettings& settings() const { return settings_; }

 private:
  UpdaterSettings settings_;
};

}  // namespace updater
