/*
 * Runs one blocking GET through curl's easy interface and turns the outcome into a status or an
 * error text. get() sets up the handle, and curl then calls on_write on the same thread for each
 * piece of the body. Both share a Transfer on get()'s stack, whose stop text, once set, outranks
 * whatever curl reports about the aborted transfer.
 */
#include "updater/http.h"

#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace quarrow::updater::http {
namespace {

// call_once makes concurrent first transfers wait until the one initialisation is done.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  CURL* curl = nullptr;
  const Callbacks* callbacks = nullptr;
  bool responded = false;
  long status = 0;
  std::optional<std::string> stop;  // why we aborted, when we did

  // Calls on_response at most once, from on_write at the first body bytes or from get() after a
  // transfer without a body. Repeat calls return true without looking at stop, which works because
  // a refusal ends the transfer and get() tests stop first.
  bool respond() {
    if (responded) return true;
    responded = true;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t length = -1;
    // curl answers -1 when the length is not known, which becomes nullopt; an announced length of
    // 0 stays 0.
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    std::optional<int64_t> announced;
    if (length >= 0) announced = static_cast<int64_t>(length);
    if (callbacks->on_response) {
      if (auto go_on = callbacks->on_response(status, announced); !go_on) stop = go_on.error();
    }
    return !stop;
  }
};

size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  // Returning fewer bytes than curl handed over makes it abort the transfer, so 0 is the stop
  // signal here and below.
  if (!t->respond()) return 0;
  if (t->status < 200 || t->status > 299) {
    // The body of an error answer is of no use; stop reading it.
    t->stop = "HTTP " + std::to_string(t->status);
    return 0;
  }
  if (t->callbacks->on_chunk) {
    if (auto go_on = t->callbacks->on_chunk(std::string_view(data, n)); !go_on) {
      t->stop = go_on.error();
      return 0;
    }
  }
  return n;
}

std::string duration_text(long ms) {
  // 30000 gives "30 s", 1500 gives "1500 ms".
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// curl names both limits "timed out" alike; the text says which one struck.
std::string timeout_text(CURL* c, const Options& options) {
  curl_off_t handshake_done = 0;
  // This time stays 0 until a TLS handshake is complete, so 0 is read as the connect limit and
  // anything else as the low-speed limit.
  curl_easy_getinfo(c, CURLINFO_APPCONNECT_TIME_T, &handshake_done);
  if (handshake_done == 0)
    return "no connection to the server within " + duration_text(options.connect_timeout_ms);
  return "the server sent less than " + std::to_string(options.low_speed_bytes) + " byte/s for " +
         std::to_string(options.low_speed_seconds) + " s";
}

}  // namespace

Result<long> get(const std::string& url, const Options& options, const Callbacks& callbacks) {
  global_init();
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return fail("could not start a network transfer");
  Transfer t;
  t.curl = curl.get();
  t.callbacks = &callbacks;
  char errbuf[CURL_ERROR_SIZE] = {0};

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Only HTTPS, for the first request and every redirect: the manifest names
  // what gets downloaded, so it must not be swappable on the way.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, options.connect_timeout_ms);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, options.low_speed_bytes);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, options.low_speed_seconds);

  CURLcode rc = curl_easy_perform(c);
  // A refusal shows up in rc only as a write error, so the stored text has to be looked at before
  // rc.
  if (t.stop) return fail(*t.stop);
  if (rc == CURLE_OPERATION_TIMEDOUT) return fail(timeout_text(c, options));
  if (rc != CURLE_OK) {
    std::string text = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return fail(text);
  }
  if (!t.respond()) return fail(*t.stop);
  return t.status;
}

}  // namespace quarrow::updater::http
