// The factory of the built-in Hayes modem, the line device every port uses by default.
#pragma once

#include <memory>

#include "platform/line_device.h"
#include "platform/platform.h"

namespace korvelt {

// A new built-in modem, configured from the environment (number file, answer port ...).
// The line selection calls this for every port set to `modem` (the default).
std::unique_ptr<LineDevice> CreateBuiltInModem(Environment& environment);

}  // namespace korvelt
