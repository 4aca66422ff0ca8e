// The key reader on the fake platform: pending keys, pauses, mouse codes, hooks,
// macro keys and bracketed commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "automation/key_reader.h"
#include "platform/fake_platform.h"
#include "platform/key_codes.h"
#include "platform/process_runner.h"
#include "support/temp_directory.h"

namespace korvelt {
namespace {

namespace fs = std::filesystem;

class KeyReaderTest : public ::testing::Test {
 protected:
  KeyReaderTest()
      : reader(platform, [this](ErrorNumber error, std::string_view text) {
          errors.emplace_back(NumberOf(error), std::string(text));
        }) {}
  int64_t Now() const { return platform.clock.MonotonicMs(); }

  FakePlatform platform;
  std::vector<std::pair<int, std::string>> errors;
  KeyReader reader;
};

TEST_F(KeyReaderTest, PendingKeysComeBeforeTheKeyboard) {
  platform.keyboard.Type("k");
  reader.SetPendingKeys("ab");
  EXPECT_TRUE(reader.KeyAvailable());
  EXPECT_EQ(reader.ReadKey(), 'a');
  EXPECT_EQ(reader.ReadKey(), 'b');
  EXPECT_EQ(reader.ReadKey(), 'k');
  EXPECT_FALSE(reader.KeyAvailable());
  reader.SetPendingKeys(std::string(300, 'x'));
  EXPECT_EQ(reader.PendingKeys().size(), 255u);
}

TEST_F(KeyReaderTest, TildesPauseHalfASecond) {
  struct Case {
    std::string pending;
    std::vector<int> keys;
    int64_t pauseMs;
  };
  const Case cases[] = {
      {"~~X", {'X'}, 1000},
      {"a~", {'a', '~'}, 500},  // a last tilde is typed after its pause
      {"~", {'~'}, 500},
  };
  for (const Case& c : cases) {
    reader.SetPendingKeys(c.pending);
    int64_t start = Now();
    std::vector<int> keys;
    while (reader.KeyAvailable()) keys.push_back(reader.ReadKey());
    EXPECT_EQ(keys, c.keys) << c.pending;
    EXPECT_EQ(Now() - start, c.pauseMs) << c.pending;
  }
}

// The file list's names are typed as they stand: PROGRA~1.ZIP keeps its tilde.
TEST_F(KeyReaderTest, PendingTextTypesItsTildes) {
  reader.SetPendingText("PROGRA~1.ZIP\r");
  int64_t start = Now();
  std::string typed;
  while (reader.KeyAvailable()) typed += static_cast<char>(reader.ReadKey());
  EXPECT_EQ(typed, "PROGRA~1.ZIP\r");
  EXPECT_EQ(Now() - start, 0);
  reader.SetPendingKeys("~x");
  EXPECT_EQ(reader.ReadKey(), 'x') << "other pending keys pause again";
}

TEST_F(KeyReaderTest, ZeroInPendingKeysAnnouncesAScanCode) {
  reader.SetPendingKeys(
      std::string("\0H\0\x01"
                  "\0\x8c"
                  "z",
                  7));
  EXPECT_EQ(reader.ReadKey(), keys::kUp);
  EXPECT_EQ(reader.ReadKey(), 146) << "scan code 1 is no key and is skipped; 140 gives 146";
  EXPECT_EQ(reader.ReadKey(), 'z');
}

TEST_F(KeyReaderTest, MouseGivesKeyCodes) {
  using Kind = MouseEvent::Kind;
  platform.keyboard.Click({Kind::kLeftPress, 40, 13});
  platform.keyboard.Click({Kind::kRelease, 40, 13});
  platform.keyboard.Click({Kind::kRightPress, 40, 13});
  platform.keyboard.Click({Kind::kMove, 41, 14});  // one cell: not yet a movement
  platform.keyboard.Click({Kind::kMove, 43, 14});
  platform.keyboard.Click({Kind::kMove, 44, 16});
  platform.keyboard.Click({Kind::kMove, 44, 14});
  platform.keyboard.Click({Kind::kMove, 41, 14});
  const int expected[] = {keys::kMouseLeftButton, keys::kMouseRightButton, keys::kMouseRight,
                          keys::kMouseDown,       keys::kMouseUp,          keys::kMouseLeft};
  for (int code : expected) EXPECT_EQ(reader.ReadKey(), code);
  EXPECT_FALSE(reader.KeyAvailable());
  platform.keyboard.Click({Kind::kRightPress, 41, 14});
  EXPECT_TRUE(reader.KeyAvailable()) << "a polling screen sees the click";
  platform.keyboard.Type("k");
  EXPECT_EQ(reader.ReadKey(), keys::kMouseRightButton);
  EXPECT_EQ(reader.ReadKey(), 'k');
}

TEST_F(KeyReaderTest, HooksSeeTheWaitAndEveryKey) {
  int idleCalls = 0;
  reader.SetIdleHook([&] {
    if (++idleCalls == 3) platform.keyboard.Type("a");
  });
  std::vector<int> seen;
  {
    PressedHookScope scope(reader, [&](int key) {
      seen.push_back(key);
      return key == 'a' ? 'B' : key;
    });
    EXPECT_EQ(reader.ReadKey(), 'B');
  }
  EXPECT_EQ(idleCalls, 3);
  EXPECT_GE(Now() - 1000000, 2 * KeyReader::kIdleHookIntervalMs) << "the wait blocks between idle calls";
  platform.keyboard.Type("c");
  EXPECT_EQ(reader.ReadKey(), 'c') << "the scope put the empty hook back";
  EXPECT_EQ(seen, std::vector<int>{'a'});
}

TEST_F(KeyReaderTest, WaitingWithoutIdleHookBlocks) {
  platform.events.onIdle = [&] { platform.keyboard.Type("q"); };
  int waitsBefore = platform.events.waits;
  EXPECT_EQ(reader.ReadKey(), 'q');
  EXPECT_EQ(platform.events.waits - waitsBefore, 1);
}

TEST_F(KeyReaderTest, TerminationEndsTheWait) {
  platform.events.terminationRequested = true;
  EXPECT_THROW(reader.ReadKey(), TerminationSignal);
}

TEST_F(KeyReaderTest, MacroKeysFillPendingKeys) {
  reader.SetPendingKeys("old");
  EXPECT_FALSE(reader.PlayMacroKey(keys::kAltF1)) << "no macros yet";
  reader.SetMacroExpander([](int number) { return number == 20 ? std::string() : "m" + std::to_string(number); });
  EXPECT_FALSE(reader.PlayMacroKey(keys::kF1));
  EXPECT_EQ(reader.PendingKeys(), "old");
  EXPECT_TRUE(reader.PlayMacroKey(keys::kAltF1));
  EXPECT_EQ(reader.PendingKeys(), "m1");
  EXPECT_TRUE(reader.PlayMacroKey(keys::kCtrlF1));
  EXPECT_EQ(reader.PendingKeys(), "m11");
  EXPECT_TRUE(reader.PlayMacroKey(keys::kCtrlF1 + 9));
  EXPECT_EQ(reader.PendingKeys(), "") << "an unassigned macro types nothing";
}

TEST_F(KeyReaderTest, QuitRequestTypesTheLeavingKeys) {
  reader.TypeQuitKeysIfRequested();
  EXPECT_EQ(reader.PendingKeys(), "");
  reader.QuitRequested() = true;
  reader.TypeQuitKeysIfRequested();
  EXPECT_EQ(reader.PendingKeys(), "\x1b\x1bY");
}

TEST_F(KeyReaderTest, UnpairedCommandBracketIsAKey) {
  reader.SetPendingKeys(
      "\xff"
      "ab");
  EXPECT_EQ(reader.ReadKey(), 255);
  EXPECT_EQ(reader.ReadKey(), 'a');
  EXPECT_TRUE(platform.children.commands.empty());
}

class KeyReaderCommands : public KeyReaderTest {
 protected:
  void SetUp() override {
    platform.children.runForReal = true;
    platform.environment.Set("PATH", "/usr/bin:/bin");
    platform.environment.Set("COMSPEC", "/bin/sh");
    platform.screen.WriteText(1, 5, "the screen before", 0x1E);
    platform.screen.SetWindow(Window{2, 3, 70, 20});
  }

