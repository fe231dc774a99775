/*
 * Copies a piped scan into a uniquely named file and later deletes such files by recognising their
 * path. No record of spooled files is kept: spool_stdin and discard_if_spooled each ask spool_dir
 * for the folder and share the name's prefix and suffix. Writer and remover may be different
 * processes, so both must resolve the same folder or the file stays behind.
 */
#include "commands/spool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/errno_text.h"

namespace quarrow::commands {

namespace {

constexpr const char* kPrefix = "stdin-";
constexpr const char* kSuffix = ".json";

bool private_dir(const std::string& dir) {
  // An existing entry passes here and is judged by the checks below.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  // lstat, not stat, so a link at this name is rejected rather than followed.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return false;
  // Any group or other bit, as in 0755, is cleared by the chmod; failing that, the folder is
  // refused.
  return (st.st_mode & 077) == 0 || ::chmod(dir.c_str(), 0700) == 0;
}

}  // namespace

std::optional<std::string> spool_dir() {
  // Read at start-up and from commands; nothing sets the environment later.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");  // NOLINT(concurrency-mt-unsafe)
  if (runtime && runtime[0] == '/') {
    std::string dir = std::string(runtime) + "/com.quarrow.app";
    if (private_dir(dir)) return dir;
  }
  std::string dir = "/tmp/com.quarrow.app-" + std::to_string(::getuid());
  if (private_dir(dir)) return dir;
  return std::nullopt;
}

Result<std::string> spool_stdin(int fd) {
  if (::isatty(fd))
    return fail(
        std::string("-f - reads a saved scan from standard input, but standard input is "
                    "a terminal; pipe one in (ncdu -o- | quarrow -f -) or name the file"));
  auto dir = spool_dir();
  if (!dir) return fail(std::string("no private folder to keep standard input in"));
  std::string path = *dir + "/" + kPrefix + "XXXXXX" + kSuffix;
  // Replaces the X's inside `path` itself, so `path` names the real file from here on.
  const int out = ::mkstemps(path.data(), static_cast<int>(std::strlen(kSuffix)));
  if (out < 0) return fail("cannot create " + path + ": " + base::errno_text(errno));
  std::string buf(1 << 16, '\0');
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, since close and unlink may overwrite errno.
      const int e = errno;
      ::close(out);
      ::unlink(path.c_str());
      return fail("cannot read standard input: " + base::errno_text(e));
    }
    // A write may take only part of the buffer; the rest goes out from `done`.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buf.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        // A write of 0 bytes sets no errno, so a full disk is reported.
        const int e = w < 0 ? errno : ENOSPC;
        ::close(out);
        ::unlink(path.c_str());
        return fail("cannot write " + path + ": " + base::errno_text(e));
      }
      done += w;
    }
  }
  // Some file systems report a failed write only at close.
  if (::close(out) != 0) {
    const int e = errno;
    ::unlink(path.c_str());
    return fail("cannot write " + path + ": " + base::errno_text(e));
  }
  return path;
}

void discard_if_spooled(const std::string& path) {
  auto dir = spool_dir();
  if (!dir || path.size() <= dir->size() + 1 || !path.starts_with(*dir + "/")) return;
  const std::string name = path.substr(dir->size() + 1);
  // A further slash would mean a file in a subfolder, which spool_stdin never makes.
  if (name.find('/') != std::string::npos || !name.starts_with(kPrefix) || !name.ends_with(kSuffix))
    return;
  ::unlink(path.c_str());
}

}  // namespace quarrow::commands
