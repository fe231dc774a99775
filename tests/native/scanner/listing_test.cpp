// The raw listing read: getdents64 records are walked in place in a fixed
// buffer, so a folder that takes several reads, with names as long as the
// system allows, is where a record read past its end would show (the
// sanitizer build runs this too).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"

namespace quarrow::scanner {
namespace {

using testing::TempTree;

TEST(EnumDir, ListingOverSeveralReadsWithLongestNamesReturnsEachEntryOnce) {
  TempTree t;
  t.dir("d");
  // A record of a 255-byte name takes 280 bytes: these fill the 64 KiB
  // buffer almost four times, and the short names in between shift where
  // each read ends.
  std::vector<std::string> expected;
  for (int i = 0; i < 1000; ++i) {
    std::string n = std::to_string(i) + "-";
    n += std::string(i % 7 == 0 ? i % 5 : 255 - n.size(), 'x');
    expected.push_back(n);
    if (i % 5 == 0)
      t.dir("d/" + n);
    else
      t.file("d/" + n, static_cast<uint64_t>(i));
  }
  DirListing l = enum_dir(t.path("d"), CANCEL_FALSE);
  EXPECT_FALSE(l.denied || l.timed_out || l.cancelled);
  std::vector<std::string> names;
  for (const auto& e : l.entries) {
    names.push_back(e.name);
    const int i = std::stoi(e.name);
    EXPECT_EQ(e.is_dir, i % 5 == 0) << e.name;
    if (!e.is_dir) {
      EXPECT_EQ(e.size, static_cast<uint64_t>(i)) << e.name;
    }
  }
  EXPECT_THAT(names, ::testing::UnorderedElementsAreArray(expected));
}

}  // namespace
}  // namespace quarrow::scanner