  testing::TempDirectory scratch;
  const fs::path directory{scratch.Path()};
};

TEST_F(KeyReaderCommands, FoundProgramRunsDirectlyAndTheScreenComesBack) {
  ScreenBuffer::Saved before = platform.screen.Save();
  std::string target = (directory / "made.txt").string();
  reader.SetPendingKeys(
      "\xff"
      "touch " +
      target +
      "\xff"
      "A");
  EXPECT_EQ(reader.ReadKey(), 'A');
  ASSERT_EQ(platform.children.commands.size(), 1u);
  EXPECT_EQ(platform.children.commands[0], (std::vector<std::string>{"/usr/bin/touch", target}));
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(platform.screen.AllCells(), before.cells);
  EXPECT_EQ(platform.screen.GetWindow(), (Window{2, 3, 70, 20}));
  EXPECT_TRUE(errors.empty());
}

TEST_F(KeyReaderCommands, OtherCommandsGoThroughTheShell) {
  std::string target = (directory / "shell.txt").string();
  std::string command = "if true; then echo hi > " + target + "; fi";
  reader.SetPendingKeys("\xff" + command + "\xff");
  EXPECT_EQ(reader.ReadKey(), 0) << "nothing left pending after the command";
  ASSERT_EQ(platform.children.commands.size(), 1u);
  EXPECT_EQ(platform.children.commands[0], (std::vector<std::string>{"/bin/sh", "-c", command}));
  std::ifstream written(target);
  std::string line;
  std::getline(written, line);
  EXPECT_EQ(line, "hi");
  EXPECT_TRUE(errors.empty());
}

TEST_F(KeyReaderCommands, CommandThatCannotRunIsErrorThirtyOne) {
  reader.SetPendingKeys(
      "\xff"
      "nosuchprogram_korvelt -x\xff"
      "z");
  EXPECT_EQ(reader.ReadKey(), 'z');
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], std::make_pair(31, std::string("nosuchprogram_korvelt")));

