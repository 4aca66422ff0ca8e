// The main menu's first topic opens the dialling directory on the program's state.
#include <gtest/gtest.h>

#include "app/program.h"
#include "directory/directory_test_support.h"
#include "platform/fake_platform.h"
#include "platform/files.h"
#include "platform/key_codes.h"
#include "support/screen_script.h"

namespace korvelt {
namespace {

TEST(DirectoryFromMainMenu, F1OpensTheDirectoryAndLeavingSavesIt) {
  testing::TempDirectory dir;
  Settings settings;
  ApplyDefaults(settings, dir.Path());
  std::vector<uint8_t> record;
  EncodeSettings(settings, record);
  testing::WriteBytes("KORVELT.CFG", record);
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

}  // namespace
}  // namespace korvelt
