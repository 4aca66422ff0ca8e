// Ending a call and opening the port again for it: what the dialler and the session do to
// the line besides moving its bytes.
#include "serial/line_control.h"

#include <algorithm>

namespace korvelt {

namespace {

constexpr int kHangUpAttempts = 10;

}  // namespace

void HangUp(LineControl line) {
  Settings& settings = line.settings;
  EventLoop& events = line.platform.Events();
  auto sendWithoutPauses = [&](const std::string& text) {
    std::string bytes = text;
    std::erase(bytes, '~');
    line.port.SendString(bytes);
  };
  if (!line.Carrier()) {
    // Sent expanded so that the modem sees a complete command; the stored ^M would
    // leave its command line open and spoil the next dial.
    sendWithoutPauses(line.expand(settings.modemHangUp));
    events.Delay(200);
    return;
  }
  const Colours& colours = settings.colours;
  std::string hangUp = line.expand(settings.modemHangUp);
  int attempts = 1;
  ScreenBuffer::Saved under{};
  bool boxShown = false;
  while (true) {
    if (LineDevice* device = line.port.Line(settings.portNumber)) device->SetDtr(false);
    events.Delay(250);
    if (line.Carrier()) {
      for (char c : hangUp) {
        if (c == '~') {
          events.Delay(500);
        } else {
          line.port.SendByte(static_cast<uint8_t>(c));
        }
      }
      if (line.Carrier()) {
        ++attempts;
        if (boxShown) line.ui.RemoveMessage(under);
        under = line.ui.DrawMessage(colours.advisoryForeground, colours.advisoryBackground, " HANGING UP ");
        boxShown = true;
        events.Delay(1000);
      }
    }
    if (attempts >= kHangUpAttempts || !line.Carrier()) break;
    events.Delay(250);
  }
  if (boxShown) line.ui.RemoveMessage(under);
  if (attempts >= kHangUpAttempts && line.Carrier()) {
    line.ui.WarningBeep();
    line.ui.WarningBeep();
    line.ui.ShowTimedMessage(colours.barForeground, colours.barBackground, " WARNING - HANG UP FAILED! ", 2);
  }
  sendWithoutPauses(line.expand(settings.modemReset));
}

void ReopenCallPort(const CallLine& line, const ErrorReporter& report) {
  const DirectoryEntry& call = line.call.currentCall;
  const int port = line.settings.portNumber;
  if (!line.port.OpenPortWithFifo(port, line.port.CurrentSpeed(), call.parity ? call.parity : 'N',
                                  call.dataBits ? call.dataBits : 8, call.stopBits ? call.stopBits : 1))
    report(ErrorNumber::kCannotInitialisePort, std::to_string(port));
}

}  // namespace korvelt