  errors.clear();
  platform.children.runForReal = false;
  platform.children.cannedResult = {false, 0};
  reader.SetPendingKeys(
      "\xff"
      "touch x\xff");
  EXPECT_EQ(reader.ReadKey(), 0);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], std::make_pair(31, std::string("touch")));
}

// The platform's own child runner, so that commands run the way the program runs them.
struct PlatformWithProcesses : FakePlatform {
  ProcessRunner runner{console, screen, environment};
  ChildRunner& Children() override { return runner; }
};

TEST(KeyReaderProcesses, CommandsRunAndTheTerminalComesBack) {
  testing::TempDirectory scratch;
  PlatformWithProcesses platform;
  platform.environment.Set("PATH", "/usr/bin:/bin");
  std::vector<int> errors;
  KeyReader reader(platform, [&errors](ErrorNumber error, std::string_view) { errors.push_back(NumberOf(error)); });
  platform.screen.WriteText(1, 5, "the screen before", 0x1E);
  ScreenBuffer::Saved before = platform.screen.Save();
  reader.SetPendingKeys(
      "\xff"
      "touch made.txt\xff"
      "\xff"
      "if true; then echo hi > shell.txt; fi\xff"
      "A");
  EXPECT_EQ(reader.ReadKey(), 'A');
  EXPECT_TRUE(fs::exists(scratch.File("made.txt")));
  EXPECT_EQ(fs::file_size(scratch.File("shell.txt")), 3u);
  EXPECT_EQ(platform.screen.AllCells(), before.cells);
  EXPECT_EQ(platform.console.suspends_, 2);
  EXPECT_EQ(platform.console.resumes_, 2);
  EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace korvelt
