// A program that lives in the tray is used again and again: its memory
// after the thirtieth scan of a tree is what it was after the third.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "session.h"

namespace {

using namespace qsession;

uint64_t rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6));
  }
  ADD_FAILURE() << "no VmRSS for " << pid;
  return 0;
}

TEST(HostMemory, ThirtyScansOfOneTreeCostNoMoreThanThree) {
  TempDir home;
  // 6,000 folders, 60,000 files, names of several lengths.
  const std::string r = home / "tree";
  for (int a = 0; a < 60; ++a) {
    for (int b = 0; b < 100; ++b) {
      const std::string dir =
          r + "/a" + std::to_string(a) + "/folder-with-a-longer-name-" + std::to_string(b);
      fs::create_directories(dir);
      for (int f = 0; f < 10; ++f) std::ofstream(dir + "/f" + std::to_string(f));
    }
  }
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer holds freed memory back on purpose (its quarantine, to
  // catch a use after free), which is no memory of the program's: without it
  // the sanitized host is measured by what it keeps, like the plain one.
  const char* was = std::getenv("ASAN_OPTIONS");
  const std::string asan_options = was ? was : "";
  ::setenv("ASAN_OPTIONS",
           (asan_options + ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0").c_str(), 1);
  Session s(home);
  ::setenv("ASAN_OPTIONS", asan_options.c_str(), 1);
#else
  Session s(home);
#endif
  uint64_t after_third = 0;
  for (int i = 1; i <= 30; ++i) {
    const uint64_t e = s.scan(r);
    ASSERT_EQ(s.final_event(e)["files"], 60000);
    s.ok("list_children", {{"epoch", e}, {"idx", 0}});
    if (i == 3) after_third = rss_kib(s.pid());
  }
  const uint64_t after_thirtieth = rss_kib(s.pid());
  std::printf("VmRSS after scan 3: %llu KiB, after scan 30: %llu KiB\n",
              static_cast<unsigned long long>(after_third),
              static_cast<unsigned long long>(after_thirtieth));
  EXPECT_LE(after_thirtieth, after_third + 4096);
}

}  // namespace
