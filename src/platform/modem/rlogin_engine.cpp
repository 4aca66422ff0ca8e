// RLogin (RFC 1282) for the built-in modem: the start strings, the acknowledgement and
// the window size on request.
#include "platform/modem/rlogin_engine.h"

namespace korvelt {

namespace {

constexpr uint8_t kRefusalMark = 0x01;
// The window-size message: FF FF 's' 's', then rows, columns, x and y pixels (16 bits, high first).
constexpr uint8_t kWindowMagic[] = {0xFF, 0xFF, 's', 's'};

void AppendField(std::vector<uint8_t>& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
}

void AppendWord(std::vector<uint8_t>& out, int value) {
  out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
  out.push_back(static_cast<uint8_t>(value & 0xFF));
}

}  // namespace

std::string RloginField(std::string_view text) {
  std::string field;
  for (char c : text) {
    if (c == '\0') continue;
    if (field.size() == RloginEngine::kMaxField) break;
    field.push_back(c);
  }
  return field;
}

RloginEngine::RloginEngine(RloginSettings settings) : settings_(std::move(settings)) {}

void RloginEngine::Start() {
  toServer_.push_back(0);
  AppendField(toServer_, RloginField(settings_.clientUser));
  AppendField(toServer_, RloginField(settings_.serverUser));
  AppendField(toServer_, RloginField(settings_.terminalType + "/" + std::to_string(settings_.speed)));
}

void RloginEngine::Receive(const uint8_t* bytes, size_t size, std::vector<uint8_t>& data) {
  if (size == 0) return;
  if (!acknowledged_) {
    acknowledged_ = true;
    if (bytes[0] == 0 || bytes[0] == kRefusalMark) {
      ++bytes;
      --size;
    }
  }
  data.insert(data.end(), bytes, bytes + size);
}

void RloginEngine::Urgent(uint8_t control) {
  // Flow control (raw and cooked mode) stays with the program; discarding output the
  // server has already sent is left out, so nothing shown is lost.
  if ((control & kWindowRequest) == 0) return;
  windowRequested_ = true;
  SendWindowSize();
}

void RloginEngine::SetWindowSize(int columns, int rows) {
  bool changed = columns != columns_ || rows != rows_;
  columns_ = columns;
  rows_ = rows;
  if (changed && windowRequested_) SendWindowSize();
}

void RloginEngine::SendWindowSize() {
  toServer_.insert(toServer_.end(), std::begin(kWindowMagic), std::end(kWindowMagic));
  AppendWord(toServer_, rows_);
  AppendWord(toServer_, columns_);
  AppendWord(toServer_, 0);
  AppendWord(toServer_, 0);
}

}  // namespace korvelt
