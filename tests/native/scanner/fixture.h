// Test fixtures for the scan engine: throw-away directory trees and a helper
// that runs a scan to its end and keeps every event.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "du.h"
#include "scanner/events.h"
#include "scanner/scanner.h"
#include "scanner/tree.h"

namespace quarrow::scanner::testing {

// Removes a tree of any depth and any permissions, working from fds so that
// paths beyond PATH_MAX are no obstacle.
inline void remove_under(int dirfd) {
  int fd = ::dup(dirfd);
  DIR* d = ::fdopendir(fd);
  if (!d) return;
  std::vector<std::pair<std::string, bool>> names;
  while (auto* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    struct stat st;
    bool is_dir = ::fstatat(dirfd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    names.emplace_back(n, is_dir);
  }
  ::closedir(d);
  for (auto& [n, is_dir] : names) {
    if (is_dir) {
      ::fchmodat(dirfd, n.c_str(), 0700, 0);
      int sub = ::openat(dirfd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) {
        remove_under(sub);
        ::close(sub);
      }
      ::unlinkat(dirfd, n.c_str(), AT_REMOVEDIR);
    } else {
      ::unlinkat(dirfd, n.c_str(), 0);
    }
  }
}

// A fresh directory under the system temp folder, removed with everything in
// it when the test ends.
class TempTree {
 public:
  TempTree() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qk-scan-XXXXXX";
    char* made = ::mkdtemp(tmpl.data());
    if (!made) ADD_FAILURE() << "mkdtemp failed";
    root_ = tmpl;
  }
  ~TempTree() {
    ::chmod(root_.c_str(), 0700);
    int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      remove_under(fd);
      ::close(fd);
    }
    ::rmdir(root_.c_str());
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& rel) const { return rel.empty() ? root_ : root_ + "/" + rel; }

  void dir(const std::string& rel) const { ASSERT_EQ(::mkdir(path(rel).c_str(), 0755), 0) << rel; }
  // A file of the given apparent size (sparse: no blocks are written).
  void file(const std::string& rel, uint64_t size) const {
    int fd = ::open(path(rel).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << rel;
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
  }
  // A file of `size` bytes really written, so it takes blocks.
  void data(const std::string& rel, uint64_t size) const {
    int fd = ::open(path(rel).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << rel;
    std::string chunk(65536, 'q');
    for (uint64_t left = size; left > 0;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(left, chunk.size()));
      ASSERT_EQ(::write(fd, chunk.data(), n), static_cast<ssize_t>(n));
      left -= n;
    }
    ::close(fd);
  }
  void symlink(const std::string& target, const std::string& rel) const {
    ASSERT_EQ(::symlink(target.c_str(), path(rel).c_str()), 0) << rel;
  }
  void hardlink(const std::string& existing, const std::string& rel) const {
    ASSERT_EQ(::link(path(existing).c_str(), path(rel).c_str()), 0) << rel;
  }

 private:
  std::string root_;
};

// Every event of one scan, up to the closing of its channel (which happens
// only once the reporter and the watcher have both ended).
struct ScanRun {
  TreeRef tree;
  ScanHandleRef handle;
  std::vector<Event> events;

  const Event::Done& final_event() const {
    for (const auto& e : events)
      if (auto* d = std::get_if<Event::Done>(&e.v)) return *d;
    ADD_FAILURE() << "no final event";
    static Event::Done none;
    return none;
  }
  size_t count_final() const {
    size_t n = 0;
    for (const auto& e : events) n += e.is_final();
    return n;
  }
  const TreeNode& node(const std::string& rel) const {
    const ScanTree& t = tree->tree;
    NodeIdx at = 0;
    size_t pos = 0;
    while (pos < rel.size()) {
      size_t slash = rel.find('/', pos);
      std::string part =
          rel.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
      pos = slash == std::string::npos ? rel.size() : slash + 1;
      NodeIdx found = NO_PARENT;
      for (NodeIdx c : t.children(at))
        if (t.name(c) == part) found = c;
      if (found == NO_PARENT) {
        ADD_FAILURE() << "no node " << rel;
        return t.node(0);
      }
      at = found;
    }
    return t.node(at);
  }
};

inline ScanRun scan_to_end(const std::string& root, uint64_t epoch = 1,
                           const std::string& mount_table = default_mount_table(),
                           bool one_file_system = true) {
  ScanRun run;
  run.tree = std::make_shared<SharedTree>(root);
  auto [tx, rx] = make_channel<Event>(EVENT_CHANNEL_CAPACITY);
  ScanOptions options;
  options.mount_table = mount_table;
  options.one_file_system = one_file_system;
  run.handle = start(root, std::move(tx), run.tree, epoch, options);
  while (auto e = rx.recv()) run.events.push_back(std::move(*e));
  return run;
}

using quarrow::testing::du_of;
using quarrow::testing::sh_number;

// Waits (bounded) until every thread of a scan has ended.
inline bool threads_end(const ScanHandle& h,
                        std::chrono::seconds within = std::chrono::seconds(10)) {
  auto until = std::chrono::steady_clock::now() + within;
  while (h.control()->live_threads.load() != 0) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Re-runs this test binary on one test, with `env_name` set to `env_value`
// and, when `as_nobody`, as the unprivileged user 65534. Some tests need a
// process of their own: to drop root, or to change its mount namespace,
// which a process with threads cannot do. exec keeps the child clean of the
// parent's threads. Returns the child's exit status and its standard output.
struct ChildRun {
  int status = -1;
  std::string out;
  bool passed() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

inline ChildRun run_test_in_child(const std::string& filter, const char* env_name,
                                  const std::string& env_value, bool as_nobody) {
  ChildRun run;
  char exe[4096];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) {
    ADD_FAILURE() << "cannot find the test program";
    return run;
  }
  exe[n] = 0;
  const std::string filter_arg = "--gtest_filter=" + filter;
  int out[2];
  if (::pipe(out) != 0) {
    ADD_FAILURE() << "pipe failed";
    return run;
  }
  pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return run;
  }
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    if (as_nobody && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
      ::_exit(90);
    ::setenv(env_name, env_value.c_str(), 1);
    ::execl(exe, exe, filter_arg.c_str(), static_cast<char*>(nullptr));
    ::_exit(91);
  }
  ::close(out[1]);
  char buf[4096];
  ssize_t got;
  while ((got = ::read(out[0], buf, sizeof buf)) > 0) run.out.append(buf, static_cast<size_t>(got));
  ::close(out[0]);
  if (::waitpid(pid, &run.status, 0) != pid) ADD_FAILURE() << "waitpid failed";
  return run;
}

}  // namespace quarrow::scanner::testing
