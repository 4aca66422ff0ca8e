// The COM-PORT-OPTION client: telnet negotiation, port commands and notifications.
#include "platform/rfc2217_engine.h"

namespace korvelt {

namespace {

constexpr char kParityLetters[] = "?NOEMS";

// N when the letter is none of them.
uint8_t ParityCode(char parity) {
  for (uint8_t code = 1; kParityLetters[code] != '\0'; ++code)
    if (kParityLetters[code] == parity) return code;
  return 1;
}

}  // namespace

void Rfc2217Engine::Start(const LineParameters& parameters, bool dtr, bool rts) {
  parameters_ = parameters;
  dtr_ = dtr;
  rts_ = rts;
  SendOption(telnet_byte::kWill, telnet_byte::kBinary);
  SendOption(telnet_byte::kDo, telnet_byte::kBinary);
  SendOption(telnet_byte::kWill, telnet_byte::kSuppressGoAhead);
  SendOption(telnet_byte::kDo, telnet_byte::kSuppressGoAhead);
  SendOption(telnet_byte::kWill, telnet_byte::kComPort);
}

void Rfc2217Engine::SendOption(uint8_t verb, uint8_t option) {
  toServer_.insert(toServer_.end(), {telnet_byte::kIac, verb, option});
}

void Rfc2217Engine::SendCommand(uint8_t command, const std::vector<uint8_t>& value) {
  if (!comPort_) return;  // sent with the rest once the server agrees
  toServer_.insert(toServer_.end(), {telnet_byte::kIac, telnet_byte::kSb, telnet_byte::kComPort, command});
  for (uint8_t byte : value) {
    toServer_.push_back(byte);
    if (byte == telnet_byte::kIac) toServer_.push_back(byte);
  }
  toServer_.insert(toServer_.end(), {telnet_byte::kIac, telnet_byte::kSe});
}

void Rfc2217Engine::SendPortState() {
  SetParameters(parameters_);
  SetDtr(dtr_);
  SetRts(rts_);
  SendCommand(com_port::kSetLineStateMask, {0});
  SendCommand(com_port::kSetModemStateMask, {0xFF});
}

void Rfc2217Engine::SetParameters(const LineParameters& parameters) {
  parameters_ = parameters;
  auto speed = static_cast<uint32_t>(parameters.speed);
  SendCommand(com_port::kSetBaudRate, {static_cast<uint8_t>(speed >> 24), static_cast<uint8_t>(speed >> 16),
                                       static_cast<uint8_t>(speed >> 8), static_cast<uint8_t>(speed)});
  SendCommand(com_port::kSetDataSize, {static_cast<uint8_t>(parameters.dataBits)});
  SendCommand(com_port::kSetParity, {ParityCode(parameters.parity)});
  SendCommand(com_port::kSetStopSize, {static_cast<uint8_t>(parameters.stopBits == 2 ? 2 : 1)});
  // XON/XOFF is the program's own; the server does hardware handshaking or none.
  SendControl(parameters.hardwareFlow ? com_port::kHardwareFlowControl : com_port::kNoFlowControl);
}

void Rfc2217Engine::SetDtr(bool on) {
  dtr_ = on;
  SendControl(on ? com_port::kDtrOn : com_port::kDtrOff);
}

void Rfc2217Engine::SetRts(bool on) {
  rts_ = on;
  SendControl(on ? com_port::kRtsOn : com_port::kRtsOff);
}

void Rfc2217Engine::SetBreak(bool on) { SendControl(on ? com_port::kBreakOn : com_port::kBreakOff); }

void Rfc2217Engine::Send(const uint8_t* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    toServer_.push_back(bytes[i]);
    if (bytes[i] == telnet_byte::kIac) toServer_.push_back(bytes[i]);
    if (bytes[i] == '\r' && !binaryOut_) toServer_.push_back(0);
  }
}

void Rfc2217Engine::Receive(const uint8_t* bytes, size_t size, std::vector<uint8_t>& data) {
  for (size_t i = 0; i < size; ++i) TakeByte(bytes[i], data);
}

