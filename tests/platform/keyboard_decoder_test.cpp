// Terminal key sequences in, key codes and mouse events out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/key_codes.h"
#include "platform/keyboard_decoder.h"

namespace korvelt {
namespace {

using Profile = KeyboardDecoder::Profile;

struct KeyCase {
  const char* name;
  std::string bytes;
  std::vector<int> keys;
  Profile profile = Profile::kXterm;
};

std::vector<int> DrainKeys(KeyboardDecoder& decoder) {
  std::vector<int> keys;
  for (int key = decoder.NextKey(); key >= 0; key = decoder.NextKey()) keys.push_back(key);
  return keys;
}

const std::vector<KeyCase>& Cases() {
  static const std::vector<KeyCase> cases = {
      // xterm and tmux
      {"F1 (SS3)", "\x1bOP", {187}},
      {"F4 (SS3)", "\x1bOS", {190}},
      {"F1 (VT220)", "\x1b[11~", {187}},
      {"F5", "\x1b[15~", {191}},
      {"F10", "\x1b[21~", {196}},
      {"F11", "\x1b[23~", {139}},
      {"Shift-F1", "\x1b[1;2P", {212}},
      {"Shift-F1 (old xterm)", "\x1bO2P", {212}},
      {"Shift-F10", "\x1b[21;2~", {221}},
      {"Ctrl-F1", "\x1b[1;5P", {222}},
      {"Ctrl-F10", "\x1b[21;5~", {231}},
      {"ALT-F1", "\x1b[1;3P", {232}},
      {"ALT-F10", "\x1b[21;3~", {241}},
      {"ALT-Ctrl-F1 counts as ALT", "\x1b[1;7P", {232}},
      {"Up", "\x1b[A", {200}},
      {"Down", "\x1b[B", {208}},
      {"Right", "\x1b[C", {205}},
      {"Left", "\x1b[D", {203}},
      {"Up (application mode)", "\x1bOA", {200}},
      {"Shift-Up is Up", "\x1b[1;2A", {200}},
      {"Ctrl-Up has no code", "\x1b[1;5A", {}},
      {"Ctrl-Left", "\x1b[1;5D", {243}},
      {"Home", "\x1b[H", {199}},
      {"End", "\x1b[F", {207}},
      {"Home (VT220)", "\x1b[1~", {199}},
      {"End (VT220)", "\x1b[4~", {207}},
      {"Home (rxvt)", "\x1b[7~", {199}},
      {"Ins", "\x1b[2~", {210}},
      {"Del", "\x1b[3~", {211}},
      {"PgUp", "\x1b[5~", {201}},
      {"PgDn", "\x1b[6~", {209}},
      {"Ctrl-PgUp", "\x1b[5;5~", {138}},
      {"Ctrl-PgDn", "\x1b[6;5~", {246}},
      {"Ctrl-End", "\x1b[1;5F", {245}},
      {"Ctrl-End (VT220)", "\x1b[4;5~", {245}},
      {"Ctrl-Home", "\x1b[1;5H", {247}},
      {"Shift-Tab", "\x1b[Z", {143}},
      {"keypad Enter", "\x1bOM", {13}},
      {"keypad digit", "\x1bOq", {'1'}},
      {"rxvt Ctrl-F1", "\x1b[11^", {222}},
      {"rxvt Ctrl-Left", "\x1bOd", {243}},
      {"ALT-A",
       "\x1b"
       "a",
       {158}},
      {"ALT-Shift-A",
       "\x1b"
       "A",
       {158}},
      {"ALT-H", "\x1bh", {163}},
      {"ALT-Z", "\x1bz", {172}},
      {"ALT-=", "\x1b=", {137}},
      {"ALT--", "\x1b-", {136}},
      {"ALT-1",
       "\x1b"
       "1",
       {248}},
      {"ALT-0",
       "\x1b"
       "0",
       {135}},
      {"ALT with a key of no code keeps both", "\x1b!", {27, '!'}},
      {"ESC twice", "\x1b\x1b[A", {27, 200}},
      {"meta bit ALT-A", "\xe1x", {158, 'x'}},
      {"meta bit ALT-=", "\xbd", {137}},
      {"Backspace as DEL", "\x7f", {8}},
      {"Backspace as BS", "\x08", {8}},
      {"Ctrl-C is a key", "\x03", {3}},
      {"Enter", "\r", {13}},
      {"NUL has no code", std::string(1, '\0'), {}},
      {"keys around a sequence", "ab\x1b[Ac", {'a', 'b', 200, 'c'}},
      {"UTF-8 e acute", "\xc3\xa9", {130}},
      {"UTF-8 pound", "\xc2\xa3", {156}},
      {"UTF-8 light shade", "\xe2\x96\x91", {176}},
      {"UTF-8 beta as sharp s", "\xce\xb2", {225}},
      {"UTF-8 without a CP437 glyph", "\xe2\x82\xac", {}},
      {"UTF-8 four bytes", "\xf0\x9f\x98\x80z", {'z'}},
      {"query reply is no key", "\x1b[?1;2c", {}},
      {"cursor position report is no key", "\x1b[12;40R", {}},
      {"unknown final", "\x1b[5Y", {}},
      {"over-long sequence dropped", "\x1b[" + std::string(40, '1') + "~x", {'x'}},
      {"control byte ends a sequence", "\x1b[1\r", {13}},
      // the Linux console
      {"Linux F1", "\x1b[[A", {187}, Profile::kLinuxConsole},
      {"Linux F5", "\x1b[[E", {191}, Profile::kLinuxConsole},
      {"Linux F6", "\x1b[17~", {192}, Profile::kLinuxConsole},
      {"Linux Shift-F1", "\x1b[23~", {212}, Profile::kLinuxConsole},
      {"Linux Shift-F2", "\x1b[24~", {213}, Profile::kLinuxConsole},
      {"Linux Shift-F3", "\x1b[25~", {214}, Profile::kLinuxConsole},
      {"Linux Shift-F10", "\x1b[34~", {221}, Profile::kLinuxConsole},
      {"Linux Home", "\x1b[1~", {199}, Profile::kLinuxConsole},
      {"Linux End", "\x1b[4~", {207}, Profile::kLinuxConsole},
  };
  return cases;
}

TEST(KeyboardDecoder, DecodesEachSequenceByteByByte) {
  for (const KeyCase& c : Cases()) {
    KeyboardDecoder decoder(c.profile);
    decoder.Feed(c.bytes, 1000);
    EXPECT_EQ(DrainKeys(decoder), c.keys) << c.name;
    EXPECT_EQ(decoder.DeadlineMs(), -1) << c.name << ": nothing may stay pending";
  }
}

// Whatever the split, and however often the loop looks in between, the result is the same.
TEST(KeyboardDecoder, KeepsItsPlaceAcrossEverySplit) {
  for (const KeyCase& c : Cases()) {
    for (size_t split = 0; split <= c.bytes.size(); ++split) {
      KeyboardDecoder decoder(c.profile);
      decoder.Feed(std::string_view(c.bytes).substr(0, split), 1000);
      decoder.Expire(1000 + KeyboardDecoder::kEscapeWaitMs - 1);
      decoder.Feed(std::string_view(c.bytes).substr(split), 1040);
      decoder.Expire(1040 + KeyboardDecoder::kEscapeWaitMs - 1);
      EXPECT_EQ(DrainKeys(decoder), c.keys) << c.name << " split at " << split;
    }
  }
}

TEST(KeyboardDecoder, LoneEscapeCountsOnlyAfterTheWait) {
  KeyboardDecoder decoder;
  decoder.Feed(0x1B, 5000);
  EXPECT_EQ(decoder.DeadlineMs(), 5000 + KeyboardDecoder::kEscapeWaitMs);
  decoder.Expire(5000 + KeyboardDecoder::kEscapeWaitMs - 1);
  EXPECT_FALSE(decoder.HasKey());
  decoder.Expire(5000 + KeyboardDecoder::kEscapeWaitMs);
  EXPECT_EQ(DrainKeys(decoder), std::vector<int>{27});
  EXPECT_EQ(decoder.DeadlineMs(), -1);

  // ESC, the wait, then a letter: two keys, not ALT.
  decoder.Feed(0x1B, 6000);
  decoder.Expire(6100);
  decoder.Feed('a', 6200);
  EXPECT_EQ(DrainKeys(decoder), (std::vector<int>{27, 'a'}));
}

TEST(KeyboardDecoder, WaitsAsLongAsEscdelayAsks) {
  const std::pair<const char*, int> cases[] = {{"", 50},     {"100", 100}, {"1", 10},      {"99999", 1000},
                                               {"25ms", 50}, {"-5", 50},   {"1234567", 50}};
  for (const auto& [escdelay, wait] : cases) EXPECT_EQ(KeyboardDecoder::EscapeWaitFrom(escdelay), wait) << escdelay;
  KeyboardDecoder decoder(KeyboardDecoder::Profile::kXterm, 200);
  decoder.Feed(0x1B, 0);
  decoder.Feed('[', 150);
  decoder.Feed('A', 300);
  EXPECT_EQ(DrainKeys(decoder), std::vector<int>{200}) << "a slow line still gives whole keys";
}

TEST(KeyboardDecoder, SettlesHalfSequencesAfterTheWait) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<int> keys;
  };
  const Case cases[] = {
      {"ESC O is ALT-O", "\x1bO", {152}},
      {"ESC [ is ESC and [", "\x1b[", {27, '['}},
      {"meta-bit ALT-A alone", "\xe1", {158}},
      {"meta-bit ALT-C alone", "\xc3", {174}},
      {"a broken-off sequence is dropped", "\x1b[1;5", {}},
  };
  for (const Case& c : cases) {
    KeyboardDecoder decoder;
    decoder.Feed(c.bytes, 100);
    EXPECT_FALSE(decoder.HasKey()) << c.name;
    decoder.Expire(100 + KeyboardDecoder::kEscapeWaitMs);
    EXPECT_EQ(DrainKeys(decoder), c.keys) << c.name;
    decoder.Feed('x', 300);
    EXPECT_EQ(DrainKeys(decoder), std::vector<int>{'x'}) << c.name << ": the next key is plain";
  }
}

