#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "updater/version.h"

namespace {

using quarrow::updater::compare_semver;
using quarrow::updater::parse_semver;

struct Ordered {
  const char* lower;
  const char* higher;
};

// How a pair reads in the test list: the two versions, not the struct's bytes.
void PrintTo(const Ordered& o, std::ostream* os) {
  *os << o.lower << " < " << o.higher;
}

std::string pair_name(const ::testing::TestParamInfo<Ordered>& info) {
  std::string n = std::string(info.param.lower) + "_below_" + info.param.higher;
  for (auto& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

// Each pair must compare lower < higher, and the reverse the other way; the
// chain follows the precedence example of semantic versioning plus the cases
// that naive string or number-tuple comparisons get wrong.
class SemverOrder : public ::testing::TestWithParam<Ordered> {};

TEST_P(SemverOrder, LowerSortsBeforeHigher) {
  auto a = parse_semver(GetParam().lower), b = parse_semver(GetParam().higher);
  ASSERT_TRUE(a && b);
  EXPECT_LT(compare_semver(*a, *b), 0);
  EXPECT_GT(compare_semver(*b, *a), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Precedence, SemverOrder,
    ::testing::Values(Ordered{"0.9.11", "0.9.12"}, Ordered{"0.9.11", "0.10.0"},
                      Ordered{"0.9.11", "1.0.0"}, Ordered{"0.9.9", "0.9.11"},  // not lexical
                      Ordered{"1.0.0-alpha", "1.0.0"}, Ordered{"1.0.0-alpha", "1.0.0-alpha.1"},
                      Ordered{"1.0.0-alpha.1", "1.0.0-alpha.beta"},  // numeric before alnum
                      Ordered{"1.0.0-alpha.beta", "1.0.0-beta"},
                      Ordered{"1.0.0-beta.2", "1.0.0-beta.11"},
                      Ordered{"1.0.0-beta.11", "1.0.0-rc.1"}, Ordered{"1.0.0-rc.1", "1.0.0"},
                      Ordered{"0.9.11-rc.1", "0.9.11"}, Ordered{"0.9.11", "0.9.12-beta.1"}),
    pair_name);

TEST(Semver, BuildMetadataAndLeadingVDoNotCount) {
  for (const char* same : {"0.9.11+build.5", "v0.9.11", "0.9.11"}) {
    auto a = parse_semver(same), b = parse_semver("0.9.11");
    ASSERT_TRUE(a) << same;
    EXPECT_EQ(compare_semver(*a, *b), 0) << same;
  }
}

TEST(Semver, MalformedTextIsRefused) {
  for (const char* bad : {"", "0.9", "0.9.11.1", "01.0.0", "0.9.x", "0.9.11-", "0.9.11-a..b",
                          "0.9.11-01", "0.9.11+", "-1.0.0", "1.0.0 "}) {
    EXPECT_FALSE(parse_semver(bad)) << '"' << bad << '"';
  }
}

}  // namespace
