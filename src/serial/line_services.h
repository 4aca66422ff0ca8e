// What the session and the parts of a call it hands the line to reach: the machine, the
// screens, the port, the key reader and the modem strings.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "automation/key_reader.h"
#include "core/error_reporter.h"
#include "core/settings.h"
#include "platform/platform.h"
#include "serial/call_state.h"
#include "serial/serial_port.h"
#include "toolkit/ui.h"

namespace korvelt {

// Everything the dialler and the session reach: the machine, the screens, the port, the
// key reader and the modem strings.
struct LineServices {
  Platform& platform;
  Ui& ui;
  Settings& settings;
  SerialPort& port;
  KeyReader& keys;
  ErrorReporter report;
  // ExpandKeyTokens with the program's settings.
  std::function<std::string(std::string_view)> expand;
  CallState& call;
  // The password of the entry being called, without its NULs.
  std::string& currentPassword;
  // The scroll-back buffer's line input (the connect line goes there); empty: none.
  std::function<void(std::string_view line)> addScrollBackLine = {};

  int64_t NowMs() const { return platform.GetClock().MonotonicMs(); }
  bool Carrier() { return port.CarrierDetect(settings.portNumber); }
};

}  // namespace korvelt
