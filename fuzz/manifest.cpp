// The update manifest's body as the check reads it.
//
// Input: a trusted comment on the first line, then the body. Each
// "@SIGNATURE@" in the body becomes a signature, by the key the settings
// trust, that carries that comment. A forged signature never verifies, so
// without this the checks behind it (the signed version, platform and
// newness) would never see a fuzzed value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "fuzz_keys.h"
#include "updater/minisign.h"
#include "updater/updater.h"
#include "updater/version.h"

namespace ms = quarrow::updater::minisign;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const auto& keys = quarrow_fuzz::keys();
  static const quarrow::updater::UpdaterSettings settings = [&keys] {
    quarrow::updater::UpdaterSettings s;
    s.endpoint = "https://updates.invalid/latest.json";
    s.public_key = ms::encode_public_key(keys.public_key);
    s.current_version = "0.9.11";
    s.platform_key = "linux-x86_64";
    return s;
  }();

  const size_t nl = in.find('\n');
  const std::string_view comment = nl == std::string_view::npos ? "" : in.substr(0, nl);
  std::string body(nl == std::string_view::npos ? in : in.substr(nl + 1));
  constexpr std::string_view kPlaceholder = "@SIGNATURE@";
  if (body.find(kPlaceholder) != std::string::npos) {
    ms::SignOptions o;
    o.trusted_comment = std::string(comment);
    const std::string signature = ms::base64_encode(ms::sign(keys.secret_key, "", o));
    for (size_t at; (at = body.find(kPlaceholder)) != std::string::npos;)
      body.replace(at, kPlaceholder.size(), signature);
  }

  auto offer = quarrow::updater::read_manifest(body, settings);
  if (!offer) {
    FUZZ_CHECK(offer.error().rfind("update check failed: ", 0) == 0);
    return 0;
  }
  if (!offer.value()) return 0;

  // An offer is newer than what runs, signed as exactly that version for this
  // platform, and has what the download needs.
  const quarrow::updater::Update& update = *offer.value();
  auto version = quarrow::updater::parse_semver(update.version);
  FUZZ_CHECK(version && quarrow::updater::compare_semver(
                            *version, *quarrow::updater::parse_semver("0.9.11")) > 0);
  FUZZ_CHECK(!update.url.empty() && !update.signature.empty());
  auto sig_file = ms::base64_decode(update.signature);
  FUZZ_CHECK(sig_file.ok());
  auto signed_comment = ms::verified_trusted_comment(keys.public_key, sig_file.value());
  FUZZ_CHECK(signed_comment.ok());
  auto release = quarrow::updater::parse_release_comment(signed_comment.value());
  FUZZ_CHECK(release && release->version == update.version &&
             release->platform == settings.platform_key);

  // What the page gets: the bridge writes the offer out and reads it back.
  auto page = nlohmann::ordered_json::parse(quarrow::updater::to_json(update).dump());
  FUZZ_CHECK(page["version"] == update.version);
  return 0;
}
