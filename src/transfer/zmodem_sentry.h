// The automatic ZMODEM start: watches what a call receives for a sender's first header.
#pragma once

#include <cstdint>
#include <string_view>

namespace korvelt {

// A ZMODEM sender begins with ZRQINIT in a hex header: "**", ZDLE, "B00". The sentry
// looks for ZDLE "B00" in received bytes, a start split between two runs included. With
// local echo on, nothing is looked at: what the user types comes back and would start a
// download of its own. Owns no I/O.
class ZmodemSentry {
 public:
  void Feed(std::string_view bytes, bool localEcho);
  // A start has come since the sentry was last cleared.
  bool StartSeen() const { return seen_; }
  // A start is taken, or a transfer that ran had it: forget it and the bytes kept.
  void Clear();

 private:
  static constexpr size_t kStartLength = 4;
  void Shift(uint8_t byte);

  uint32_t recent_ = 0;  // the last bytes, for a start split between runs
  bool seen_ = false;
};

}  // namespace korvelt
