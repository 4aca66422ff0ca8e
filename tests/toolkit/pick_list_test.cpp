// The boxed pick list and the file picker.
#include "toolkit/pick_list.h"

#include <gtest/gtest.h>

#include "directory/directory_test_support.h"
#include "toolkit/widget_test_support.h"

namespace korvelt {
namespace {

using testing::WidgetBench;

PickListSpec Letters(int items, int rows) {
  PickListSpec spec;
  spec.column = 10;
  spec.row = 5;
  spec.rows = rows;
  for (int i = 0; i < items; ++i) spec.items.push_back(std::string(1, static_cast<char>('A' + i)) + " item");
  return spec;
}

TEST(PickList, MovesWrapsPagesAndJumpsToLetters) {
  struct Case {
    std::vector<int> keys;
    int start;
    int chosen;
  };
  const Case cases[] = {
      {{keys::kUp, keys::kEnter}, 0, 11},
      {{keys::kDown, keys::kEnter}, 11, 0},
      {{keys::kPgDn, keys::kPgDn, keys::kEnter}, 0, 10},
      {{keys::kEnd, keys::kPgUp, keys::kEnter}, 0, 6},
      {{keys::kHome, 'd', keys::kEnter}, 8, 3},
      {{keys::kMouseLeftButton}, 4, 4},
      {{keys::kEscape}, 4, -1},
  };
  for (const Case& c : cases) {
    WidgetBench bench;
    for (int key : c.keys) bench.Press(key);
    EXPECT_EQ(RunPickList(bench.ui, Letters(12, 5), c.start).index, c.chosen);
  }
}

TEST(PickList, TagsWithSpaceAndPutsTheScreenBack) {
  WidgetBench bench;
  bench.platform.screen.WriteText(1, 6, "underneath", 7);
  ScreenBuffer::Cells before = bench.platform.screen.AllCells();
  PickListSpec spec = Letters(3, 10);
  spec.tagging = true;
  std::vector<bool> tags;
  bench.platform.events.onIdle = [&] {
    EXPECT_EQ(bench.platform.screen.At(11, 7).character, 0x10);  // the tag mark on item B
    EXPECT_EQ(bench.Row(5).substr(9, 10), "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4");
    bench.Press(keys::kEnter);
    bench.platform.events.onIdle = nullptr;
  };
  bench.Press(keys::kDown);
  bench.Press(keys::kSpace);
  PickListResult result = RunPickList(bench.ui, spec, 0, &tags);
  EXPECT_EQ(result.index, 1);
  EXPECT_EQ(tags, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(bench.platform.screen.AllCells(), before);
}

TEST(FilePicker, ListsMatchingFilesWhateverTheirCase) {
  testing::ScratchDirectory scratch;
  for (const char* name : {"b.phn", "A.PHN", "notes.txt"}) testing::WriteBytes(name, {1});
  WidgetBench bench;
  bench.platform.events.onIdle = [&] {
    EXPECT_NE(bench.platform.screen.RowText(6).find("A.PHN"), std::string::npos);
    EXPECT_NE(bench.platform.screen.RowText(7).find("b.phn"), std::string::npos);
    EXPECT_EQ(bench.platform.screen.RowText(8).find("notes"), std::string::npos);
    EXPECT_NE(bench.platform.screen.RowText(5).find(" Select directory to load "), std::string::npos)
        << "the title is shown whole";
    bench.Press(keys::kDown);
    bench.Press(keys::kEnter);
    bench.platform.events.onIdle = nullptr;
  };
  EXPECT_EQ(PickFile(bench.ui, " Select directory to load ", "", "*.PHN"), "b.phn");
  bench.Press(keys::kEscape);
  EXPECT_EQ(PickFile(bench.ui, " Select directory to load ", scratch.Path(), "*.phn"), std::nullopt);
  EXPECT_EQ(PickFile(bench.ui, " Select ", "", "*.XYZ"), std::nullopt);
}

}  // namespace
}  // namespace korvelt
