// Placement, resize and watchdog arithmetic of the tray menu (physical pixels).
#include <gtest/gtest.h>

#include "shell/tray_menu.h"

using namespace quarrow::shell::tray_menu;

namespace {
const MonitorArea kScreen{0, 0, 1920, 1080, 1.0};
}

TEST(TrayMenuPlacement, TopLeftOfMonitorPutsCornerAtPointer) {
  Point p = place_menu(10, 12, kScreen, Point{210, 108}).at;
  EXPECT_EQ(p.x, 10);
  EXPECT_EQ(p.y, 12);
}

TEST(TrayMenuPlacement, FiftyPixelsAboveBottomOpensAboveWithEightPixelGap) {
  Point p = place_menu(500, 1080 - 50, kScreen, Point{210, 108}).at;
  EXPECT_EQ(p.y + 108, 1080 - 50 - 8);
  EXPECT_EQ(p.x, 500);
}

TEST(TrayMenuPlacement, NearRightEdgeAtScaleTwoStaysFourPixelsInside) {
  MonitorArea hidpi{0, 0, 3840, 2160, 2.0};
  Point p = place_menu(3840 - 100, 200, hidpi, Point{420, 216}).at;
  EXPECT_EQ(p.x + 420, 3840 - 4);
  EXPECT_EQ(p.y, 200);
}

TEST(TrayMenuPlacement, UnknownOuterSizeUsesSpecSizeAtMonitorScale) {
  MonitorArea hidpi{0, 0, 1000, 1000, 2.0};
  // 2 × 108 = 216 tall: 800 + 216 > 1000 − 96, so it opens above.
  Point p = place_menu(100, 800, hidpi, std::nullopt).at;
  EXPECT_EQ(p.y, 800 - 216 - 8);
}

TEST(TrayMenuPlacement, SecondMonitorEdgesAreItsOwn) {
  MonitorArea right{1920, 0, 1280, 1024, 1.0};
  Point p = place_menu(1920 + 1200, 100, right, Point{210, 108}).at;
  EXPECT_EQ(p.x, 1920 + 1280 - 210 - 4);
}

TEST(TrayMenuPlacement, WithoutMonitorPointerIsUsedAsIs) {
  Point p = place_menu(5000.9, -3.7, std::nullopt, Point{210, 108}).at;
  EXPECT_EQ(p.x, 5000);
  EXPECT_EQ(p.y, -3);  // truncated towards zero
}

TEST(TrayMenuPlacement, SaysWhetherTheMenuOpensAbove) {
  EXPECT_FALSE(place_menu(10, 12, kScreen, Point{210, 108}).above);
  EXPECT_TRUE(place_menu(500, 1080 - 50, kScreen, Point{210, 108}).above);
  EXPECT_FALSE(place_menu(3000, 3000, std::nullopt, Point{210, 108}).above);
}

TEST(TrayMenuResize, BelowThePointerTheTopLeftStaysAtThePointer) {
  // The first showing places a 108 px window at the pointer; the page then
  // fits it to 101 px. Keeping the bottom edge would put the menu 7 px below.
  EXPECT_FALSE(resize_move(false, 108, 300, 200, 101, 1.0));
  auto above = resize_move(true, 108, 300, 200 - 108 - 8, 101, 1.0);
  ASSERT_TRUE(above);
  EXPECT_EQ(above->y + 101, 200 - 8);  // still 8 px above the pointer
}

TEST(TrayMenuResize, SameHeightDoesNotMove) {
  EXPECT_FALSE(keep_bottom_edge(108, 300, 200, 108, 1.0));
  EXPECT_FALSE(keep_bottom_edge(216, 300, 200, 108.2, 2.0));  // within half a pixel
}

TEST(TrayMenuResize, SmallerHeightMovesDownByTheDifference) {
  auto to = keep_bottom_edge(108, 300, 200, 101, 1.0);
  ASSERT_TRUE(to);
  EXPECT_EQ(to->x, 300);
  EXPECT_EQ(to->y, 207);
  auto hidpi = keep_bottom_edge(216, 40, 1000, 101, 2.0);
  ASSERT_TRUE(hidpi);
  EXPECT_EQ(hidpi->y + 202, 1000 + 216);  // bottom edge unchanged
}

TEST(TrayMenuWatchdog, RebuildsOnlyASilentShowingOfTheSameGeneration) {
  EXPECT_TRUE(showing_is_stale(/*touch*/ 999, /*show*/ 1000, /*gen*/ 4, 4));
  EXPECT_FALSE(showing_is_stale(1000, 1000, 4, 4));  // answered at the show time
  EXPECT_FALSE(showing_is_stale(1500, 1000, 4, 4));
  EXPECT_FALSE(showing_is_stale(0, 1000, 5, 4));  // rebuilt meanwhile by another watchdog
}
