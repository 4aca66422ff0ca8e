// The text screen's cells, scrolling, window and save/restore.
#include <gtest/gtest.h>

#include "platform/screen_buffer.h"

namespace korvelt {
namespace {

TEST(ScreenBuffer, WritesClipAtTheRightEdge) {
  ScreenBuffer screen;
  screen.WriteText(78, 1, "abcdef", 0x1F);
  EXPECT_EQ(screen.RowText(1).substr(77), "abc");
  EXPECT_EQ(screen.At(78, 1).attribute, 0x1F);
  EXPECT_EQ(screen.RowText(2), std::string(80, ' '));
}

TEST(ScreenBuffer, WritesClipAtTheLeftEdgeAndOffTheRows) {
  ScreenBuffer screen;
  screen.WriteText(-1, 1, "abcd", 0x1F);
  EXPECT_EQ(screen.TrimmedRowText(1), "cd");
  EXPECT_EQ(screen.At(2, 1).attribute, 0x1F);
  const uint64_t changes = screen.ChangeCount();
  for (auto [column, row] : {std::pair{-3, 2}, {1, 0}, {1, 26}, {81, 3}}) screen.WriteText(column, row, "abc", 7);
  EXPECT_EQ(screen.ChangeCount(), changes) << "nothing lands, nothing changes";
  for (int row = 2; row <= ScreenBuffer::kRows; ++row) EXPECT_EQ(screen.TrimmedRowText(row), "") << row;
}

TEST(ScreenBuffer, ScrollsOnlyInsideTheArea) {
  ScreenBuffer screen;
  for (int row = 1; row <= 5; ++row) screen.WriteText(1, row, std::string(1, static_cast<char>('0' + row)), 7);
  screen.ScrollUp(Window{1, 2, 80, 4}, 1, 0x70);
  EXPECT_EQ(screen.TrimmedRowText(1), "1");
  EXPECT_EQ(screen.TrimmedRowText(2), "3");
  EXPECT_EQ(screen.TrimmedRowText(3), "4");
  EXPECT_EQ(screen.TrimmedRowText(4), "");
  EXPECT_EQ(screen.At(1, 4).attribute, 0x70);
  EXPECT_EQ(screen.TrimmedRowText(5), "5");
  screen.ScrollDown(Window{1, 1, 80, 3}, 5, 7);
  EXPECT_EQ(screen.TrimmedRowText(1), "");
  EXPECT_EQ(screen.TrimmedRowText(3), "");
}

TEST(ScreenBuffer, RestoreBringsBackCellsCursorAndWindow) {
  ScreenBuffer screen;
  screen.WriteText(1, 1, "keep", 7);
  screen.SetCursor(10, 12);
  auto saved = screen.Save();
  screen.Clear(0x4F);
  screen.SetWindow(Window{2, 2, 10, 10});
  screen.SetCursor(1, 1);
  screen.Restore(saved);
  EXPECT_EQ(screen.TrimmedRowText(1), "keep");
  EXPECT_EQ(screen.CursorColumn(), 10);
  EXPECT_EQ(screen.CursorRow(), 12);
  EXPECT_EQ(screen.GetWindow(), Window{});
}

}  // namespace
}  // namespace korvelt
