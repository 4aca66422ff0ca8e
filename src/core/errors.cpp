// Numbered error reports: the message box, the line in KORVELT.ERF, and the fatal
// error #1 that ends the program.
#include "core/errors.h"

#include <cctype>

#include "core/settings.h"
#include "core/time_text.h"
#include "platform/files.h"
#include "platform/text.h"
#include "toolkit/ui.h"

namespace korvelt {

namespace {

// The parameter in capitals, as every message is; a path keeps its case, since Linux file
// names are case-sensitive and the message must name the file that is really there.
std::string ParameterText(std::string_view text) {
  std::string result(text);
  if (result.find('/') != std::string::npos) return result;
  result = UpperCased(result);
  return result;
}

// Each message as its text before and after the parameter (after is null when the
// message takes none).
struct MessageParts {
  ErrorNumber error;
  const char* before;
  const char* after;
};

constexpr int kLastError = NumberOf(ErrorNumber::kLuaScriptMemory);

constexpr MessageParts kMessages[kLastError + 1] = {
    {ErrorNumber{0}, "", ""},
    {ErrorNumber::kFatal, " FATAL ERROR - ", ""},
    {ErrorNumber::kScriptTimeOut, " ERROR #2 - SCRIPT FILE TIME OUT! - SCRIPT FILE ABORTED! ", nullptr},
    {ErrorNumber::kCannotWriteDirectory, " ERROR #3 - CANNOT WRITE TO KORVELT PHONE DIRECTORY! ", nullptr},
    {ErrorNumber::kNoConnectString, " ERROR #4 - NO CONNECT STRING RECEIVED! ", nullptr},
    {ErrorNumber::kAutoDialDirectoryEmpty, " ERROR #5 - DIRECTORY ", " IS EMPTY, CANNOT AUTO DIAL! "},
    {ErrorNumber::kAutoDialScriptTimeOut, " ERROR #6 - SCRIPT FILE TIMED OUT ON AUTO DIALLER! ", nullptr},
    {ErrorNumber::kNoScriptFile, " ERROR #7 - NO SCRIPT FILE FOR ", "! "},
    {ErrorNumber::kAutoDialNoData, " ERROR #8 - AUTO DIAL HALTED - NO DATA RECEIVED FROM ", "! "},
    {ErrorNumber::kCannotCreatePath, " ERROR #9 - CANNOT CREATE ", "! "},
    {ErrorNumber::kNoModem, " ERROR #10 - NO MODEM DETECTED ON COM PORT ", "! "},
    {ErrorNumber::kCannotUpload, " ERROR #11 - COULD NOT UPLOAD ", " - DOS ERROR "},
    {ErrorNumber::kCannotDownload, " ERROR #12 - COULD NOT DOWNLOAD ", " - DOS ERROR "},
    {ErrorNumber::kScriptCannotDelete, " ERROR #13 - SCRIPT FILE ERROR - COULD NOT DELETE ", " "},
    {ErrorNumber::kCannotCreateMacroFile, " ERROR #14 - CANNOT CREATE - \"KORVELT.MAC\" MACRO FILE ", nullptr},
    {ErrorNumber::kTextFileMissing, " ERROR #15 - TEXT FILE ", " DOES NOT EXIST! "},
    {ErrorNumber::kSpeedTooLow, " ERROR #16 - MINIMUM CONNECTION SPEED NOT REACHED! ", nullptr},
    {ErrorNumber::kCannotInitialisePort, " ERROR #17 - CANNOT INITIALISE PORT COM", "! "},
    {ErrorNumber::kCannotOpen, " ERROR #18 - CANNOT READ FROM ", "! "},
    {ErrorNumber::kCannotCreate, " ERROR #19 - CANNOT CREATE ", "! "},
    {ErrorNumber::kCannotAppend, " ERROR #20 - CANNOT APPEND DATA TO ", "! "},
    {ErrorNumber::kCannotClose, " ERROR #21 - CANNOT CLOSE ", "! UPDATES MAY BE LOST! "},
    {ErrorNumber::kScriptLost, " ERROR #22 - CURRENT SCRIPT FILE LOST ON PATH! ABORTING SCRIPT! ", nullptr},
    {ErrorNumber::kMacroFileUnreadable, " ERROR #23 - CANNOT READ FROM MACRO FILE! ASSUMING ALL MACROS ARE BLANK! ",
     nullptr},
    {ErrorNumber::kCannotDelete, " ERROR #24 - CANNOT DELETE ", "! "},
    {ErrorNumber::kCannotReadFrom, " ERROR #25 - CANNOT READ FROM ", "! "},
    {ErrorNumber::kCannotWrite, " ERROR #26 - CANNOT WRITE TO ", "! "},
    {ErrorNumber::kNoAutoDialControlFile, " ERROR #27 - CANNOT AUTO DIAL AS CONTROL FILE ", " DOES NOT EXIST! "},
    {ErrorNumber::kProgramPathWrong, " ERROR #28 - CANNOT FIND KORVELT.EXE ON PROGRAM PATH! - PLEASE RE-ENTER! ",
     nullptr},
    {ErrorNumber::kPathMissing, " ERROR #29 - FILE OR PATHNAME DOES NOT EXIST! - SELECT FROM MENU ", nullptr},
    {ErrorNumber::kAutoDialTimeExceeded, " ERROR #30 - MAXIMUM AUTO DIALLER CONNECTION TIME EXCEEDED! ", nullptr},
    {ErrorNumber::kNotFound, " ERROR #31 - ", " NOT FOUND! "},
    {ErrorNumber::kNoModemReply, " ERROR #32 - NO REPLY RECEIVED FROM MODEM! ", nullptr},
    {ErrorNumber::kModemErrorString, " ERROR #33 - MODEM ERROR STRING RECEIVED ON SENDING ", " STRING! "},
    {ErrorNumber::kScriptLabelMissing, " ERROR #34 - LABEL'", "' NOT FOUND IN SCRIPT! ABORTING! "},
    {ErrorNumber::kPrinterOutOfPaper, " ERROR #35 - PRINTER ERROR! OUT OF PAPER! ", nullptr},
    {ErrorNumber::kPrinterOffLine, " ERROR #36 - PRINTER ERROR! PRINTER OFF LINE! ", nullptr},
    {ErrorNumber::kPrinterBusy, " ERROR #37 - PRINTER ERROR! PRINTER BUSY! ", nullptr},
    {ErrorNumber::kPrinterUnknown, " ERROR #38 - UNKNOWN PRINTER ERROR! ", nullptr},
    {ErrorNumber::kCannotRename, " ERROR #39 - CANNOT RENAME ", "! "},
    {ErrorNumber::kCannotCopy, " ERROR #40 - CANNOT COPY ", "! "},
    {ErrorNumber::kCannotMakeDirectory, " ERROR #41 - CANNOT MAKE DIRECTORY ", "! "},
    {ErrorNumber::kCannotRemoveDirectory, " ERROR #42 - CANNOT REMOVE DIRECTORY ", "! "},
    {ErrorNumber::kCannotChainScript, " ERROR #43 - CANNOT CHAIN TO SCRIPT FILE ", "! "},
    {ErrorNumber::kFileListMissing, " ERROR #44 - SPECIFIED FILE LISTING DOES NOT EXIST! ", nullptr},
    {ErrorNumber::kRawLogMissing, " ERROR #45 - ", " RAW LOG FILE DOES NOT EXIST! "},
    {ErrorNumber::kDownloadDirectoryMissing, " ERROR #46 - DOWNLOAD DIRECTORY MISSING! USING PROGRAM DIRECTORY! ",
     nullptr},
    {ErrorNumber::kScriptNoLabel, " ERROR #47 - END OF SCRIPT REACHED WITHOUT LABEL FOUND! ABORTING SCRIPT! ", nullptr},
    {ErrorNumber::kScriptNoDosStop, " ERROR #48 - END OF SCRIPT REACHED AND NO 'DOS STOP' FOUND! ABORTING SCRIPT! ",
     nullptr},
    {ErrorNumber::kScriptNoWend, " ERROR #49 - END OF SCRIPT REACHED WITHOUT 'WEND' FOUND! ABORTING SCRIPT! ", nullptr},
    {ErrorNumber::kScriptNoThen, " ERROR #50 - END OF SCRIPT REACHED WITHOUT 'THEN' FOUND! ABORTING SCRIPT! ", nullptr},
    {ErrorNumber::kScriptNoElseEndiff, " ERROR #51 - END OF SCRIPT AND NO 'ELSE/ENDIFF' FOUND! ABORTING SCRIPT! ",
     nullptr},
    {ErrorNumber::kScriptNoEndiff, " ERROR #52 - END OF SCRIPT REACHED WITHOUT 'ENDIFF' FOUND! ABORTING SCRIPT! ",
     nullptr},
    {ErrorNumber::kHostKeyChanged, " ERROR #53 - HOST KEY OF ", " HAS CHANGED! CALL REFUSED! "},
    {ErrorNumber::kLuaScriptError, " ERROR #54 - ", " ! ABORTING SCRIPT! "},
    {ErrorNumber::kLuaScriptRunaway, " ERROR #55 - SCRIPT COMPUTED TOO LONG WITHOUT WAITING! ABORTING SCRIPT! ",
     nullptr},
    {ErrorNumber::kLuaScriptMemory, " ERROR #56 - SCRIPT RAN OUT OF ITS MEMORY! ABORTING SCRIPT! ", nullptr},
};

constexpr bool EachRowHoldsItsNumber() {
  for (int number = 1; number <= kLastError; ++number)
    if (NumberOf(kMessages[number].error) != number) return false;
  return true;
}
static_assert(EachRowHoldsItsNumber(), "the message table is in the order of the error numbers");

}  // namespace

std::string ComposeErrorMessage(ErrorNumber error, std::string_view text, int dosError) {
  int number = NumberOf(error);
  if (number < 1 || number > kLastError) return " ERROR #" + std::to_string(number) + " ";
  const MessageParts& parts = kMessages[number];
  std::string message = parts.before;
  if (parts.after != nullptr) {
    message += ParameterText(text);
    message += parts.after;
    if (error == ErrorNumber::kCannotUpload || error == ErrorNumber::kCannotDownload)
      message += std::to_string(dosError) + " ";
  }
  if (message.size() > 80) message.resize(80);
  return message;
}

std::string ErrorFileLine(const DateTime& when, std::string_view message) {
  return DateText(when) + RightAligned(ClockText(when), 15) + RightAligned(std::string(message), 25) + "\r\n";
}

std::string FaultText(std::string_view location, int code) {
  return " System error at " + std::string(location) + " Error Code = " + std::to_string(code) + " ";
}

ErrorReport::ErrorReport(Ui& ui, Settings& settings, std::function<std::string()> errorFile,
                         std::function<void()> beforeFatalExit)
    : ui_(ui), settings_(settings), errorFile_(std::move(errorFile)), beforeFatalExit_(std::move(beforeFatalExit)) {}

ErrorNumber PrinterFaultError(PrinterStatus fault) {
  switch (fault) {
    case PrinterStatus::kOutOfPaper: return ErrorNumber::kPrinterOutOfPaper;
    case PrinterStatus::kOffLine: return ErrorNumber::kPrinterOffLine;
    case PrinterStatus::kBusy: return ErrorNumber::kPrinterBusy;
    default: return ErrorNumber::kPrinterUnknown;
  }
}

int ErrorReport::ReportError(ErrorNumber error, std::string_view text, int dosError) {
  std::string message = ComposeErrorMessage(error, text, dosError);
  if (error == ErrorNumber::kFatal) {
    settings_.colours.barForeground = kWhite;
    settings_.colours.barBackground = kRed;
    settings_.colours.boxStyle = 2;
  }
  ScreenBuffer::Saved under =
      ui_.DrawMessage(settings_.colours.barForeground, settings_.colours.barBackground, message);
  if (ui_.SoundAllowed()) ui_.WarningBeep();
  ui_.Pause(4000);
  ui_.RemoveMessage(under);

  DateTime now = ui_.GetPlatform().GetClock().Now();
  int result = AppendToFile(errorFile_(), ErrorFileLine(now, message)) ? 0 : 1;
  if (result != 0) ++failedWrites_;
  if (error != ErrorNumber::kFatal) return result;

  if (beforeFatalExit_) beforeFatalExit_();
  throw ProgramExit{1};
}

}  // namespace korvelt
