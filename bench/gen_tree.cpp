// Builds the seeded benchmark tree for `make bench`: a random directory
// tree with many small folders, a few crowded ones, and files of widely
// varied apparent sizes. Files are sparse (ftruncate), so the tree costs
// inodes, not disk space. The same seed always gives the same tree.
//
//   gen_tree DEST DIRS FILES SEED
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

uint64_t g_state;
uint64_t next() {  // splitmix64
  uint64_t z = (g_state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}
double unit() {
  return static_cast<double>(next() >> 11) / 9007199254740992.0;
}

const char* const EXT[] = {".txt", ".jpg",    ".o", ".json", ".log",
                           "",     ".tar.gz", ".h", ".png",  ".db"};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: gen_tree DEST DIRS FILES SEED\n");
    return 2;
  }
  const std::string dest = argv[1];
  const size_t dirs = std::strtoull(argv[2], nullptr, 10);
  const size_t files = std::strtoull(argv[3], nullptr, 10);
  g_state = std::strtoull(argv[4], nullptr, 10);
  if (dirs == 0 || ::mkdir(dest.c_str(), 0755) != 0) {
    std::perror(dest.c_str());
    return 1;
  }

  // Directory 0 is DEST itself. Each new directory hangs below a random
  // earlier one, which gives a tree about a dozen levels deep whose upper
  // folders have many subfolders, much like a home or system volume.
  std::vector<std::string> paths{dest};
  paths.reserve(dirs);
  for (size_t i = 1; i < dirs; ++i) {
    size_t parent = next() % i;
    char name[32];
    std::snprintf(name, sizeof name, "/dir-%zu", i);
    paths.push_back(paths[parent] + name);
    if (::mkdir(paths.back().c_str(), 0755) != 0) {
      std::perror(paths.back().c_str());
      return 1;
    }
  }

  // Most files land in a random folder; a fifth go to 300 crowded ones.
  const size_t hot = std::min<size_t>(300, dirs);
  uint64_t bytes = 0;
  for (size_t i = 0; i < files; ++i) {
    size_t d = unit() < 0.8 ? next() % dirs : (next() % hot) * (dirs / hot);
    // Log-uniform sizes from 0 B to about 4 GiB, a few empty files.
    uint64_t size = unit() < 0.03 ? 0 : static_cast<uint64_t>(std::exp2(unit() * 32.0));
    char name[48];
    std::snprintf(name, sizeof name, "/file-%zu%s", i, EXT[next() % 10]);
    std::string p = paths[d] + name;
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
      std::perror(p.c_str());
      return 1;
    }
    ::close(fd);
    bytes += size;
    if ((i + 1) % 100000 == 0) std::fprintf(stderr, "  %zu files\n", i + 1);
  }
  std::printf("%zu dirs, %zu files, %" PRIu64 " bytes\n", dirs, files, bytes);
  return 0;
}
