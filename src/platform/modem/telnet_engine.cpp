// Telnet negotiation and data framing for the built-in modem, on libtelnet.
#include "platform/modem/telnet_engine.h"

#include <cstring>

#include <libtelnet.h>

namespace korvelt {

namespace {

// What each side will agree to when the other asks.
const telnet_telopt_t kCallerOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}, {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},   {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT}, {-1, 0, 0},
};

const telnet_telopt_t kAnswererOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

}  // namespace

TelnetEngine::TelnetEngine(Role role) : role_(role) {
  telnet_ = telnet_init(role == Role::kCaller ? kCallerOptions : kAnswererOptions, &TelnetEngine::OnEvent, 0, this);
  if (telnet_ == nullptr) failed_ = true;
}

TelnetEngine::~TelnetEngine() {
  if (telnet_ != nullptr) telnet_free(telnet_);
}

void TelnetEngine::Start() {
  if (telnet_ == nullptr) return;
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  if (role_ == Role::kCaller) {
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
  } else {
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  }
}

// In its data state the parser hands every byte up to the next IAC on as data, so such a
// run is taken here at once; only commands, from their IAC to their last byte, go through
// the parser.
void TelnetEngine::Receive(const uint8_t* bytes, size_t size, std::vector<uint8_t>& data) {
  if (telnet_ == nullptr || failed_) return;
  data_ = &data;
  size_t at = 0;
  while (at < size && !failed_) {
    if (!bypassAllowed_) {
      telnet_recv(telnet_, reinterpret_cast<const char*>(bytes + at), size - at);
      break;
    }
    if (parser_ == ParserState::kData) {
      const void* iac = std::memchr(bytes + at, TELNET_IAC, size - at);
      size_t run = iac ? static_cast<size_t>(static_cast<const uint8_t*>(iac) - (bytes + at)) : size - at;
      TakeData(bytes + at, run);
      at += run;
      if (at == size) break;
    }
    size_t command = CommandLength(bytes + at, size - at);
    telnet_recv(telnet_, reinterpret_cast<const char*>(bytes + at), command);
    at += command;
  }
  data_ = nullptr;
}

size_t TelnetEngine::CommandLength(const uint8_t* bytes, size_t size) {
  size_t length = 0;
  do {
    Follow(bytes[length++]);
  } while (length < size && parser_ != ParserState::kData && bypassAllowed_);
  return length;
}

void TelnetEngine::Follow(uint8_t byte) {
  switch (parser_) {
    case ParserState::kData:
      if (byte == TELNET_IAC) parser_ = ParserState::kCommand;
      return;
    case ParserState::kCommand:
      if (byte == TELNET_WILL || byte == TELNET_WONT || byte == TELNET_DO || byte == TELNET_DONT) {
        parser_ = ParserState::kOption;
      } else if (byte == TELNET_SB) {
        parser_ = ParserState::kSubOption;
      } else {
        parser_ = ParserState::kData;  // IAC IAC (a data byte) or a two-byte command
      }
      return;
    case ParserState::kOption: parser_ = ParserState::kData; return;
    case ParserState::kSubOption:
      if (byte == TELNET_IAC || byte == TELNET_TELOPT_COMPRESS2) bypassAllowed_ = false;
      parser_ = ParserState::kSub;
      return;
    case ParserState::kSub:
      if (byte == TELNET_IAC) parser_ = ParserState::kSubCommand;
      return;
    case ParserState::kSubCommand:
      if (byte == TELNET_SE) {
        parser_ = ParserState::kData;
      } else if (byte == TELNET_IAC) {
        parser_ = ParserState::kSub;
      } else {
        bypassAllowed_ = false;
      }
      return;
  }
}

void TelnetEngine::Send(const uint8_t* bytes, size_t size) {
  if (telnet_ == nullptr || failed_) return;
  if (binaryOut_) {
    telnet_send(telnet_, reinterpret_cast<const char*>(bytes), size);
    return;
  }
  static const char kCrNul[2] = {'\r', '\0'};
  size_t start = 0;
  for (size_t i = 0; i < size; ++i) {
    bool bareCr = bytes[i] == '\r' && (i + 1 == size || bytes[i + 1] != '\n');
    if (!bareCr) continue;
    telnet_send(telnet_, reinterpret_cast<const char*>(bytes + start), i - start);
    telnet_send(telnet_, kCrNul, 2);
    start = i + 1;
  }
  telnet_send(telnet_, reinterpret_cast<const char*>(bytes + start), size - start);
}

