// Which line device each port COM1..COM4 drives: KORVELT_COM1..KORVELT_COM4 name a device
// path, `modem` (the built-in modem, the default) or `exec:COMMAND`.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/line_device.h"
#include "platform/modem/call_questions.h"
#include "platform/platform.h"
#include "serial/serial_port.h"

namespace korvelt {

struct LineChoice {
  enum class Kind : uint8_t { kBuiltInModem, kSerialDevice, kExec, kNetworkSerial };
  Kind kind = Kind::kBuiltInModem;
  std::string target;  // the device path, the command, or the server's host
  uint16_t port = 0;   // the network serial server's port
  bool operator==(const LineChoice&) const = default;
};

// "KORVELT_COM1" for port 1.
std::string LineVariableName(int port);
// A bare device name ("ttyUSB0") is taken in /dev; rfc2217://host:port is a port on a
// network serial server (a malformed one is a device that cannot be opened).
LineChoice ParseLineChoice(std::string_view setting);
// The built-in modem takes its times from clock, which must outlive the device.
// questions (may be null) carries what an SSH call asks.
std::unique_ptr<LineDevice> CreateLineDevice(const LineChoice& choice, Environment& environment, const Clock& clock,
                                             CallQuestions* questions = nullptr);
// The factory SerialPort uses: each port's device from the environment.
SerialPort::LineFactory LinesFromEnvironment(Environment& environment, const Clock& clock,
                                             CallQuestions* questions = nullptr);
// An I/O thread on the real platform; the event loop itself in virtual time.
SerialPort::Servicing ServicingFor(EventLoop& events);

}  // namespace korvelt
