// The printed directory: its exact lines, its totals and the printer errors.
#include "directory/directory_print.h"

#include <gtest/gtest.h>

#include "directory/directory_test_support.h"
#include "platform/fake_platform.h"
#include "platform/system_services.h"

namespace korvelt {
namespace {

using testing::RecordingFileHost;
using testing::Report;

std::string Bars(std::initializer_list<std::string> cells) {
  std::string line = "\xBA";
  for (const std::string& cell : cells) line += cell + "\xBA";
  return line;
}

std::string Rule(char left, char between, char right) {
  const int widths[] = {3, 30, 20, 15, 8, 5, 5, 8, 2, 3, 3, 3, 8, 4};
  std::string line(1, left);
  for (int i = 0; i < 14; ++i) line += (i ? std::string(1, between) : "") + std::string(widths[i], '\xCD');
  return line + right;
}

DirectoryList OneEntry() {
  DirectoryList list;
  list.count = 1;
  DirectoryEntry& entry = list.Slot(1);
  SetField(entry.name, "SUNSET BBS");
  SetField(entry.number, "5551234");
  SetField(entry.password, "HUSH");
  SetField(entry.script, "LOGON");
  entry.baud = 2400;
  entry.parity = 'N';
  entry.dataBits = 8;
  entry.stopBits = 1;
  entry.terminal = 1;
  entry.protocol = 'F';
  entry.localEcho = 1;
  entry.dialTime = 45;
  entry.totalTime = 4 * 3600 + 2 * 60 + 5;
  entry.calls = 12;
  return list;
}

TEST(DirectoryPrint, OneEntryPrintsTheseLines) {
  testing::TempDirectory dir;
  FakePlatform platform;
  RecordingFileHost host;
  platform.environment.Set(FilePrinter::kVariable, dir.File("printer.out"));
  FilePrinter printer(platform.environment);
  PrintDirectory(OneEntry(), BuiltInProtocols{}, printer, platform.screen, Colours{}, host);

  std::string title = std::string(55, ' ') + "KORVELT version 2.00" + std::string(55, ' ');
  std::vector<std::string> expected = {
      "\x0F",
      "\xC9" + std::string(130, '\xCD') + "\xBB",
      "\xBA" + title + "\xBA",
      Rule('\xCC', '\xCB', '\xB9'),
      Bars({"   ", "Name of Remote Service        ", "Telephone Number    ", "Password       ", "Script  ", "Baud ",
            "Port ", "Terminal", "DP", "LE ", "LF ", "DT ", "Time    ", "NOC "}),
      Rule('\xCC', '\xCE', '\xB9'),
      Bars({"1  ", "SUNSET BBS                    ", "5551234             ", "***************", "LOGON   ", "2400 ",
            "8-N-1", "ANSI    ", " Z", "YES", "NO ", " 45", "04:02:05", "  12"}),
      Rule('\xC8', '\xCA', '\xBC'),
      "",
      "",
      "KEY",
      "",
      "",
      "DP  = Default Protocol (Hot Key)",
      "LE  = Local Echo on/off",
      "LF  = Additional Line Feeds on/off",
      "DT  = Dialling time (seconds)",
      "NOC = Number of calls",
      "",
      "You have made a total number of 12 calls from this directory.",
      "The total length of time you have spent on line is 04:02:05"};
  std::string printed;
  for (const std::string& line : expected) printed += line + "\r\n";
  printed += "\x1B@\x0C";
  std::vector<uint8_t> file = testing::ReadBytes(dir.File("printer.out"));
  EXPECT_EQ(std::string(file.begin(), file.end()), printed);
  EXPECT_EQ(expected[6].size(), 132u);
  EXPECT_TRUE(host.reports.empty());
  EXPECT_EQ(platform.screen.TrimmedRowText(25), "");
}

TEST(DirectoryPrint, TotalsAddEveryEntryAndKeepLongHours) {
  DirectoryList list = OneEntry();
  list.count = 2;
  list.Slot(2) = list.Slot(1);
  list.Slot(1).totalTime = 99 * 3600;
  list.Slot(2).totalTime = 3600 + 1;
  list.Slot(2).calls = 65535;
  std::vector<std::string> lines = DirectoryPrintLines(list, BuiltInProtocols{});
  EXPECT_EQ(lines[lines.size() - 2], "You have made a total number of 65547 calls from this directory.");
  EXPECT_EQ(lines.back(), "The total length of time you have spent on line is 100:00:01");
}

class FailingPrinter : public Printer {
 public:
  PrinterStatus Status() override { return status; }
  bool Write(std::string_view bytes) override { return ++writes < 3; }
  PrinterStatus status = PrinterStatus::kReady;
  int writes = 0;
};

TEST(DirectoryPrint, PrinterNotReadyGivesItsErrorAndPrintsNothing) {
  const std::pair<PrinterStatus, int> cases[] = {{PrinterStatus::kOutOfPaper, 35},
                                                 {PrinterStatus::kOffLine, 36},
                                                 {PrinterStatus::kBusy, 37},
                                                 {PrinterStatus::kIoError, 38}};
  for (auto [status, number] : cases) {
    FakePlatform platform;
    RecordingFileHost host;
    platform.printer.status = status;
    PrintDirectory(OneEntry(), BuiltInProtocols{}, platform.printer, platform.screen, Colours{}, host);
    EXPECT_EQ(host.reports, (std::vector<Report>{{number, ""}}));
    EXPECT_EQ(platform.printer.printed, "");
  }
  FakePlatform platform;
  RecordingFileHost host;
  FailingPrinter failing;
  PrintDirectory(OneEntry(), BuiltInProtocols{}, failing, platform.screen, Colours{}, host);
  EXPECT_EQ(failing.writes, 3);
  EXPECT_EQ(host.reports, (std::vector<Report>{{38, ""}}));
}

}  // namespace
}  // namespace korvelt
