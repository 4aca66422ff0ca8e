// Printer capture and its printer faults.
#include "terminal/printer_capture.h"

#include "core/errors.h"
#include "terminal/screen_writer.h"

namespace korvelt {

PrinterCapture::PrinterCapture(Printer& printer, ErrorReporter report)
    : printer_(printer), report_(std::move(report)) {}

void PrinterCapture::PrinterWrite(uint8_t byte) {
  if (!on_) return;
  PrinterStatus status = printer_.Status();
  if (status != PrinterStatus::kReady) return Fault(status);
  char glyph = static_cast<char>(byte);
  if (!printer_.Write({&glyph, 1})) Fault(PrinterStatus::kIoError);
}

void PrinterCapture::End() {
  PrinterWrite(0x0C);
  on_ = false;
}

void PrinterCapture::Fault(PrinterStatus status) {
  on_ = false;
  if (report_) report_(PrinterFaultError(status), {});
}

}  // namespace korvelt
