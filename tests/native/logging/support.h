// Shared by the logging tests: a fresh temporary folder per test, file
// helpers and a UTC instant builder.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/logging.h"
#include "temp_dir.h"

using TestDir = qk_test::TempDir;

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void touch(const std::string& path) {
  std::ofstream(path, std::ios::app);
}

// Milliseconds since the epoch of a UTC date and time.
inline int64_t utc_ms(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0,
                      int ms = 0) {
  return quarrow::base::logging::days_from_civil(y, mo, d) * 86'400'000 + h * 3'600'000LL +
         mi * 60'000LL + s * 1000LL + ms;
}
