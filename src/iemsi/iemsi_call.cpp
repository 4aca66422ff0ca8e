// IEMSI for the call on the line: the working packet the dialler prepares, and the
// negotiation fed by the dialler and the session, its messages, packets and log lines
// carried out.
#include "iemsi/iemsi_call.h"

namespace korvelt {

namespace {
constexpr int kMessageSeconds = 1;
}

IemsiCall::IemsiCall(CallLine line, Ui& ui, const std::string& currentPassword, const IemsiPackets& packets,
                     std::function<void(std::string_view)> logLine, std::function<Emulation()> terminal)
    : line_(line),
      ui_(ui),
      currentPassword_(currentPassword),
      packets_(packets),
      logLine_(std::move(logLine)),
      terminal_(std::move(terminal)) {}

void IemsiCall::PrepareForCall(const DirectoryEntry& entry) {
  line_.call.iemsiEnded = false;
  if (entry.iemsiPacket < 1 || entry.iemsiPacket > kIemsiPacketCount) return;
  working_ = packets_[entry.iemsiPacket - 1u];
  StartWatching(FieldValue(entry.password));
}

void IemsiCall::StartWatching(std::string_view password) {
  engine_.Start(ResolveWorkingPacket(working_, line_.settings.userName, password));
}

void IemsiCall::FeedModemLine(std::string_view modemLine) {
  if (Over()) return;
  engine_.SetTerminal(terminal_());
  engine_.FeedText(modemLine, line_.NowMs());
  CarryOut();
}

void IemsiCall::FeedLine(std::string_view connectLine) {
  StartWatching(currentPassword_);
  FeedModemLine(connectLine);
}

bool IemsiCall::Feed(uint8_t byte) {
  engine_.SetTerminal(terminal_());
  bool taken = engine_.Feed(byte, line_.NowMs());
  CarryOut();
  return taken;
}

void IemsiCall::Tick() {
  engine_.Tick(line_.NowMs());
  CarryOut();
}

void IemsiCall::CarryOut() {
  const Colours& colours = line_.settings.colours;
  for (const IemsiAction& action : engine_.TakeActions()) {
    switch (action.kind) {
      case IemsiAction::Kind::kShowMessage:
        ui_.ShowTimedMessage(colours.advisoryForeground, colours.advisoryBackground, action.text, kMessageSeconds);
        break;
      case IemsiAction::Kind::kSend: line_.port.SendString(action.text); break;
      case IemsiAction::Kind::kLogLine:
        if (logLine_) logLine_(action.text);
        break;
    }
  }
}

}  // namespace korvelt