void TelnetEngine::SendBreak() {
  if (telnet_ != nullptr && !failed_) telnet_iac(telnet_, TELNET_BREAK);
}

void TelnetEngine::OnEvent(telnet_t*, telnet_event_t* event, void* self) {
  static_cast<TelnetEngine*>(self)->Handle(*event);
}

void TelnetEngine::Handle(telnet_event_t& event) {
  switch (event.type) {
    case TELNET_EV_DATA: TakeData(reinterpret_cast<const uint8_t*>(event.data.buffer), event.data.size); break;
    case TELNET_EV_SEND: {
      auto* bytes = reinterpret_cast<const uint8_t*>(event.data.buffer);
      toRemote_.insert(toRemote_.end(), bytes, bytes + event.data.size);
      break;
    }
    case TELNET_EV_WILL:  // the remote now does an option
      if (event.neg.telopt == TELNET_TELOPT_BINARY) binaryIn_ = true;
      if (event.neg.telopt == TELNET_TELOPT_ECHO) remoteEcho_ = true;
      break;
    case TELNET_EV_WONT:
      if (event.neg.telopt == TELNET_TELOPT_BINARY) binaryIn_ = false;
      if (event.neg.telopt == TELNET_TELOPT_ECHO) remoteEcho_ = false;
      break;
    case TELNET_EV_DO:  // we now do an option
      if (event.neg.telopt == TELNET_TELOPT_BINARY) binaryOut_ = true;
      if (event.neg.telopt == TELNET_TELOPT_NAWS) {
        nawsAgreed_ = true;
        SendWindowSize();
      }
      break;
    case TELNET_EV_DONT:
      if (event.neg.telopt == TELNET_TELOPT_BINARY) binaryOut_ = false;
      if (event.neg.telopt == TELNET_TELOPT_NAWS) nawsAgreed_ = false;
      break;
    case TELNET_EV_TTYPE:
      if (event.ttype.cmd == TELNET_TTYPE_SEND) telnet_ttype_is(telnet_, kTerminalType);
      break;
    case TELNET_EV_ERROR: failed_ = true; break;
    default:  // warnings, other subnegotiations and commands: nothing to do
      break;
  }
}

void TelnetEngine::SetWindowSize(int columns, int rows) {
  if (columns == columns_ && rows == rows_) return;
  columns_ = columns;
  rows_ = rows;
  if (nawsAgreed_) SendWindowSize();
}

void TelnetEngine::SendWindowSize() {
  if (telnet_ == nullptr) return;
  auto high = [](int n) { return static_cast<char>((n >> 8) & 0xFF); };
  auto low = [](int n) { return static_cast<char>(n & 0xFF); };
  const char size[4] = {high(columns_), low(columns_), high(rows_), low(rows_)};
  telnet_subnegotiation(telnet_, TELNET_TELOPT_NAWS, size, sizeof size);
}

void TelnetEngine::TakeData(const uint8_t* bytes, size_t size) {
  if (data_ == nullptr || size == 0) return;
  if (binaryIn_) {
    data_->insert(data_->end(), bytes, bytes + size);
    lastWasCr_ = false;
    return;
  }
  // Outside binary mode a CR is followed by NUL or LF; the NUL is not data. The bytes
  // go over in runs that end with a CR.
  size_t at = lastWasCr_ && bytes[0] == 0 ? 1 : 0;
  lastWasCr_ = false;
  while (at < size) {
    const void* cr = std::memchr(bytes + at, '\r', size - at);
    const size_t end = cr ? static_cast<size_t>(static_cast<const uint8_t*>(cr) - bytes) + 1 : size;
    data_->insert(data_->end(), bytes + at, bytes + end);
    at = end;
    if (cr == nullptr) break;
    if (at == size) {
      lastWasCr_ = true;
    } else if (bytes[at] == 0) {
      ++at;
    }
  }
}

}  // namespace korvelt
