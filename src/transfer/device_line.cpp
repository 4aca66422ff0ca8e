// The line device as a transfer line.
#include "transfer/device_line.h"

#include <algorithm>
#include <utility>

namespace korvelt {

DeviceTransferLine::DeviceTransferLine(LineDevice& device, EventLoop& loop, const Clock& clock,
                                       std::vector<uint8_t> waiting)
    : device_(device),
      loop_(loop),
      clock_(clock),
      pending_(std::move(waiting)),
      inCall_(device.GetModemLines().carrierDetect) {
  source_ = loop_.AddSource(device_.PollFd(), [this] { return TakeReady(); });
}

bool DeviceTransferLine::TakeReady() {
  constexpr size_t kLimit = 64 * 1024;
  if (closed_ || pending_.size() - handedOut_ >= kLimit) return true;
  device_.Service(clock_.MonotonicMs());
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(handedOut_));
  handedOut_ = 0;
  const size_t start = pending_.size();
  pending_.resize(kLimit);
  const long count = ReadDevice(pending_.data() + start, kLimit - start);
  pending_.resize(start + static_cast<size_t>(std::max(count, 0L)));
  if (count < 0) closed_ = true;
  return count != 0;
}

// On a call, the line is lost with the carrier: what the device says after it (the
// built-in modem's NO CARRIER) is not the remote's and is not handed on.
long DeviceTransferLine::ReadDevice(uint8_t* buffer, size_t size) {
  const long count = device_.Read(buffer, size);
  if (!inCall_ || count < 0) return count;
  if (count > 0 ? device_.LastReadInCall() : device_.GetModemLines().carrierDetect) return count;
  inCall_ = false;
  closed_ = true;
  return -1;
}

DeviceTransferLine::~DeviceTransferLine() { loop_.RemoveSource(source_); }

long DeviceTransferLine::Read(uint8_t* buffer, size_t size) {
  if (handedOut_ == pending_.size()) return closed_ ? -1 : ReadDevice(buffer, size);
  const size_t count = std::min(size, pending_.size() - handedOut_);
  std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(handedOut_), count, buffer);
  handedOut_ += count;
  return static_cast<long>(count);
}

long DeviceTransferLine::Write(const uint8_t* data, size_t size) { return device_.Write(data, size); }

void DeviceTransferLine::Wait(bool wantWrite, int timeoutMs) {
  const int64_t now = clock_.MonotonicMs();
  device_.Service(now);
  if (handedOut_ < pending_.size() || closed_) return;
  if (wantWrite) timeoutMs = std::min(timeoutMs, kWriteRetryMs);
  const int timerMs = device_.NextTimerMs(now);
  if (timerMs >= 0) timeoutMs = std::min(timeoutMs, timerMs);
  loop_.WaitForEvent(timeoutMs);
}

}  // namespace korvelt
