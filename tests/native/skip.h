// The one way a native test leaves itself out: QUARROW_SKIP(reason) when
// what it needs is not here (root, a private mount namespace). Under CI (CI
// set in the environment, as .ci/run sets it) every test must run, so
// there the same line fails the test with its reason instead.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

namespace quarrow::testing {
inline bool under_ci() {
  const char* ci = std::getenv("CI");
  return ci && *ci;
}
}  // namespace quarrow::testing

// NOLINTNEXTLINE(cppcoreguidelines-macro-usage): GTEST_SKIP returns from the test body.
#define QUARROW_SKIP(reason)                                                      \
  do {                                                                            \
    if (::quarrow::testing::under_ci()) FAIL() << "skipped under CI: " << reason; \
    GTEST_SKIP() << reason;                                                       \
  } while (0)
