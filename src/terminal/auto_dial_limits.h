// The auto dialler's limits on a call: the longest call, and minutes without data.
#pragma once

#include <cstdint>
#include <functional>

#include "core/error_reporter.h"
#include "core/settings.h"
#include "directory/directory_context.h"
#include "platform/clock.h"
#include "serial/dialler.h"

namespace korvelt {

class AutoDialLimits {
 public:
  AutoDialLimits(CallState& call, const Settings& settings, const Clock& clock, std::function<void()> hangUp,
                 ErrorReporter report)
      : call_(call), settings_(settings), clock_(clock), hangUp_(std::move(hangUp)), report_(std::move(report)) {}

  // A call came on line: both limits count from now.
  void Start() { connectMs_ = lastDataMs_ = clock_.MonotonicMs(); }
  // The no-data timer starts again (after a transfer).
  void RestartIdleTimer() { lastDataMs_ = clock_.MonotonicMs(); }
  // After a pass of the dialled call entry (dataArrived: in that pass): true when a
  // limit hung up.
  bool Reached(const DirectoryEntry& entry, bool dataArrived);

 private:
  CallState& call_;
  const Settings& settings_;
  const Clock& clock_;
  std::function<void()> hangUp_;
  ErrorReporter report_;
  int64_t connectMs_ = 0;
  int64_t lastDataMs_ = 0;
};

}  // namespace korvelt
