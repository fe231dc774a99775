// One HTTPS GET over libcurl, streamed to the caller. Used for the manifest
// and the download; both follow redirects (HTTPS only, at most 10). There is
// no limit on the whole transfer: a slow mirror is slow, not broken. Only a
// connection that cannot be made, or one that has gone silent, is given up.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quarrow::updater::http {

struct Options {
  std::string ca_file;              // empty: the system's trust store
  long connect_timeout_ms = 30000;  // TCP and TLS handshakes together
  long low_speed_bytes = 1;         // a transfer below this many bytes per second...
  long low_speed_seconds = 30;      // ...for this long is given up
};

struct Callbacks {
  // Once, before the first body byte (or at the end when there is no body),
  // with the final status and the announced length. An error stops the
  // transfer with its text.
  std::function<Result<void>(long status, std::optional<int64_t> length)> on_response;
  // Each body chunk as it arrives, for a 2xx answer only; same stop rule.
  std::function<Result<void>(std::string_view chunk)> on_chunk;
};

// The final status; an error text for transport failures ("could not connect
// ...", "transfer closed with 12 bytes remaining to read", TLS problems, "no
// connection to the server within 30 s", "the server sent less than 1 byte/s
// for 30 s") or the text a callback returned.
Result<long> get(const std::string& url, const Options& options, const Callbacks& callbacks);

}  // namespace quarrow::updater::http
