// Finding programs as named and on PATH, the command processor, and RunProgram's results.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/child_programs.h"
#include "platform/fake_platform.h"
#include "support/temp_directory.h"

namespace korvelt {
namespace {

namespace fs = std::filesystem;

class ChildPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(directory / "bin");
    MakeFile("bin/tool", fs::perms::owner_all);
    MakeFile("bin/notes", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directory(directory / "bin/folder");
    fs::create_directory(directory / "bin/sub");
    MakeFile("bin/sub/deeper", fs::perms::owner_all);
    platform.environment.Set("PATH", "::" + (directory / "missing").string() + ":" + (directory / "bin").string());
  }
  void MakeFile(const std::string& name, fs::perms perms) {
    std::ofstream(directory / name) << "#!/bin/sh\n";
    fs::permissions(directory / name, perms);
  }
  ErrorReporter Recorder() {
    return
        [this](ErrorNumber error, std::string_view text) { errors.emplace_back(NumberOf(error), std::string(text)); };
  }

  FakePlatform platform;
  testing::TempDirectory scratch;
  const fs::path directory{scratch.Path()};
  std::vector<std::pair<int, std::string>> errors;
};

TEST_F(ChildPrograms, FindsProgramsAsNamedThenOnPath) {
  std::string bin = (directory / "bin").string();
  struct Case {
    std::string name;
    bool found;
    std::string result;
  };
  const Case cases[] = {
      {"tool", true, bin + "/tool"},       {bin + "/tool", true, bin + "/tool"},
      {"notes", false, "notes"},            // not executable
      {"folder", false, "folder"},          // not a file
      {"bin/tool", true, "bin/tool"},       // as named, from the current directory
      {"sub/deeper", false, "sub/deeper"},  // a name with '/' is never looked for on PATH
      {"nosuch", false, "nosuch"},
  };
  for (const Case& c : cases) {
    std::string name = c.name;
    EXPECT_EQ(FindProgram(name, platform.environment), c.found) << c.name;
    EXPECT_EQ(name, c.result) << c.name;
  }
}

TEST_F(ChildPrograms, CommandProcessorIsComspecThenShell) {
  EXPECT_EQ(CommandProcessor(platform.environment), "/bin/sh");
  platform.environment.Set("SHELL", "/bin/bash");
  EXPECT_EQ(CommandProcessor(platform.environment), "/bin/bash");
  platform.environment.Set("COMSPEC", (directory / "bin/tool").string());
  EXPECT_EQ(CommandProcessor(platform.environment), (directory / "bin/tool").string());
  std::string name;
  EXPECT_TRUE(FindProgram(name, platform.environment));
  EXPECT_EQ(name, (directory / "bin/tool").string());
}

TEST_F(ChildPrograms, RunProgramResults) {
  platform.children.cannedResult = {true, 300};
  EXPECT_EQ(RunProgram(platform, Recorder(), "tool", "a  b"), 300 & 0xFF);
  ASSERT_EQ(platform.children.commands.size(), 1u);
  EXPECT_EQ(platform.children.commands[0], (std::vector<std::string>{(directory / "bin/tool").string(), "a", "b"}));

  EXPECT_EQ(RunProgram(platform, Recorder(), "bin/nosuch.exe", ""), 0);
  EXPECT_EQ(errors, (std::vector<std::pair<int, std::string>>{{31, "nosuch.exe"}}));
  EXPECT_EQ(platform.children.commands.size(), 1u);
}

TEST_F(ChildPrograms, MissingCommandProcessorIsSaidOnScreen) {
  platform.environment.Set("COMSPEC", (directory / "gone").string());
  platform.screen.SetWindow(Window{5, 5, 60, 20});
  platform.keyboard.Type("x");
  EXPECT_EQ(RunProgram(platform, Recorder(), "", ""), 0);
  EXPECT_EQ(platform.screen.TrimmedRowText(1), "Cannot shell to DOS as command processor cannot be found.");
  EXPECT_EQ(platform.screen.TrimmedRowText(2), "Press any key to return...");
  EXPECT_EQ(platform.keyboard.Waiting(), 0u);
  EXPECT_EQ(platform.screen.GetWindow(), (Window{5, 5, 60, 20}));
  EXPECT_TRUE(errors.empty());
}

// Records what each child would see of the environment when it starts.
struct PromptRecorder : ChildRunner {
  explicit PromptRecorder(Environment& environment) : environment_(environment) {}
  Result Run(const std::vector<std::string>& argv) override {
    commands.push_back(argv);
    prompts.push_back(environment_.Get("PROMPT") + "|" + environment_.Get("PS1"));
    return {true, 0};
  }
  Environment& environment_;
  std::vector<std::vector<std::string>> commands;
  std::vector<std::string> prompts;
};

struct PlatformRecordingPrompts : FakePlatform {
  PromptRecorder recorder{environment};
  ChildRunner& Children() override { return recorder; }
};

TEST(DosShell, PromptSaysKorveltWaitsAndComesBack) {
  PlatformRecordingPrompts platform;
  platform.environment.Set("COMSPEC", "/bin/sh");
  platform.environment.Set("PROMPT", "$p$g");
  platform.screen.WriteText(1, 9, "menu", 0x1F);
  platform.screen.SetCursor(7, 9);
  ScreenBuffer::Saved before = platform.screen.Save();
  DosShell(platform, false);
  DosShell(platform, true);
  ASSERT_EQ(platform.recorder.commands.size(), 2u);
  EXPECT_EQ(platform.recorder.prompts[0], "[KORVELT] $p$g|[KORVELT] \\w> ");
  EXPECT_EQ(platform.recorder.prompts[1], "[KORVELT ON-LINE!] $p$g|[KORVELT ON-LINE!] \\w> ");
  const std::vector<std::string>& online = platform.recorder.commands[1];
  ASSERT_EQ(online.size(), 6u);
  EXPECT_EQ(online[3], "/bin/sh") << "the shell is an argument of the notice's printer";
  EXPECT_EQ(online[4], "  Enter EXIT to return to KORVELT...  ");
  EXPECT_EQ(online[5], "  YOU ARE ON LINE!  ");
  EXPECT_EQ(platform.recorder.commands[0][5], "");
  EXPECT_EQ(platform.environment.Get("PROMPT"), "$p$g");
  EXPECT_FALSE(platform.environment.Has("PS1")) << "a prompt that was not there is removed again";
  EXPECT_EQ(platform.screen.AllCells(), before.cells);
  EXPECT_EQ(platform.screen.CursorColumn(), 7);
}

}  // namespace
}  // namespace korvelt
