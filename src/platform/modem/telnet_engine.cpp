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
// the filter to the parser.
void TelnetEngine::Receive(const uint8_t* bytes, size_t size, std::vector<uint8_t>& data) {
  if (telnet_ == nullptr || failed_) return;
  data_ = &data;
  for (size_t i = 0; i < size && !failed_;) {
    if (!followed_) {
      PassOn(bytes + i, size - i);
      break;
    }
    if (filter_ == Filter::kData) {  // a run of data up to the next IAC goes round the parser
      const void* iac = std::memchr(bytes + i, TELNET_IAC, size - i);
      size_t end = iac ? static_cast<size_t>(static_cast<const uint8_t*>(iac) - bytes) : size;
      if (end > i) TakeData(bytes + i, end - i);
      i = end;
      if (i == size) break;
    }
    FilterByte(bytes[i++]);
  }
  data_ = nullptr;
}

// libtelnet takes each part as it passes, so that the options it has enabled are known
// when a subnegotiation's option is looked at.
void TelnetEngine::PassOn(const uint8_t* bytes, size_t size) {
  if (size > 0 && !failed_) telnet_recv(telnet_, reinterpret_cast<const char*>(bytes), size);
}

// IAC is held until the byte after it says what it begins.
void TelnetEngine::FilterByte(uint8_t byte) {
  const uint8_t iac = TELNET_IAC;
  switch (filter_) {
    case Filter::kData:
      if (byte == iac)
        filter_ = Filter::kIac;
      else
        TakeData(&byte, 1);
      return;
    case Filter::kIac:
      if (byte == TELNET_SB) {
        filter_ = Filter::kSbOption;
        return;
      }
      PassOn(&iac, 1);
      PassOn(&byte, 1);
      filter_ = byte >= TELNET_WILL && byte <= TELNET_DONT ? Filter::kOption : Filter::kData;
      return;
    case Filter::kOption:  // the option of WILL, WONT, DO or DONT, whatever its value
      PassOn(&byte, 1);
      filter_ = Filter::kData;
      return;
    case Filter::kSbOption: {
      keepingSb_ = Enabled(byte);
      const uint8_t start[] = {iac, TELNET_SB, byte};
      if (keepingSb_) PassOn(start, sizeof start);
      // What follows an agreed compression is no longer telnet that can be followed here.
      if (keepingSb_ && byte == TELNET_TELOPT_COMPRESS2) followed_ = false;
      filter_ = Filter::kSb;
      return;
    }
    case Filter::kSb:
      if (byte == iac) {
        filter_ = Filter::kSbIac;
        return;
      }
      if (keepingSb_) PassOn(&byte, 1);
      return;
    case Filter::kSbIac:
      if (byte == TELNET_SE || byte == iac) {
        if (keepingSb_) {
          PassOn(&iac, 1);
          PassOn(&byte, 1);
        }
        filter_ = byte == TELNET_SE ? Filter::kData : Filter::kSb;
        return;
      }
      // A command inside ends the subnegotiation, kept or dropped, and is read as one: so
      // libtelnet never sees a command (another SB among them) that this filter has not.
      if (keepingSb_) {
        const uint8_t end[] = {iac, TELNET_SE};
        PassOn(end, sizeof end);
      }
      filter_ = Filter::kIac;
      FilterByte(byte);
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
      remoteOn_[event.neg.telopt] = true;
      if (event.neg.telopt == TELNET_TELOPT_BINARY) binaryIn_ = true;
      if (event.neg.telopt == TELNET_TELOPT_ECHO) remoteEcho_ = true;
      break;
    case TELNET_EV_WONT:
      remoteOn_[event.neg.telopt] = false;
      if (event.neg.telopt == TELNET_TELOPT_BINARY) binaryIn_ = false;
      if (event.neg.telopt == TELNET_TELOPT_ECHO) remoteEcho_ = false;
      break;
    case TELNET_EV_DO:  // we now do an option
      localOn_[event.neg.telopt] = true;
      if (event.neg.telopt == TELNET_TELOPT_BINARY) binaryOut_ = true;
      if (event.neg.telopt == TELNET_TELOPT_NAWS) {
        nawsAgreed_ = true;
        SendWindowSize();
      }
      break;
    case TELNET_EV_DONT:
      localOn_[event.neg.telopt] = false;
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
  // Outside binary mode a CR is followed by NUL or LF; that NUL is not data. The bytes go
  // over in runs that end at a NUL, so that text without one goes over at once.
  for (size_t at = 0; at < size;) {
    const void* nul = std::memchr(bytes + at, 0, size - at);
    const size_t end = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - bytes) : size;
    data_->insert(data_->end(), bytes + at, bytes + end);
    if (nul == nullptr) break;
    const bool afterCr = end > 0 ? bytes[end - 1] == '\r' : lastWasCr_;
    if (!afterCr) data_->push_back(0);
    at = end + 1;
  }
  lastWasCr_ = bytes[size - 1] == '\r';
}

}  // namespace korvelt