TEST(KeyboardDecoder, MouseReportsBecomeEvents) {
  using Kind = MouseEvent::Kind;
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<MouseEvent> event;
  };
  auto x10 = [](int button, int column, int row) {
    return std::string("\x1b[M") + static_cast<char>(32 + button) + static_cast<char>(32 + column) +
           static_cast<char>(32 + row);
  };
  const Case cases[] = {
      {"SGR left press", "\x1b[<0;10;5M", MouseEvent{Kind::kLeftPress, 10, 5}},
      {"SGR release", "\x1b[<0;10;5m", MouseEvent{Kind::kRelease, 10, 5}},
      {"SGR right press", "\x1b[<2;80;25M", MouseEvent{Kind::kRightPress, 80, 25}},
      {"SGR drag", "\x1b[<32;12;6M", MouseEvent{Kind::kMove, 12, 6}},
      {"SGR motion without button", "\x1b[<35;3;4M", MouseEvent{Kind::kMove, 3, 4}},
      {"SGR wheel ignored", "\x1b[<64;1;1M", std::nullopt},
      {"SGR middle ignored", "\x1b[<1;1;1M", std::nullopt},
      {"X10 left press", x10(0, 10, 5), MouseEvent{Kind::kLeftPress, 10, 5}},
      {"X10 release", x10(3, 1, 2), MouseEvent{Kind::kRelease, 1, 2}},
  };
  for (const Case& c : cases) {
    KeyboardDecoder decoder;
    decoder.Feed(c.bytes + "k", 100);
    std::optional<MouseEvent> event = decoder.NextMouse();
    ASSERT_EQ(event.has_value(), c.event.has_value()) << c.name;
    if (event) {
      EXPECT_EQ(event->kind, c.event->kind) << c.name;
      EXPECT_EQ(event->column, c.event->column) << c.name;
      EXPECT_EQ(event->row, c.event->row) << c.name;
    }
    EXPECT_FALSE(decoder.HasMouse()) << c.name;
    EXPECT_EQ(DrainKeys(decoder), std::vector<int>{'k'}) << c.name << ": no stray keys";
  }
}

