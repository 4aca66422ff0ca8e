// The auto dialler's limits on a call: the longest call, and minutes without data.
#include "terminal/auto_dial_limits.h"

#include <algorithm>

namespace korvelt {

// Ends an automatically dialled call that has lasted too long or gone quiet, testing total time
// first, then silence, and returning true once it has hung up and reported.
bool AutoDialLimits::Reached(const DirectoryEntry& entry, bool dataArrived) {
  if (!call_.autoDialActive) return false;
  constexpr int64_t kMinuteMs = 60 * 1000;
  constexpr int64_t kSecondMs = 1000;
  const int64_t now = clock_.MonotonicMs();
  if (dataArrived) lastDataMs_ = now;
  const int64_t longestMs = call_.autoDialMaxSeconds * kSecondMs;
  // A maximum of 0 switches this limit off.
  if (longestMs > 0 && now - connectMs_ >= longestMs) {
    call_.dialResult = DialResult::kTimeExceeded;
    hangUp_();
    report_(ErrorNumber::kAutoDialTimeExceeded, {});
    return true;
  }
  // Here 0 doesn't switch the limit off: it counts as one minute, 60000 ms.
  const int64_t idleLimitMs = std::max<int64_t>(settings_.autoDialTimeout, 1) * kMinuteMs;
  if (now - lastDataMs_ >= idleLimitMs) {
    hangUp_();
    call_.dialResult = DialResult::kHalted;
    report_(ErrorNumber::kAutoDialNoData, FieldValue(entry.name));
    return true;
  }
  return false;
}

}  // namespace korvelt
