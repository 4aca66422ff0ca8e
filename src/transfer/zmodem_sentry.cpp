// The automatic ZMODEM start: watches what a call receives for a sender's first header.
#include "transfer/zmodem_sentry.h"

#include <cstring>

#include "transfer/zmodem_frames.h"

namespace korvelt {

namespace {

// ZDLE, then "B00" of a hex header of frame type ZRQINIT.
constexpr uint32_t kStart = (uint32_t{zmodem::kDle} << 24) | ('B' << 16) | ('0' << 8) | '0';

uint32_t BigEndian32(const char* at) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<uint8_t>(at[i]);
  return value;
}

}  // namespace

void ZmodemSentry::Shift(uint8_t byte) {
  recent_ = (recent_ << 8) | byte;
  if (recent_ == kStart) seen_ = true;
}

// ZDLE is rare in other text: memchr finds each, and only there are the bytes after it
// compared.
void ZmodemSentry::Feed(std::string_view bytes, bool localEcho) {
  if (localEcho) return;
  const size_t head = std::min(bytes.size(), kStartLength - 1);
  for (size_t i = 0; i < head; ++i) Shift(static_cast<uint8_t>(bytes[i]));
  if (bytes.size() <= head) return;
  const char* const end = bytes.data() + bytes.size();
  for (const char* at = bytes.data(); !seen_ && end - at >= static_cast<ptrdiff_t>(kStartLength); ++at) {
    at = static_cast<const char*>(std::memchr(at, zmodem::kDle, static_cast<size_t>(end - at) - (kStartLength - 1)));
    if (at == nullptr) break;
    if (BigEndian32(at) == kStart) seen_ = true;
  }
  recent_ = BigEndian32(end - kStartLength);
}

void ZmodemSentry::Clear() {
  recent_ = 0;
  seen_ = false;
}

}  // namespace korvelt
