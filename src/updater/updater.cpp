/*
 * Finds a newer release through a JSON manifest and installs it over the running program. A check
 * fetches the manifest, and read_manifest compares versions, picks this platform's entry and tests
 * the signed comment before an Update is returned. Installing takes such an Update, tests the
 * comment again, collects the download in memory, verifies its signature and hands the same bytes
 * to install_executable. Both paths share signed_release_fits, which ties the unsigned manifest
 * fields to the signed ones. Failures travel back as Result values whose text says which stage
 * stopped.
 */
#include "updater/updater.h"

#include <cctype>

#include "base/logging.h"
#include "updater/http.h"
#include "updater/install.h"
#include "updater/minisign.h"
#include "updater/version.h"

namespace quarrow::updater {
namespace {

constexpr const char* kLog = "brelt::updater";

// libcurl's defaults but for the limits: no User-Agent or other header of our
// own, no limit on the whole transfer.
http::Options http_options(const UpdaterSettings& s) {
  http::Options o;
  o.ca_file = s.ca_file;
  o.connect_timeout_ms = s.network.connect_timeout_ms;
  o.low_speed_bytes = s.network.low_speed_bytes;
  o.low_speed_seconds = s.network.low_speed_seconds;
  return o;
}

Error check_fail(const std::string& reason) {
  return fail("update check failed: " + reason);
}

// A missing key and a value of another type give the same empty answer, so callers treat a numeric
// "version" as if it were absent.
std::optional<std::string> string_field(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The manifest's version and platform key are not signed, so a genuine older
// release could be offered under a newer number, or another processor's build
// under ours. The signed trusted comment names both; it must name exactly what
// is offered, for this platform, and newer than what runs.
Result<void> signed_release_fits(const UpdaterSettings& settings, const minisign::PublicKey& key,
                                 std::string_view signature_file, const Update& update) {
  // The comment's signature is verified before its text is parsed, so nothing below acts on
  // unsigned words.
  auto comment = minisign::verified_trusted_comment(key, signature_file);
  if (!comment) return Error{comment.error()};
  auto release = parse_release_comment(comment.value());
  if (!release) return fail("signature verification failed: the trusted comment names no release");
  // The versions are compared as text, not by precedence: "v1.2.0" and "1.2.0" parse alike but do
  // not match here.
  if (release->version != update.version)
    return fail("signature verification failed: the release is signed as version " +
                release->version + ", not " + update.version);
  if (release->platform != settings.platform_key)
    return fail("signature verification failed: the release is signed for " + release->platform +
                ", not " + settings.platform_key);
  // parse_release_comment returns a release only when its version parses, so signed_version can be
  // dereferenced unchecked. The running version has no such guarantee here, and one that does not
  // parse is refused with the "not newer" message.
  auto signed_version = parse_semver(release->version);
  auto current = parse_semver(settings.current_version);
  if (!current || compare_semver(*signed_version, *current) <= 0)
    return fail("signature verification failed: the release " + release->version +
                " is not newer than " + settings.current_version);
  return {};
}

}  // namespace

const char* build_platform_key() {
#if defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-x86_64";
#endif
}

// Consumes the comment from the left: prefix, version, platform, then whatever remains as the file
// name. "quarrow 1.2.0 linux-x86_64 my app" gives version "1.2.0", platform "linux-x86_64" and
// file "my app", since spaces are allowed in the last part.
std::optional<SignedRelease> parse_release_comment(std::string_view comment) {
  constexpr std::string_view kPrefix = "quarrow ";
  // Reading the bytes as unsigned keeps those from 0x80 up, such as UTF-8 in a file name, out of
  // the control-character test.
  for (unsigned char c : comment)
    if (c < 0x20 || c == 0x7f) return std::nullopt;
  if (comment.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  comment.remove_prefix(kPrefix.size());
  auto word = [&comment]() -> std::optional<std::string_view> {
    size_t space = comment.find(' ');
    // A space at position 0 means a doubled space. No space at all means nothing follows this
    // word, yet a file name must still come after the platform.
    if (space == 0 || space == std::string_view::npos) return std::nullopt;
    std::string_view w = comment.substr(0, space);
    comment.remove_prefix(space + 1);
    return w;
  };
  // The order of these two calls matters, because each one removes its word from comment.
  auto version = word();
  auto platform = word();
  if (!version || !platform || comment.empty() || !parse_semver(*version)) return std::nullopt;
  for (char c : *platform)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return std::nullopt;
  return SignedRelease{std::string(*version), std::string(*platform), std::string(comment)};
}

nlohmann::json to_json(const Update& update) {
  nlohmann::json j = {{"version", update.version}, {"body", update.body}};
  if (update.date) j["date"] = *update.date;
  return j;
}

nlohmann::json to_json(const DownloadEvent& event) {
  // Starting from an empty object makes Finished, or Started without a known length, carry "data":
  // {} rather than null.
  nlohmann::json data = nlohmann::json::object();
  const char* name = "Finished";
  switch (event.kind) {
    case DownloadEvent::Kind::Started:
      name = "Started";
      if (event.content_length) data["contentLength"] = *event.content_length;
      break;
    case DownloadEvent::Kind::Progress:
      name = "Progress";
      data["chunkLength"] = event.chunk_length;
      break;
    case DownloadEvent::Kind::Finished:
      break;
  }
  return {{"event", name}, {"data", data}};
}

Result<std::optional<Update>> read_manifest(std::string_view body,
                                            const UpdaterSettings& settings) {
  auto current = parse_semver(settings.current_version);
  if (!current) return check_fail("invalid running version " + settings.current_version);

  // With exceptions turned off, malformed JSON comes back as a discarded value, which the next
  // test turns into an ordinary error.
  nlohmann::json manifest = nlohmann::json::parse(body, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object())
    return check_fail("the manifest is not a JSON object");
  auto version_text = string_field(manifest, "version");
  if (!version_text) return check_fail("the manifest has no version");
  auto version = parse_semver(*version_text);
  if (!version) return check_fail("invalid version in the manifest: " + *version_text);
  // Equal or older versions end here, before the platform entry is examined, so a manifest lacking
  // this platform is an error only when it announces something newer. With 0.9.11 running, 0.9.9
  // yields no update and 0.10.0 goes on.
  if (compare_semver(*version, *current) <= 0) return std::optional<Update>{};

  auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object())
    return check_fail("the manifest has no platforms");
  auto entry = platforms->find(settings.platform_key);
  if (entry == platforms->end() || !entry->is_object())
    return check_fail("the manifest has no entry for platform " + settings.platform_key);
  auto url = string_field(*entry, "url");
  auto signature = string_field(*entry, "signature");
  if (!url || url->empty()) return check_fail("the platform entry has no url");
  if (!signature || signature->empty()) return check_fail("the platform entry has no signature");

  Update update;
  // The manifest's own spelling is kept, because signed_release_fits compares it with the signed
  // version character by character.
  update.version = *version_text;
  // Notes and date are optional: if missing or not strings, they become an empty body and an
  // absent date instead of failing the check.
  update.body = string_field(manifest, "notes").value_or("");
  update.date = string_field(manifest, "pub_date");
  update.url = *url;
  update.signature = *signature;

  // The signed comment rides in the manifest, so an offer that could never
  // install (an older release renamed, another platform's build) is refused
  // here, before the user is asked about it.
  auto key = minisign::decode_public_key(settings.public_key);
  if (!key) return check_fail(key.error());
  auto sig_file = minisign::base64_decode(update.signature);
  if (!sig_file) return check_fail("malformed signature");
  auto fits = signed_release_fits(settings, key.value(), sig_file.value(), update);
  if (!fits) return check_fail(fits.error());
  return std::optional<Update>{std::move(update)};
}

Updater::Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

bool Updater::managed_by_system() const {
  auto why = in_place_blocker(settings_.executable_path);
  if (why)
    QLOG_INFO(kLog, "update check: {}; updates come through the system's package manager", *why);
  return why.has_value();
}

Result<std::optional<Update>> Updater::check() const {
  // Before the network: a build that cannot compare versions should say so
  // at once, not after a round trip.
  if (!parse_semver(settings_.current_version))
    return check_fail("invalid running version " + settings_.current_version);

  std::string body;
  http::Callbacks cb;
  // An announced length over the limit stops a 2xx response before its body is read. The test in
  // on_chunk covers responses that announce no length.
  cb.on_response = [](long status, std::optional<int64_t> length) -> Result<void> {
    if (status >= 200 && status <= 299 && length &&
        static_cast<uint64_t>(*length) > kMaxManifestBytes)
      return fail("manifest too large");
    return {};
  };
  cb.on_chunk = [&body](std::string_view chunk) -> Result<void> {
    // Tested before appending, so body cannot grow past 1 MiB; exactly 1,048,576 bytes still pass.
    if (body.size() + chunk.size() > kMaxManifestBytes) return fail("manifest too large");
    body.append(chunk);
    return {};
  };
  auto status = http::get(settings_.endpoint, http_options(settings_), cb);
  if (!status) return check_fail(status.error());
  // 204 has to be handled before the general 2xx test, which it would pass; its empty body would
  // then be reported as a manifest that is not a JSON object.
  if (status.value() == 204) {
    QLOG_INFO(kLog, "update check: no update (204)");
    return std::optional<Update>{};
  }
  if (status.value() < 200 || status.value() > 299)
    return check_fail("HTTP " + std::to_string(status.value()));

  // read_manifest does no logging, so its three outcomes (error, nothing newer, an offer) are
  // logged here.
  auto offer = read_manifest(body, settings_);
  if (!offer)
    QLOG_WARN(kLog, "{}", offer.error());
  else if (!offer.value())
    QLOG_INFO(kLog, "update check: nothing newer than {}", settings_.current_version);
  else
    QLOG_INFO(kLog, "update check: {} available (running {})", offer.value()->version,
              settings_.current_version);
  return offer;
}

Result<void> Updater::download_and_install(
    const Update& update, const std::function<void(const DownloadEvent&)>& on_event) const {
  if (auto why = in_place_blocker(settings_.executable_path))
    return fail("install failed: " + *why);
  // The key is checked before any byte is fetched: a misconfigured build
  // should fail at once rather than after a long download.
  auto key = minisign::decode_public_key(settings_.public_key);
  if (!key) return fail(key.error());
  auto sig_file = minisign::base64_decode(update.signature);
  if (!sig_file) return fail("signature verification failed: malformed signature");
  // Repeated although read_manifest made the same test, because the Update comes from the caller
  // and this function cannot tell whether it passed through a check.
  auto claimed = signed_release_fits(settings_, key.value(), sig_file.value(), update);
  if (!claimed) {
    QLOG_WARN(kLog, "update {} refused: {}", update.version, claimed.error());
    return claimed;
  }

  auto emit = [&on_event](const DownloadEvent& e) {
    // Calling an empty std::function would throw, so a caller that wants no events may pass one.
    if (on_event) on_event(e);
  };
  std::string data;
  // Set by on_response and compared with the received size after the transfer; it stays empty when
  // the server gives no length.
  std::optional<int64_t> announced;
  http::Callbacks cb;
  cb.on_response = [&](long status, std::optional<int64_t> length) -> Result<void> {
    // Status and size are tested before Started is emitted, so a response refused here produces no
    // event.
    if (status < 200 || status > 299) return fail("HTTP " + std::to_string(status));
    if (length && static_cast<uint64_t>(*length) > kMaxDownloadBytes)
      return fail("the download is too large");
    announced = length;
    DownloadEvent started{DownloadEvent::Kind::Started, std::nullopt, 0};
    if (length) started.content_length = static_cast<uint64_t>(*length);
    emit(started);
    return {};
  };
  cb.on_chunk = [&](std::string_view chunk) -> Result<void> {
    // The running total is capped at 512 MiB whatever length was announced, which bounds memory
    // use when there was none.
    if (data.size() + chunk.size() > kMaxDownloadBytes) return fail("the download is too large");
    data.append(chunk);
    emit(DownloadEvent{DownloadEvent::Kind::Progress, std::nullopt, chunk.size()});
    return {};
  };
  auto status = http::get(update.url, http_options(settings_), cb);
  if (!status) {
    QLOG_WARN(kLog, "update download failed: {}", status.error());
    return fail("download failed: " + status.error());
  }
  if (status.value() < 200 || status.value() > 299)
    return fail("download failed: HTTP " + std::to_string(status.value()));
  // curl already refuses a body shorter than its Content-Length; this guards
  // the opposite and any transfer mode where the length was not enforced.
  if (announced && static_cast<uint64_t>(*announced) != data.size())
    return fail("download failed: received " + std::to_string(data.size()) + " of " +
                std::to_string(*announced) + " bytes");
  // A Content-Length of 0 agrees with an empty body in the test above, so the empty case needs its
  // own.
  if (data.empty()) return fail("download failed: the server sent no data");
  // Finished reports that the body is complete, not that the update succeeded: verification and
  // installation follow and can still fail.
  emit(DownloadEvent{DownloadEvent::Kind::Finished, std::nullopt, 0});

  // The earlier test covered only the signed comment. This one ties the downloaded bytes to the
  // signature, and must stay ahead of install_executable, which receives the same buffer.
  auto verified = minisign::verify(key.value(), sig_file.value(), data);
  if (!verified) {
    QLOG_WARN(kLog, "update {} refused: {}", update.version, verified.error());
    return verified;
  }
  auto installed = install_executable(settings_.executable_path, data);
  if (!installed) {
    QLOG_WARN(kLog, "update {}: {}", update.version, installed.error());
    return installed;
  }
  QLOG_INFO(kLog, "update {} installed over {}", update.version, settings_.executable_path);
  return {};
}

}  // namespace quarrow::updater
