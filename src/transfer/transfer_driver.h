// Runs a protocol engine over a byte line: writes what it sends, feeds it what arrives,
// gives it the time, and waits through the line (and so the event loop) when idle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/clock.h"
#include "transfer/transfer_engine.h"

namespace korvelt {

// The line a transfer runs on.
class TransferLine {
 public:
  virtual ~TransferLine() = default;
  // Never block. Read: bytes taken, 0 none now, -1 the line closed or failed.
  virtual long Read(uint8_t* buffer, size_t size) = 0;
  // Write: bytes accepted, 0 the line cannot take more now, -1 failed.
  virtual long Write(const uint8_t* data, size_t size) = 0;
  // Waits until bytes may be read, or written when wantWrite, or timeoutMs has passed.
  virtual void Wait(bool wantWrite, int timeoutMs) = 0;
};

// Runs the engine to its end and returns its result (0 success). The abort callback is
// asked a few times a second.
int RunTransferEngine(TransferEngine& engine, TransferLine& line, const Clock& clock, TransferCallbacks& callbacks);

}  // namespace korvelt
