// The connect chime, played a tone at a time while the caller goes on with its work.
#include "toolkit/connect_chime.h"

#include <algorithm>

namespace korvelt {

void ConnectChime::Start(int64_t nowMs) {
  next_ = 0;
  dueMs_ = nowMs;
}

void ConnectChime::Step(Speaker& speaker, int64_t nowMs) {
  for (; next_ < kTonesHz.size() && nowMs >= dueMs_; ++next_) {
    speaker.StartTone(kTonesHz[next_], kToneMs);
    dueMs_ += kToneMs;
  }
}

int ConnectChime::MsUntilNext(int64_t nowMs) const {
  if (next_ >= kTonesHz.size()) return -1;
  return static_cast<int>(std::max<int64_t>(0, dueMs_ - nowMs));
}

}  // namespace korvelt
