// du, the reference for every figure of a scan: its two sizes for a path,
// read from the real command.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace quarrow::testing {

// The first number a shell command prints.
inline uint64_t sh_number(const std::string& cmd) {
  FILE* p = ::popen(cmd.c_str(), "r");
  unsigned long long v = 0;
  if (!p || std::fscanf(p, "%llu", &v) != 1) ADD_FAILURE() << "no number from: " << cmd;
  if (p) ::pclose(p);
  return static_cast<uint64_t>(v);
}

// du's apparent bytes (-sb) and allocated bytes (-s -B1) for `path`, each
// with `flags` (say "-x").
struct DuFigures {
  uint64_t bytes = 0, disk = 0;
};
inline DuFigures du_of(const std::string& path, const std::string& flags = "") {
  const std::string q = "'" + path + "'";
  return DuFigures{sh_number("du -sb " + flags + " " + q + " 2>/dev/null"),
                   sh_number("du -s -B1 " + flags + " " + q + " 2>/dev/null")};
}

}  // namespace quarrow::testing
