// Paces received bytes to a modem's line speed (ten bits a character), so that data
// arrives as it did over a real call.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvelt {

class SpeedPacer {
 public:
  // A reader that looks late gets up to 100 ms worth at once (at least one byte).
  void Start(long bitsPerSecond, int64_t nowMs);
  // How many bytes may be handed over now.
  size_t Allowance(int64_t nowMs);
  void Consume(size_t bytes);
  // Milliseconds until at least one more byte is allowed (0: now).
  int MsUntilNext(int64_t nowMs);

 private:
  void Refill(int64_t nowMs);
  int64_t bytesPerSecond_ = 240;
  int64_t credit_ = 0;  // in byte-milliseconds: 1000 is one byte
  int64_t burst_ = 1000;
  int64_t lastMs_ = 0;
};

}  // namespace korvelt
