// The program settings menu: sound, log file, raw logging, buffer dumping, automatic ZMODEM,
// the user name, the auto dialler and script time-outs and the mail file masks.
#include <sstream>

#include "setup/configuration_menu.h"
#include "toolkit/input_widgets.h"
#include "toolkit/pick_menu.h"

namespace korvelt {

namespace {

enum SettingsTopic {
  kSound,
  kLogFile,
  kRawLogging,
  kBufferDumping,
  kAutoZmodem,
  kUserName,
  kAutoDialTimeout,
  kMailMasks,
  kScriptTimeout,
  kExitSettings
};

constexpr int kInputRow = 22, kInputColumn = 4;
constexpr size_t kUserNameLength = 50, kMailMasksLength = 50;
constexpr size_t kMostMailMasks = 10;
constexpr uint8_t kSoundModes = 3;

const char* OnOff(bool on) { return on ? "ON " : "OFF"; }

std::string SoundText(uint8_t mode) {
  switch (mode) {
    case 0: return "Sound is OFF";
    case 1: return "Sound is ON ";
    default: return "Sound VARIES";
  }
}

PickMenu SettingsMenu(const Settings& w) {
  PickMenu menu;
  menu.heading = "PROGRAM SETTINGS";
  menu.topics = {
      {SoundText(w.soundMode), "Toggle whether KORVELT generates sounds"},
      {std::string("Log file is ") + OnOff(w.logFileOn), "Toggle log file usage"},
      {std::string("Raw logging is ") + OnOff(w.rawLogging), "Toggle raw log file usage"},
      {std::string("Buffer dumping is ") + OnOff(w.bufferDumping),
       "Toggle whether scroll back buffer is saved to disk on exiting KORVELT"},
      {std::string("Automatic Zmodem transfer is ") + OnOff(w.autoZmodem),
       "Toggle whether the internal Zmodem protocol starts automatically"},
      {"Users Name", "Enter the name you use to log onto remote systems"},
      {"Auto Dialler Time Out", "Enter time after which Auto Dialler will hang up if no data received"},
      {"Define Mail Files", "Define the filenames used for E-mail"},
      {"Default Script Timeout", "Enter time after which script files will time out if no prompt received"},
      {"Exit", "Return to the main configuration menu"},
  };
  return menu;
}

size_t WordCount(const std::string& text) {
  std::istringstream words(text);
  size_t count = 0;
  for (std::string word; words >> word;) ++count;
  return count;
}

class ProgramSettingsMenu {
 public:
  explicit ProgramSettingsMenu(ConfigurationContext& context)
      : context_(context), ui_(context.ui), work_(context.settings) {}

  void Run() {
    int highlight = 0;
    for (;;) {
      ui_.TitleLine();
      int picked = RunPickMenu(ui_, SettingsMenu(work_), highlight);
      if (picked < 0 || picked == kExitSettings) {
        Answer answer = ui_.AskYesNo(" Accept these settings? (Y/N) ");
        if (answer == Answer::kBack) {
          highlight = 0;
          continue;
        }
        if (answer == Answer::kYes) context_.settings = work_;
        return;
      }
      highlight = picked;
      Act(static_cast<SettingsTopic>(picked));
    }
  }

 private:
  void Act(SettingsTopic topic) {
    switch (topic) {
      case kSound: work_.soundMode = static_cast<uint8_t>((work_.soundMode + 1) % kSoundModes); break;
      case kLogFile: work_.logFileOn = !work_.logFileOn; break;
      case kRawLogging: work_.rawLogging = !work_.rawLogging; break;
      case kBufferDumping: work_.bufferDumping = !work_.bufferDumping; break;
      case kAutoZmodem: work_.autoZmodem = !work_.autoZmodem; break;
      case kUserName: ReadUserName(); break;
      case kAutoDialTimeout:
        work_.autoDialTimeout =
            static_cast<uint8_t>(ReadValue(" Enter minutes Auto Dialler should wait if no data is available ",
                                           "Enter time (1-99) : ", 2, 99, work_.autoDialTimeout));
        break;
      case kMailMasks: ReadMailMasks(); break;
      case kScriptTimeout:
        work_.scriptTimeout = static_cast<int16_t>(
            ReadValue(" Enter default seconds script file waits to receive prompt from remote system",
                      "Enter time : ", 4, 9999, work_.scriptTimeout));
        break;
      case kExitSettings: break;
    }
  }

  void ClearInput() {
    ui_.ClearRow(kInputRow);
    ui_.ClearStatusLine();
  }

  TextInputResult ReadText(const char* status, const char* prompt, size_t width, const std::string& initial) {
    ui_.StatusMessage(status);
    TextInputResult typed =
        ReadTextInput(ui_, PromptSpec{kInputColumn, kInputRow, prompt}, width, initial, /*upperCase=*/false);
    ClearInput();
    return typed;
  }

  void ReadUserName() {
    TextInputResult typed =
        ReadText(" Enter the name you log on under ", "Enter your name : ", kUserNameLength, work_.userName);
    if (!typed.Escaped()) work_.userName = typed.text;
  }

  void ReadMailMasks() {
    std::string masks = work_.mailMasks;
    for (;;) {
      TextInputResult typed = ReadText(" Enter up to 10 file masks for your mail files, each separated by a space ",
                                       "Enter file masks : ", kMailMasksLength, masks);
      if (typed.Escaped()) return;
      if (WordCount(typed.text) <= kMostMailMasks) {
        work_.mailMasks = typed.text;
        return;
      }
      masks = typed.text;
      const Colours& c = ui_.GetColours();
      ScreenBuffer::Saved under =
          ui_.DrawMessage(c.barForeground, c.barBackground, " Too many file masks specified! Maximum number is 10! ");
      ui_.ReadKey();
      ui_.RemoveMessage(under);
    }
  }

  long ReadValue(const char* status, const char* prompt, size_t digits, long maximum, long value) {
    ui_.StatusMessage(status);
    NumberResult number = ReadNumber(ui_, PromptSpec{kInputColumn, kInputRow, prompt}, digits, 1, maximum, value);
    ClearInput();
    return number.value;
  }

  ConfigurationContext& context_;
  Ui& ui_;
  Settings work_;
};

}  // namespace

void EditProgramSettings(ConfigurationContext& context) { ProgramSettingsMenu(context).Run(); }

}  // namespace korvelt
