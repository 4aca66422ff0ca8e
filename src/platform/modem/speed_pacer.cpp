// Pacing of received data to a connect speed.
#include "platform/modem/speed_pacer.h"

#include <algorithm>

namespace korvelt {

void SpeedPacer::Start(long bitsPerSecond, int64_t nowMs) {
  bytesPerSecond_ = std::max<int64_t>(1, bitsPerSecond / 10);
  burst_ = std::max<int64_t>(1, bytesPerSecond_ / 10) * 1000;
  credit_ = 0;
  lastMs_ = nowMs;
}

void SpeedPacer::Refill(int64_t nowMs) {
  if (nowMs <= lastMs_) return;
  credit_ = std::min(burst_, credit_ + (nowMs - lastMs_) * bytesPerSecond_);
  lastMs_ = nowMs;
}

size_t SpeedPacer::Allowance(int64_t nowMs) {
  Refill(nowMs);
  return static_cast<size_t>(credit_ / 1000);
}

void SpeedPacer::Consume(size_t bytes) { credit_ -= static_cast<int64_t>(bytes) * 1000; }

int SpeedPacer::MsUntilNext(int64_t nowMs) {
  Refill(nowMs);
  if (credit_ >= 1000) return 0;
  return static_cast<int>((1000 - credit_ + bytesPerSecond_ - 1) / bytesPerSecond_);
}

}  // namespace korvelt
