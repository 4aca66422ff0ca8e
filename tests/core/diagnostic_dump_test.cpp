// The diagnostic report: its lines in their order, the LAST CALL lines only after a call,
// the multitasker names, and one header for any number of reports.
#include "core/diagnostic_dump.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/files.h"
#include "support/temp_directory.h"

namespace korvelt {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    EXPECT_NE(end, std::string::npos) << "every line ends in CR LF";
    if (end == std::string::npos) break;
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

Settings Defaults() {
  Settings settings;
  ApplyDefaults(settings, "/home/user/korvelt/");
  return settings;
}

DiagnosticState State() {
  DiagnosticState state;
  state.now = DateTime{2026, 12, 21, 1, 9, 5, 3};
  state.connectionSpeed = 2400;
  state.connectString = "CONNECT 2400";
  state.osName = "Linux 6.1";
  state.lastTerminalCommand = "ATDT123\n";
  state.lastKey = 13;
  return state;
}

TEST(DiagnosticReport, WithoutACallHasEveryLineInOrderAndNoLastCallLines) {
  std::vector<std::string> lines = Lines(DiagnosticReport(Defaults(), State()));
  std::vector<std::string> expected = {std::string(80, '-'),
                                       "Dump file created at 9:05:03 a.m. on Monday December 21, 2026",
                                       "",
                                       "SERIAL PORT BEING USED IS COM1",
                                       "PORT INFORMATION (1) - 1016 4 12",
                                       "PORT INFORMATION (2) - 760 3 11",
                                       "PORT INFORMATION (3) - 1000 4 12",
                                       "PORT INFORMATION (4) - 744 3 11",
                                       "SCRIPT OVERWRITE MODE - FALSE",
                                       "SPEED OF CONNECTION - 2400",
                                       "LEARNING SCRIPT FILE - FALSE",
                                       "CHECKING MODEM - TRUE",
                                       "CONNECT STRING - CONNECT 2400",
                                       "RESET MODEM STRING ATZ^M",
                                       "INIT MODEM STRING - AT S0=0^M",
                                       "HANG UP MODEM STRING - ~~~+++~~~AT H0^M",
                                       "MODEM OK STRING - ",
                                       "DIALLING PREFIX 1 - ATDT",
                                       "DIALLING PREFIX 2 - ",
                                       "DIALLING PREFIX 3 - ",
                                       "DIALLING PREFIX 4 - ",
                                       "DIALLING PREFIX 5 - ",
                                       "MODEM ERROR STRING - ",
                                       "MODEM CONNECT 300 - CONNECT^M",
                                       "MODEM CONNECT 1200 - CONNECT 1200",
                                       "MODEM CONNECT 2400 - CONNECT 2400",
                                       "MODEM CONNECT 4800 - CONNECT 4800",
                                       "MODEM CONNECT 7200 - CONNECT 7200",
                                       "MODEM CONNECT 9600 - CONNECT 9600",
                                       "MODEM CONNECT 12000 - CONNECT 12000",
                                       "MODEM CONNECT 14400 - CONNECT 14400",
                                       "MODEM CONNECT 19200 - CONNECT 19200",
                                       "MODEM CONNECT 38400 - CONNECT 38400",
                                       "MODEM CONNECT 57600 - CONNECT 57600",
                                       "MODEM BUSY STRINGS - NO CARRIER, BUSY, RINGING",
                                       "MAIL FILES - *.REP MAIL*.* FORTH*.*",
                                       "PROGRAM PATH - /home/user/korvelt/",
                                       "UPLOAD PATH - /home/user/korvelt/UPLOAD",
                                       "DOWNLOAD PATH - /home/user/korvelt/DOWNLOAD",
                                       "PROTOCOL PATH - /home/user/korvelt/PROTOCOL/",
                                       "SCRIPT PATH - /home/user/korvelt/SCRIPTS/",
                                       "SCRIPT PAUSE LENGTH - 0",
                                       "TIME LOGGED ON - 0",
                                       "MAX AVAIL MEM - 0",
                                       "MEM AVAIL - 0",
                                       "OPERATING SYSTEM IS Linux 6.1",
                                       "MULTITASKER BEING USED - NO SUPPORTED MULTITASKER",
                                       "LAST TERMINAL MODE STRING SENT - ATDT123",
                                       "LAST KEY PRESSED ON LINE WAS - 13"};
  EXPECT_EQ(lines, expected);
}

TEST(DiagnosticReport, AfterACallTheElevenLastCallLinesFollowThePorts) {
  DiagnosticState state = State();
  LastCallReport call;
  call.number = "555 1234            ";
  call.baud = 9600;
  call.parity = 'E';
  call.dataBits = 7;
  call.localEcho = true;
  call.iemsiPacket = 3;
  call.scriptRun = true;
  state.lastCall = call;
  std::vector<std::string> lines = Lines(DiagnosticReport(Defaults(), state));
  ASSERT_GT(lines.size(), 19u);
  std::vector<std::string> callLines(lines.begin() + 8, lines.begin() + 19);
  std::vector<std::string> expected = {"LAST CALL NUMBER - 555 1234            ",
                                       "LAST CALL BAUD - 9600",
                                       "LAST CALL PARITY - E",
                                       "LAST CALL STOP BITS - 1",
                                       "LAST CALL DATA BITS - 7",
                                       "LAST CALL HANDSHAKING - 0",
                                       "LAST CALL TERMINAL - 0",
                                       "LAST CALL LOCAL ECHO - TRUE",
                                       "LAST CALL ADD LF - FALSE",
                                       "LAST CALL IEMSI NO - 3",
                                       "A script file was being run on this connection."};
  EXPECT_EQ(callLines, expected);
  EXPECT_EQ(lines[19], "SCRIPT OVERWRITE MODE - FALSE");
}

TEST(Multitasker, NamesAndVersions) {
  struct Case {
    Multitasker multitasker;
    const char* name;
  };
  const Case cases[] = {
      {{MultitaskerKind::kNone, 0}, "NO SUPPORTED MULTITASKER"},
      {{MultitaskerKind::kDesqview, 0x023C}, "DESQVIEW V2.60"},
      {{MultitaskerKind::kTopView, 0}, "TASKVIEW, DESQVIEW 2.00-2.25, OMNIVIEW, OR COMPATIBLE"},
      {{MultitaskerKind::kTopView, 0x0104}, "TOPVIEW V1.4"},
      {{MultitaskerKind::kOs2, 0x0201}, "OS/2 V2.1"},
      {{MultitaskerKind::kWindowsEnhanced, 0x030A}, "WINDOWS V3.10 IN ENHANCED MODE"},
      {{MultitaskerKind::kWindowsNt, 0}, "WINDOWS NT"},
  };
  for (const Case& c : cases) EXPECT_EQ(MultitaskerName(c.multitasker), c.name);
  EXPECT_EQ(DetectMultitasker().kind, MultitaskerKind::kNone);
}

TEST(DiagnosticDump, TwoDumpsGiveOneHeaderAndTwoReports) {
  testing::TempDirectory dir;
  std::string file = dir.File("KORVELT.DIA");
  WriteDiagnosticDump(file, Defaults(), State());
  WriteDiagnosticDump(file, Defaults(), State());
  auto data = ReadWholeFile(file);
  ASSERT_TRUE(data);
  std::string text(data->begin(), data->end());
  EXPECT_EQ(text, DiagnosticHeader() + DiagnosticReport(Defaults(), State()) + DiagnosticReport(Defaults(), State()));
  EXPECT_EQ(text.rfind("KORVELT version 2.00\r\nInternal revision number - #1 : 1st July 1993\r\n\r\n", 0), 0u);
  EXPECT_EQ(Lines(DiagnosticHeader()).size(), 12u) << "two lines, a blank, nine lines of explanation";
}

}  // namespace
}  // namespace korvelt
