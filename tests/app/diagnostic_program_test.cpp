// The DIAG switch: a report appended to KORVELT.DIA in the current directory at each end.
#include <gtest/gtest.h>

#include "app/program.h"
#include "platform/fake_platform.h"
#include "platform/files.h"
#include "platform/key_codes.h"
#include "support/screen_script.h"
#include "support/temp_directory.h"

namespace korvelt {
namespace {

int RunAndQuit(std::vector<std::string> parameters) {
  FakePlatform platform;
  Program program{platform, [](const std::string&) {}};
  testing::ScreenScript script{platform};
  script.When("KORVELT MAIN MENU", {keys::F(10)}).When("QUIT KORVELT? (Y/N)", "Y");
  return program.Run(parameters);
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(DiagSwitch, TwoRunsGiveOneHeaderAndTwoReports) {
  testing::TempDirectory dir;
  Settings settings;
  ApplyDefaults(settings, dir.Path());
  std::vector<uint8_t> record;
  EncodeSettings(settings, record);
  ASSERT_EQ(WriteFileReplacing(dir.File("KORVELT.CFG"), record), WriteResult::kOk);
  ASSERT_EQ(RunAndQuit({}), 0);
  EXPECT_FALSE(FileExists(dir.File("KORVELT.DIA"))) << "only with DIAG";
  ASSERT_EQ(RunAndQuit({"DIAG"}), 0);
  ASSERT_EQ(RunAndQuit({"/diag"}), 0);
  auto data = ReadWholeFile(dir.File("KORVELT.DIA"));
  ASSERT_TRUE(data);
  std::string text(data->begin(), data->end());
  EXPECT_EQ(Count(text, "Internal revision number"), 1u);
  EXPECT_EQ(Count(text, std::string(80, '-') + "\r\nDump file created at "), 2u);
  EXPECT_EQ(Count(text, "LAST CALL"), 0u) << "no call was made";
  EXPECT_EQ(Count(text, "MULTITASKER BEING USED - NO SUPPORTED MULTITASKER\r\n"), 2u);
}

}  // namespace
}  // namespace korvelt
