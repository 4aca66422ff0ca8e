// Ending a call and opening the port again for it: what the dialler and the session do to
// the line besides moving its bytes.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/error_reporter.h"
#include "core/settings.h"
#include "platform/platform.h"
#include "serial/call_line.h"
#include "serial/serial_port.h"
#include "toolkit/ui.h"

namespace korvelt {

// What a hang-up reaches: the delays, the message boxes, the modem strings and the port.
struct LineControl {
  Platform& platform;
  Ui& ui;
  Settings& settings;
  SerialPort& port;
  // ExpandKeyTokens with the program's settings.
  std::function<std::string(std::string_view)> expand;

  bool Carrier() { return port.CarrierDetect(settings.portNumber); }
};

// Ends any call on the line: DTR dropped and the hang-up string sent, up to 10 attempts.
void HangUp(LineControl line);

// Opens the port again with the line parameters of the current call (after a transfer or
// a child program); error #17 with the port number when it cannot be opened.
void ReopenCallPort(const CallLine& line, const ErrorReporter& report);

}  // namespace korvelt
