/*
 * Finds the embedded page for a request path, unpacks it and builds the policy header that goes
 * with it. The nonce given to prepare_page ends up both in the body and, through csp_header, in
 * the policy, so the two must be served together. The functions share no state, and a failed
 * decompression is reported as an empty optional.
 */
#include "shell/assets.h"

#include <brotli/decode.h>
#include <sys/random.h>

#include <cstdint>
#include <random>

namespace quarrow::shell {

namespace {

const embedded::Asset* find_exact(std::span<const embedded::Asset> table, std::string_view path) {
  for (const auto& a : table)
    if (path == a.path) return &a;
  return nullptr;
}

}  // namespace

const embedded::Asset* lookup_asset(std::span<const embedded::Asset> table,
                                    std::string_view request_path) {
  std::string path(request_path.substr(0, request_path.find_first_of("?#")));
  if (path.empty() || path[0] != '/') path.insert(path.begin(), '/');
  if (path == "/") path = "/index.html";
  if (auto* a = find_exact(table, path)) return a;
  if (auto* a = find_exact(table, path + ".html")) return a;
  // Dropping the final slash makes "/docs/" try "/docs/index.html", not "/docs//index.html".
  std::string dir = path.ends_with('/') ? path.substr(0, path.size() - 1) : path;
  if (auto* a = find_exact(table, dir + "/index.html")) return a;
  return find_exact(table, "/index.html");
}

std::string_view mime_type(std::string_view path) {
  if (path.ends_with(".html")) return "text/html";
  if (path.ends_with(".js") || path.ends_with(".mjs")) return "text/javascript";
  if (path.ends_with(".css")) return "text/css";
  return "application/octet-stream";
}

std::optional<std::string> decompress(const embedded::Asset& asset) {
  std::string out(asset.raw_size, '\0');
  size_t size = out.size();
  // `size` goes in as the buffer's capacity and comes back as the bytes written, so output shorter
  // than raw_size is refused too.
  if (BrotliDecoderDecompress(asset.size, asset.data, &size,
                              reinterpret_cast<uint8_t*>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      size != asset.raw_size)
    return std::nullopt;
  return out;
}

std::string csp_header(const std::vector<std::pair<std::string, std::string>>& directives,
                       std::string_view style_nonce) {
  std::string out;
  for (const auto& [name, sources] : directives) {
    if (!out.empty()) out += "; ";
    out += name;
    out += ' ';
    out += sources;
    // The nonce joins an existing style-src only; without that directive it appears nowhere in the
    // policy.
    if (name == "style-src" && !style_nonce.empty()) {
      out += " 'nonce-";
      out += style_nonce;
      out += '\'';
    }
  }
  return out;
}

ServedPage prepare_page(std::string body,
                        const std::vector<std::pair<std::string, std::string>>& directives,
                        std::string_view placeholder, std::string_view nonce) {
  bool found = false;
  if (!placeholder.empty()) {
    // The search resumes behind the inserted nonce, so inserted text is never searched again and
    // the loop ends even if the nonce contains the placeholder.
    for (size_t pos = body.find(placeholder); pos != std::string::npos;
         pos = body.find(placeholder, pos + nonce.size())) {
      body.replace(pos, placeholder.size(), nonce);
      found = true;
    }
  }
  return {std::move(body), csp_header(directives, found ? nonce : std::string_view{})};
}

std::string new_nonce() {
  unsigned char bytes[16];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    std::random_device rd;
    for (auto& b : bytes) b = static_cast<unsigned char>(rd());
  }
  static const char* const kB64 =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Three bytes become four characters. The 16 bytes make five full groups and one left-over byte,
  // which gives two characters and "==": 24 in all.
  for (size_t i = 0; i < sizeof bytes; i += 3) {
    uint32_t v = bytes[i] << 16;
    if (i + 1 < sizeof bytes) v |= bytes[i + 1] << 8;
    if (i + 2 < sizeof bytes) v |= bytes[i + 2];
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += i + 1 < sizeof bytes ? kB64[(v >> 6) & 63] : '=';
    out += i + 2 < sizeof bytes ? kB64[v & 63] : '=';
  }
  return out;
}

}  // namespace quarrow::shell
