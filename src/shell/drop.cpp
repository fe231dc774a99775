#include "shell/drop.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>

namespace quarrow::shell::drop {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes an escaped path stands for; none when an escape is malformed or
// decodes to something a path cannot hold.
std::optional<std::string> unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = hex_value(text[i + 1]);
    const int lo = hex_value(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    const char byte = static_cast<char>(hi * 16 + lo);
    // A NUL ends the name the kernel sees, and an escaped slash would name
    // another file than the one dropped.
    if (byte == '\0' || byte == '/') return std::nullopt;
    out += byte;
    i += 2;
  }
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool this_machine(std::string_view host) {
  if (host.empty() || iequals(host, "localhost")) return true;
  std::array<char, 256> name{};
  if (gethostname(name.data(), name.size() - 1) != 0) return false;
  return iequals(host, name.data());
}

std::optional<std::string> local_path(std::string_view uri) {
  constexpr std::string_view scheme = "file://";
  if (uri.size() < scheme.size() || !iequals(uri.substr(0, scheme.size()), scheme))
    return std::nullopt;
  uri.remove_prefix(scheme.size());
  const size_t slash = uri.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  if (!this_machine(uri.substr(0, slash))) return std::nullopt;
  // A query or fragment has no place in a file name; '#' and '?' in a name
  // arrive escaped.
  std::string_view path = uri.substr(slash);
  if (path.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  return unescape(path);
}

}  // namespace

std::vector<std::string> local_paths(std::string_view uri_list) {
  std::vector<std::string> out;
  // Some senders end the list with a NUL; anywhere else a NUL is no part of
  // a URI.
  while (!uri_list.empty() && uri_list.back() == '\0') uri_list.remove_suffix(1);
  while (!uri_list.empty()) {
    const size_t end = uri_list.find('\n');
    std::string_view line = uri_list.substr(0, end);
    uri_list = end == std::string_view::npos ? std::string_view{} : uri_list.substr(end + 1);
    // Lines end in CRLF by the format's rule, in LF by some senders.
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    // The kernel would read the name only up to a raw NUL, which is another
    // file than the one the line names.
    if (line.find('\0') != std::string_view::npos) continue;
    if (auto path = local_path(line)) out.push_back(std::move(*path));
  }
  return out;
}

std::optional<std::string> first_folder(const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    if (path.find('\0') != std::string::npos) continue;  // names something else on disk
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return path;
  }
  return std::nullopt;
}

}  // namespace quarrow::shell::drop
