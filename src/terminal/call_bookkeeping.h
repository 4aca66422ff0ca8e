// What is noted and recorded as a call comes on line and as it ends: the entry on line,
// the connect line and the speed it gives, the time of the connection, the session log's
// entries, the raw log, IEMSI's window and what the entry keeps of the call.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/error_reporter.h"
#include "core/settings.h"
#include "directory/directory_context.h"
#include "platform/clock.h"
#include "serial/dialler.h"
#include "terminal/auto_dial_limits.h"
#include "terminal/receive_pass.h"
#include "terminal/session_parts.h"

namespace korvelt {

// What the bookkeeping reaches of the line.
struct CallBookkeepingHost {
  const Settings& settings;
  SerialPort& port;
  const Clock& clock;
  CallState& call;
  ErrorReporter report;
  // ExpandKeyTokens with the program's settings.
  std::function<std::string(std::string_view)> expand;
};

class CallBookkeeping {
 public:
  CallBookkeeping(CallBookkeepingHost host, SessionRecorders& recorders, SessionScript& script, IemsiWindow& iemsi,
                  AutoDialLimits& limits)
      : host_(std::move(host)), recorders_(recorders), script_(script), iemsi_(iemsi), limits_(limits) {}

  // A dialled call: the receive window starts with the modem's line, the connect line is
  // cut from it and the session log opened. True when the port was set to the connect
  // line's speed (it then needs its settling wait).
  bool BeginDialled(const std::string& modemLine, DirectoryEntry& entry);
  // A call in terminal mode on the connect line found on the screen; IEMSI watches it
  // when the call has a packet.
  void BeginInTerminalMode(DirectoryEntry& call, const std::string& found);
  // The connect line of the call begun, the port's speed and ConnectSpeed from it, and the
  // time of the connection; true as for BeginDialled.
  bool TakeConnectLine(std::string_view found);
  // With raw logging on; iceColours: the call starts with iCE colours, which its raw log
  // says as a board would, so that the replay shows it the same.
  void OpenRawLog(Emulation emulation, bool iceColours);
  void LogDialledConnect() { recorders_.LogDialledConnect(*entry_, connectLine_); }
  void LogTerminalConnect() { recorders_.LogTerminalConnect(FieldValue(entry_->name), connectLine_); }
  // The dialled call is over: the entry keeps its end and time on line, the script, the
  // raw log, learning and the capture close, and the session log says so.
  [[nodiscard]] bool EndDialled(int slot, TagSet& tags);
  // The call in terminal mode is over.
  void EndInTerminalMode();
  // No call on line from here on.
  void Close();

  // The entry of the call on line; null when none.
  const DirectoryEntry* Call() const { return entry_; }
  const std::string& ConnectLine() const { return connectLine_; }
  // Seconds since midnight when the connection was made.
  int ConnectTime() const { return connectTime_; }
  // The time since the connection, past midnight too.
  int SecondsOnLine() const;

 private:
  std::array<std::string, 11> ExpandedConnectStrings() const;
  bool SetSpeedFromConnectLine();
  void CloseRawLog();

  CallBookkeepingHost host_;
  SessionRecorders& recorders_;
  SessionScript& script_;
  IemsiWindow& iemsi_;
  AutoDialLimits& limits_;
  DirectoryEntry* entry_ = nullptr;
  std::string connectLine_;
  int connectTime_ = 0;
  uint8_t iemsiPacket_ = 0;  // the entry's at the start of a dialled call
};

}  // namespace korvelt
