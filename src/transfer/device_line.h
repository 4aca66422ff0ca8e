// A transfer line over the program's line device, waiting through the program's event
// loop: what a built-in transfer runs on during a call.
#pragma once

#include <vector>

#include "platform/clock.h"
#include "platform/line_device.h"
#include "platform/platform.h"
#include "transfer/transfer_driver.h"

namespace korvelt {

class DeviceTransferLine : public TransferLine {
 public:
  // `waiting`: bytes of the line already taken from the device before the transfer began
  // (a sender's start, say), read first.
  DeviceTransferLine(LineDevice& device, EventLoop& loop, const Clock& clock, std::vector<uint8_t> waiting = {});
  ~DeviceTransferLine() override;
  DeviceTransferLine(const DeviceTransferLine&) = delete;
  DeviceTransferLine& operator=(const DeviceTransferLine&) = delete;

  long Read(uint8_t* buffer, size_t size) override;
  long Write(const uint8_t* data, size_t size) override;
  void Wait(bool wantWrite, int timeoutMs) override;

  // While the device holds writes back, waits are this short: the event loop has no
  // "writable" wake-up for a line device.
  static constexpr int kWriteRetryMs = 5;

 private:
  LineDevice& device_;
  EventLoop& loop_;
  const Clock& clock_;
  // Takes what the device has when the loop says it is ready; true when it had some.
  bool TakeReady();
  long ReadDevice(uint8_t* buffer, size_t size);

  EventLoop::SourceId source_;
  std::vector<uint8_t> pending_;  // bytes taken while waiting, handed out by Read
  size_t handedOut_ = 0;          // of pending_, from its front
  bool closed_ = false;
  bool inCall_;  // a carrier was there when the transfer began
};

}  // namespace korvelt
