// What the emulations hand on besides the screen, and what switching and new calls reset.
#include <gtest/gtest.h>

#include <string>

#include "core/errors.h"
#include "platform/key_codes.h"
#include "terminal/display_keys.h"
#include "terminal/emulation_harness.h"

namespace korvelt {
namespace {

using namespace std::string_literals;
using testing::EmulationHarness;

struct RecordingCase {
  const char* name;
  Emulation emulation;
  std::string input;
  std::string recorded;     // the common recording
  std::string currentLine;  // the part of it that reaches the scroll-back line
};

std::ostream& operator<<(std::ostream& out, const RecordingCase& c) { return out << c.name; }

class Recording : public ::testing::TestWithParam<RecordingCase> {};

TEST_P(Recording, RecordsShownBytesAndRawLogsEveryByte) {
  const RecordingCase& c = GetParam();
  EmulationHarness h(c.emulation);
  h.Feed(c.input);
  EXPECT_EQ(h.recorded, c.recorded);
  EXPECT_EQ(h.currentLine, c.currentLine);
  EXPECT_EQ(h.rawLog, c.input);
}

INSTANTIATE_TEST_SUITE_P(Emulations, Recording,
                         ::testing::Values(RecordingCase{"Teletype", Emulation::kTeletype, "a\x07\tb\x1b[m\r\n",
                                                         "a\x07\tb\x1b[m\r\n", "a\x07\tb\x1b[m\r\n"},
                                           RecordingCase{"Ansi", Emulation::kAnsi, "a\x1b[31mb\x07\x0c\x1bQ\r\n",
                                                         "ab\x07\x0c\r\n", "ab\x07\x0c\r\n"},
                                           RecordingCase{"Avatar", Emulation::kAvatar,
                                                         "a\x19Z\x03\x16\x01\x1f"
                                                         "b\x1b[mc\t\x16\x19\x01-\x02",
                                                         "aZZZbc", "abc"},
                                           RecordingCase{"Vt52", Emulation::kVt52, "a\x1bYxxb\x1bqHc\x0c", "abc\x0c",
                                                         "abc\x0c"}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(AddLineFeeds, ShowsCrAsCrLfAndEndsTheLineOutsideSequencesOnly) {
  EmulationHarness h(Emulation::kAnsi);
  h.emulator.SetAddLineFeeds(true);
  h.Feed("ab\rc\x1b[3\r;4Hd");
  EXPECT_EQ(h.Row(1), "ab d");
  EXPECT_EQ(h.Row(2), "c");
  EXPECT_EQ(h.lineEnds, 1);
  EXPECT_EQ(h.recorded, "abcd");
  EXPECT_EQ(h.rawLog, "ab\rc\x1b[3\r;4Hd");
}

TEST(Bell, SoundsOnlyWhenSoundIsAllowed) {
  for (Emulation emulation : {Emulation::kTeletype, Emulation::kAnsi, Emulation::kAvatar, Emulation::kVt52}) {
    EmulationHarness h(emulation);
    h.Feed("\x07");
    h.soundAllowed = false;
    h.Feed("\x07");
    EXPECT_EQ(h.bells, 1) << InfoOf(emulation).name;
    EXPECT_EQ(h.Row(1), "");
  }
  EmulationHarness repeat(Emulation::kAvatar);
  repeat.Feed("\x19\x07\x02");  // a repeated BEL goes through the screen writer
  EXPECT_EQ(repeat.bells, 2);
}

TEST(Vt52Printer, PrintsTheCursorRowAndTheScreen) {
  EmulationHarness h(Emulation::kVt52);
  h.Feed("top\r\nsecond\x1bV");
  EXPECT_EQ(h.printer.printed, "second" + std::string(74, ' ') + "\r\n");
  h.printer.printed.clear();
  h.Feed("\x1b]");
  ASSERT_EQ(h.printer.printed.size(), 25u * 82u);
  EXPECT_EQ(h.printer.printed.substr(0, 5), "top  ");
  EXPECT_EQ(h.printer.printed.substr(82, 6), "second");
  EXPECT_TRUE(h.printerFaults.empty());
}

TEST(Vt52Printer, FaultIsReportedAndNothingPrinted) {
  EmulationHarness h(Emulation::kVt52);
  h.printer.status = PrinterStatus::kOffLine;
  h.Feed("row\x1bV\x1b]");
  EXPECT_EQ(h.printer.printed, "");
  EXPECT_EQ(h.printerFaults, (std::vector<PrinterStatus>{PrinterStatus::kOffLine, PrinterStatus::kOffLine}));
  EXPECT_EQ(PrinterFaultError(PrinterStatus::kOutOfPaper), ErrorNumber::kPrinterOutOfPaper);
  EXPECT_EQ(PrinterFaultError(PrinterStatus::kOffLine), ErrorNumber::kPrinterOffLine);
  EXPECT_EQ(PrinterFaultError(PrinterStatus::kBusy), ErrorNumber::kPrinterBusy);
  EXPECT_EQ(PrinterFaultError(PrinterStatus::kIoError), ErrorNumber::kPrinterUnknown);
}

TEST(Vt52Printer, CaptureSwitchesOnAndOff) {
  EmulationHarness h(Emulation::kVt52);
  h.Feed("\x1bW");
  EXPECT_TRUE(h.printerCapture);
  h.Feed("\x1bX");
  EXPECT_FALSE(h.printerCapture);
  h.Feed("\x1b^");
  EXPECT_TRUE(h.printerCapture);
  h.Feed("\x1b_");
  EXPECT_FALSE(h.printerCapture);
  EXPECT_EQ(h.Row(1), "");
}

TEST(StartCall, ClearsBoldBlinkInsertModeAndACutSequence) {
  EmulationHarness h(Emulation::kAvatar);
  h.Feed("\x1b[1;5m\x16\x09\x1b[3");
  ASSERT_TRUE(h.emulator.InSequence());
  ASSERT_TRUE(h.emulator.AvatarInsertMode());
  h.emulator.StartCall();
  EXPECT_FALSE(h.emulator.InSequence());
  EXPECT_FALSE(h.emulator.AvatarInsertMode());
  h.Feed("1m\x1b[34m");
  EXPECT_EQ(h.Row(1), "1m");
  // Bold no longer brightens; the blink bit already set stays until code 0.
  EXPECT_EQ(h.display.State().attribute, MakeAttribute(kBlue, kBlack, true));
}

TEST(SetEmulation, DropsASequenceAndKeepsTheAttribute) {
  EmulationHarness h(Emulation::kAnsi);
  h.Feed("\x1b[1;31m\x1b[12");
  h.emulator.SetEmulation(Emulation::kVt52);
  h.Feed("HA");
  EXPECT_EQ(h.Row(1), "HA");
  EXPECT_EQ(h.AttributeAt(1, 1), MakeAttribute(kBrightRed, kBlack));
  h.emulator.SetEmulation(Emulation::kTeletype);
  h.Feed("t");
  EXPECT_EQ(h.AttributeAt(3, 1), kWhiteOnBlack);
}

TEST(StatusBarOff, WindowTakesRow25) {
  EmulationHarness h(Emulation::kAnsi);
  h.display.SetWindowRows(25);
  h.Feed("\x1b[25;3Hz\x0a");
  EXPECT_EQ(h.Row(25), "");
  EXPECT_EQ(h.Row(24), "  z");
  EXPECT_EQ(h.CursorRow(), 25);
  h.Feed("\x1b[6n");
  EXPECT_EQ(h.sent, "\x1b[25;4R");
  h.emulator.SetEmulation(Emulation::kAvatar);
  h.Feed("\x16\x0c\x1f\x01\x05");  // the fill's end row is held at 24, above the cursor
  EXPECT_EQ(h.AttributeAt(4, 25), kWhiteOnBlack);
  h.display.SetWindowRows(24);
  EXPECT_EQ(h.CursorRow(), 24);
}

TEST(StatusBarSwitch, OffClearsRow25AndOnScrollsTheCursorRowIntoTheWindow) {
  EmulationHarness h(Emulation::kAnsi);
  h.Prefill('x');
  h.display.SetStatusBar(false);
  EXPECT_EQ(h.Row(25), "");
  h.Feed("\x1b[25;7Hlast");
  h.display.SetStatusBar(true);
  EXPECT_EQ(h.Row(24), "      last");
  EXPECT_EQ(h.Row(1), std::string(80, 'x'));
  EXPECT_EQ(h.Column(), 11);
  EXPECT_EQ(h.CursorRow(), 24);
  h.Feed("\x1b[2;1H");
  h.display.SetStatusBar(false);
  h.display.SetStatusBar(true);  // the cursor is not on row 25: nothing scrolls
  EXPECT_EQ(h.Row(24), "      last");
  EXPECT_EQ(h.CursorRow(), 2);
}

struct KeyCase {
  int key;
  const char* ansi;
  const char* vt52;
};

TEST(DisplayKeys, EachEmulationSendsItsTable) {
  const KeyCase cases[] = {
      {keys::kUp, "\x1b[A",
       "\x1b"
       "A"},
      {keys::kDown, "\x1b[B",
       "\x1b"
       "B"},
      {keys::kRight, "\x1b[C",
       "\x1b"
       "C"},
      {keys::kLeft, "\x1b[D",
       "\x1b"
       "D"},
      {keys::kHome, "\x1b[H",
       "\x1b"
       "H"},
      {keys::kEnd, "\x1b[K",
       "\x1b"
       "K"},
      {keys::kCtrlEnd, "",
       "\x1b"
       "J"},
      {keys::kCtrlPgUp, "\x1b[M", "\x1b[M"},
      {keys::kCtrlPgDn, "\x1b[H\x1b[2J",
       "\x1b"
       "H\x1b"
       "J"},
      {keys::kDelete, "\x7f", ""},
      {'a', "", ""},
      {keys::kPgUp, "", ""},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(KeySequenceFor(Emulation::kAnsi, c.key), c.ansi) << c.key;
    EXPECT_EQ(KeySequenceFor(Emulation::kAvatar, c.key), c.ansi) << c.key;
    EXPECT_EQ(KeySequenceFor(Emulation::kVt52, c.key), c.vt52) << c.key;
    EXPECT_EQ(KeySequenceFor(Emulation::kTeletype, c.key), "") << c.key;
  }
}

TEST(EmulationValues, OutOfRangeFallsBackToTeletype) {
  EXPECT_EQ(EmulationFromValue(2), Emulation::kAvatar);
  EXPECT_EQ(EmulationFromValue(4), Emulation::kTeletype);
  EXPECT_EQ(EmulationFromValue(-1), Emulation::kTeletype);
  EXPECT_EQ(InfoOf(Emulation::kVt52).rawLogFile, "RAWLOG.V52");
}

}  // namespace
}  // namespace korvelt
