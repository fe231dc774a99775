/*
 * Goes from a tree path or a shown name back to the disk. open_tree_folder can supply the
 * descriptor the listing functions take as dir; they list through a second one and leave the
 * caller's open. Failure shows as an empty Fd, an empty vector or ok left false.
 */
#include "scanner/entry.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "scanner/listing.h"
#include "scanner/scanner.h"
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
  // From here on closedir closes copy along with the stream, which is why dir itself is not handed
  // over.
  DIR* d = ::fdopendir(copy);
  if (!d) {
    ::close(copy);
    return out;
  }
  // NOLINTNEXTLINE(concurrency-mt-unsafe): this stream is this thread's own.
  while (const dirent* e = ::readdir(d)) {
    std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    // Every match is kept: two names alike but for a last byte of FE or FF both come back, so a
    // result of two tells the caller the name is ambiguous.
    if (lossy_utf8(name) == shown) out.emplace_back(name);
  }
  ::closedir(d);
  return out;
}

Tally count_entry(int /*dir*/, const char* /*name*/, const struct stat& own) {
  return Tally{static_cast<uint64_t>(own.st_size), static_cast<uint64_t>(own.st_blocks) * 512, 1,
               0};
}

OwnListing read_own(int dir) {
  OwnListing out;
  struct stat self;
  if (::fstat(dir, &self) != 0) return out;
  out.plain.bytes = static_cast<uint64_t>(self.st_size);
  out.plain.disk = static_cast<uint64_t>(self.st_blocks) * 512;
  // A fresh open has its own read position, so the listing starts at the first entry wherever
  // dir's stands.
  int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return out;
  auto buf = std::make_unique<char[]>(detail::LIST_BUFFER_SIZE);
  // The listing limit still applies; a folder cut short is not trusted.
  auto r =
      detail::list_fd(fd, CANCEL_FALSE, detail::Clock::now(), CHECK_EVERY, buf.get(), false,
                      [&](const detail::Entry& e) {
                        if (e.is_dir) return;
                        ++out.plain.files;
                        // Counted as a file here, but its sizes go only into links: an entry of
                        // 100 bytes with nlink 2 beside a plain one of 30 adds 2 to files and 30
                        // to bytes.
                        if (e.nlink > 1) {
                          // The name is copied because e.name points into buf, which the next read
                          // overwrites.
                          out.links.push_back(FoundLink{InodeKey{e.dev, e.ino}, std::string(e.name),
                                                        e.size, e.disk, e.nlink});
                          return;
                        }
                        out.plain.bytes += e.size;
                        out.plain.disk += e.disk;
                      });
  ::close(fd);
  out.ok = !r.denied && !r.timed_out;
  return out;
}

}  // namespace quarrow::scanner
