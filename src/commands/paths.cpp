/*
 * Finds the user's folders and turns paths into parents, file URIs and quoted log text. The folder
 * lookups try the desktop's own setting or an environment variable first and fall back to the home
 * folder, which itself falls back from HOME to the password database. They only build strings:
 * nothing here creates a folder or checks that it exists. No state is kept between calls, so a
 * changed environment shows in the next answer.
 */
#include "commands/paths.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <glib.h>
#include <pwd.h>
#include <unistd.h>

namespace quarrow::commands {

namespace {

// The program reads its environment but never changes it, so getenv() has
// no setenv() to race with; tests change it only while no command runs.
const char* env(const char* name) {
  return std::getenv(name);  // NOLINT(concurrency-mt-unsafe): see above
}

// An empty HOME counts as unset; any other value is taken as it stands, even a relative one.
std::optional<std::string> home_dir() {
  if (const char* h = env("HOME"); h && *h) return std::string(h);
  // The reentrant form: commands on the lane and the bridge may both ask.
  std::vector<char> buf(16384);
  passwd entry{};
  passwd* pw = nullptr;
  // A user without an entry gives return value 0 with pw left null, so both are tested. The
  // entry's strings lie in buf, so the folder must be copied out before returning.
  if (getpwuid_r(getuid(), &entry, buf.data(), buf.size(), &pw) == 0 && pw && pw->pw_dir &&
      *pw->pw_dir) {
    return std::string(pw->pw_dir);
  }
  return std::nullopt;
}

// Length of the valid UTF-8 sequence starting at s[i], or 0.
size_t utf8_len(const std::string& s, size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  size_t n;
  uint32_t cp;
  if (b < 0x80) return 1;
  // 0x80 to 0xBF can only continue a sequence, and 0xC0 and 0xC1 could only begin overlong forms,
  // so none of them may lead.
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    cp = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    cp = b & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 through 0x82 to 0x20AC.
    cp = (cp << 6) | (c & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  return n;
}

}  // namespace

std::optional<std::string> home_folder() {
  return home_dir();
}

Result<std::string> default_documents_dir() {
  // The string belongs to GLib: it is copied, not freed. Null means that no such folder is
  // configured.
  if (const gchar* d = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS); d && *d) {
    return std::string(d);
  }
  auto home = home_dir();
  if (!home) return fail("home directory not found");
  return *home + "/Documents";
}

std::optional<std::string> default_log_dir() {
  std::string base;
  // The base directory spec says relative values are to be ignored.
  if (const char* x = env("XDG_DATA_HOME"); x && x[0] == '/') {
    base = x;
  } else if (auto home = home_dir()) {
    base = *home + "/.local/share";
  } else {
    return std::nullopt;
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/com.quarrow.app/logs";
}

std::optional<std::string> user_rules_dir() {
  std::string base;
  if (const char* x = env("XDG_CONFIG_HOME"); x && x[0] == '/') {
    base = x;
  } else if (auto home = home_dir()) {
    base = *home + "/.config";
  } else {
    return std::nullopt;
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/quarrow";
}

std::optional<std::string> running_executable_dir() {
  std::error_code ec;
  // If the program's file was replaced while running, Linux appends " (deleted)" to the link. That
  // changes the last component only, so the parent still holds.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  auto dir = exe.parent_path();
  if (dir.empty()) return std::nullopt;
  return dir.string();
}

std::optional<std::string> parent_path(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty() || p == "/") return std::nullopt;
  auto slash = p.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  // "/usr/" has become "/usr" here, which leaves an empty parent that turns into "/" below; "a//b"
  // leaves "a/", trimmed to "a".
  std::string parent = p.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  if (parent.empty()) parent = "/";
  return parent;
}

std::optional<std::string> file_uri(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  std::string abs = path;
  if (abs[0] != '/') {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    if (ec) return std::nullopt;
    abs = cwd.string() + "/" + path;
  }
  // GLib accepts only absolute names here, hence the working directory added above. The result is
  // ours to free.
  gchar* uri = g_filename_to_uri(abs.c_str(), nullptr, nullptr);
  if (!uri) return std::nullopt;
  std::string out(uri);
  g_free(uri);
  return out;
}

std::string debug_quoted(const std::string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    size_t n = utf8_len(text, i);
    auto c = static_cast<unsigned char>(text[i]);
    // An invalid byte is written alone and the scan moves on by one, so valid text right after it
    // is still recognised.
    if (n == 0) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
      ++i;
      continue;
    }
    if (n == 1) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\0':
          out += "\\0";
          break;
        default:
          if (c < 0x20 || c == 0x7F) {
            char buf[12];
            std::snprintf(buf, sizeof buf, "\\u{%x}", c);
            out += buf;
          } else {
            out += static_cast<char>(c);
          }
      }
    } else {
      out.append(text, i, n);
    }
    i += n;
  }
  out += "\"";
  return out;
}

}  // namespace quarrow::commands
