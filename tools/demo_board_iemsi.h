// The demo board's IEMSI side: EMSI_IRQ at connect, the caller's EMSI_ICI checked (its
// length and CRC-32, a name and a password), EMSI_ISI sent and the caller's EMSI_ACK waited for.
#pragma once

#include <cctype>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "iemsi/iemsi_negotiation.h"

namespace demo_iemsi {

constexpr size_t kPacketLimit = 2048;
constexpr int kTries = 3;
constexpr int kAckWaitMs = 5000;

// What an accepted EMSI_ICI told the board.
struct IemsiCaller {
  std::string name;
  std::string terminal;       // TTY, ANSI, AVT0 or VT52
  bool gavePassword = false;  // any will do, as in the dialogue
};

inline std::string IrqPacket() { return korvelt::EmsiControlPacket("EMSI_IRQ"); }

inline std::string IsiPacket() {
  std::string now = korvelt::HexText(static_cast<uint32_t>(std::time(nullptr)), 8);
  return korvelt::BuildEmsiDataPacket(
      "EMSI_ISI",
      "{KORVELT demo board,1.0,Linux}{KORVELT Demo Board}{Loopback}{The Sysop}{" + now + "}{Logged on by IEMSI}{0}{}");
}

// Reads the rest of a packet whose first characters were taken already, up to its CR.
// Caller: int ReadByte() (-1 when gone) and bool WaitForInput(int ms).
template <class Caller>
std::optional<std::string> ReadPacket(Caller& caller, std::string packet, int waitMs) {
  while (packet.size() < kPacketLimit) {
    if (!caller.WaitForInput(waitMs)) return std::nullopt;
    int b = caller.ReadByte();
    if (b < 0) return std::nullopt;
    if (b == '\r') return packet;
    packet += static_cast<char>(b);
  }
  return packet;
}

// The next packet: bytes before its '*' are passed over.
template <class Caller>
std::optional<std::string> NextPacket(Caller& caller, int waitMs) {
  for (;;) {
    if (!caller.WaitForInput(waitMs)) return std::nullopt;
    int b = caller.ReadByte();
    if (b < 0) return std::nullopt;
    if (b == '*') return ReadPacket(caller, "*", waitMs);
  }
}

inline std::optional<IemsiCaller> AcceptIci(const std::string& packet) {
  if (packet.rfind("**EMSI_ICI", 0) != 0) return std::nullopt;
  std::optional<std::string> data = korvelt::EmsiPacketData(packet);
  if (!data) return std::nullopt;
  std::vector<std::string> fields = korvelt::EmsiFields(*data);
  if (fields.size() < 8) return std::nullopt;
  return IemsiCaller{fields[0], fields[7].substr(0, fields[7].find(',')), !fields[5].empty()};
}

// After the caller's first '*': its EMSI_ICI, answered with NAK up to three times, then
// ISI until the caller acknowledges. Nothing when the caller did not log on this way (a
// packet without a name or password gets EMSI_IIR, and the dialogue takes over).
template <class Caller>
std::optional<IemsiCaller> LogOn(Caller& caller) {
  std::optional<std::string> packet = ReadPacket(caller, "*", kAckWaitMs);
  std::optional<IemsiCaller> accepted;
  for (int tries = 1; packet && !(accepted = AcceptIci(*packet)); ++tries) {
    if (tries == kTries) return std::nullopt;
    caller.Send(korvelt::EmsiControlPacket("EMSI_NAK"));
    packet = NextPacket(caller, kAckWaitMs);
  }
  if (!accepted) return std::nullopt;
  if (accepted->name.empty() || !accepted->gavePassword) {
    caller.Send(korvelt::EmsiControlPacket("EMSI_IIR"));
    return std::nullopt;
  }
  for (int tries = 0; tries < kTries; ++tries) {
    caller.Send(IsiPacket());
    std::optional<std::string> answer = NextPacket(caller, kAckWaitMs);
    if (!answer || answer->find("EMSI_ACK") != std::string::npos) break;
  }
  NextPacket(caller, 500);  // the second EMSI_ACK
  return accepted;
}

}  // namespace demo_iemsi
