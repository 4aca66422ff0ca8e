// The session log, capture file, raw log and printer capture, on files in a temporary directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/time_text.h"
#include "directory/directory_file.h"
#include "platform/files.h"
#include "support/temp_directory.h"
#include "terminal/capture.h"
#include "terminal/printer_capture.h"
#include "terminal/raw_log.h"
#include "terminal/screen_writer.h"
#include "terminal/session_log.h"
#include "toolkit/widget_test_support.h"

namespace korvelt {
namespace {

using testing::TempDirectory;

using testing::Slurp;

const std::string kBar = "\xB3";
const std::string kNine(9, ' ');

struct Reports {
  std::vector<std::pair<int, std::string>> seen;
  ErrorReporter Reporter() {
    return [this](ErrorNumber error, std::string_view text) { seen.emplace_back(NumberOf(error), std::string(text)); };
  }
};

DirectoryEntry Entry(std::string_view name, std::string_view number) {
  DirectoryEntry entry;
  SetField(entry.name, name);
  SetField(entry.number, number);
  return entry;
}

struct LogBench {
  TempDirectory dir;
  testing::WidgetBench bench;
  Reports reports;
  bool logFileOn = true;
  SessionLog log{bench.platform.clock, reports.Reporter(), logFileOn};
  std::string Path() const { return dir.File("KORVELT.LOG"); }
  LogBench() { bench.platform.clock.SetDateTime(2026, 12, 20, 14, 3, 27); }
};

TEST(TimeTexts, LongDateAndClock) {
  DateTime date{1993, 3, 5, WeekdayOf(1993, 3, 5), 9, 5, 30};
  EXPECT_EQ(LongDateText(date), "Friday March 5, 1993");
  EXPECT_EQ(TimeOfDayText(date), "09:05:30");
  EXPECT_EQ(DurationText(12 * 60 + 45), "00:12:45");
  EXPECT_EQ(DurationText(86399), "23:59:59");
}

TEST(SessionLogLines, StampedUnstampedAndEmpty) {
  DateTime now{2026, 12, 20, 0, 14, 3, 27};
  EXPECT_EQ(LogLineText(now, true, " Logged off."), "14:03:27 " + kBar + " Logged off.\r\n");
  EXPECT_EQ(LogLineText(now, false, " Time Connected 00:12:45"), kNine + kBar + " Time Connected 00:12:45\r\n");
  EXPECT_EQ(LogLineText(now, true, ""), "\r\n");
}

TEST(SessionLogLines, DialledCallFromNewFileToLoggedOff) {
  LogBench b;
  b.log.Open(b.Path(), true);
  b.log.LogDialledConnect(Entry("THE DEMO BOARD", "555-1234"), "2400", false);
  b.log.LogDialledLoggedOff(DateTime{2026, 12, 20, 0, 14, 16, 12}, false, false, 765);
  b.log.Close();
  std::string date = "14:03:27 " + kBar + " Sunday December 20, 2026\r\n";
  EXPECT_EQ(Slurp(b.Path()), date + kNine + kBar + " KORVELT.LOG opened\r\n\r\n" + date + kNine + kBar +
                                 " Connected To THE DEMO BOARD                \r\n" + kNine + kBar +
                                 " On 555-1234\r\n" + kNine + kBar + " Baud 2400\r\n" + "14:16:12 " + kBar +
                                 " Logged off.\r\n" + kNine + kBar + " Time Connected 00:12:45\r\n\r\n");
  // An existing log is appended to, without the heading lines.
  b.log.Open(b.Path(), true);
  b.log.LogDialledLoggedOff(DateTime{2026, 12, 20, 0, 15, 0, 0}, true, false, 5);
  b.log.Close();
  EXPECT_NE(Slurp(b.Path()).find("15:00:00 " + kBar + " Alt H used to terminate session.\r\n"), std::string::npos);
  EXPECT_EQ(Slurp(b.Path()).find("KORVELT.LOG opened", 60), std::string::npos);
}

TEST(SessionLogLines, ConnectNames) {
  struct Case {
    DirectoryEntry entry;
    std::string connected;
    bool onLine;
  };
  std::vector<Case> cases = {
      {Entry("MANUALLY DIALLED NUMBER       ", "555 0001"), " Connected To 555 0001                      ", false},
      {Entry("MERCURY BOARD", "m 0171 555"), " Connected To MERCURY BOARD                 (Using MERCURY)", true},
  };
  for (const Case& c : cases) {
    LogBench b;
    b.log.Open(b.Path(), false);
    b.log.LogDialledConnect(c.entry, "", true);
    b.log.Close();
    std::string text = Slurp(b.Path());
    EXPECT_NE(text.find(kNine + kBar + " AUTO DIALLER SESSION\r\n" + kNine + kBar + c.connected + "\r\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find(" On ") != std::string::npos, c.onLine);
    EXPECT_NE(text.find(" Baud 300\r\n"), std::string::npos);
  }
}

TEST(SessionLogLines, TerminalModeCall) {
  LogBench b;
  b.log.Open(b.Path(), false);
  b.log.LogTerminalConnect(false, "555-1234", "14400");
  b.log.LogTerminalConnect(true, "", "2400");
  b.log.LogTerminalLoggedOff(3725);
  b.log.Close();
  std::string text = Slurp(b.Path());
  EXPECT_EQ(text.find("KORVELT.LOG opened"), std::string::npos);
  EXPECT_NE(text.find(kNine + kBar + " Connected by Terminal Mode 555-1234" + std::string(36, ' ') + " Baud 14400\r\n"),
            std::string::npos);
  EXPECT_NE(text.find(kNine + kBar + " Connected by AUTO ANSWER MODE Baud 2400\r\n"), std::string::npos);
  EXPECT_NE(text.find("14:03:27 " + kBar + " Logged off.\r\n" + kNine + kBar + " Time Connected 01:02:05\r\n\r\n"),
            std::string::npos);
}

TEST(SessionLogFailures, ReportOnceAndStayOff) {
  struct Case {
    const char* what;
    int error;
  };
  for (Case c : {Case{"missing directory", 19}, Case{"directory in its place", 20}, Case{"full disk", 26}}) {
    LogBench b;
    std::string path = b.Path();
    if (c.error == 19) path = b.dir.File("gone/KORVELT.LOG");
    if (c.error == 20) std::filesystem::create_directory(path);
    if (c.error == 26) path = "/dev/full";
    b.log.Open(path, false);
    b.log.LogLine(true, " NOTE: one");
    b.log.LogLine(true, " NOTE: two");
    ASSERT_EQ(b.reports.seen.size(), 1u) << c.what;
    EXPECT_EQ(b.reports.seen[0].first, c.error) << c.what;
    EXPECT_FALSE(b.log.LoggingOn());
    // Off for the rest of the run: a later call opens nothing.
    b.log.Open(b.Path(), false);
    EXPECT_FALSE(b.log.IsOpen());
    EXPECT_TRUE(b.logFileOn) << "the setting itself is left as it was";
  }
}

TEST(SessionLogFailures, LogLineDoesNothingWhileLoggingIsOff) {
  LogBench b;
  b.logFileOn = false;
  b.log.Open(b.Path(), true);
  b.log.LogLine(true, " NOTE: x");
  EXPECT_FALSE(std::filesystem::exists(b.Path()));
}

struct CaptureBench : LogBench {
  Capture capture{bench.ui, reports.Reporter(), log};
  std::string CapPath() const { return dir.File("KORVELT.CAP"); }
  void Open() {
    bench.Type("Y");
    bench.Press(keys::kEnter);
    capture.CaptureMenu(dir.Path(), true);
  }
  void Menu(std::string_view keys) {
    bench.Type(keys);
    capture.CaptureMenu(dir.Path(), true);
  }
};

const std::string kRule = "\r\n" + std::string(80, '-') + "\r\n";

TEST(CaptureFile, SuspendReactivateAndClose) {
  CaptureBench b;
  b.log.Open(b.Path(), false);
  b.Open();
  ASSERT_EQ(b.capture.State(), CaptureState::kActive);
  EXPECT_EQ(b.capture.StatusFlag(), 'C');
  b.capture.CaptureWrite(false, "hello\r\n");
  b.Menu("S");
  EXPECT_EQ(b.capture.StatusFlag(), 'U');
  b.capture.CaptureWrite(false, "lost while suspended");
  b.Menu("y");
  b.capture.CaptureWrite(true, "back");
  b.Menu("x");  // neither O nor S: nothing
  EXPECT_EQ(b.capture.State(), CaptureState::kActive);
  b.Menu("o");
  EXPECT_EQ(b.capture.State(), CaptureState::kClosed);
  EXPECT_EQ(Slurp(b.CapPath()), "hello\r\n\r\n" + std::string(kCaptureSuspendedLine) + "\r\nback\r\n" + kRule);
  std::string log = Slurp(b.Path());
  for (const char* line : {" Capture file : KORVELT.CAP Opened.", " Capture file suspended.",
                           " Capture file reactivated.", " Capture file Closed."})
    EXPECT_NE(log.find(kNine + kBar + line + "\r\n"), std::string::npos) << line;
}

TEST(CaptureFile, NameBoxTakesATypedNameOrEscape) {
  CaptureBench b;
  b.bench.Type("Y");
  b.bench.Press(keys::kEscape);
  b.capture.CaptureMenu(b.dir.Path(), false);
  EXPECT_EQ(b.capture.State(), CaptureState::kClosed);
  b.bench.Type("Y");
  for (int i = 0; i < 7; ++i) b.bench.Press(keys::kBackspace);
  b.bench.Type("demo\r");
  b.capture.CaptureMenu(b.dir.Path(), false);
  EXPECT_EQ(b.capture.State(), CaptureState::kActive);
  EXPECT_EQ(b.capture.Path(), b.dir.File("DEMO.CAP"));
}

TEST(CaptureFile, EndOfCallClosesWithRuleOnlyWhenActive) {
  for (bool suspended : {false, true}) {
    CaptureBench b;
    b.log.Open(b.Path(), false);
    b.Open();
    b.capture.CaptureWrite(false, "x");
    if (suspended) b.Menu("S");
    b.capture.CaptureWrite(false, "y");
    b.capture.CloseAtEnd(true);
    std::string expected = suspended ? "x\r\n" + std::string(kCaptureSuspendedLine) + "\r\n" : "xy" + kRule;
    EXPECT_EQ(Slurp(b.CapPath()), expected);
    EXPECT_EQ(b.capture.State(), CaptureState::kClosed);
    EXPECT_NE(Slurp(b.Path()).find(" Capture file Closed by KORVELT.\r\n"), std::string::npos);
  }
}

TEST(CaptureFile, BufferedTextGoesOutWhenTheLineIsQuietOrASecondHasPassed) {
  CaptureBench b;
  b.Open();
  b.capture.CaptureWrite(false, "abc");
  EXPECT_EQ(Slurp(b.CapPath()), "");
  b.capture.Settle();
  EXPECT_EQ(Slurp(b.CapPath()), "abc");
  b.capture.CaptureWrite(false, "d");
  b.bench.platform.clock.Advance(RecorderFile::kSyncIntervalMs);
  b.capture.CaptureWrite(false, "e");
  EXPECT_EQ(Slurp(b.CapPath()), "abcde");
  // A full buffer goes out at once.
  b.capture.CaptureWrite(false, std::string(Capture::kBufferSize + 1, 'z'));
  EXPECT_EQ(Slurp(b.CapPath()).size(), 5 + Capture::kBufferSize + 1);
}

TEST(CaptureFile, TypingReplacesTheOfferedName) {
  CaptureBench b;
  b.bench.Type("Y");
  b.bench.Type("mycap\r");
  b.capture.CaptureMenu(b.dir.Path(), false);
  EXPECT_EQ(b.capture.Path(), b.dir.File("MYCAP.CAP"));
}

TEST(CaptureFile, NewSystemOffersTheEntryName) {
  EXPECT_EQ(NewSystemCaptureName("The Demo-Board #1"), "TheDemoB");
  {
    // The whole proposal shows in the box, without the extension the file gets.
    CaptureBench b;
    b.bench.Type("Y");
    std::string shown;
    b.bench.platform.events.onIdle = [&] {
      shown = b.bench.Row(12);
      b.bench.Press(keys::kEnter);
    };
    b.capture.OpenNewSystemCapture("LOOPBACK", b.dir.Path());
    EXPECT_NE(shown.find(" LOOPBACK "), std::string::npos) << shown;
    EXPECT_EQ(b.capture.Path(), b.dir.File("LOOPBACK.CAP"));
  }
  CaptureBench b;
  b.log.Open(b.Path(), false);
  b.bench.Type("Y\r");
  b.capture.OpenNewSystemCapture("Night Owl BBS", b.dir.Path());
  EXPECT_EQ(b.capture.State(), CaptureState::kActive);
  EXPECT_EQ(b.capture.Path(), b.dir.File("NIGHTOWL.CAP"));
  EXPECT_NE(Slurp(b.Path()).find(" Capture file for new system : NIGHTOWL.CAP Opened.\r\n"), std::string::npos);
}

// The write failures below come from a link to /dev/full, allowed as if /dev were one of
// the program's own directories.
struct DevicesAllowed {
  DevicesAllowed() { AllowLinksInto({"/dev"}); }
  ~DevicesAllowed() { AllowLinksInto({}); }
};

TEST(CaptureFile, FailuresReportAndLeaveItClosed) {
  DevicesAllowed devices;
  for (int error : {19, 20, 26}) {
    CaptureBench b;
    std::string path = b.dir.Path();
    if (error == 19) path = b.dir.File("gone/");
    if (error == 20) std::filesystem::create_directory(b.CapPath());
    if (error == 26) std::filesystem::create_symlink("/dev/full", b.CapPath());
    b.bench.Type("Y\r");
    b.capture.CaptureMenu(path, false);
    b.capture.CaptureWrite(true, std::string(3000, 'x'));
    b.capture.CaptureWrite(true, "more");
    ASSERT_EQ(b.reports.seen.size(), 1u) << error;
    EXPECT_EQ(b.reports.seen[0].first, error);
    EXPECT_EQ(b.capture.State(), CaptureState::kClosed);
  }
}

TEST(RawLogFile, EndOfTextStoredAsZeroOutsideSequences) {
  EXPECT_EQ(RawLoggedByte(0x1A, false), 0x00);
  EXPECT_EQ(RawLoggedByte(0x1A, true), 0x1A);
  TempDirectory dir;
  FakeClock clock;
  Reports reports;
  bool rawLogging = true;
  RawLog raw(clock, reports.Reporter(), rawLogging);
  testing::WidgetBench bench;
  ScreenDisplay display(bench.platform.screen, {});
  Emulator emulator(display);
  emulator.SetEmulation(Emulation::kAnsi);
  emulator.Hooks().rawLog = [&](std::string_view bytes, bool insideSequence) { raw.Bytes(bytes, insideSequence); };
  raw.Open(Emulation::kAnsi, dir.Path());
  emulator.Feed(
      std::string_view("a\x1A\x1B[\x1A"
                       "1mb",
                       8));
  // The display type changes: the rest goes to the VT52 log.
  raw.SwitchEmulation(Emulation::kVt52);
  emulator.SetEmulation(Emulation::kVt52);
  emulator.Feed(std::string_view("\x1A", 1));
  EXPECT_TRUE(raw.Close());
  EXPECT_EQ(Slurp(dir.File("RAWLOG.ANS")), std::string("a\0\x1B[\x1A"
                                                       "1mb",
                                                       8));
  EXPECT_EQ(Slurp(dir.File("RAWLOG.V52")), std::string(1, '\0'));
  EXPECT_TRUE(reports.seen.empty());
}

TEST(RawLogFile, WriteFailureSwitchesItOff) {
  DevicesAllowed devices;
  TempDirectory dir;
  FakeClock clock;
  Reports reports;
  bool rawLogging = true;
  RawLog raw(clock, reports.Reporter(), rawLogging);
  std::filesystem::create_symlink("/dev/full", dir.File("RAWLOG.TXT"));
  raw.Open(Emulation::kTeletype, dir.Path());
  for (int i = 0; i < 10000; ++i) raw.Bytes("x", false);
  ASSERT_EQ(reports.seen.size(), 1u);
  EXPECT_EQ(reports.seen[0], std::make_pair(26, std::string("RAW LOG FILE")));
  EXPECT_FALSE(raw.LoggingOn());
  EXPECT_FALSE(raw.IsOpen());
}

TEST(PrinterCaptureTest, FaultsReportAndSwitchOff) {
  struct Case {
    PrinterStatus status;
    int error;
  };
  for (Case c : {Case{PrinterStatus::kOutOfPaper, 35}, Case{PrinterStatus::kOffLine, 36},
                 Case{PrinterStatus::kBusy, 37}, Case{PrinterStatus::kIoError, 38}}) {
    FakePrinter printer;
    Reports reports;
    PrinterCapture capture(printer, reports.Reporter());
    capture.SetOn(true);
    capture.PrinterWrite('a');
    printer.status = c.status;
    capture.PrinterWrite('b');
    capture.PrinterWrite('c');
    EXPECT_EQ(printer.printed, "a");
    ASSERT_EQ(reports.seen.size(), 1u);
    EXPECT_EQ(reports.seen[0].first, c.error);
    EXPECT_FALSE(capture.On());
  }
}

TEST(PrinterCaptureTest, EndSendsFormFeedOnlyWhenOn) {
  FakePrinter printer;
  PrinterCapture capture(printer, {});
  capture.End();
  EXPECT_EQ(printer.printed, "");
  capture.SetOn(true);
  capture.End();
  EXPECT_EQ(printer.printed, "\f");
  EXPECT_FALSE(capture.On());
}

}  // namespace
}  // namespace korvelt
