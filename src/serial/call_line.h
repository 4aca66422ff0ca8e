// The line of the call: what nearly everything that works on a call reaches.
#pragma once

#include <cstdint>

#include "core/settings.h"
#include "platform/platform.h"
#include "serial/call_state.h"
#include "serial/serial_port.h"

namespace korvelt {

// The machine, the settings, the port and the state of the call on it.
struct CallLine {
  Platform& platform;
  Settings& settings;
  SerialPort& port;
  CallState& call;

  int64_t NowMs() const { return platform.GetClock().MonotonicMs(); }
  bool Carrier() const { return port.CarrierDetect(settings.portNumber); }
};

}  // namespace korvelt
