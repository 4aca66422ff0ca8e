// The configuration menu's forms: what each accepts lands at its offsets of KORVELT.CFG and
// nowhere else, an unchanged visit changes no byte, and ESC writes nothing.
#include <gtest/gtest.h>

#include <functional>

#include "setup/colour_editor.h"
#include "setup/configuration_bench.h"
#include "support/screen_script.h"

namespace korvelt {
namespace {

using namespace keys;
using testing::ChangedRange;
using testing::ConfigurationBench;
using testing::Join;
using testing::Repeat;
using testing::Text;

struct UnchangedVisit {
  const char* name;
  std::vector<int> keys;
};

class UnchangedVisitTest : public ::testing::TestWithParam<UnchangedVisit> {};

TEST_P(UnchangedVisitTest, LeavesEveryByteAsItWasAndWritesNothing) {
  ConfigurationBench bench;
  std::vector<uint8_t> record = bench.record;
  record[3700] = 0x5A;  // a reserved byte, carried through
  bench.UseRecord(record);
  bench.Keys(Join({GetParam().keys, {kEscape}}));
  EXPECT_EQ(bench.RunMenu(), record);
  EXPECT_EQ(bench.saves, 0);
  EXPECT_TRUE(bench.portsConfigured.empty());
}

INSTANTIATE_TEST_SUITE_P(
    EveryTopic, UnchangedVisitTest,
    ::testing::Values(UnchangedVisit{"SamePort", {F(1), kEnter}},
                      UnchangedVisit{"PortTable", {F(1), kEnd, kEnter, F(10)}},
                      UnchangedVisit{"ModemStrings", {F(2), F(10)}}, UnchangedVisit{"Colours", {F(3), F(10)}},
                      UnchangedVisit{"Protocols", {F(4)}}, UnchangedVisit{"Paths", {F(5), F(10)}},
                      UnchangedVisit{"ProgramSettings", {F(6), F(10), 'Y'}},
                      UnchangedVisit{"DirectoryDefaults", {F(7), kEscape, 'Y'}}, UnchangedVisit{"IemsiPackets", {F(8)}},
                      UnchangedVisit{"AbandonedModemStrings", {F(2), 'X', kEscape, 'N'}},
                      UnchangedVisit{"AbandonedPortTable", {F(1), kEnd, kEnter, '9', kEscape, 'N'}},
                      UnchangedVisit{"AbandonedSettings", {F(6), F(1), F(2), kEscape, 'N'}},
                      UnchangedVisit{"AbandonedDefaults", {F(7), kRight, kEnter, kEscape, 'N'}},
                      UnchangedVisit{"AbandonedColours", {F(3), 'A', kEnter, 'B', kEscape, 'N'}},
                      UnchangedVisit{"ColoursRestored", {F(3), 'A', kEnter, 'B', F(2), F(10)}},
                      UnchangedVisit{"PaletteEscaped", {F(3), 'A', kEnter, kEscape, F(10)}},
                      UnchangedVisit{"BoxStyleEscaped", {F(3), 'S', kEnter, kEscape, F(10)}}),
    [](const ::testing::TestParamInfo<UnchangedVisit>& test) { return std::string(test.param.name); });

struct Change {
  const char* name;
  std::vector<int> keys;
  size_t offset, size;  // the field of KORVELT.CFG the change belongs to
  std::function<void(Settings&)> expected;
};

class ChangeTest : public ::testing::TestWithParam<Change> {};

TEST_P(ChangeTest, LandsInItsFieldOnly) {
  const Change& change = GetParam();
  ConfigurationBench bench;
  Settings expected = bench.settings;
  change.expected(expected);
  std::vector<uint8_t> wanted = bench.record;
  EncodeSettings(expected, wanted);
  bench.Keys(Join({change.keys, {kEscape}}));
  std::vector<uint8_t> after = bench.RunMenu();
  EXPECT_EQ(bench.settings, expected);
  EXPECT_EQ(after, wanted);
  auto [first, last] = ChangedRange(bench.record, after);
  EXPECT_NE(first, last) << "nothing changed";
  EXPECT_GE(first, change.offset);
  EXPECT_LE(last, change.offset + change.size);
  EXPECT_EQ(bench.saves, 0) << "ESC from the menu writes nothing";
}

const std::vector<int> kPortTable = {F(1), kEnd, kEnter};
std::vector<int> ProgramSettings(std::vector<int> keys) { return Join({{F(6)}, keys, {F(10), 'Y'}}); }
std::vector<int> Defaults(int item, std::vector<int> keys) {
  return Join({{F(7)}, Repeat(kDown, item), keys, {kEscape, 'Y'}});
}
std::vector<int> ModemField(int field, std::string_view text) {
  return Join({{F(2)}, Repeat(kDown, field), Text(text), {F(10)}});
}

INSTANTIATE_TEST_SUITE_P(
    EveryForm, ChangeTest,
    ::testing::Values(
        Change{"SecondPort", {F(1), kDown, kEnter}, 0, 2, [](Settings& s) { s.portNumber = 2; }},
        Change{"SecondPortAddress", Join({kPortTable, Repeat(kTab, 3), Text("2f9"), {F(10)}}), 3668, 2,
               [](Settings& s) { s.portTable[1].baseAddress = 0x2F9; }},
        Change{"FourthPortInterrupt", Join({kPortTable, {kUp}, Text("9"), {F(10)}}), 3684, 2,
               [](Settings& s) { s.portTable[3].vector = 9; }},
        Change{"EmptyResetIsAtReturn", Join({{F(2), kEnd}, Repeat(kBackspace, 5), {F(10)}}), 2, 256,
               [](Settings& s) { s.modemReset = "AT^M"; }},
        Change{"EmptyInitIsAtReturn", Join({{F(2), kDown, kEnd}, Repeat(kBackspace, 9), {F(10)}}), 258, 256,
               [](Settings& s) { s.modemInit = "AT^M"; }},
        Change{"HangUp", ModemField(2, "ATH^M"), 514, 256, [](Settings& s) { s.modemHangUp = "ATH^M"; }},
        Change{"ModemError", ModemField(4, "ERR"), 3637, 21, [](Settings& s) { s.modemError = "ERR"; }},
        Change{"FifthPrefix", ModemField(9, "ATDP"), 770 + 4 * 256, 256, [](Settings& s) { s.dialPrefix[4] = "ATDP"; }},
        Change{"PortLockedLowerY", ModemField(11, "y"), 3534, 1, [](Settings& s) { s.portLocked = true; }},
        Change{"Connect57600", ModemField(22, "CONNECT 57600/ARQ"), 3565, 51,
               [](Settings& s) { s.connectStrings[10] = "CONNECT 57600/ARQ"; }},
        Change{"MercuryPrefix", Join({{F(2), kUp}, Text("132"), {F(10)}}), 3123, 51,
               [](Settings& s) { s.mercuryPrefix = "132"; }},
        Change{"MenuBackgroundBlack",
               {F(3), 'B', kEnter, 'A', F(10)},
               3542,
               1,
               [](Settings& s) { s.colours.menuBackground = 0; }},
        Change{"DirectoryBorderYellow",
               {F(3), 'q', kEnter, 'o', F(10)},
               3542 + 17,
               1,
               [](Settings& s) { s.colours.directoryBorderForeground = 14; }},
        Change{
            "BoxStyleFour", {F(3), 'S', kEnter, 'D', F(10)}, 3542 + 16, 1, [](Settings& s) { s.colours.boxStyle = 4; }},
        Change{"Monochrome",
               {F(3), F(4), F(10)},
               3542,
               19,
               [](Settings& s) { s.colours = MonochromeScheme(s.colours.boxStyle); }},
        Change{"SoundVaries", ProgramSettings({F(1)}), 3526, 1, [](Settings& s) { s.soundMode = 2; }},
        Change{"SoundOffAfterTwoTurns", ProgramSettings({F(1), F(1)}), 3526, 1, [](Settings& s) { s.soundMode = 0; }},
        Change{"LogFileOff", ProgramSettings({F(2)}), 3525, 1, [](Settings& s) { s.logFileOn = false; }},
        Change{"RawLogging", ProgramSettings({F(3)}), 3687, 1, [](Settings& s) { s.rawLogging = true; }},
        Change{"BufferDumping", ProgramSettings({F(4)}), 3686, 1, [](Settings& s) { s.bufferDumping = true; }},
        Change{"AutoZmodem", ProgramSettings({F(5)}), 3661, 1, [](Settings& s) { s.autoZmodem = true; }},
        Change{"UserName", ProgramSettings(Join({{F(6)}, Text("John Smith"), {kEnter}})), 3072, 51,
               [](Settings& s) { s.userName = "John Smith"; }},
        Change{"AutoDialTimeout", ProgramSettings(Join({{F(7)}, Text("15"), {kEnter}})), 3561, 1,
               [](Settings& s) { s.autoDialTimeout = 15; }},
        Change{"MailMasks", ProgramSettings(Join({{F(8)}, Text("*.QWK *.REP"), {kEnter}})), 2816, 256,
               [](Settings& s) { s.mailMasks = "*.QWK *.REP"; }},
        Change{"ScriptTimeout", ProgramSettings(Join({{F(9)}, Text("300"), {kEnter}})), 3562, 2,
               [](Settings& s) { s.scriptTimeout = 300; }},
        Change{"Baud", Defaults(0, {kRight, kEnter}), 3527, 2, [](Settings& s) { s.defaultBaud = 4800; }},
        Change{"Parity", Defaults(1, {kRight, kEnter}), 3529, 1, [](Settings& s) { s.defaultParity = 'S'; }},
        Change{"DataBits", Defaults(2, {kLeft, kEnter}), 3530, 2, [](Settings& s) { s.defaultDataBits = 7; }},
        Change{"StopBits", Defaults(3, {kRight, kEnter}), 3532, 2, [](Settings& s) { s.defaultStopBits = 2; }},
        Change{"Handshake", Defaults(4, {kRight, kRight, kEnter}), 3535, 1,
               [](Settings& s) { s.defaultHandshake = 2; }},
        Change{"Prefix", Defaults(5, {kRight, kEnter}), 3536, 1, [](Settings& s) { s.defaultPrefix = 2; }},
        Change{"Terminal", Defaults(6, {kRight, kEnter}), 3537, 1, [](Settings& s) { s.defaultTerminal = 1; }},
        Change{"Protocol", Defaults(7, {kRight, kEnter}), 3524, 1, [](Settings& s) { s.defaultProtocol = 'B'; }},
        Change{"DialTime", Defaults(8, Join({Text("45"), {kEnter}})), 3541, 1,
               [](Settings& s) { s.defaultDialTime = 45; }},
        Change{"LocalEcho", Defaults(9, {kRight, kEnter}), 3538, 1, [](Settings& s) { s.defaultLocalEcho = true; }},
        Change{"LineFeeds", Defaults(10, {kRight, kEnter}), 3539, 1, [](Settings& s) { s.defaultLineFeeds = true; }},
        Change{"DestructiveBackspaceOff", Defaults(11, {kRight, kEnter}), 3540, 1,
               [](Settings& s) { s.defaultDestructiveBs = false; }},
        Change{"IemsiByUpFromBaud", Join({{F(7), kUp, kRight, kEnter}, Repeat(kDown, 3), {kEnter, kEscape, 'Y'}}), 3660,
               1, [](Settings& s) { s.defaultIemsiPacket = 3; }}),
    [](const ::testing::TestParamInfo<Change>& test) { return std::string(test.param.name); });

TEST(ConfigurationMenu, SelectingAnotherPortConfiguresItAndRunsTheCarrierWarning) {
  ConfigurationBench bench;
  bench.Keys({F(1), kDown, kEnter, F(1), kEnter, kEscape});
  bench.RunMenu();
  EXPECT_EQ(bench.portsConfigured, std::vector<int>{2}) << "the same port again configures nothing";
  EXPECT_EQ(bench.carrierWarnings, 2);
}

TEST(ConfigurationMenu, EscapeNeverWritesAndSaveConfigurationDoes) {
  ConfigurationBench bench;
  bench.Keys({F(6), F(3), F(10), 'Y', kEscape});
  bench.RunMenu();
  EXPECT_EQ(bench.saves, 0);
  bench.Keys({F(9), kEscape});
  bench.RunMenu();
  EXPECT_EQ(bench.saves, 1);
}

struct RefusedEntry {
  const char* name;
  std::vector<int> keys;
};

class PortTableRefusalTest : public ::testing::TestWithParam<RefusedEntry> {};

// Only hexadecimal digits go into an address; IRQ and interrupt stay 1..15: a refused entry
// beeps and the form goes on, here to be left unchanged.
TEST_P(PortTableRefusalTest, BeepsAndKeepsTheTable) {
  ConfigurationBench bench;
  bench.Keys(Join({kPortTable, GetParam().keys, {kEscape, 'N', kEscape}}));
  std::vector<uint8_t> before = bench.record;
  EXPECT_EQ(bench.RunMenu(), before);
  EXPECT_FALSE(bench.platform.speaker.Tones().empty());
}

INSTANTIATE_TEST_SUITE_P(
    BadEntries, PortTableRefusalTest,
    ::testing::Values(RefusedEntry{"LetterG", Text("G")}, RefusedEntry{"Blank", Text(" ")},
                      RefusedEntry{"IrqSixteen", Join({{kTab}, Text("16"), {F(10)}})},
                      RefusedEntry{"IrqZero", Join({{kTab}, Text("0"), {F(10)}})},
                      RefusedEntry{"InterruptEmpty", Join({{kTab, kTab, kEnd, kBackspace, kBackspace, F(10)}})}),
    [](const ::testing::TestParamInfo<RefusedEntry>& test) { return std::string(test.param.name); });

TEST(ModemStrings, PortLockedTakesOnlyYAndShowsNOtherwise) {
  ConfigurationBench bench;
  bench.settings.portLocked = true;
  bench.Keys(Join({{F(2)}, Repeat(kDown, 11), Text("n"), {F(10), kEscape}}));
  bench.RunMenu();
  EXPECT_FALSE(bench.settings.portLocked);
  ConfigurationBench typed;
  typed.Keys(Join({{F(2)}, Repeat(kDown, 11), Text("x"), {F(10), kEscape}}));
  typed.RunMenu();
  EXPECT_FALSE(typed.settings.portLocked) << "x is refused";
  EXPECT_FALSE(typed.platform.speaker.Tones().empty());
}

TEST(ProgramSettings, ElevenMasksAreRefusedWithTheMessageAndAskedAgain) {
  ConfigurationBench bench;
  std::string before = bench.settings.mailMasks;
  bench.Keys(Join({{F(6), F(8)}, Text("A B C D E F G H I J K"), {kEnter}}));
  bench.ThenCheck(
      [&] {
        EXPECT_TRUE(
            testing::ScreenShows(bench.platform.screen, " Too many file masks specified! Maximum number is 10! "));
      },
      {' '});
  bench.ThenCheck([&] { EXPECT_EQ(bench.platform.screen.RowText(22).substr(3, 18), "Enter file masks :"); },
                  Join({{kEnd, kBackspace, kBackspace, kEnter, F(10), 'Y', kEscape}}));
  bench.RunMenu();
  EXPECT_TRUE(bench.ChecksDone());
  EXPECT_EQ(bench.settings.mailMasks, "A B C D E F G H I J") << "ten words are taken";
  EXPECT_NE(bench.settings.mailMasks, before);
}

TEST(ProgramSettings, ToggleTextsChangeAtOnce) {
  ConfigurationBench bench;
  bench.Keys({F(6), F(3)});
  bench.ThenCheck([&] { EXPECT_TRUE(testing::ScreenShows(bench.platform.screen, "Raw logging is ON ")); }, {F(3)});
  bench.ThenCheck([&] { EXPECT_TRUE(testing::ScreenShows(bench.platform.screen, "Raw logging is OFF")); },
                  {kEscape, kEscape, F(10), 'N', kEscape});
  bench.RunMenu();
  EXPECT_TRUE(bench.ChecksDone());
}

struct ColourCase {
  const char* name;
  std::vector<int> keys;
  std::function<void(Colours&)> expected;
};

class ColourEditorTest : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourEditorTest, AcceptsTheWorkingCopy) {
  ConfigurationBench bench;
  bench.settings.colours.boxStyle = 3;
  Colours expected = bench.settings.colours;
  GetParam().expected(expected);
  bench.Keys(Join({{F(3)}, GetParam().keys, {kEscape}}));
  bench.RunMenu();
  EXPECT_EQ(bench.settings.colours, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ColourEditorTest,
    ::testing::Values(
        ColourCase{"BlackPromptKeepsThePrompt", {'G', kEnter, 'A', F(10)}, [](Colours&) {}},
        ColourCase{"BlackHeaderKeepsTheHeader", {'j', kEnter, 'a', kEscape, 'Y'}, [](Colours&) {}},
        ColourCase{
            "BlackForegroundIsTaken", {'A', kEnter, 'A', kEscape, kEnter}, [](Colours& c) { c.menuForeground = 0; }},
        ColourCase{"MonochromeKeepsTheBoxStyle", {F(4), F(10)}, [](Colours& c) { c = MonochromeScheme(3); }},
        ColourCase{"ColourDefaultsSetStyleOne", {F(4), F(3), F(10)}, [](Colours& c) { c = Colours{}; }},
        ColourCase{"OtherKeyAtTheQuestionGoesBack",
                   {'P', kEnter, 'B', kEscape, 'x', F(10)},
                   [](Colours& c) { c.helpBackground = 1; }}),
    [](const ::testing::TestParamInfo<ColourCase>& test) { return std::string(test.param.name); });

TEST(ColourEditor, ThePanelShowsABlackPromptThatIsNotTaken) {
  ConfigurationBench bench;
  bench.Keys({F(3), 'G', kEnter, 'A'});
  bench.ThenCheck(
      [&] {
        EXPECT_EQ(ForegroundOf(bench.platform.screen.At(6, 9).attribute), kBlack) << "Field Prompt in black";
        EXPECT_EQ(bench.platform.screen.RowText(9).substr(5, 12), "Field Prompt");
      },
      {F(10), kEscape});
  bench.RunMenu();
  EXPECT_TRUE(bench.ChecksDone());
  EXPECT_EQ(bench.settings.colours.fieldPrompt, 11);
}

TEST(ColourEditor, AcceptedColoursShowOnTheNextScreenDrawn) {
  ConfigurationBench bench;
  bench.Keys({F(3), 'K', kEnter, 'O', 'L', kEnter, 'C', F(10)});
  bench.ThenCheck(
      [&] {
        // The configuration menu's highlighted topic is drawn in the new bar colours.
        uint8_t highlighted = MakeAttribute(kYellow, kGreen);
        bool found = false;
        for (int row = 1; row <= ScreenBuffer::kRows; ++row)
          for (int column = 1; column <= ScreenBuffer::kColumns; ++column)
            found = found || bench.platform.screen.At(column, row).attribute == highlighted;
        EXPECT_TRUE(found);
      },
      {kEscape});
  bench.RunMenu();
  EXPECT_TRUE(bench.ChecksDone());
}

// A damaged file: colour bytes out of range, box style 9, modem strings of 255 characters,
// a user name whose length byte says 60. Every form shows it; what is saved stays within
// each field.
TEST(BadInput, DamagedRecordIsShownAndSavedWithinItsFields) {
  ConfigurationBench bench;
  std::vector<uint8_t> record = bench.record;
  for (size_t i = 0; i < 16; ++i) record[3542 + i] = static_cast<uint8_t>(200 + i);
  record[3542 + 16] = 9;
  std::string longString;
  while (longString.size() < 255) longString += "^M^J~#";
  longString.resize(255);
  record[2] = 255;
  std::copy(longString.begin(), longString.end(), record.begin() + 3);
  record[3072] = 60;
  for (size_t i = 0; i < 60; ++i) record[3073 + i] = static_cast<uint8_t>('A' + i % 26);
  bench.UseRecord(record);
  EXPECT_EQ(bench.settings.userName.size(), 50u);
  bench.Keys({F(2),    kEnd,    kRight, F(10),  F(3),  F(1),   kEscape, 'S',    kEnter, kEscape,
              F(10),   F(6),    F(6),   kEnter, F(10), 'Y',    F(7),    kUp,    kRight, kEnter,
              kEscape, kEscape, 'Y',    F(1),   kEnd,  kEnter, F(10),   kEscape});
  std::vector<uint8_t> after = bench.RunMenu();
  EXPECT_EQ(bench.settings.modemReset, longString);
  EXPECT_EQ(after[3072], 50) << "the name is cut to its field";
  EXPECT_EQ(after[3123], 50) << "the name's overflow made the next length 'Y' (89): cut to its field too";
  for (size_t i = 3124; i < after.size(); ++i) EXPECT_EQ(after[i], record[i]) << "offset " << i;
  EXPECT_TRUE(std::equal(after.begin(), after.begin() + 3072, record.begin()));
}

}  // namespace
}  // namespace korvelt
