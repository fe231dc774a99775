#include "scanner/entry.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "scanner/listing.h"
#include "scanner/text.h"

namespace quarrow::scanner {

Fd& Fd::operator=(Fd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

Fd open_tree_folder(const std::string& path, size_t root_len) {
  detail::Opened opened = detail::open_tree_dir(-1, path, root_len);
  return Fd(opened.fd);
}

std::vector<std::string> names_shown_as(int dir, std::string_view shown) {
  std::vector<std::string> out;
  if (shown.find("\xEF\xBF\xBD") == std::string_view::npos) {
    const std::string name(shown);
    struct stat st;
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) out.push_back(name);
    return out;
  }
  // A listing of its own: the walk's buffer and time limit serve a scan, and
  // a name missed here would turn an ambiguous name into a wrong one.
  int copy = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return out;
  DIR* d = ::fdopendir(copy);
  if (!d) {
    ::close(copy);
    return out;
  }
  // NOLINTNEXTLINE(concurrency-mt-unsafe): this stream is this thread's own.
  while (const dirent* e = ::readdir(d)) {
    std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    if (lossy_utf8(name) == shown) out.emplace_back(name);
  }
  ::closedir(d);
  return out;
}

Tally count_entry(int dir, const char* name, const struct stat& own) {
  if (S_ISLNK(own.st_mode)) {
    struct stat target;
    if (::fstatat(dir, name, &target, 0) == 0 && S_ISDIR(target.st_mode)) return Tally{0, 0, 1};
    return Tally{0, 1, 0};
  }
  return Tally{static_cast<uint64_t>(own.st_size), 1, 0};
}

}  // namespace quarrow::scanner
