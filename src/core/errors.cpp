// Numbered error reports: the message box, the line in KORVELT.ERF, and the fatal
// error #1 that ends the program.
#include "core/errors.h"

#include <cctype>

#include "core/settings.h"
#include "core/time_text.h"
#include "platform/files.h"
#include "toolkit/ui.h"

namespace korvelt {

namespace {

std::string Upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

// Each message as its text before and after the parameter.
struct MessageParts {
  const char* before;
  const char* after;
};

const MessageParts kMessages[53] = {
    {"", ""},
    {" FATAL ERROR - ", ""},
    {" ERROR #2 - SCRIPT FILE TIME OUT! - SCRIPT FILE ABORTED! ", nullptr},
    {" ERROR #3 - CANNOT WRITE TO KORVELT PHONE DIRECTORY! ", nullptr},
    {" ERROR #4 - NO CONNECT STRING RECEIVED! ", nullptr},
    {" ERROR #5 - DIRECTORY ", " IS EMPTY, CANNOT AUTO DIAL! "},
    {" ERROR #6 - SCRIPT FILE TIMED OUT ON AUTO DIALLER! ", nullptr},
    {" ERROR #7 - NO SCRIPT FILE FOR ", "! "},
    {" ERROR #8 - AUTO DIAL HALTED - NO DATA RECEIVED FROM ", "! "},
    {" ERROR #9 - CANNOT CREATE ", "! "},
    {" ERROR #10 - NO MODEM DETECTED ON COM PORT ", "! "},
    {" ERROR #11 - COULD NOT UPLOAD ", " - DOS ERROR "},
    {" ERROR #12 - COULD NOT DOWNLOAD ", " - DOS ERROR "},
    {" ERROR #13 - SCRIPT FILE ERROR - COULD NOT DELETE ", " "},
    {" ERROR #14 - CANNOT CREATE - \"KORVELT.MAC\" MACRO FILE ", nullptr},
    {" ERROR #15 - TEXT FILE ", " DOES NOT EXIST! "},
    {" ERROR #16 - MINIMUM CONNECTION SPEED NOT REACHED! ", nullptr},
    {" ERROR #17 - CANNOT INITIALISE PORT COM", "! "},
    {" ERROR #18 - CANNOT READ FROM ", "! "},
    {" ERROR #19 - CANNOT CREATE ", "! "},
    {" ERROR #20 - CANNOT APPEND DATA TO ", "! "},
    {" ERROR #21 - CANNOT CLOSE ", "! UPDATES MAY BE LOST! "},
    {" ERROR #22 - CURRENT SCRIPT FILE LOST ON PATH! ABORTING SCRIPT! ", nullptr},
    {" ERROR #23 - CANNOT READ FROM MACRO FILE! ASSUMING ALL MACROS ARE BLANK! ", nullptr},
    {" ERROR #24 - CANNOT DELETE ", "! "},
    {" ERROR #25 - CANNOT READ FROM ", "! "},
    {" ERROR #26 - CANNOT WRITE TO ", "! "},
    {" ERROR #27 - CANNOT AUTO DIAL AS CONTROL FILE ", " DOES NOT EXIST! "},
    {" ERROR #28 - CANNOT FIND KORVELT.EXE ON PROGRAM PATH! - PLEASE RE-ENTER! ", nullptr},
    {" ERROR #29 - FILE OR PATHNAME DOES NOT EXIST! - SELECT FROM MENU ", nullptr},
    {" ERROR #30 - MAXIMUM AUTO DIALLER CONNECTION TIME EXCEEDED! ", nullptr},
    {" ERROR #31 - ", " NOT FOUND! "},
    {" ERROR #32 - NO REPLY RECEIVED FROM MODEM! ", nullptr},
    {" ERROR #33 - MODEM ERROR STRING RECEIVED ON SENDING ", " STRING! "},
    {" ERROR #34 - LABEL'", "' NOT FOUND IN SCRIPT! ABORTING! "},
    {" ERROR #35 - PRINTER ERROR! OUT OF PAPER! ", nullptr},
    {" ERROR #36 - PRINTER ERROR! PRINTER OFF LINE! ", nullptr},
    {" ERROR #37 - PRINTER ERROR! PRINTER BUSY! ", nullptr},
    {" ERROR #38 - UNKNOWN PRINTER ERROR! ", nullptr},
    {" ERROR #39 - CANNOT RENAME ", "! "},
    {" ERROR #40 - CANNOT COPY ", "! "},
    {" ERROR #41 - CANNOT MAKE DIRECTORY ", "! "},
    {" ERROR #42 - CANNOT REMOVE DIRECTORY ", "! "},
    {" ERROR #43 - CANNOT CHAIN TO SCRIPT FILE ", "! "},
    {" ERROR #44 - SPECIFIED FILE LISTING DOES NOT EXIST! ", nullptr},
    {" ERROR #45 - ", " RAW LOG FILE DOES NOT EXIST! "},
    {" ERROR #46 - DOWNLOAD DIRECTORY MISSING! USING PROGRAM DIRECTORY! ", nullptr},
    {" ERROR #47 - END OF SCRIPT REACHED WITHOUT LABEL FOUND! ABORTING SCRIPT! ", nullptr},
    {" ERROR #48 - END OF SCRIPT REACHED AND NO 'DOS STOP' FOUND! ABORTING SCRIPT! ", nullptr},
    {" ERROR #49 - END OF SCRIPT REACHED WITHOUT 'WEND' FOUND! ABORTING SCRIPT! ", nullptr},
    {" ERROR #50 - END OF SCRIPT REACHED WITHOUT 'THEN' FOUND! ABORTING SCRIPT! ", nullptr},
    {" ERROR #51 - END OF SCRIPT AND NO 'ELSE/ENDIFF' FOUND! ABORTING SCRIPT! ", nullptr},
    {" ERROR #52 - END OF SCRIPT REACHED WITHOUT 'ENDIFF' FOUND! ABORTING SCRIPT! ", nullptr},
};

}  // namespace

std::string ComposeErrorMessage(int number, std::string_view text, int dosError) {
  if (number < 1 || number > 52) return " ERROR #" + std::to_string(number) + " ";
  const MessageParts& parts = kMessages[number];
  std::string message = parts.before;
  if (parts.after != nullptr) {
    message += Upper(text);
    message += parts.after;
    if (number == 11 || number == 12) message += std::to_string(dosError) + " ";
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

int ErrorReport::ReportError(int number, std::string_view text, int dosError) {
  std::string message = ComposeErrorMessage(number, text, dosError);
  if (number == 1) {
    settings_.colours.barForeground = kWhite;
    settings_.colours.barBackground = kRed;
    settings_.colours.boxStyle = 2;
  }
  ScreenBuffer::Saved under = ui_.DrawMessage(settings_.colours.barForeground, settings_.colours.barBackground, message);
  if (ui_.SoundAllowed()) ui_.WarningBeep();
  ui_.Pause(4000);
  ui_.RemoveMessage(under);

  DateTime now = ui_.GetPlatform().GetClock().Now();
  int result = AppendToFile(errorFile_(), ErrorFileLine(now, message)) ? 0 : 1;
  if (result != 0) ++failedWrites_;
  if (number != 1) return result;

  if (beforeFatalExit_) beforeFatalExit_();
  throw ProgramExit{1};
}

}  // namespace korvelt
