// Terminal mode from the main menu.
#include "terminal/terminal_mode.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/key_codes.h"
#include "platform/text.h"

namespace korvelt {

namespace {

constexpr size_t kMaxLastCommand = 255;
constexpr size_t kMaxCallName = 30;
constexpr int kCursorRowAtStart = 3;

}  // namespace

void TerminalModeLoop::Run() {
  if (!TakeOverCarrier()) return;
  if (!Start()) {
    host_.AbandonTerminalMode();
    return;
  }
  Loop();
  End();
}

bool TerminalModeLoop::TakeOverCarrier() {
  if (carrierCheck_ || !Carrier()) return true;
  Answer answer = line_.ui.AskYesNo(" CARRIER SIGNAL DETECTED ON SERIAL PORT! CONTINUE WITH TERMINAL MODE? (Y/N) ");
  line_.ui.ClearStatusLine();
  return answer == Answer::kYes || !Carrier();
}

bool TerminalModeLoop::Start() {
  const Settings& settings = line_.settings;
  host_.EnterTerminalMode();
  line_.currentPassword.clear();
  line_.port.SetHandshake(static_cast<Handshake>(std::min<uint8_t>(settings.defaultHandshake, 2)));
  lastCommand_.clear();
  typedLine_.clear();
  leave_ = false;
  line_.screen.Clear();
  line_.screen.SetCursor(1, kCursorRowAtStart);
  host_.StatusBarPass();
  if (!OpenPort()) return false;
  const Colours& colours = settings.colours;
  line_.ui.ShowTimedMessage(colours.advisoryForeground, colours.advisoryBackground, " INITIALISING SERIAL PORT ", 1);
  if (!line_.port.ModemReady(settings.portNumber)) {
    line_.report(ErrorNumber::kNoModem, std::to_string(settings.portNumber));
    return false;
  }
  host_.ResetSwitches();
  line_.port.PurgeInput();
  if (start_) std::exchange(start_, {})();
  return true;
}

void TerminalModeLoop::Loop() {
  PressedHookScope hook(line_.keys, [this](int key) { return line_.hotKeys.Pressed(key); });
  while (!leave_) {
    host_.IncomingPass();
    host_.StatusBarPass();
    host_.ScriptPass();
    host_.KeyboardPass();
    if (leave_) break;
    if (Carrier()) host_.CallInTerminalMode();
    host_.WaitAfterPass();
  }
}

void TerminalModeLoop::End() {
  host_.HangUpAtEnd();
  ScreenBuffer& screen = line_.screen;
  screen.ResetWindow();
  screen.SetCursorShape(CursorShape::kHidden);
  screen.SetIceColours(false);
  screen.Clear();
  host_.LeaveTerminalMode();
}

bool TerminalModeLoop::OpenPort() {
  const Settings& settings = line_.settings;
  if (!line_.port.OpenPortWithFifo(settings.portNumber, settings.defaultBaud, settings.defaultParity,
                                   settings.defaultDataBits, settings.defaultStopBits)) {
    line_.report(ErrorNumber::kCannotInitialisePort, std::to_string(settings.portNumber));
    return false;
  }
  return true;
}

bool TerminalModeLoop::TypedOffLine(int key) {
  if (key == keys::kEscape) {
    leave_ = true;
    return false;
  }
  if (line_.hotKeys.InHotKeySet(key)) return true;
  if (key == keys::kEnter) {
    if (!typedLine_.empty()) lastCommand_ = (typedLine_ + "\r").substr(0, kMaxLastCommand);
    typedLine_.clear();
  } else if (key == keys::kBackspace) {
    if (!typedLine_.empty()) typedLine_.pop_back();
  } else if (key < 128 && key >= 0x20 && typedLine_.size() < kMaxTypedLine) {
    typedLine_ += static_cast<char>(key);
  }
  return true;
}

std::string TerminalModeLoop::NameFromLastCommand() const {
  std::string command = Trimmed(lastCommand_, " \r\n");
  std::string upper = UpperCased(command);
  size_t dial = upper.find("ATD");
  std::string name;
  if (dial != std::string::npos) {
    // Hosts are dialled by name here: everything after the dial command.
    size_t start = dial + 3;
    if (start < upper.size() && (upper[start] == 'T' || upper[start] == 'P')) ++start;
    name = Trimmed(command.substr(start), " \r\n");
  } else {
    size_t start = command.size();
    while (start > 0 && (std::isdigit(static_cast<unsigned char>(command[start - 1])) || command[start - 1] == ' ' ||
                         command[start - 1] == '-'))
      --start;
    name = Trimmed(command.substr(start), " \r\n");
  }
  return name.substr(0, kMaxCallName);
}

std::string FindConnectLineOnScreen(const ScreenBuffer& screen) {
  for (int row = screen.CursorRow(); row >= 1; --row) {
    std::string text = Trimmed(screen.RowText(row), " \r\n");
    if (text.find("CONNECT") != std::string::npos) return text;
  }
  return {};
}

void FillCallFromSettings(DirectoryEntry& call, const Settings& settings) {
  uint32_t lastOn = call.lastOn;
  uint8_t iemsiPacket = call.iemsiPacket;
  call = DirectoryEntry{};
  call.baud = settings.defaultBaud;
  call.parity = settings.defaultParity;
  call.stopBits = settings.defaultStopBits;
  call.dataBits = settings.defaultDataBits;
  call.handshake = settings.defaultHandshake;
  call.prefix = settings.defaultPrefix;
  call.terminal = settings.defaultTerminal;
  call.protocol = settings.defaultProtocol;
  call.localEcho = settings.defaultLocalEcho;
  call.addLineFeeds = settings.defaultLineFeeds;
  call.destructiveBackspace = settings.defaultDestructiveBs;
  call.dialTime = settings.defaultDialTime;
  call.lastOn = lastOn;
  call.iemsiPacket = iemsiPacket;
}

}  // namespace korvelt