TEST(KeyboardDecoder, KeepsOnlyTheLatestUnreadMouseEvents) {
  KeyboardDecoder decoder;
  for (int column = 1; column <= 100; ++column) decoder.Feed("\x1b[<32;" + std::to_string(column) + ";1M", 0);
  EXPECT_EQ(decoder.MouseReports(), 100u);
  int events = 0, firstColumn = 0;
  while (auto event = decoder.NextMouse()) {
    if (events++ == 0) firstColumn = event->column;
  }
  EXPECT_EQ(events, static_cast<int>(KeyboardDecoder::kMaxQueuedMouseEvents));
  EXPECT_EQ(firstColumn, 100 - events + 1);
}

TEST(KeyboardDecoder, SingleByteTerminalsSendTheirOwnCharacters) {
  std::array<char32_t, 128> latin1{};
  for (int i = 0; i < 128; ++i) latin1[i] = static_cast<char32_t>(0x80 + i);
  KeyboardDecoder decoder;
  decoder.UseSingleByteCharacterSet(latin1);
  decoder.Feed(
      "\xe9\xa3\xa4x\x1b"
      "a",
      0);  // e-acute, pound, a currency sign CP437 lacks
  EXPECT_EQ(DrainKeys(decoder), (std::vector<int>{130, 156, 'x', 158}));
}

TEST(KeyboardDecoder, ResetForgetsPendingInput) {
  KeyboardDecoder decoder;
  decoder.Feed("ab\x1b[1", 100);
  decoder.Reset();
  EXPECT_FALSE(decoder.HasKey());
  EXPECT_EQ(decoder.DeadlineMs(), -1);
  decoder.Feed("A", 200);
  EXPECT_EQ(DrainKeys(decoder), std::vector<int>{'A'});
}

TEST(KeyboardDecoder, ProfileFollowsTheTerminal) {
  EXPECT_EQ(KeyboardDecoder::ProfileForTerminal("linux"), Profile::kLinuxConsole);
  EXPECT_EQ(KeyboardDecoder::ProfileForTerminal("rxvt-unicode-256color"), Profile::kLinuxConsole);
  EXPECT_EQ(KeyboardDecoder::ProfileForTerminal("xterm-256color"), Profile::kXterm);
  EXPECT_EQ(KeyboardDecoder::ProfileForTerminal("tmux-256color"), Profile::kXterm);
  EXPECT_EQ(KeyboardDecoder::ProfileForTerminal("screen"), Profile::kXterm);
}

}  // namespace
}  // namespace korvelt
