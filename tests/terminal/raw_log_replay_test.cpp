// Raw log replay on the fake platform: the same screen as the emulation, the delay and its
// keys, pause, the 1Ah end, a sequence cut by the end of the file, missing and odd files.
#include "terminal/raw_log_replay.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "platform/key_codes.h"
#include "support/screen_script.h"
#include "support/temp_directory.h"
#include "terminal/screen_writer.h"
#include "toolkit/widget_test_support.h"

namespace korvelt {
namespace {

using testing::TempDirectory;

struct ReplayBench {
  TempDirectory dir;
  testing::WidgetBench bench;
  std::vector<std::pair<int, std::string>> errors;
  ReplayContext Context() {
    return ReplayContext{bench.ui, [this](ErrorNumber n, std::string_view t) { errors.emplace_back(NumberOf(n), t); },
                         dir.Path()};
  }
  void WriteLog(std::string_view name, std::string_view bytes) {
    std::ofstream out(dir.File(std::string(name)), std::ios::binary);
    out << bytes;
  }
  ReplayEnd Replay(Emulation emulation) { return ReplayRawLog(Context(), emulation); }
};

// Rows 1..24 as text, then the attribute of every cell.
std::vector<std::string> Rows(const ScreenBuffer& screen) {
  std::vector<std::string> rows;
  for (int row = 1; row <= 24; ++row) {
    rows.push_back(screen.TrimmedRowText(row));
    std::string attributes;
    for (int column = 1; column <= 80; ++column) attributes += static_cast<char>(screen.At(column, row).attribute);
    rows.push_back(attributes);
  }
  return rows;
}

// The screen rows that the emulation alone makes of the bytes, fed in one go.
std::vector<std::string> EmulatedRows(std::string_view bytes, Emulation emulation) {
  ScreenBuffer screen;
  ScreenDisplay display(screen);
  Emulator emulator(display);
  emulator.SetEmulation(emulation);
  screen.SetCursor(1, 1);
  emulator.Feed(bytes);
  return Rows(screen);
}

TEST(ReplayDelayRule, StaysWithinZeroAndNinetyNine) {
  ReplayDelay delay;
  EXPECT_EQ(delay.ms, 3);
  for (int i = 0; i < 5; ++i) delay.Faster();
  EXPECT_EQ(delay.ms, 0) << "+ at 0 stays 0";
  for (int i = 0; i < 120; ++i) delay.Slower();
  EXPECT_EQ(delay.ms, 99) << "- at 99 stays 99";
  EXPECT_EQ(ReplayDelayText(3), "3  ms delay");
  EXPECT_EQ(ReplayDelayText(99), "99 ms delay");
  EXPECT_EQ(ReplayTitle(Emulation::kVt52), "VT52 RAW LOG FILE VIEWER (F1 FOR HELP)");
}

TEST(ReplayScreens, EveryEmulationShowsWhatItShowedLive) {
  struct Case {
    Emulation emulation;
    std::string bytes;
  } cases[] = {
      {Emulation::kAnsi,
       "\x1b[2J\x1b[H\x1b[1;33;44m Title \x1b[0m\r\n\r\n\x1b[1;33mYellow\x1b[0m\r\n\x1b[5;10HAt "
       "10,5\x1b[6n\x1b[s\x1b[1A!\x1b[u?"},
      {Emulation::kAvatar,
       "\x16\x01\x1e"
       "Avatar\x19*\x05\r\n\x16\x08\x03\x04Here"},
      {Emulation::kVt52,
       "\x1b"
       "Y%(VT52\x1b"
       "A^\x1bZ"},
      {Emulation::kTeletype, "plain\r\ntext\x07\r\n"},
  };
  for (const Case& c : cases) {
    ReplayBench b;
    b.WriteLog(InfoOf(c.emulation).rawLogFile, c.bytes);
    EXPECT_EQ(b.Replay(c.emulation), ReplayEnd::kEndOfFile);
    EXPECT_EQ(Rows(b.bench.platform.screen), EmulatedRows(c.bytes, c.emulation)) << InfoOf(c.emulation).name;
    std::string title = b.bench.platform.screen.RowText(25);
    std::string expected = " " + ReplayTitle(c.emulation);
    EXPECT_EQ(title.substr(0, expected.size()), expected);
    EXPECT_EQ(b.bench.platform.screen.At(1, 25).attribute, MakeAttribute(kWhite, kRed));
    EXPECT_EQ(title.substr(64), "3  ms delay     ");
  }
}

TEST(ReplayEnds, AnEndOfTextByteEndsItInsideASequence) {
  ReplayBench b;
  b.WriteLog("RAWLOG.ANS", "AB\x1b[1\x1a;31mCD");
  EXPECT_EQ(b.Replay(Emulation::kAnsi), ReplayEnd::kEndOfFile);
  EXPECT_EQ(b.bench.platform.screen.TrimmedRowText(1), "AB");
}

TEST(ReplayEnds, TheEndOfTheFileEndsASequenceItCutOff) {
  for (std::string cut : {"AB\x1b[3", "AB\x16\x08\x05", "AB\x19"}) {
    ReplayBench b;
    Emulation emulation = cut[2] == 0x1b ? Emulation::kAnsi : Emulation::kAvatar;
    b.WriteLog(InfoOf(emulation).rawLogFile, cut);
    EXPECT_EQ(b.Replay(emulation), ReplayEnd::kEndOfFile);
    EXPECT_EQ(b.bench.platform.screen.TrimmedRowText(1), "AB");
  }
}

TEST(ReplayKeys, DelayKeysPauseAndEscape) {
  ReplayBench b;
  b.WriteLog("RAWLOG.TXT", std::string(400, 'x'));
  auto& platform = b.bench.platform;
  // '-' twice, '+' once, a pause ended by ESC (which only resumes), then ESC stops.
  for (int key : std::initializer_list<int>{'-', '-', '+', 'p', keys::kEscape, keys::kEscape})
    platform.keyboard.Press(key);
  EXPECT_EQ(b.Replay(Emulation::kTeletype), ReplayEnd::kStopped);
  EXPECT_EQ(platform.screen.RowText(25).substr(64, 11), "4  ms delay");
  int shown = 0;
  for (int row = 1; row <= 24; ++row)
    for (char c : platform.screen.TrimmedRowText(row)) shown += c == 'x';
  EXPECT_EQ(shown, 5) << "one byte between keys; the second ESC stopped it";
}

TEST(ReplayKeys, AtDelayZeroEscapeStopsALongLogAtOnce) {
  ReplayBench b;
  b.WriteLog("RAWLOG.TXT", std::string(3 << 20, 'y'));
  auto& platform = b.bench.platform;
  for (int i = 0; i < 3; ++i) platform.keyboard.Press('+');
  platform.keyboard.Press(keys::kEscape);
  int64_t before = platform.clock.MonotonicMs();
  EXPECT_EQ(b.Replay(Emulation::kTeletype), ReplayEnd::kStopped);
  EXPECT_LT(platform.clock.MonotonicMs() - before, 100);
}

TEST(ReplayKeys, KeysTypedAheadAreNotHeldByTheDelay) {
  // A macro's text is waiting in the key source, not on the keyboard: each of its keys is
  // taken at the next look without the delay's wait before it.
  ReplayBench b;
  b.WriteLog("RAWLOG.TXT", std::string(2 << 20, 'z'));
  auto& platform = b.bench.platform;
  b.bench.keys.macros[1] = "+++\x1b";
  platform.keyboard.Press(keys::kAltF1);
  int64_t before = platform.clock.MonotonicMs();
  EXPECT_EQ(b.Replay(Emulation::kTeletype), ReplayEnd::kStopped);
  EXPECT_EQ(platform.clock.MonotonicMs() - before, 0);
  EXPECT_EQ(platform.screen.RowText(25).substr(64, 11), "0  ms delay");
}

TEST(ReplayFiles, AMissingLogIsErrorFortyFiveAndRandomBytesEnd) {
  ReplayBench b;
  EXPECT_EQ(b.Replay(Emulation::kAvatar), ReplayEnd::kMissingFile);
  ASSERT_EQ(b.errors.size(), 1u);
  EXPECT_EQ(b.errors[0], std::make_pair(45, std::string("AVATAR")));

  std::mt19937 random(37);
  std::string noise;
  for (int i = 0; i < 200000; ++i) {
    auto byte = static_cast<char>(random());
    noise += byte == 0x1a ? '\0' : byte;
  }
  for (Emulation emulation : {Emulation::kAnsi, Emulation::kAvatar, Emulation::kVt52}) {
    b.WriteLog(InfoOf(emulation).rawLogFile, noise);
    for (int i = 0; i < 3; ++i) b.bench.Press('+');
    EXPECT_EQ(b.Replay(emulation), ReplayEnd::kEndOfFile) << InfoOf(emulation).name;
  }
  EXPECT_EQ(b.errors.size(), 1u);
}

TEST(RawLogViewerMenu, ChoosesAReplayWaitsAtItsEndAndComesBack) {
  ReplayBench b;
  b.WriteLog("RAWLOG.V52", "VT52 log");
  auto& platform = b.bench.platform;
  struct Cue {
    std::string text;
    std::vector<int> keys;
  };
  // The last byte's key check takes the first 'x'; the wait at the end the second.
  std::vector<Cue> cues = {{"RAW LOG FILE VIEWER MENU", {keys::kDown, keys::kDown, keys::kDown, keys::kEnter}},
                           {"VT52 log", {'x', 'x'}},
                           {"RAW LOG FILE VIEWER MENU", {keys::kEscape}}};
  size_t next = 0;
  platform.events.onIdle = [&] {
    if (next < cues.size() && platform.keyboard.Waiting() == 0 &&
        testing::ScreenShows(platform.screen, cues[next].text))
      for (int key : cues[next++].keys) platform.keyboard.Press(key);
  };
  RawLogViewer(b.Context());
  platform.events.onIdle = nullptr;
  EXPECT_EQ(next, cues.size());
  EXPECT_TRUE(b.errors.empty());
}

}  // namespace
}  // namespace korvelt
