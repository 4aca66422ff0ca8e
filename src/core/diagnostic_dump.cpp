// The diagnostic report of KORVELT.DIA: its header, its lines in their order, and the
// multitasker names.
#include "core/diagnostic_dump.h"

#include <array>

#include "core/time_text.h"
#include "platform/files.h"

namespace korvelt {

namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr size_t kDashLine = 80;

std::string TrueFalse(bool flag) { return flag ? "TRUE" : "FALSE"; }

std::string VersionText(uint16_t version) {
  return std::to_string(version >> 8) + "." + std::to_string(version & 0xFF);
}

class ReportLines {
 public:
  void Add(const std::string& line) { text_ += line + kLineEnd; }
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
};

void AddLastCall(ReportLines& out, const LastCallReport& call) {
  out.Add("LAST CALL NUMBER - " + call.number);
  out.Add("LAST CALL BAUD - " + std::to_string(call.baud));
  out.Add(std::string("LAST CALL PARITY - ") + call.parity);
  out.Add("LAST CALL STOP BITS - " + std::to_string(call.stopBits));
  out.Add("LAST CALL DATA BITS - " + std::to_string(call.dataBits));
  out.Add("LAST CALL HANDSHAKING - " + std::to_string(call.handshake));
  out.Add("LAST CALL TERMINAL - " + std::to_string(call.terminal));
  out.Add("LAST CALL LOCAL ECHO - " + TrueFalse(call.localEcho));
  out.Add("LAST CALL ADD LF - " + TrueFalse(call.addLineFeeds));
  out.Add("LAST CALL IEMSI NO - " + std::to_string(call.iemsiPacket));
  out.Add(call.scriptRun ? "A script file was being run on this connection."
                         : "A script file was NOT being run on this connection.");
}

void AddModemStrings(ReportLines& out, const Settings& s) {
  out.Add("RESET MODEM STRING " + s.modemReset);
  out.Add("INIT MODEM STRING - " + s.modemInit);
  out.Add("HANG UP MODEM STRING - " + s.modemHangUp);
  out.Add("MODEM OK STRING - " + s.modemOk);
  for (size_t i = 0; i < s.dialPrefix.size(); ++i)
    out.Add("DIALLING PREFIX " + std::to_string(i + 1) + " - " + s.dialPrefix[i]);
  out.Add("MODEM ERROR STRING - " + s.modemError);
  constexpr std::array<int, 11> kSpeeds = {300, 1200, 2400, 4800, 7200, 9600, 12000, 14400, 19200, 38400, 57600};
  for (size_t i = 0; i < kSpeeds.size(); ++i)
    out.Add("MODEM CONNECT " + std::to_string(kSpeeds[i]) + " - " + s.connectStrings[i]);
  out.Add("MODEM BUSY STRINGS - " + s.busyStrings);
}

std::string WithoutLineFeeds(std::string text) {
  std::erase(text, '\n');
  return text;
}

}  // namespace

Multitasker DetectMultitasker() { return {}; }

std::string MultitaskerName(const Multitasker& m) {
  switch (m.kind) {
    case MultitaskerKind::kDesqview: return "DESQVIEW V" + VersionText(m.version);
    case MultitaskerKind::kTopView:
      return m.version == 0 ? "TASKVIEW, DESQVIEW 2.00-2.25, OMNIVIEW, OR COMPATIBLE"
                            : "TOPVIEW V" + VersionText(m.version);
    case MultitaskerKind::kOs2: return "OS/2 V" + VersionText(m.version);
    case MultitaskerKind::kWindowsEnhanced:
      return "WINDOWS V3." + std::to_string(m.version & 0xFF) + " IN ENHANCED MODE";
    case MultitaskerKind::kDoubleDos: return "DOUBLEDOS";
    case MultitaskerKind::kWindowsStandard: return "WINDOWS 2.XX OR 3.X IN REAL OR STANDARD MODE";
    case MultitaskerKind::kDos5TaskSwitcher: return "DOS 5.0 TASK SWITCHER OR COMPATIBLE";
    case MultitaskerKind::kMultiDosPlus: return "MULTIDOS PLUS";
    case MultitaskerKind::kVmix: return "VMIX V" + VersionText(m.version);
    case MultitaskerKind::kWindowsNt: return "WINDOWS NT";
    case MultitaskerKind::kNone: break;
  }
  return "NO SUPPORTED MULTITASKER";
}