void Rfc2217Engine::TakeByte(uint8_t byte, std::vector<uint8_t>& data) {
  switch (state_) {
    case State::kData: {
      bool afterCr = lastWasCr_;
      lastWasCr_ = byte == '\r';
      if (byte == telnet_byte::kIac) {
        state_ = State::kIac;
      } else if (!(byte == 0 && afterCr && !binaryIn_)) {
        data.push_back(byte);
      }
      return;
    }
    case State::kIac:
      state_ = State::kData;
      if (byte == telnet_byte::kIac) {
        data.push_back(byte);
      } else if (byte >= telnet_byte::kWill) {
        verb_ = byte;
        state_ = State::kOption;
      } else if (byte == telnet_byte::kSb) {
        subnegotiation_.clear();
        subnegotiationOverflow_ = false;
        state_ = State::kSubnegotiation;
      }
      return;  // other commands (NOP, GA, ...) mean nothing here
    case State::kOption:
      state_ = State::kData;
      Negotiate(verb_, byte);
      return;
    case State::kSubnegotiation:
      if (byte == telnet_byte::kIac) {
        state_ = State::kSubnegotiationIac;
      } else if (subnegotiation_.size() < kMaxSubnegotiation) {
        subnegotiation_.push_back(byte);
      } else {
        subnegotiationOverflow_ = true;
      }
      return;
    case State::kSubnegotiationIac:
      if (byte == telnet_byte::kSe) {
        state_ = State::kData;
        if (!subnegotiationOverflow_) Subnegotiation();
      } else {
        if (subnegotiation_.size() < kMaxSubnegotiation) subnegotiation_.push_back(byte);
        state_ = State::kSubnegotiation;
      }
      return;
  }
}

// We asked for binary, suppress-go-ahead and the COM-PORT-OPTION at the start; an
// answer changes our state, anything else is refused once.
void Rfc2217Engine::Negotiate(uint8_t verb, uint8_t option) {
  using namespace telnet_byte;
  bool ours = option == kBinary || option == kSuppressGoAhead || option == kComPort;
  switch (verb) {
    case kDo:
      if (!ours) {
        SendOption(kWont, option);
        return;
      }
      if (option == kBinary) binaryOut_ = true;
      if (option == kComPort && !comPort_) {
        comPort_ = true;
        SendPortState();
      }
      return;
    case kDont:
      if (option == kBinary) binaryOut_ = false;
      if (option == kComPort) comPort_ = false;
      return;
    case kWill:
      if (option == kBinary) binaryIn_ = true;
      if (option != kBinary && option != kSuppressGoAhead) SendOption(kDont, option);
      return;
    case kWont:
      if (option == kBinary) binaryIn_ = false;
      return;
    default: return;
  }
}

void Rfc2217Engine::Subnegotiation() {
  // Only the COM-PORT-OPTION's, and only once it is agreed (RFC 855).
  if (!comPort_ || subnegotiation_.size() < 2 || subnegotiation_[0] != telnet_byte::kComPort) return;
  uint8_t command = subnegotiation_[1];
  const size_t valueSize = subnegotiation_.size() - 2;
  const uint8_t* value = subnegotiation_.data() + 2;
  switch (command) {
    case com_port::kServerOffset + com_port::kSetBaudRate:
      if (valueSize >= 4)
        serverSettings_.speed = static_cast<long>((uint32_t{value[0]} << 24) | (uint32_t{value[1]} << 16) |
                                                  (uint32_t{value[2]} << 8) | value[3]);
      return;
    case com_port::kServerOffset + com_port::kSetDataSize:
      if (valueSize >= 1) serverSettings_.dataBits = value[0];
      return;
    case com_port::kServerOffset + com_port::kSetParity:
      if (valueSize >= 1 && value[0] < sizeof kParityLetters - 1) serverSettings_.parity = kParityLetters[value[0]];
      return;
    case com_port::kServerOffset + com_port::kSetStopSize:
      if (valueSize >= 1) serverSettings_.stopBits = value[0];
      return;
    default: break;
  }
  if (command == com_port::kServerOffset + com_port::kNotifyModemState && subnegotiation_.size() >= 3) {
    uint8_t state = subnegotiation_[2];
    lines_ = ModemLines{(state & com_port::kCarrierDetect) != 0, (state & com_port::kDataSetReady) != 0,
                        (state & com_port::kClearToSend) != 0, (state & com_port::kRingIndicator) != 0};
  }
}

}  // namespace korvelt
