// The diagnostic report appended to KORVELT.DIA with the DIAG switch, and the multitasker
// the report names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/settings.h"
#include "platform/clock.h"

namespace korvelt {

enum class MultitaskerKind : uint8_t {
  kNone,
  kDesqview,
  kTopView,
  kOs2,
  kWindowsEnhanced,
  kDoubleDos,
  kWindowsStandard,
  kDos5TaskSwitcher,
  kMultiDosPlus,
  kVmix,
  kWindowsNt
};

struct Multitasker {
  MultitaskerKind kind = MultitaskerKind::kNone;
  uint16_t version = 0;  // major in the high byte, minor in the low byte
};

// This system runs under no DOS multitasker: the program gives away its idle time by
// waiting in its event loop for a key, a line byte or a timer.
Multitasker DetectMultitasker();
// The name the report writes: "NO SUPPORTED MULTITASKER", "DESQVIEW V2.60", ...
std::string MultitaskerName(const Multitasker& multitasker);

// The call set up last in this run.
struct LastCallReport {
  std::string number;  // the stored field, all of its characters
  uint16_t baud = 0;
  char parity = 'N';
  int stopBits = 1, dataBits = 8, handshake = 0, terminal = 0;
  bool localEcho = false, addLineFeeds = false;
  int iemsiPacket = 0;
  bool scriptRun = false;
};

// What a report tells besides the settings.
struct DiagnosticState {
  DateTime now;
  std::optional<LastCallReport> lastCall;
  bool scriptOverwriteMode = false;
  long connectionSpeed = 0;
  bool learningScript = false;
  bool checkingModem = true;
  std::string connectString;
  int scriptPauseLength = 0;
  long timeLoggedOn = 0;  // seconds since midnight
  uint64_t largestFreeBlock = 0, freeMemory = 0;
  std::string osName;
  Multitasker multitasker;
  std::string lastTerminalCommand;
  int lastKey = 0;
};

// The header a new KORVELT.DIA starts with, and one report; every line ends in CR LF.
// Passwords are never part of a report.
std::string DiagnosticHeader();
std::string DiagnosticReport(const Settings& settings, const DiagnosticState& state);
// Appends the report to fileName, writing the header first when the file is new. A
// failure stops the dump where it happened; nothing is reported.
void WriteDiagnosticDump(const std::string& fileName, const Settings& settings, const DiagnosticState& state);

}  // namespace korvelt
