// The scroll-back buffer dumped to AUTO.BUF as the program ends, when the setting asks.
#include <gtest/gtest.h>

#include "app/program.h"
#include "platform/fake_platform.h"
#include "platform/files.h"
#include "platform/key_codes.h"
#include "support/screen_script.h"
#include "support/temp_directory.h"
#include "terminal/look_back.h"

namespace korvelt {
namespace {

TEST(AutoBufferDump, WrittenAtTheNormalExitAndBeforeAFatalReportOnlyWhenSet) {
  struct Case {
    bool bufferDumping, fatal;
    int exitCode;
  } cases[] = {{true, false, 0}, {true, true, 1}, {false, false, 0}, {false, true, 1}};
  for (const Case& c : cases) {
    testing::TempDirectory dir;
    FakePlatform platform;
    Program program(platform, [](const std::string&) {});
    Settings settings;
    ApplyDefaults(settings, dir.Path());
    settings.bufferDumping = c.bufferDumping;
    std::vector<uint8_t> record;
    EncodeSettings(settings, record);
    ASSERT_EQ(WriteFileReplacing(dir.File("KORVELT.CFG"), record), WriteResult::kOk);
    program.SetMenuAction(3, [&] {
      program.GetLookBack().Add("CONNECT 38400");
      program.GetLookBack().Add("Welcome aboard");
      if (c.fatal) throw std::runtime_error("AutoDialMenu");
    });
    testing::ScreenScript script(platform);
    script.When("KORVELT MAIN MENU", {keys::F(4)})
        .When("KORVELT MAIN MENU", {keys::F(10)})
        .When("QUIT KORVELT? (Y/N)", "Y");
    EXPECT_EQ(program.Run({}), c.exitCode);
    auto dump = ReadWholeFile(dir.File("AUTO.BUF"));
    if (!c.bufferDumping) {
      EXPECT_FALSE(dump.has_value());
      continue;
    }
    ASSERT_TRUE(dump.has_value()) << "fatal " << c.fatal;
    EXPECT_EQ(std::string(dump->begin(), dump->end()), "CONNECT 38400\r\nWelcome aboard\r\n");
  }
}

}  // namespace
}  // namespace korvelt
