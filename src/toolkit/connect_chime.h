// The connect chime, played a tone at a time while the caller goes on with its work.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace korvelt {

// The connect chime: eight tones of 150 ms, each started when the one before is over, so
// that the caller goes on serving the line while it plays.
class ConnectChime {
 public:
  static constexpr int kToneMs = 150;
  static constexpr std::array<int, 8> kTonesHz = {880, 1040, 1311, 1040, 880, 1040, 1311, 1040};

  void Start(int64_t nowMs);
  // Starts each tone whose time has come.
  void Step(Speaker& speaker, int64_t nowMs);
  // Milliseconds until the next tone is due (0: now); -1 when none is to come.
  int MsUntilNext(int64_t nowMs) const;

 private:
  size_t next_ = kTonesHz.size();
  int64_t dueMs_ = 0;
};

}  // namespace korvelt
