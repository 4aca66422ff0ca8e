// Printer capture: the received text sent on to the printer while the switch is on.
#pragma once

#include <cstdint>

#include "core/error_reporter.h"
#include "platform/platform.h"

namespace korvelt {

class PrinterCapture {
 public:
  PrinterCapture(Printer& printer, ErrorReporter report);

  bool On() const { return on_; }
  void SetOn(bool on) { on_ = on; }
  // Asks the printer's status first; a fault is reported (#35..#38) and switches printer
  // capture off, and the byte is not printed.
  void PrinterWrite(uint8_t byte);
  // A session ends: with printer capture on, a form feed, then the switch goes off.
  void End();

 private:
  void Fault(PrinterStatus status);

  Printer& printer_;
  ErrorReporter report_;
  bool on_ = false;
};

}  // namespace korvelt
