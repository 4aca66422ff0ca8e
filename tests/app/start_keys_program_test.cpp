// KEYS= and MACRO= through the program's start-up, down to the main menu's Macros item.
#include <gtest/gtest.h>

#include "app/program.h"
#include "automation/macro_file.h"
#include "iemsi/iemsi_packet.h"
#include "platform/fake_platform.h"
#include "platform/files.h"
#include "platform/key_codes.h"
#include "support/temp_directory.h"

namespace korvelt {
namespace {

class ProgramStartKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings settings;
    ApplyDefaults(settings, scratch.Path());
    settings.programPath = scratch.Path();
    std::vector<uint8_t> record(kConfigRecordSize, 0);
    EncodeSettings(settings, record);
    ASSERT_EQ(WriteFileReplacing(scratch.Path() + "KORVELT.CFG", record), WriteResult::kOk);
    platform.environment.Set("KORVELT", scratch.Path());
    MacroSet stored;
    stored.Set(2, " [F10]Y");  // past the banner, then quit from the main menu
    SaveMacros(scratch.Path(), stored, [](ErrorNumber, std::string_view) {});
    SaveIemsiPackets(scratch.Path(), IemsiPackets{}, [](ErrorNumber, std::string_view) {});  // no error #18 at start
    platform.events.stallLimitMs = 60 * 1000;
  }
  int Run(const std::vector<std::string>& parameters) {
    Program program(platform, [](const std::string&) {});
    int code = program.Run(parameters);
    macros = program.KeyInput().Macros();
    return code;
  }

  testing::TempDirectory scratch;
  FakePlatform platform;
  MacroSet macros;
};

TEST_F(ProgramStartKeys, MacroReplacesKeysText) {
  // The KEYS= text alone would answer N and leave the program waiting at the menu.
  EXPECT_EQ(Run({"KEYS=[F10]N", "MACRO=2"}), 0);
}

TEST_F(ProgramStartKeys, KeysTextDrivesTheMenusWhenNoMacroStarts) {
  // The second run finds the first run's macro in the file and adds to it.
  std::string expected;
  for (const char* macro : {"MACRO=0", "MACRO=21"}) {
    expected += "hello";
    EXPECT_EQ(Run({"MACRO=2", "KEYS=#[F5][END]hello[F10][F10]Y", macro}), 0) << macro;
    EXPECT_EQ(macros.Get(1), expected) << "F5 opened the macro editor";
    EXPECT_EQ(LoadMacros(scratch.Path(), [](ErrorNumber, std::string_view) {}).Get(1), expected);
  }
}

TEST_F(ProgramStartKeys, TheFirstStartKeyEndsTheBanner) {
  // "#" ends the banner; F1 then opens the directory, not its help page.
  std::string shown;
  platform.events.onIdle = [&] {
    if (!shown.empty()) return;
    for (int row = 1; row <= 25; ++row) shown += platform.screen.RowText(row) + "\n";
    for (int key : {keys::kEscape, keys::F(10), int{'Y'}}) platform.keyboard.Press(key);
  };
  EXPECT_EQ(Run({"KEYS=#[F1]"}), 0);
  EXPECT_EQ(shown.find("DIALLING DIRECTORY COMMANDS"), std::string::npos) << shown;
  EXPECT_NE(shown.find("KORVELT.PHN"), std::string::npos) << shown;
}

}  // namespace
}  // namespace korvelt
