#include <gtest/gtest.h>

#include "scanner/pattern.h"

namespace quarrow::scanner {
namespace {

TEST(NamePattern, GlobOrPartOfTheNameInEitherCase) {
  struct Case {
    const char* pattern;
    std::string name;
    bool match;
  };
  const Case cases[] = {
      {"*.jpg", "holiday.jpg", true},
      {"*.jpg", "HOLIDAY.JPG", true},
      {"*.JPG", "holiday.jpg", true},
      {"*.jpg", "holiday.jpg.txt", false},
      {"*.jpg", ".jpg", true},
      {"IMG_????.jpg", "IMG_0042.jpg", true},
      {"IMG_????.jpg", "IMG_042.jpg", false},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"*", "", true},
      {"?", "", false},
      {"**a**", "bab", true},
      {"holiday", "My Holiday Photos", true},  // no glob: a part of the name
      {"holiday", "holida", false},
      {"x", "", false},
      // Raw bytes: a name that is not UTF-8 matches on its bytes, and
      // letters beyond ASCII are compared exactly.
      {"bad", "BAD\xff\xfe", true},
      {"*\xff*", "a\xff", true},
      {"\xc3\xa9", "caf\xc3\xa9", true},
      {"\xc3\x89", "caf\xc3\xa9", false},
      {"*.bin", std::string("x\0.bin", 6), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NamePattern(c.pattern).matches(c.name), c.match) << c.pattern << " | " << c.name;
  }
  EXPECT_TRUE(NamePattern("*.jpg").is_glob());
  EXPECT_FALSE(NamePattern("jpg").is_glob());
}

// A pattern of many stars against a long name that almost matches ends in
// time linear in their product, not exponential.
TEST(NamePattern, ManyStarsStayCheap) {
  const std::string name(5000, 'a');
  EXPECT_FALSE(NamePattern("*a*a*a*a*a*a*a*a*a*a*b").matches(name));
}

}  // namespace
}  // namespace quarrow::scanner
