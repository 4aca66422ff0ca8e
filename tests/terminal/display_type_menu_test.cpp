// The ALT-M question: its text for each emulation and the keys it takes.
#include <gtest/gtest.h>

#include "platform/fake_platform.h"
#include "platform/key_codes.h"
#include "terminal/display_type_menu.h"

namespace korvelt {
namespace {

struct MenuRun {
  FakePlatform platform;
  DirectKeySource keys{platform};
  Colours colours;
  Ui ui{platform, keys, colours, [] { return true; }};
  std::string questionRow;

  std::optional<Emulation> Choose(Emulation current, int key) {
    platform.events.onIdle = [this, key] {
      questionRow = platform.screen.RowText(13);
      platform.keyboard.Press(key);
      platform.events.onIdle = nullptr;
    };
    return ChooseDisplayType(ui, current);
  }
};

TEST(ChooseDisplayType, AsksOnRow13AndRestoresTheScreen) {
  MenuRun run;
  run.platform.screen.WriteText(1, 13, "under the box", kWhiteOnBlack);
  EXPECT_EQ(run.Choose(Emulation::kAnsi, 'v'), Emulation::kAvatar);
  std::string question(" DISPLAY - (T)ELETYPE, A(V)ATAR OR VT(5)2? ");
  size_t at = run.questionRow.find(question);
  ASSERT_NE(at, std::string::npos) << run.questionRow;
  EXPECT_EQ(at + 1, (80 - question.size() - 2) / 2 + 2);  // centred, inside the box border
  EXPECT_EQ(run.platform.screen.TrimmedRowText(13), "under the box");
}

TEST(ChooseDisplayType, QuestionOffersTheOtherThree) {
  EXPECT_EQ(DisplayTypeQuestion(Emulation::kTeletype), " DISPLAY - (A)NSI, A(V)ATAR, OR VT(5)2? ");
  EXPECT_EQ(DisplayTypeQuestion(Emulation::kAvatar), " DISPLAY - (T)ELETYPE, (A)NSI, OR VT(5)2? ");
  EXPECT_EQ(DisplayTypeQuestion(Emulation::kVt52), " DISPLAY - (T)ELETYPE, (A)NSI, OR A(V)ATAR? ");
}

TEST(ChooseDisplayType, KeysSelectInEitherCase) {
  const std::pair<int, std::optional<Emulation>> cases[] = {
      {'t', Emulation::kTeletype}, {'A', Emulation::kAnsi},
      {'V', Emulation::kAvatar},   {'5', Emulation::kVt52},
      {'x', std::nullopt},         {keys::kEscape, std::nullopt},
      {keys::kF1, std::nullopt},   {keys::AltLetter('a'), std::nullopt},
  };
  for (const auto& [key, expected] : cases) EXPECT_EQ(DisplayTypeForKey(key), expected) << key;
  MenuRun run;
  EXPECT_EQ(run.Choose(Emulation::kVt52, '5'), Emulation::kVt52);  // its own letter keeps it
}

}  // namespace
}  // namespace korvelt
