// Child programs, the printer, the speaker and the system name on the real machine.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/fake_platform.h"
#include "platform/process_runner.h"
#include "platform/system_services.h"

namespace korvelt {
namespace {

namespace fs = std::filesystem;

struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "korvelt-test-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path); }
  fs::path Write(const std::string& name, const std::string& text, bool executable) const {
    fs::path file = path / name;
    std::ofstream(file) << text;
    chmod(file.c_str(), executable ? 0755 : 0644);
    return file;
  }
};

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct RunnerFixture : ::testing::Test {
  HeadlessConsole console;
  ScreenBuffer screen;
  FakeEnvironment environment;
  ProcessRunner runner{console, screen, environment};
  RunnerFixture() { environment.Set("PATH", "/usr/bin:/bin"); }
};

TEST_F(RunnerFixture, KeepsExitCodesAndHandsTheTerminalOver) {
  struct Case {
    std::vector<std::string> argv;
    int exitCode;
  };
  const Case cases[] = {{{"sh", "-c", "exit 3"}, 3}, {{"true"}, 0}, {{"sh", "-c", "kill -9 $$"}, 128 + 9}};
  for (const Case& c : cases) {
    ChildRunner::Result result = runner.Run(c.argv);
    EXPECT_TRUE(result.started) << c.argv.back();
    EXPECT_EQ(result.exitCode, c.exitCode) << c.argv.back();
  }
  EXPECT_EQ(console.suspends_, 3);
  EXPECT_EQ(console.resumes_, 3);
}

TEST_F(RunnerFixture, ProgramsThatCannotRunAreNotStarted) {
  TempDir dir;
  fs::path notABinary = dir.Write("plain-text", "just words\n", true);
  EXPECT_FALSE(runner.Run({"korvelt-no-such-program"}).started);
  EXPECT_FALSE(runner.Run({notABinary.string()}).started) << "exec fails after the fork";
  EXPECT_FALSE(runner.Run({}).started);
}

TEST_F(RunnerFixture, PassesArgumentsWithoutAShell) {
  TempDir dir;
  fs::path out = dir.path / "out";
  ChildRunner::Result result = runner.Run({"sh", "-c", "printf '%s|' \"$@\" > \"$0\"", out.string(), "a b", "$HOME;"});
  EXPECT_TRUE(result.started);
  EXPECT_EQ(ReadFile(out), "a b|$HOME;|");
}

TEST(FindProgram, LooksAsGivenThenOnThePath) {
  TempDir dir;
  fs::path tool = dir.Write("tool", "#!/bin/sh\n", true);
  dir.Write("data", "", false);
  fs::create_directory(dir.path / "subdir");
  std::string path = "::" + dir.path.string() + ":/bin";
  EXPECT_EQ(ProcessRunner::FindProgram("tool", path), tool.string());
  EXPECT_EQ(ProcessRunner::FindProgram(tool.string(), ""), tool.string()) << "a path is used as it stands";
  EXPECT_EQ(ProcessRunner::FindProgram("sh", path), "/bin/sh");
  EXPECT_EQ(ProcessRunner::FindProgram("data", path), "") << "not executable";
  EXPECT_EQ(ProcessRunner::FindProgram("subdir", path), "") << "a directory is no program";
  EXPECT_EQ(ProcessRunner::FindProgram((dir.path / "missing").string(), path), "");
  EXPECT_EQ(ProcessRunner::FindProgram("", path), "");

  fs::path before = fs::current_path();
  fs::current_path(dir.path);
  EXPECT_EQ(ProcessRunner::FindProgram("tool", "/bin"), "./tool") << "the current directory comes first";
  fs::current_path(before);
}

TEST(FilePrinter, AppendsToTheNamedFile) {
  TempDir dir;
  fs::path file = dir.Write("printer.txt", "old ", false);
  FakeEnvironment environment;
  FilePrinter printer(environment);
  EXPECT_EQ(printer.Status(), PrinterStatus::kOffLine) << "no printer set";
  EXPECT_FALSE(printer.Write("lost"));
  environment.Set(FilePrinter::kVariable, file.string());
  EXPECT_EQ(printer.Status(), PrinterStatus::kReady);
  EXPECT_TRUE(printer.Write("line 1\r\n"));
  EXPECT_TRUE(printer.Write("line 2\r\n"));
  printer.EndJob();
  EXPECT_EQ(ReadFile(file), "old line 1\r\nline 2\r\n");
  environment.Set(FilePrinter::kVariable, (dir.path / "no-such-dir" / "p").string());
  EXPECT_EQ(printer.Status(), PrinterStatus::kOffLine);
  EXPECT_FALSE(printer.Write("x"));
}

TEST(FilePrinter, PipesIntoACommand) {
  TempDir dir;
  fs::path out = dir.path / "printed";
  FakeEnvironment environment;
  environment.Set(FilePrinter::kVariable, "|cat > '" + out.string() + "'; echo noise");
  FilePrinter printer(environment);
  EXPECT_EQ(printer.Status(), PrinterStatus::kReady);
  EXPECT_TRUE(printer.Write("page one\f"));
  printer.EndJob();
  EXPECT_EQ(ReadFile(out), "page one\f");
}

class BellConsole : public HeadlessConsole {
 public:
  void Bell() override { ++bells; }
  int bells = 0;
};

TEST(TerminalSpeaker, RecordsTonesRingsTheBellAndTakesItsTime) {
  FakePlatform platform;
  BellConsole console;
  TerminalSpeaker speaker(console, platform.events, platform.clock);
  int64_t start = platform.clock.MonotonicMs();
  speaker.Sound(800, 150);
  speaker.Sound(600, 100);
  speaker.Sound(0, 40);
  EXPECT_EQ(speaker.Tones(), (std::vector<Speaker::Tone>{{800, 150}, {600, 100}, {0, 40}}));
  EXPECT_EQ(platform.clock.MonotonicMs() - start, 290);
  EXPECT_EQ(console.bells, 2) << "silence rings nothing";
  speaker.Sound(1000, 10);
  speaker.Sound(1200, 10);
  EXPECT_EQ(console.bells, 3) << "tones in quick succession ring once";
}

TEST(OsName, IsTheSystemNameAndItsReleaseNumber) {
  struct Case {
    const char* system;
    const char* release;
    const char* name;
  };
  const Case cases[] = {{"Linux", "6.1.0-18-amd64", "Linux 6.1"},
                        {"Linux", "6.18.3", "Linux 6.18"},
                        {"Linux", "5", "Linux 5"},
                        {"Linux", "4.", "Linux 4"},
                        {"Linux", "", "Linux"},
                        {"AVeryLongSystemName", "1.2", "AVeryLongSystem"}};
  for (const Case& c : cases) EXPECT_EQ(OsNameFrom(c.system, c.release), c.name) << c.release;
  std::string machine = MachineOsName();
  EXPECT_LE(machine.size(), 15u);
  EXPECT_FALSE(machine.empty());
}

}  // namespace
}  // namespace korvelt
