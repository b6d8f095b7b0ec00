// The window seams of host/native_window.h: handles as Python passes them,
// and the child view's placement.
#include <gtest/gtest.h>

#include "host/native_window.h"

namespace {

TEST(WindowSeams, HandlesWidenWithTheirSign) {
  using zarvel::host::WidenWindowHandle;
  EXPECT_EQ(WidenWindowHandle(0), 0ul);
  EXPECT_EQ(WidenWindowHandle(0x12345), 0x12345ul);
  EXPECT_EQ(WidenWindowHandle(2147483647), 2147483647ul);
  EXPECT_EQ(WidenWindowHandle(-1), ~0ul);
  EXPECT_EQ(WidenWindowHandle(-2147483647 - 1), 0xFFFFFFFF80000000ul);
}

TEST(WindowSeams, ChildViewFillsTheRectangle) {
  CefWindowInfo info;
  RECT rect = {3, 4, 103, 54};
  zarvel::host::SetAsChildView(info, 77, rect);
  EXPECT_EQ(info.parent_window, 77ul);
  EXPECT_EQ(info.x, 3u);
  EXPECT_EQ(info.y, 4u);
  EXPECT_EQ(info.width, 100u);
  EXPECT_EQ(info.height, 50u);
  EXPECT_EQ(info.windowless_rendering_enabled, 0);
}

}  // namespace
