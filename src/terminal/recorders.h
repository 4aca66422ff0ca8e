// The four recorders of a session, built together from the settings.
#pragma once

#include <string>

#include "core/error_reporter.h"
#include "core/settings.h"
#include "terminal/capture.h"
#include "terminal/printer_capture.h"
#include "terminal/raw_log.h"
#include "terminal/session_log.h"
#include "toolkit/ui.h"

namespace korvelt {

struct Recorders {
  Recorders(Ui& ui, const Settings& settings, const ErrorReporter& report)
      : settings_(settings),
        log(ui.GetPlatform().GetClock(), report, settings.logFileOn),
        capture(ui, report, log),
        rawLog(ui.GetPlatform().GetClock(), report, settings.rawLogging),
        printer(ui.GetPlatform().GetPrinter(), report) {}

  std::string LogPath() const { return settings_.programPath + std::string(kLogFileName); }
  // The session's moments without received data.
  void Settle() {
    capture.Settle();
    rawLog.Settle();
  }

 private:
  const Settings& settings_;

 public:
  SessionLog log;
  Capture capture;
  RawLog rawLog;
  PrinterCapture printer;
};

}  // namespace korvelt
