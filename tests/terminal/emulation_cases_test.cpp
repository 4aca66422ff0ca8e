// Emulation rules as tables of bytes and the screens they give, also fed split anywhere.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "terminal/emulation_harness.h"

namespace korvelt {
namespace {

using namespace std::string_literals;
using testing::EmulationHarness;

struct ScreenCase {
  const char* name;
  Emulation emulation;
  std::string input;
  int column, row;                                     // the cursor afterwards
  std::vector<std::pair<int, std::string>> rows = {};  // trimmed row texts
  int attribute = -1;                                  // the current attribute, when checked
  std::vector<std::tuple<int, int, int>> cells = {};   // column, row, attribute
  std::string sent = "";
  char prefill = 0;  // the screen's character before
};

std::ostream& operator<<(std::ostream& out, const ScreenCase& c) { return out << c.name; }

const std::string kRowOfX(80, 'x');

const std::vector<ScreenCase> kCases = {
    // Screen writer.
    {.name = "WrapsPastColumn80",
     .emulation = Emulation::kTeletype,
     .input = std::string(81, 'a'),
     .column = 2,
     .row = 2,
     .rows = {{1, std::string(80, 'a')}, {2, "a"}}},
    {.name = "ControlsAmongHighGlyphsStillAct",
     .emulation = Emulation::kAnsi,
     .input = std::string(15, '\xdb') + "\rx" + std::string(6, '\x80') + "\b\b\ny",
     .column = 7,
     .row = 2,
     .rows = {{1, "x" + std::string(6, '\x80') + std::string(8, '\xdb')}, {2, "     y"}}},
    {.name = "ScrollsAtRow24KeepingRow25",
     .emulation = Emulation::kTeletype,
     .input = "top\r\n" + std::string(23, '\n') + "end",
     .column = 4,
     .row = 24,
     .rows = {{1, kRowOfX}, {23, kRowOfX}, {24, "end"}, {25, kRowOfX}},
     .prefill = 'x'},
    {.name = "BackspaceStopsAtColumn1AndErasesNothing",
     .emulation = Emulation::kTeletype,
     .input = "ab\b\b\bc",
     .column = 2,
     .row = 1,
     .rows = {{1, "cb"}}},
    {.name = "ControlBytesAreGlyphs",
     .emulation = Emulation::kTeletype,
     .input = "\x01\x0c\x1b[1m"s,
     .column = 7,
     .row = 1,
     .rows = {{1, "\x01\x0c\x1b[1m"}},
     .attribute = kWhiteOnBlack},
    {.name = "TeletypeTabIsEightSpaces",
     .emulation = Emulation::kTeletype,
     .input = "ab\tc",
     .column = 12,
     .row = 1,
     .rows = {{1, "ab        c"}}},

    // ANSI cursor moves.
    {.name = "EscapeWithoutBracketShowsBoth",
     .emulation = Emulation::kAnsi,
     .input = "\x1bxy",
     .column = 4,
     .row = 1,
     .rows = {{1, "\x1bxy"}}},
    {.name = "UpPastTheTopStopsOnRow1",
     .emulation = Emulation::kAnsi,
     .input = "\x1b[3;7H\x1b[5A",
     .column = 7,
     .row = 1},
    {.name = "UpOnRow1Ignored", .emulation = Emulation::kAnsi, .input = "\x1b[1;7H\x1b[A", .column = 7, .row = 1},
    {.name = "MovesByCount",
     .emulation = Emulation::kAnsi,
     .input = "\x1b[10;10H\x1b[2A\x1b[3D\x1b[C\x1b[4B",
     .column = 8,
     .row = 12},
    {.name = "RightPastColumn80StopsOnColumn80",
     .emulation = Emulation::kAnsi,
     .input = "\x1b[1;79H\x1b[2C",
     .column = 80,
     .row = 1},
    {.name = "DownNeverScrolls",
     .emulation = Emulation::kAnsi,
     .input = "\x1b[24;1Hz\x1b[B",
     .column = 2,
     .row = 24,
     .rows = {{24, "z"}}},
    {.name = "TwoCharactersPerParameter",
     .emulation = Emulation::kAnsi,
     .input = "\x1b[1;100H",
     .column = 10,
     .row = 1},
    {.name = "MoveCountTakesEveryDigit",
     .emulation = Emulation::kAnsi,
     .input = "\x1b[5;1H\x1b[079C\x1b[010D",
     .column = 70,
     .row = 5},
    {.name = "ThreeDigitRightGoesToColumn80",
     .emulation = Emulation::kAnsi,
     .input = "\x1b[5;1H\x1b[100C",
     .column = 80,
     .row = 5},
    {.name = "ThreeDigitLeftReturnsToColumn1",
     .emulation = Emulation::kAnsi,
     .input = "\x1b[5;30H\x1b[255D",
     .column = 1,
     .row = 5},
    {.name = "ThreeDigitDownCount",
     .emulation = Emulation::kAnsi,
     .input = "\x1b[1;9H\x1b[012B\x1b[010A",
     .column = 9,
     .row = 3},
    {.name = "DownPastTheWindowStopsOnItsLastRow",
     .emulation = Emulation::kAnsi,
     .input = "\x1b[20;9H\x1b[100B",
     .column = 9,
     .row = 24},
    {.name = "ColumnIsTwoCharactersPastTheFirstSemicolon",
     .emulation = Emulation::kAnsi,
     .input = "\x1b[5;5H\x1b[2;3;4H",
     .column = 1,
     .row = 2},
    {.name = "PositionDefaultsToHome",
     .emulation = Emulation::kAnsi,
     .input = "\x1b[5;5H\x1b[H",
     .column = 1,
     .row = 1},
    {.name = "PositionZeroCountsAsOne",
     .emulation = Emulation::kAnsi,
     .input = "\x1b[5;5H\x1b[0;3f",
     .column = 3,
     .row = 1},
    {.name = "PositionBelowWindowIgnored",
     .emulation = Emulation::kAnsi,
     .input = "\x1b[5;5H\x1b[25;1H",
     .column = 5,
     .row = 5},
    {.name = "ReportSendsPosition",
     .emulation = Emulation::kAnsi,
     .input = "\x1b[5;12H\x1b[6n",
     .column = 12,
     .row = 5,
     .sent = "\x1b[5;12R"},
    {.name = "SaveAndRestore",
     .emulation = Emulation::kAnsi,
     .input = "\x1b[4;9H\x1b[s\x1b[20;1Hab\x1b[u",
     .column = 9,
     .row = 4,
     .rows = {{20, "ab"}}},
    {.name = "RestoreBeforeSaveStays",
     .emulation = Emulation::kAnsi,
     .input = "\x1b[4;9H\x1b[u",
     .column = 9,
     .row = 4},

    // ANSI erasing.
    {.name = "EraseDisplayAnyParameter",
     .emulation = Emulation::kAnsi,
     .input = "\x1b[7;7H\x1b[1J",
     .column = 1,
     .row = 1,
     .rows = {{1, ""}, {24, ""}, {25, kRowOfX}},
     .prefill = 'x'},
    {.name = "FormFeedClearsWindow",
     .emulation = Emulation::kAnsi,
     .input = "\x1b[7;7H\x0c",
     .column = 1,
     .row = 1,
     .rows = {{12, ""}, {25, kRowOfX}},
     .prefill = 'x'},
    {.name = "EraseLineFromCursor",
     .emulation = Emulation::kAnsi,
     .input = "\x1b[2;5H\x1b[2K",
     .column = 5,
     .row = 2,
     .rows = {{1, kRowOfX}, {2, "xxxx"}, {3, kRowOfX}},
     .prefill = 'x'},

    // ANSI attributes.
    {.name = "BoldYellow",
     .emulation = Emulation::kAnsi,
     .input = "\x1b[1;33m",
     .column = 1,
     .row = 1,
     .attribute = MakeAttribute(kYellow, kBlack)},
    {.name = "PlainYellowIsBrown",
     .emulation = Emulation::kAnsi,
     .input = "\x1b[33m",
     .column = 1,
     .row = 1,
     .attribute = MakeAttribute(kBrown, kBlack)},
    {.name = "ZeroResets",
     .emulation = Emulation::kAnsi,
     .input = "\x1b[1;5;33;44m\x1b[0m",
     .column = 1,
     .row = 1,
     .attribute = kWhiteOnBlack},
    {.name = "EmptyResets",
     .emulation = Emulation::kAnsi,
     .input = "\x1b[1;31m\x1b[m\x1b[34m",
     .column = 1,
     .row = 1,
     .attribute = MakeAttribute(kBlue, kBlack)},
    {.name = "WhiteOnBlueThenReverse",
     .emulation = Emulation::kAnsi,
     .input = "\x1b[44;37mA\x1b[7mB",
     .column = 3,
     .row = 1,
     .cells = {{1, 1, MakeAttribute(kLightGrey, kBlue)}, {2, 1, MakeAttribute(kBlue, kLightGrey)}}},
    {.name = "BoldReachesLaterColours",
     .emulation = Emulation::kAnsi,
     .input = "\x1b[1m\x1b[34m",
     .column = 1,
     .row = 1,
     .attribute = MakeAttribute(kBrightBlue, kBlack)},
    {.name = "BoldAfterReverseBrightens",
     .emulation = Emulation::kAnsi,
     .input = "\x1b[31;47;7;1m",
     .column = 1,
     .row = 1,
     .attribute = MakeAttribute(kWhite, kRed)},
    {.name = "NormalIntensityEndsBoldKeepingColours",
     .emulation = Emulation::kAnsi,
     .input = "\x1b[1;33;44mA\x1b[22mB",
     .column = 3,
     .row = 1,
     .cells = {{1, 1, MakeAttribute(kYellow, kBlue)}, {2, 1, MakeAttribute(kBrown, kBlue)}}},
    {.name = "DefaultForegroundAndBackground",
     .emulation = Emulation::kAnsi,
     .input = "\x1b[1;31;44mA\x1b[39mB\x1b[49mC",
     .column = 4,
     .row = 1,
     .cells = {{1, 1, MakeAttribute(kBrightRed, kBlue)},
               {2, 1, MakeAttribute(kWhite, kBlue)},
               {3, 1, MakeAttribute(kWhite, kBlack)}}},
    {.name = "BlinkStaysOn",
     .emulation = Emulation::kAnsi,
     .input = "\x1b[5m\x1b[32m",
     .column = 1,
     .row = 1,
     .attribute = MakeAttribute(kGreen, kBlack, true)},
    {.name = "Concealed",
     .emulation = Emulation::kAnsi,
     .input = "\x1b[1;44m\x1b[8m",
     .column = 1,
     .row = 1,
     .attribute = MakeAttribute(kDarkGrey, kBlack)},
    {.name = "UnknownCodesChangeNothing",
     .emulation = Emulation::kAnsi,
     .input = "\x1b[31m\x1b[4;99;38m",
     .column = 1,
     .row = 1,
     .attribute = MakeAttribute(kRed, kBlack)},

    // How a code is read from its piece: the first two characters, both digits, or 0.
    {.name = "ThirdDigitOfACodeIsIgnored",
     .emulation = Emulation::kAnsi,
     .input = "\x1b[44;310m",
     .column = 1,
     .row = 1,
     .attribute = MakeAttribute(kRed, kBlue)},
    {.name = "NoDigitInTheFirstTwoResets",
     .emulation = Emulation::kAnsi,
     .input = "\x1b[1;31m\x1b[3?;34m",
     .column = 1,
     .row = 1,
     .attribute = MakeAttribute(kBlue, kBlack)},
    {.name = "EmptyFirstPieceResets",
     .emulation = Emulation::kAnsi,
     .input = "\x1b[1;44m\x1b[;31m",
     .column = 1,
     .row = 1,
     .attribute = MakeAttribute(kRed, kBlack)},
    {.name = "EmptyLastPieceResets",
     .emulation = Emulation::kAnsi,
     .input = "\x1b[1;5;44m\x1b[31;m\x1b[32m",
     .column = 1,
     .row = 1,
     .attribute = MakeAttribute(kGreen, kBlack)},
    {.name = "OverlongParametersAreCutAtTheLimit",
     .emulation = Emulation::kAnsi,
     .input = "\x1b[34" + std::string(250, '0') + ";31m",
     .column = 1,
     .row = 1,
     .attribute = MakeAttribute(kBlue, kBlack)},

    // ANSI sequence ends.
    {.name = "UnlistedFinalEndsQuietly",
     .emulation = Emulation::kAnsi,
     .input = "\x1b[?25lok\x1b[=7hX\x1b[2p",
     .column = 4,
     .row = 1,
     .rows = {{1, "okX"}}},
    {.name = "ControlBytesInsideParameters",
     .emulation = Emulation::kAnsi,
     .input = "\x1b[3\r;4Hq",
     .column = 5,
     .row = 1,
     .rows = {{1, "   q"}, {2, ""}}},
    {.name = "EscapeRestartsACutSequence",
     .emulation = Emulation::kAnsi,
     .input = "\x1b[3\x1b[1;32mX",
     .column = 2,
     .row = 1,
     .rows = {{1, "X"}},
     .cells = {{1, 1, MakeAttribute(kBrightGreen, kBlack)}}},
    {.name = "AnsiTabIsEightSpaces",
     .emulation = Emulation::kAnsi,
     .input = "\x1b[1;75H\tz",
     .column = 4,
     .row = 2,
     .rows = {{1, ""}, {2, "  z"}}},

    // Avatar.
    {.name = "RepeatWrites",
     .emulation = Emulation::kAvatar,
     .input = "\x19"
              "A\x03-\x19"
              "B\x00"s,
     .column = 5,
     .row = 1,
     .rows = {{1, "AAA-"}}},
    {.name = "MoveTakesRawBytes", .emulation = Emulation::kAvatar, .input = "\x16\x08\x05\x0a", .column = 10, .row = 5},
    {.name = "MoveOutsideIgnored",
     .emulation = Emulation::kAvatar,
     .input = "\x16\x08\x05\x0a\x16\x08\x19\x01",
     .column = 10,
     .row = 5},
    {.name = "ScrollUpZeroClearsWindow",
     .emulation = Emulation::kAvatar,
     .input = "\x16\x01\x1f\x16\x0a\x00\x01\x01\x18\x50"s,
     .column = 1,
     .row = 1,
     .rows = {{1, ""}, {24, ""}, {25, kRowOfX}},
     .cells = {{80, 24, 0x1F}},
     .prefill = 'x'},
    {.name = "ScrollAreaUpAndDown",
     .emulation = Emulation::kAvatar,
     .input = "a\r\nb\r\nc\r\nd\x16\x0a\x01\x01\x01\x03\x01\x16\x0b\x02\x03\x01\x04\x01",
     .column = 2,
     .row = 4,
     .rows = {{1, "b"}, {2, "c"}, {3, ""}, {4, ""}}},
    {.name = "ScrollAreaClipsToWindow",
     .emulation = Emulation::kAvatar,
     .input = "\x16\x0a\x01\x17\x4e\xff\xff",
     .column = 1,
     .row = 1,
     .rows = {{22, kRowOfX}, {23, kRowOfX}, {24, std::string(77, 'x')}, {25, kRowOfX}},
     .prefill = 'x'},
    {.name = "ClearAreaOneRowTenColumns",
     .emulation = Emulation::kAvatar,
     .input = "\x16\x0c\x1f\x01\x0a",
     .column = 1,
     .row = 1,
     .rows = {{1, ""}, {2, "          " + std::string(70, 'x')}, {3, kRowOfX}},
     .attribute = 0x1F,
     .cells = {{10, 2, 0x1F}, {11, 2, kWhiteOnBlack}},
     .prefill = 'x'},
    {.name = "FillAreaWithCharacter",
     .emulation = Emulation::kAvatar,
     .input = "\x16\x08\x03\x4e\x16\x0d\x4e*\x00\x05"s,
     .column = 78,
     .row = 3,
     .rows = {{3, std::string(77, ' ') + "**"}, {4, ""}},
     .cells = {{79, 3, 0x4E}}},
    {.name = "FillZeroSizeWritesNothing",
     .emulation = Emulation::kAvatar,
     .input = "\x16\x0c\x1f\x00\x00"s,
     .column = 1,
     .row = 1,
     .rows = {{1, kRowOfX}},
     .attribute = 0x1F,
     .cells = {{1, 1, kWhiteOnBlack}},
     .prefill = 'x'},
    {.name = "FillStopsAtRow24",
     .emulation = Emulation::kAvatar,
     .input = "\x16\x08\x17\x01\x16\x0c\x07\xff\x00"s,
     .column = 1,
     .row = 23,
     .rows = {{22, kRowOfX}, {23, ""}, {24, kRowOfX}},
     .prefill = 'x'},
    {.name = "InsertMode",
     .emulation = Emulation::kAvatar,
     .input = "abcdefgh\x16\x08\x01\x05\x16\x09X",
     .column = 6,
     .row = 1,
     .rows = {{1, "abcdXefgh"}}},
    {.name = "CommandEndsInsertMode",
     .emulation = Emulation::kAvatar,
     .input = "abcdefgh\x16\x08\x01\x05\x16\x09X\x16\x03Y",
     .column = 7,
     .row = 1,
     .rows = {{1, "abcdXYfgh"}}},
    {.name = "PatternRepeatKeepsInsertMode",
     .emulation = Emulation::kAvatar,
     .input = "abcdefgh\x16\x08\x01\x01\x16\x09\x16\x19\x01-\x02Z",
     .column = 4,
     .row = 1,
     .rows = {{1, "--Zcdefgh"}}},
    {.name = "DeleteCharacter",
     .emulation = Emulation::kAvatar,
     .input = "abcdef\x16\x08\x01\x02\x16\x01\x1e\x16\x0e",
     .column = 2,
     .row = 1,
     .rows = {{1, "acdef"}},
     .cells = {{2, 1, 0x1E}, {80, 1, kWhiteOnBlack}}},
    {.name = "AttributeAndBlink",
     .emulation = Emulation::kAvatar,
     .input = "\x16\x01\x1e\x16\x02",
     .column = 1,
     .row = 1,
     .attribute = 0x9E},
    {.name = "OneStepMoves",
     .emulation = Emulation::kAvatar,
     .input = "\x16\x03\x16\x05\x16\x08\x02\x02\x16\x06\x16\x04\x16\x04\x16\x05",
     .column = 2,
     .row = 4},
    {.name = "ClearToEndOfRow",
     .emulation = Emulation::kAvatar,
     .input = "\x16\x08\x02\x04\x16\x07",
     .column = 4,
     .row = 2,
     .rows = {{2, "xxx"}, {3, kRowOfX}},
     .prefill = 'x'},
    {.name = "UnknownCommandShown",
     .emulation = Emulation::kAvatar,
     .input = "\x16z",
     .column = 3,
     .row = 1,
     .rows = {{1, "\x16z"}}},
    {.name = "AvatarTakesAnsi",
     .emulation = Emulation::kAvatar,
     .input = "\x1b[3;4H\x1b[1;31mQ",
     .column = 5,
     .row = 3,
     .cells = {{4, 3, MakeAttribute(kBrightRed, kBlack)}}},

    // VT52.
    {.name = "AddressHome", .emulation = Emulation::kVt52, .input = "\x1bY((\x1bY  ", .column = 1, .row = 1},
    {.name = "AddressRow24Column48", .emulation = Emulation::kVt52, .input = "\x1bY\x37\x4f", .column = 48, .row = 24},
    {.name = "AddressOutsideIgnored",
     .emulation = Emulation::kVt52,
     .input = "\x1bY%%\x1bY\x38\x20",
     .column = 6,
     .row = 6},
    {.name = "NoCommandLetterSkipped",
     .emulation = Emulation::kVt52,
     .input = "ab\x1bqH",
     .column = 1,
     .row = 1,
     .rows = {{1, "ab"}}},
    {.name = "ClearToEndOfScreen",
     .emulation = Emulation::kVt52,
     .input = "\x1bY\x33\x24\x1bJ",
     .column = 5,
     .row = 20,
     .rows = {{19, kRowOfX}, {20, "xxxx"}, {21, ""}, {24, ""}, {25, kRowOfX}},
     .cells = {{5, 20, kWhiteOnBlack}, {1, 21, 0x00}, {80, 24, 0x00}, {1, 25, kWhiteOnBlack}},
     .prefill = 'x'},
    {.name = "Vt52Moves",
     .emulation = Emulation::kVt52,
     .input = "\x1bY%%\x1b"
              "A\x1b"
              "D\x1b"
              "D\x1b"
              "B\x1b"
              "C",
     .column = 5,
     .row = 6},
    {.name = "Vt52MovesStopAtEdges",
     .emulation = Emulation::kVt52,
     .input = "\x1b"
              "A\x1b"
              "D\x1bY7o\x1b"
              "B\x1b"
              "C",
     .column = 80,
     .row = 24},
    {.name = "ClearToEndOfLine",
     .emulation = Emulation::kVt52,
     .input = "\x1bY!$\x1bK",
     .column = 5,
     .row = 2,
     .rows = {{2, "xxxx"}, {3, kRowOfX}},
     .prefill = 'x'},
    {.name = "IgnoredCommandsSendNothing",
     .emulation = Emulation::kVt52,
     .input = "\x1bZ\x1b<\x1b=\x1b>\x1b"
              "F\x1bGok",
     .column = 3,
     .row = 1,
     .rows = {{1, "ok"}}},
    {.name = "Vt52FormFeedAndTab",
     .emulation = Emulation::kVt52,
     .input = "abc\x0c\tz",
     .column = 10,
     .row = 1,
     .rows = {{1, "        z"}}},
};

void ExpectCase(const ScreenCase& c, EmulationHarness& h) {
  EXPECT_EQ(h.Column(), c.column);
  EXPECT_EQ(h.CursorRow(), c.row);
  for (const auto& [row, text] : c.rows) EXPECT_EQ(h.Row(row), text) << "row " << row;
  if (c.attribute >= 0) {
    EXPECT_EQ(h.display.State().attribute, c.attribute);
  }
  for (const auto& [column, row, attribute] : c.cells)
    EXPECT_EQ(h.AttributeAt(column, row), attribute) << "column " << column << " row " << row;
  EXPECT_EQ(h.sent, c.sent);
}

void Prepare(const ScreenCase& c, EmulationHarness& h) {
  if (c.prefill) h.Prefill(c.prefill);
}

class EmulationCase : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(EmulationCase, GivesTheExpectedScreen) {
  const ScreenCase& c = GetParam();
  EmulationHarness h(c.emulation);
  Prepare(c, h);
  h.Feed(c.input);
  ExpectCase(c, h);
  EXPECT_FALSE(h.emulator.InSequence());
  EXPECT_EQ(h.rawLog, c.input);
}

TEST_P(EmulationCase, GivesTheSameScreenHoweverTheBytesAreSplit) {
  const ScreenCase& c = GetParam();
  EmulationHarness whole(c.emulation);
  Prepare(c, whole);
  whole.Feed(c.input);
  const auto expected = whole.Snapshot();

  std::string_view input = c.input;
  for (size_t split = 1; split < input.size(); ++split) {
    EmulationHarness h(c.emulation);
    Prepare(c, h);
    h.Feed(input.substr(0, split));
    h.Feed(input.substr(split));
    EXPECT_TRUE(h.Snapshot() == expected) << "split at " << split;
  }
  EmulationHarness oneByOne(c.emulation);
  Prepare(c, oneByOne);
  for (char byte : input) oneByOne.emulator.Feed(static_cast<uint8_t>(byte));
  EXPECT_TRUE(oneByOne.Snapshot() == expected);
}

INSTANTIATE_TEST_SUITE_P(Rules, EmulationCase, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace korvelt

namespace korvelt {
namespace {

// The first control byte is found wherever it lies in a word or in the tail after the
// last whole word, whatever bytes stand around it (bytes from 80h up included).
TEST(ControlFreeLengthTest, FindsTheFirstControlByteAmongAnyNeighbours) {
  constexpr size_t kLongest = 19;  // two whole words and a tail
  for (char control : {'\0', '\r', '\n', '\x1b', '\x1f'}) {
    for (char neighbour : {' ', 'a', '\x7f', '\x80', '\xff'}) {
      for (size_t at = 0; at < kLongest; ++at) {
        std::string text(kLongest, neighbour);
        text[at] = control;
        if (at + 1 < kLongest) text[at + 1] = '\x01';  // a second control after the first
        SCOPED_TRACE(::testing::Message()
                     << "control " << int(control) << " neighbour " << int(neighbour) << " at " << at);
        EXPECT_EQ(ControlFreeLength(text), at);
      }
      EXPECT_EQ(ControlFreeLength(std::string(kLongest, neighbour)), kLongest);
    }
  }
  EXPECT_EQ(ControlFreeLength(""), 0u);
}

}  // namespace
}  // namespace korvelt
