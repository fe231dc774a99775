/*
 * Restarts the program by replacing the current process image through execv. make_launch_record
 * captures the path and arguments, and restart later turns that record into a C argument array,
 * marks descriptors close-on-exec, empties the signal mask and execs. Control returns to the
 * caller when the exec fails, with the previous signal mask restored.
 */
#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/errno_text.h"
#include "base/logging.h"
#include "updater/process.h"

namespace quarrow::updater {
namespace {

void mark_descriptors_cloexec() {
  // Marking rather than closing keeps this process intact if exec fails.
  if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
  // Kernels before 5.11: walk the open descriptors instead.
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return;
  int own = ::dirfd(dir);
  // NOLINTNEXTLINE(concurrency-mt-unsafe): this stream is this thread's own.
  while (dirent* e = ::readdir(dir)) {
    // The entries "." and ".." become 0 here, so the fd > 2 test drops them along with the
    // standard streams.
    int fd = std::atoi(e->d_name);
    if (fd > 2 && fd != own) ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
  }
  ::closedir(dir);
}

}  // namespace

LaunchRecord make_launch_record(std::vector<std::string> argv) {
  LaunchRecord r;
  char buf[PATH_MAX];
  // readlink writes no terminating zero, so the returned length marks the end of the path.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0)
    r.executable.assign(buf, static_cast<size_t>(n));
  else if (!argv.empty())
    r.executable = argv[0];
  r.argv = std::move(argv);
  return r;
}

Result<void> restart(const LaunchRecord& record) {
  if (record.executable.empty()) return fail("restart failed: the program file is unknown");
  std::vector<char*> args;
  std::vector<std::string> owned = record.argv;
  if (owned.empty()) owned.push_back(record.executable);
  // Pointers are taken once owned has its final size, because growing it could move the strings
  // and leave them dangling.
  for (auto& a : owned) args.push_back(a.data());
  args.push_back(nullptr);

  QLOG_INFO("brelt::updater", "restarting {}", record.executable);
  mark_descriptors_cloexec();
  sigset_t none;
  sigemptyset(&none);
  sigset_t old;
  ::pthread_sigmask(SIG_SETMASK, &none, &old);
  ::execv(record.executable.c_str(), args.data());
  int err = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return fail("restart failed: " + record.executable + ": " + base::errno_text(err));
}

}  // namespace quarrow::updater
