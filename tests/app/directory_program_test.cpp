// The main menu's first topic opens the dialling directory on the program's state.
#include <gtest/gtest.h>

#include <fstream>

#include "app/program.h"
#include "directory/directory_test_support.h"
#include "platform/fake_platform.h"
#include "platform/files.h"
#include "platform/key_codes.h"
#include "support/screen_script.h"

namespace korvelt {
namespace {

// A configuration of the defaults in the program directory.
void WriteConfiguration(const testing::TempDirectory& dir) {
  Settings settings;
  ApplyDefaults(settings, dir.Path());
  std::vector<uint8_t> record;
  EncodeSettings(settings, record);
  testing::WriteBytes("KORVELT.CFG", record);
}

TEST(DirectoryFromMainMenu, F1OpensTheDirectoryAndLeavingSavesIt) {
  testing::TempDirectory dir;
  WriteConfiguration(dir);
  testing::WriteDirectory("BBS.PHN", {testing::NamedEntry("SUNSET")});

  FakePlatform platform;
  Program program(platform, [](const std::string&) {});
  testing::ScreenScript script(platform);
  script.When("KORVELT MAIN MENU", {keys::F(1)})
      .When("Dialling Directory BBS.PHN", {'N', keys::kEscape})
      .When("KORVELT MAIN MENU", {keys::F(10)})
      .When("QUIT KORVELT? (Y/N)", "Y");
  EXPECT_EQ(program.Run({"DIR=BBS.PHN"}), 0);
  EXPECT_TRUE(script.Finished()) << script.Remaining();
  EXPECT_EQ(FileSize("BBS.PHN"), 222);
  EXPECT_FALSE(FileExists("KORVELT.PHN"));
}

// IMPORT= takes a list into a directory that is not there yet and shows what it took;
// EXPORT= writes a directory back as a list.
TEST(DirectoryFromMainMenu, ImportAndExportSwitches) {
  testing::TempDirectory dir;
  WriteConfiguration(dir);
  std::ofstream("BOARDS.LST") << "[One]\nAddress=one.example\n[Two]\nConnectionType=RLogin\nAddress=two.ex\n"
                                 "[One again]\nAddress=ONE.example:23\n";

  FakePlatform platform;
  platform.environment.Set("KORVELT_NUMBERS", dir.File("KORVELT.NUM"));
  Program program(platform, [](const std::string&) {});
  testing::ScreenScript script(platform);
  script.When("3 boards read, 2 added.", {keys::kEscape})
      .When("KORVELT MAIN MENU", {keys::F(10)})
      .When("QUIT KORVELT? (Y/N)", "Y");
  EXPECT_EQ(program.Run({"IMPORT=BOARDS.LST,NEW", "EXPORT=OUT.LST,NEW"}), 0);
  EXPECT_TRUE(script.Finished()) << script.Remaining();
  EXPECT_EQ(FileSize("NEW.PHN"), 2 * kEntrySize);
  EXPECT_FALSE(FileExists("KORVELT.PHN"));
  std::string exported = testing::Slurp("OUT.LST");
  EXPECT_NE(exported.find("[Two]\n\tConnectionType=RLogin\n\tAddress=two.ex\n\tPort=513\n"), std::string::npos)
      << exported;
}

}  // namespace
}  // namespace korvelt
