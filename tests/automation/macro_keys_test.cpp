// The start-up keys: KEYS= and MACRO= in their order, and macro keys through the reader.
#include <gtest/gtest.h>

#include <filesystem>

#include "automation/macro_keys.h"
#include "platform/fake_platform.h"
#include "platform/key_codes.h"
#include "support/temp_directory.h"

namespace korvelt {
namespace {

namespace fs = std::filesystem;

class StartKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    settings.userName = "Ann Other";
    MacroSet stored;
    stored.Set(1, "ATZ#");
    stored.Set(20, "*FIRST[QUIT]");
    SaveMacros(directory, stored, report);
  }
  std::string ProgramPath() const { return directory.string() + "/"; }

  FakePlatform platform;
  Settings settings;
  ErrorReporter report = [](ErrorNumber, std::string_view) { ADD_FAILURE() << "no error expected"; };
  MacroKeys keys{platform, settings, report, [] { return std::string("pw"); }};
  testing::TempDirectory scratch;
  const fs::path directory{scratch.Path()};
};

TEST_F(StartKeys, MacroReplacesKeysText) {
  struct Case {
    int startMacro;
    std::string pending;
  };
  const Case cases[] = {{0,
                         "\xa0"
                         "x\r"},
                        {21,
                         "\xa0"
                         "x\r"},
                        {-1,
                         "\xa0"
                         "x\r"},
                        {1, "ATZ\r"},
                        {20, "Ann"}};
  for (const Case& c : cases) {
    keys.ApplyKeysSwitch("[ALT-D]x#");
    keys.LoadMacrosAtStart(ProgramPath(), c.startMacro);
    EXPECT_EQ(keys.Reader().PendingKeys(), c.pending) << c.startMacro;
  }
  EXPECT_TRUE(keys.Reader().QuitRequested()) << "macro 20 holds [QUIT]";
}

TEST_F(StartKeys, MacroKeyPressedIsTyped) {
  keys.LoadMacrosAtStart(ProgramPath(), 0);
  platform.keyboard.Press(keys::kAltF1);
  int key = keys.Reader().ReadKey();
  ASSERT_TRUE(keys.Reader().PlayMacroKey(key));
  std::string typed;
  while (keys.Reader().KeyAvailable()) typed += static_cast<char>(keys.Reader().ReadKey());
  EXPECT_EQ(typed, "ATZ\r");
}

}  // namespace
}  // namespace korvelt
