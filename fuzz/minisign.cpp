// The minisign texts that arrive from outside: the public-key setting, the
// signature file (base64 in the manifest, then four lines) and the release
// comment it carries. Every parser gets the whole input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "fuzz_keys.h"
#include "updater/minisign.h"
#include "updater/updater.h"
#include "updater/version.h"

namespace ms = quarrow::updater::minisign;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const auto& keys = quarrow_fuzz::keys();

  // Whatever a setting decodes to, its own encoding reads back as the same key.
  if (auto key = ms::decode_public_key(in)) {
    auto again = ms::decode_public_key(ms::encode_public_key(key.value()));
    FUZZ_CHECK(again && again.value().key == key.value().key &&
               again.value().key_id == key.value().key_id);
  }

  if (auto bytes = ms::base64_decode(in)) {
    auto again = ms::base64_decode(ms::base64_encode(bytes.value()));
    FUZZ_CHECK(again && again.value() == bytes.value());
  }

  // The signature file as it is once the manifest's base64 is undone, and as
  // the manifest carries it.
  for (const auto& sig :
       {std::string(in),
        ms::base64_decode(in).ok() ? ms::base64_decode(in).value() : std::string()}) {
    auto comment = ms::verified_trusted_comment(keys.public_key, sig);
    auto verified = ms::verify(keys.public_key, sig, "quarrow fuzz data");
    // verify() checks the comment's signature too, so it never passes alone.
    FUZZ_CHECK(!verified || comment);
    if (!comment) FUZZ_CHECK(comment.error().rfind("signature verification failed: ", 0) == 0);
  }

  (void)ms::decode_secret_key(in);

  if (auto release = quarrow::updater::parse_release_comment(in)) {
    FUZZ_CHECK(quarrow::updater::parse_semver(release->version).has_value());
    FUZZ_CHECK(!release->platform.empty() && !release->file.empty());
    FUZZ_CHECK("quarrow " + release->version + " " + release->platform + " " + release->file == in);
  }
  return 0;
}
