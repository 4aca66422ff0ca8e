// The program's port: the carrier seen by the start-up and menu warnings, and the exit
// procedure giving the line back with DTR dropped.
#include <gtest/gtest.h>

#include "app/program.h"
#include "platform/exec_line.h"
#include "platform/fake_platform.h"

namespace korvelt {
namespace {

TEST(ProgramPort, CarrierOfTheSelectedPortAndExitDropsDtr) {
  FakePlatform platform;
  platform.environment.Set("KORVELT_COM2", "exec:cat");
  Program program(platform, [](const std::string&) {});
  program.GetSettings().portNumber = 2;
  EXPECT_FALSE(program.CarrierPresent()) << "no line is up before a port is opened";
  ASSERT_TRUE(program.Port().OpenPortWithFifo(2, 38400, 'N', 8, 1)) << program.Port().LastOpenError();
  EXPECT_TRUE(program.CarrierPresent());
  program.GetSettings().portNumber = 1;
  EXPECT_FALSE(program.CarrierPresent());
  program.GetSettings().portNumber = 2;
  program.Port().ClosePort(false);
  EXPECT_TRUE(program.CarrierPresent()) << "a close that keeps DTR keeps the call";
  ASSERT_TRUE(program.Port().OpenPortWithFifo(2, 38400, 'N', 8, 1));
  program.ExitHandler();
  EXPECT_FALSE(program.Port().IsOpen());
  EXPECT_FALSE(program.CarrierPresent());
  EXPECT_EQ(program.Port().Line(2), nullptr);
}

}  // namespace
}  // namespace korvelt
