// The least work any scan of a tree must do, as a yardstick for `make
// bench`: every folder opened and read with getdents64, and one fstatat of
// every entry, on as many threads as the machine has processors. No tree,
// no names kept, no events: only the sums, printed at the end.
//
//   quarrow-floor-probe PATH
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The kernel's struct linux_dirent64: the name follows at byte 19.
struct Dirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
};
constexpr size_t NAME_AT = 19;

struct Probe {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<int> queue;  // open folders waiting to be read
  size_t busy = 0;
  bool over = false;
  std::atomic<uint64_t> entries{0}, blocks{0}, bytes{0};
};

void work(Probe& p) {
  std::vector<char> buf(64 * 1024);
  uint64_t entries = 0, blocks = 0, bytes = 0;
  for (;;) {
    int fd;
    {
      std::unique_lock lk(p.mu);
      p.cv.wait(lk, [&] { return !p.queue.empty() || p.over; });
      if (p.queue.empty()) break;
      fd = p.queue.front();
      p.queue.pop_front();
      ++p.busy;
    }
    std::vector<int> found;
    for (;;) {
      const long n = ::syscall(SYS_getdents64, fd, buf.data(), buf.size());
      if (n <= 0) break;
      for (long pos = 0; pos < n;) {
        const auto* e = reinterpret_cast<const Dirent64*>(buf.data() + pos);
        pos += e->d_reclen;
        const char* name = buf.data() + (pos - e->d_reclen) + NAME_AT;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        struct stat st;
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        ++entries;
        blocks += static_cast<uint64_t>(st.st_blocks);
        bytes += static_cast<uint64_t>(st.st_size);
        if (S_ISDIR(st.st_mode)) {
          const int sub = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
          if (sub >= 0) found.push_back(sub);
        }
      }
    }
    ::close(fd);
    std::lock_guard lk(p.mu);
    for (int f : found) p.queue.push_back(f);
    --p.busy;
    if (p.queue.empty() && p.busy == 0) p.over = true;
    p.cv.notify_all();
  }
  p.entries += entries;
  p.blocks += blocks;
  p.bytes += bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quarrow-floor-probe PATH\n");
    return 2;
  }
  const int root = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) {
    std::perror(argv[1]);
    return 1;
  }
  Probe p;
  p.queue.push_back(root);
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < threads; ++i) pool.emplace_back([&] { work(p); });
  for (auto& t : pool) t.join();
  std::printf("{\"entries\":%llu,\"disk\":%llu,\"bytes\":%llu,\"threads\":%u}\n",
              static_cast<unsigned long long>(p.entries.load()),
              static_cast<unsigned long long>(p.blocks.load() * 512),
              static_cast<unsigned long long>(p.bytes.load()), threads);
  return 0;
}
