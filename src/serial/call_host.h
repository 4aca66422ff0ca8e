// What the dialler and the session reach for a whole call.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "automation/key_reader.h"
#include "core/error_reporter.h"
#include "serial/call_line.h"
#include "serial/line_control.h"
#include "toolkit/ui.h"

namespace korvelt {

// The line of the call, the screens, the key reader, the error reporter, the modem
// strings and the password of the entry being called.
struct CallHost {
  CallLine line;
  Ui& ui;
  KeyReader& keys;
  ErrorReporter report;
  // ExpandKeyTokens with the program's settings.
  std::function<std::string(std::string_view)> expand;
  // The password of the entry being called, without its NULs.
  std::string& currentPassword;

  // What a hang-up of this call reaches.
  LineControl Control() const { return LineControl{line.platform, ui, line.settings, line.port, expand}; }
};

}  // namespace korvelt
