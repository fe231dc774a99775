#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

#include "base/errno_text.h"
#include "updater/install.h"

namespace quarrow::updater {
namespace {

Error install_fail(const std::string& what, int err) {
  return fail("install failed: " + what + ": " + base::errno_text(err));
}

// Removes the temporary file unless the rename took it over.
struct TempFile {
  std::string path;
  int fd = -1;
  bool keep = false;
  ~TempFile() {
    if (fd >= 0) ::close(fd);
    if (!keep && !path.empty()) ::unlink(path.c_str());
  }
};

// The package whose dpkg file list (`lists`/<package>[:<arch>].list, one
// path a line) holds `path`; nothing when none does or there are none.
std::optional<std::string> listing_package(const std::string& lists, const std::string& path) {
  DIR* dir = ::opendir(lists.c_str());
  if (!dir) return std::nullopt;
  const std::string line = "\n" + path + "\n";
  std::optional<std::string> found;
  std::string text;
  while (!found) {
    const dirent* entry = ::readdir(dir);  // NOLINT(concurrency-mt-unsafe): this stream only
    if (!entry) break;
    const std::string_view name = entry->d_name;
    if (!name.ends_with(".list")) continue;
    std::ifstream in(lists + "/" + std::string(name), std::ios::binary);
    if (!in) continue;
    text.assign(1, '\n');
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    text += '\n';
    if (text.find(line) == std::string::npos) continue;
    std::string_view package = name.substr(0, name.size() - 5);
    found = std::string(package.substr(0, package.find(':')));
  }
  ::closedir(dir);
  return found;
}

}  // namespace

std::optional<std::string> in_place_blocker(const std::string& executable_path,
                                            const std::string& package_lists) {
  char resolved[PATH_MAX];
  if (!::realpath(executable_path.c_str(), resolved)) return std::nullopt;
  const std::string target = resolved;
  // What the package manager installed is its to replace, even for root,
  // who may write anything: an update of our own would be undone by the
  // next upgrade, or would leave dpkg's record of the file wrong.
  if (target.starts_with("/usr/"))
    return target + " lies under /usr, which the system's package manager owns";
  for (const std::string& path : {target, executable_path}) {
    if (auto package = listing_package(package_lists, path))
      return path + " belongs to the package " + *package;
  }
  // The install writes a new file beside the program and renames it over the
  // old one: both the file and its folder must be the user's to change.
  // access() asks as the real user, who is the one running the program.
  const size_t slash = target.rfind('/');
  const std::string dir = slash == 0 ? std::string(1, '/') : target.substr(0, slash);
  for (const std::string& path : {target, dir}) {
    if (::access(path.c_str(), W_OK) != 0)
      return path + " is not writable by this user (" + base::errno_text(errno) + ")";
  }
  return std::nullopt;
}

std::optional<std::string> in_place_blocker(const std::string& executable_path) {
  return in_place_blocker(executable_path, "/var/lib/dpkg/info");
}

Result<void> install_executable(const std::string& executable_path, std::string_view bytes) {
  if (bytes.empty()) return fail("install failed: the download is empty");
  // A link (say /usr/local/bin/quarrow) is resolved so that the program file
  // itself is replaced, not the link turned into a copy.
  char resolved[PATH_MAX];
  if (!::realpath(executable_path.c_str(), resolved))
    return install_fail("cannot find " + executable_path, errno);
  std::string target = resolved;
  struct stat st;
  if (::stat(target.c_str(), &st) != 0) return install_fail("cannot read " + target, errno);
  if (!S_ISREG(st.st_mode)) return fail("install failed: " + target + " is not a regular file");

  // realpath answers an absolute path, so there is always a slash.
  const size_t slash = target.rfind('/');
  const std::string dir = slash == 0 ? std::string(1, '/') : target.substr(0, slash);
  TempFile tmp;
  tmp.path = target.substr(0, slash + 1) + ".quarrow-update-XXXXXX";
  tmp.fd = ::mkostemp(tmp.path.data(), O_CLOEXEC);
  if (tmp.fd < 0) {
    int err = errno;
    tmp.path.clear();
    return install_fail("cannot create a file in " + dir, err);
  }
  // The new program gets the old one's permissions: whoever made it 0700 or
  // 0750 meant to keep others out, and an update must not open it up. The
  // set-id bits are not carried over to bytes that just came off the network.
  if (::fchmod(tmp.fd, st.st_mode & 0777) != 0)
    return install_fail("cannot set the file mode", errno);

  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(tmp.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return install_fail("cannot write " + tmp.path, errno);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(tmp.fd) != 0) return install_fail("cannot flush " + tmp.path, errno);
  int fd = tmp.fd;
  tmp.fd = -1;
  if (::close(fd) != 0) return install_fail("cannot close " + tmp.path, errno);

  if (::rename(tmp.path.c_str(), target.c_str()) != 0)
    return install_fail("cannot replace " + target, errno);
  tmp.keep = true;

  // The rename is durable only once the folder's entry is on disk. The new
  // program is already in place, so a failure here is not worth undoing it.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

}  // namespace quarrow::updater
