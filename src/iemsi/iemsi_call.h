// IEMSI for the call on the line: the working packet the dialler prepares, and the
// negotiation fed by the dialler and the session, its messages, packets and log lines
// carried out.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "iemsi/iemsi_negotiation.h"
#include "iemsi/iemsi_packet.h"
#include "serial/call_line.h"
#include "serial/dialler.h"
#include "terminal/session.h"

namespace korvelt {

class IemsiCall : public DiallerIemsi, public SessionIemsi {
 public:
  // The password is the entry's being called; logLine writes a stamped line to the session
  // log; terminal names the emulation on line.
  IemsiCall(CallLine line, Ui& ui, const std::string& currentPassword, const IemsiPackets& packets,
            std::function<void(std::string_view)> logLine, std::function<Emulation()> terminal);

  // The dialler's side.
  void PrepareForCall(const DirectoryEntry& entry) override;
  void FeedModemLine(std::string_view modemLine) override;

  // The session's side.
  bool Feed(uint8_t byte) override;
  void FeedLine(std::string_view connectLine) override;
  void Tick() override;
  bool Negotiating() const override { return engine_.State() == IemsiState::kNegotiating; }
  bool Over() const override { return engine_.State() == IemsiState::kEnded; }

  const IemsiPacket& WorkingPacket() const { return working_; }

 private:
  void StartWatching(std::string_view password);
  void CarryOut();

  CallLine line_;
  Ui& ui_;
  const std::string& currentPassword_;
  const IemsiPackets& packets_;
  std::function<void(std::string_view)> logLine_;
  std::function<Emulation()> terminal_;
  IemsiPacket working_;  // the packet of the last call dialled with one
  IemsiNegotiation engine_;
};

}  // namespace korvelt
