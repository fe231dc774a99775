#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "updater/offer.h"

namespace {

// The record lives as long as the application and the page may check again
// and again (an interval, the settings button): it must hold the latest offer
// only, which is the one the page installs.
TEST(OfferRecord, OnlyTheLatestOfferIsKept) {
  quarrow::updater::OfferRecord record;
  std::vector<uint64_t> ids;
  for (int i = 0; i < 1000; ++i) {
    quarrow::updater::Update u;
    u.version = "0.9." + std::to_string(12 + i);
    u.url = "https://example.invalid/quarrow-" + u.version;
    ids.push_back(record.offer(u));
  }
  auto latest = record.find(ids.back());
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->version, "0.9.1011");
  EXPECT_EQ(latest->url, "https://example.invalid/quarrow-0.9.1011");
  for (uint64_t stale : {ids.front(), ids[ids.size() - 2]}) {
    SCOPED_TRACE(stale);
    EXPECT_FALSE(record.find(stale));
  }
  EXPECT_FALSE(record.find(0));
  EXPECT_FALSE(record.find(ids.back() + 1));
  EXPECT_NE(ids.front(), 0u);
  EXPECT_LT(ids.front(), ids.back());
}

}  // namespace
