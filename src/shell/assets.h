// The asset server's GTK-free half: which embedded page answers a request,
// what it is served as, and the content security policy it carries.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/embedded.h"

namespace quarrow::shell {

// The asset that answers `request_path` (a URL path, possibly with a query):
// the exact path, then path + ".html", then path + "/index.html", else the
// main page. Empty or "/" is the main page.
const embedded::Asset* lookup_asset(std::span<const embedded::Asset> table,
                                    std::string_view request_path);

// "text/html", "text/javascript", "text/css", or "application/octet-stream".
std::string_view mime_type(std::string_view path);

// Decompresses an embedded asset; nothing when the data is corrupt.
std::optional<std::string> decompress(const embedded::Asset& asset);

// The policy header value; a non-empty `style_nonce` is added to style-src.
std::string csp_header(const std::vector<std::pair<std::string, std::string>>& directives,
                       std::string_view style_nonce);

// A page as served: when it carries the style-nonce placeholder, every
// occurrence is replaced by a fresh nonce that the policy then names. Pages
// without the placeholder keep the plain policy, so their inline style
// attributes stay allowed by 'unsafe-inline' (a nonce would switch that off).
struct ServedPage {
  std::string body;
  std::string csp;
};
ServedPage prepare_page(std::string body,
                        const std::vector<std::pair<std::string, std::string>>& directives,
                        std::string_view placeholder, std::string_view nonce);

// 128 random bits, base64: unguessable by the page's content.
std::string new_nonce();

}  // namespace quarrow::shell
