// The IEMSI packets in the whole program: the configuration menu's list, also when the
// menu opens before start-up has read KORVELT.IEM.
#include <gtest/gtest.h>

#include "app/program.h"
#include "iemsi/iemsi_packet.h"
#include "platform/fake_platform.h"
#include "platform/files.h"
#include "platform/key_codes.h"
#include "support/screen_script.h"
#include "support/temp_directory.h"

namespace korvelt {
namespace {

TEST(IemsiProgram, RecoveryMenuShowsAndKeepsTheStoredPackets) {
  testing::TempDirectory dir;
  IemsiPackets stored;
  stored[0].title = "HOME BOARD";
  stored[0].password = "SECRET";
  ASSERT_EQ(WriteFileReplacing(dir.File("KORVELT.IEM"), EncodeIemsiFile(stored), true), WriteResult::kOk);
  FakePlatform platform;
  Program program{platform, [](const std::string&) {}};
  testing::ScreenScript script{platform};
  script.When("WARNING - CONFIGURATION FILE IS CORRUPTED OR MISSING!", " ")
      .When("CONFIGURATION MENU", {keys::F(8)})
      .When("HOME BOARD", {keys::kEscape})
      .When("CONFIGURATION MENU", {keys::F(10)})
      .When("KORVELT MAIN MENU", {keys::F(10)})
      .When("QUIT KORVELT? (Y/N)", "Y");
  EXPECT_EQ(program.Run({}), 0);
  EXPECT_TRUE(script.Finished()) << script.Remaining();
  EXPECT_EQ(LoadIemsiPackets(dir.Path(), [](ErrorNumber, std::string_view) {}), stored);
}

}  // namespace
}  // namespace korvelt
