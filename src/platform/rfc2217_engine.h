// The client side of a network serial port (telnet with the COM-PORT-OPTION): the line
// settings, DTR, RTS, flow control and break sent as its commands, the modem state read
// from its notifications, the data framed as telnet. Owns no I/O: bytes in, bytes out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/line_device.h"

namespace korvelt {

namespace telnet_byte {
constexpr uint8_t kSe = 240, kBreak = 243, kSb = 250, kWill = 251, kWont = 252, kDo = 253, kDont = 254, kIac = 255;
constexpr uint8_t kBinary = 0, kSuppressGoAhead = 3, kComPort = 44;
}  // namespace telnet_byte

// The COM-PORT-OPTION commands; the server answers each with the code plus 100.
namespace com_port {
constexpr uint8_t kSetBaudRate = 1, kSetDataSize = 2, kSetParity = 3, kSetStopSize = 4, kSetControl = 5;
constexpr uint8_t kNotifyLineState = 6, kNotifyModemState = 7, kSetLineStateMask = 10, kSetModemStateMask = 11;
constexpr uint8_t kServerOffset = 100;
// SET-CONTROL values.
constexpr uint8_t kNoFlowControl = 1, kXonXoffFlowControl = 2, kHardwareFlowControl = 3;
constexpr uint8_t kBreakOn = 5, kBreakOff = 6, kDtrOn = 8, kDtrOff = 9, kRtsOn = 11, kRtsOff = 12;
// NOTIFY-MODEMSTATE bits.
constexpr uint8_t kCarrierDetect = 0x80, kRingIndicator = 0x40, kDataSetReady = 0x20, kClearToSend = 0x10;
}  // namespace com_port

class Rfc2217Engine {
 public:
  static constexpr size_t kMaxSubnegotiation = 64;

  // What goes out first: the options asked for, and the port's state once the server
  // takes the COM-PORT-OPTION.
  void Start(const LineParameters& parameters, bool dtr, bool rts);
  // Bytes from the server: the data part is appended to `data`.
  void Receive(const uint8_t* bytes, size_t size, std::vector<uint8_t>& data);
  // Data for the serial line: IAC doubled (and CR NUL while the server refuses binary).
  void Send(const uint8_t* bytes, size_t size);
  void SetParameters(const LineParameters& parameters);
  void SetDtr(bool on);
  void SetRts(bool on);
  void SetBreak(bool on);
  std::vector<uint8_t> TakeOutput() { return std::exchange(toServer_, {}); }

  bool ComPortAgreed() const { return comPort_; }
  // The last modem state the server reported; nullopt before its first notification.
  std::optional<ModemLines> ReportedLines() const { return lines_; }
  // The settings as the server says it applied them (its answers to the commands).
  const LineParameters& ServerSettings() const { return serverSettings_; }

 private:
  enum class State : uint8_t { kData, kIac, kOption, kSubnegotiation, kSubnegotiationIac };

  void TakeByte(uint8_t byte, std::vector<uint8_t>& data);
  void Negotiate(uint8_t verb, uint8_t option);
  void Subnegotiation();
  void SendOption(uint8_t verb, uint8_t option);
  void SendCommand(uint8_t command, const std::vector<uint8_t>& value);
  void SendControl(uint8_t value) { SendCommand(com_port::kSetControl, {value}); }
  void SendPortState();

  std::vector<uint8_t> toServer_;
  State state_ = State::kData;
  uint8_t verb_ = 0;
  std::vector<uint8_t> subnegotiation_;
  bool subnegotiationOverflow_ = false;
  bool comPort_ = false, binaryOut_ = false, binaryIn_ = false;
  bool lastWasCr_ = false;  // a NUL after CR is telnet's, outside binary mode
  LineParameters parameters_;
  bool dtr_ = true, rts_ = true;
  std::optional<ModemLines> lines_;
  LineParameters serverSettings_{0, '?', 0, 0};
};

}  // namespace korvelt
