// The built-in Hayes modem: a line device that dials telnet, TCP and SSH hosts and
// answers calls on a local port.
#pragma once

#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/line_device.h"
#include "platform/modem/call_questions.h"
#include "platform/platform.h"

namespace korvelt {

// Environment variables the modem reads when it is created and on each dial.
namespace modem_env {
constexpr const char* kNumberFile = "KORVELT_NUMBERS";        // path of the number file
constexpr const char* kProgramDirectory = "KORVELT";          // where KORVELT.NUM is looked for
constexpr const char* kListen = "KORVELT_MODEM_LISTEN";       // [address:]port to answer calls on
constexpr const char* kConnectSpeed = "KORVELT_MODEM_SPEED";  // speed reported after CONNECT
constexpr const char* kPace = "KORVELT_MODEM_PACE";           // 1: pace received data to that speed
}  // namespace modem_env

constexpr const char* kNumberFileName = "KORVELT.NUM";

// Where the number file is: KORVELT_NUMBERS, else KORVELT.NUM (in any case) in the
// program directory (KORVELT, else the current directory).
std::string NumberFilePath(const Environment& environment);

// Times come from the machine's monotonic clock. questions (which must outlive the
// device) carries what an SSH call asks; without it unknown host keys are refused and
// no password is given.
std::unique_ptr<LineDevice> CreateBuiltInModem(Environment& environment, CallQuestions* questions = nullptr);
// Times come from the given clock, which must outlive the device.
std::unique_ptr<LineDevice> CreateBuiltInModem(Environment& environment, const Clock& clock,
                                               CallQuestions* questions = nullptr);

}  // namespace korvelt