std::string DiagnosticHeader() {
  ReportLines out;
  out.Add("KORVELT version 2.00");
  out.Add("Internal revision number - #1 : 1st July 1993");
  out.Add("");
  out.Add("This file is a diagnostic dump. KORVELT appends a report to it each time it");
  out.Add("ends after being started with the DIAG switch (korvelt DIAG).");
  out.Add("Each report holds the program's settings and what it knew about the last");
  out.Add("call it made; passwords are never written to it.");
  out.Add("If you report a problem with KORVELT, its authors may ask you for this file.");
  out.Add("Send it to them with a note of what you did, what you expected to happen");
  out.Add("and what happened instead, by the address given in the README.md that came");
  out.Add("with the program. You may delete the file at any time: the next run with");
  out.Add("DIAG starts a new one.");
  return out.Take();
}

std::string DiagnosticReport(const Settings& s, const DiagnosticState& state) {
  ReportLines out;
  out.Add(std::string(kDashLine, '-'));
  out.Add("Dump file created at " + ClockText(state.now) + " on " + LongDateText(state.now));
  out.Add("");
  out.Add("SERIAL PORT BEING USED IS COM" + std::to_string(s.portNumber));
  for (size_t port = 0; port < s.portTable.size(); ++port) {
    const PortAddress& row = s.portTable[port];
    out.Add("PORT INFORMATION (" + std::to_string(port + 1) + ") - " + std::to_string(row.baseAddress) + " " +
            std::to_string(row.irq) + " " + std::to_string(row.vector));
  }
  if (state.lastCall) AddLastCall(out, *state.lastCall);
  out.Add("SCRIPT OVERWRITE MODE - " + TrueFalse(state.scriptOverwriteMode));
  out.Add("SPEED OF CONNECTION - " + std::to_string(state.connectionSpeed));
  out.Add("LEARNING SCRIPT FILE - " + TrueFalse(state.learningScript));
  out.Add("CHECKING MODEM - " + TrueFalse(state.checkingModem));
  out.Add("CONNECT STRING - " + state.connectString);
  AddModemStrings(out, s);
  out.Add("MAIL FILES - " + s.mailMasks);
  out.Add("PROGRAM PATH - " + s.programPath);
  out.Add("UPLOAD PATH - " + s.uploadPath);
  out.Add("DOWNLOAD PATH - " + s.downloadPath);
  out.Add("PROTOCOL PATH - " + s.protocolPath);
  out.Add("SCRIPT PATH - " + s.scriptPath);
  out.Add("SCRIPT PAUSE LENGTH - " + std::to_string(state.scriptPauseLength));
  out.Add("TIME LOGGED ON - " + std::to_string(state.timeLoggedOn));
  out.Add("MAX AVAIL MEM - " + std::to_string(state.largestFreeBlock));
  out.Add("MEM AVAIL - " + std::to_string(state.freeMemory));
  out.Add("OPERATING SYSTEM IS " + (state.osName == "DOS" ? std::string("OS/2") : state.osName));
  out.Add("MULTITASKER BEING USED - " + MultitaskerName(state.multitasker));
  out.Add("LAST TERMINAL MODE STRING SENT - " + WithoutLineFeeds(state.lastTerminalCommand));
  out.Add("LAST KEY PRESSED ON LINE WAS - " + std::to_string(state.lastKey));
  return out.Take();
}

void WriteDiagnosticDump(const std::string& fileName, const Settings& settings, const DiagnosticState& state) {
  if (!FileExists(fileName) && !AppendToFile(fileName, DiagnosticHeader())) return;
  // The report is written last thing at the exit: there is no one left to tell of a failure.
  static_cast<void>(AppendToFile(fileName, DiagnosticReport(settings, state)));
}

}  // namespace korvelt
