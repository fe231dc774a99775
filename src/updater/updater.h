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
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "updater/minisign.h"

namespace quarrow::updater {

// "linux-x86_64" or "linux-aarch64", chosen by the build's processor.
const char* build_platform_key();

// When a transfer is given up. Without these a server that accepts and then
// says nothing would hold the check or the download for ever, and the page,
// which shares later checks with a running one, would never check again.
struct NetworkLimits {
  long connect_timeout_ms = 30000;  // TCP and TLS handshakes together
  long low_speed_bytes = 1;         // give up below this many bytes per second...
  long low_speed_seconds = 30;      // ...sustained for this long
};

struct UpdaterSettings {
  std::string endpoint;    // https://.../updates/quarrow/latest.json
  std::string public_key;  // the 152-character base64 public-key text
  std::string current_version = "0.9.11";
  std::string platform_key = build_platform_key();
  std::string executable_path;  // the file to replace (the running program)
  std::string ca_file;          // extra trust anchor; empty in the product
  NetworkLimits network;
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

// What a signature's trusted comment says about the release, in the one form
// tools/release-sign.sh writes: "quarrow <version> <platform key> <file name>",
// single spaces, the file name being the rest of the line. The manifest's own
// version and platform are not signed; these are.
struct SignedRelease {
  std::string version;
  std::string platform;
  std::string file;
};

// Nothing for any other text, so that an old "file:..." comment or a garbled
// one never passes as a release.
std::optional<SignedRelease> parse_release_comment(std::string_view comment);

inline constexpr uint64_t kMaxDownloadBytes = 512ull << 20;
inline constexpr uint64_t kMaxManifestBytes = 1ull << 20;

// What a manifest body offers the program that `settings` describe: the
// update, nothing when its version is not newer than the running one, or the
// check's error ("update check failed: ..."). check() answers exactly this
// for a 2xx response. No network, no log, no file: the body is all the input.
Result<std::optional<Update>> read_manifest(std::string_view body, const UpdaterSettings& settings);

class Updater {
 public:
  explicit Updater(UpdaterSettings settings);

  // Nothing when no newer release exists. An offer whose signed comment does
  // not name exactly its version and this platform, newer than the running
  // one, is an error. Errors: "update check failed: ...".
  Result<std::optional<Update>> check() const;

  // Before any byte is fetched, the signature's trusted comment must name
  // exactly update.version and this platform key, newer than the running
  // version. Events arrive on the calling thread: one Started, a Progress per
  // chunk, one Finished once the whole body is in. Errors start with "download
  // failed: ", "signature verification failed: " or "install failed: "; after
  // any of them the installed program is unchanged. A program that is
  // managed_by_system() is refused before any byte is fetched.
  Result<void> download_and_install(
      const Update& update, const std::function<void(const DownloadEvent&)>& on_event) const;

  // True when the running program is not this user's to replace (see
  // in_place_blocker in install.h), as when the system's package manager
  // installed it: updates then come through that, and the page is told so
  // instead of being offered an install. Logs why, one line per call.
  bool managed_by_system() const;

  const UpdaterSettings& settings() const { return settings_; }

 private:
  UpdaterSettings settings_;
};

}  // namespace quarrow::updater
