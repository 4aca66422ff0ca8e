// Numbered error reports: the message box, the line in KORVELT.ERF, and the fatal
// error #1 that ends the program.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/error_reporter.h"
#include "platform/clock.h"
#include "platform/platform.h"

namespace korvelt {

class Ui;
struct Settings;

// Thrown to leave the program through the exit procedure with the given code.
struct ProgramExit {
  int exitCode;
};

// A fault that ends the program as error #1 " System error at <location> Error Code = <code> ".
struct RuntimeFault : std::runtime_error {
  RuntimeFault(std::string where, int faultCode)
      : std::runtime_error(where), location(std::move(where)), code(faultCode) {}
  std::string location;
  int code;
};

// Fault codes, as the run time numbers them.
constexpr int kFaultDiskWrite = 101;
constexpr int kFaultDivision = 200;
constexpr int kFaultProtection = 216;
constexpr int kFaultUnhandled = 217;

// The composed message, the parameter inserted upper-cased (a path as it is), cut to 80
// characters.
std::string ComposeErrorMessage(ErrorNumber error, std::string_view text, int dosError = 0);
// One line of the error file, with its CR LF.
std::string ErrorFileLine(const DateTime& when, std::string_view message);
std::string FaultText(std::string_view location, int code);
// The error a printer fault is reported as.
ErrorNumber PrinterFaultError(PrinterStatus fault);

class ErrorReport {
 public:
  // errorFile gives the path of KORVELT.ERF (it follows the program path); beforeFatalExit
  // runs the program's last duties of a fatal report (scroll-back dump, standard output).
  ErrorReport(Ui& ui, Settings& settings, std::function<std::string()> errorFile,
              std::function<void()> beforeFatalExit);

  // Shows the message for 4 seconds and appends it to the error file. Returns 0 when the
  // line was written. kFatal does not return: it throws ProgramExit{1}.
  int ReportError(ErrorNumber error, std::string_view text = {}, int dosError = 0);
  int FailedErrorFileWrites() const { return failedWrites_; }

 private:
  Ui& ui_;
  Settings& settings_;
  std::function<std::string()> errorFile_;
  std::function<void()> beforeFatalExit_;
  int failedWrites_ = 0;
};

}  // namespace korvelt
