// The loop that joins an engine to its line.
#include "transfer/transfer_driver.h"

#include <algorithm>
#include <vector>

namespace korvelt {
namespace {

constexpr size_t kLowWater = 32 * 1024;  // ask a streaming sender for more below this
// Reads of a few KB let a fast sender go on filling the line while we take in what came:
// one read of all that waits leaves it blocked on a full pipe while we work through it.
constexpr size_t kReadChunk = 8 * 1024;
constexpr int kLongestWaitMs = 100;  // the abort key is looked at this often when idle
constexpr int kAbortCheckMs = 50;
constexpr int kFinalFlushMs = 2000;  // for the last bytes (CANs, "OO") after the end

// What the driver has taken from the engine and the line has not yet taken.
struct Pending {
  std::vector<uint8_t> bytes;
  size_t sent = 0;
  size_t Unsent() const { return bytes.size() - sent; }
};

// Takes what the engine has queued, first dropping the unsent bytes it gave up on (what
// is partly on the line stays).
void TakeFromEngine(TransferEngine& engine, Pending& pending) {
  if (engine.TakeDropRequest()) pending.bytes.resize(pending.sent);
  std::vector<uint8_t> more = engine.TakeOutput();
  if (pending.Unsent() == 0) {
    pending.bytes = std::move(more);
    pending.sent = 0;
  } else {
    pending.bytes.insert(pending.bytes.end(), more.begin(), more.end());
  }
}

// Writes what is pending; false when the line failed.
bool WritePending(Pending& pending, TransferLine& line, bool& progressed) {
  if (pending.Unsent() == 0) return true;
  const long count = line.Write(pending.bytes.data() + pending.sent, pending.Unsent());
  if (count < 0) return false;
  pending.sent += static_cast<size_t>(count);
  progressed |= count > 0;
  if (pending.Unsent() == 0) {
    pending.bytes.clear();
    pending.sent = 0;
  }
  return true;
}

void FlushFinalBytes(TransferEngine& engine, TransferLine& line, const Clock& clock, Pending& pending) {
  TakeFromEngine(engine, pending);
  const int64_t until = clock.MonotonicMs() + kFinalFlushMs;
  while (pending.Unsent() > 0 && clock.MonotonicMs() < until) {
    bool progressed = false;
    if (!WritePending(pending, line, progressed)) return;
    if (!progressed) line.Wait(true, kLongestWaitMs);
  }
}

}  // namespace

int RunTransferEngine(TransferEngine& engine, TransferLine& line, const Clock& clock, TransferCallbacks& callbacks) {
  std::vector<uint8_t> received(kReadChunk);
  Pending pending;
  int64_t now = clock.MonotonicMs();
  int64_t lastAbortCheck = now;
  engine.Start(now);
  while (!engine.Finished()) {
    bool progressed = false;
    TakeFromEngine(engine, pending);
    if (!WritePending(pending, line, progressed)) {
      engine.LineLost(clock.MonotonicMs());
      break;
    }
    if (engine.WantsToProduce() && pending.Unsent() < kLowWater) {
      engine.Produce(clock.MonotonicMs());
      TakeFromEngine(engine, pending);
      progressed = true;
    }
    const long count = line.Read(received.data(), received.size());
    now = clock.MonotonicMs();
    if (count < 0) {
      engine.LineLost(now);
      break;
    }
    if (count > 0) {
      engine.Received(received.data(), static_cast<size_t>(count), now);
      TakeFromEngine(engine, pending);
      progressed = true;
    }
    if (engine.Deadline() >= 0 && now >= engine.Deadline()) {
      engine.TimePassed(now);
      TakeFromEngine(engine, pending);
      progressed = true;
    }
    if (callbacks.abortRequested && now - lastAbortCheck >= kAbortCheckMs) {
      lastAbortCheck = now;
      if (callbacks.abortRequested()) engine.Cancel(now);
    }
    if (!progressed && !engine.Finished()) {
      int timeout = kLongestWaitMs;
      if (engine.Deadline() >= 0)
        timeout = static_cast<int>(std::clamp<int64_t>(engine.Deadline() - now, 0, kLongestWaitMs));
      TakeFromEngine(engine, pending);
      line.Wait(pending.Unsent() > 0, timeout);
    }
  }
  FlushFinalBytes(engine, line, clock, pending);
  return engine.Result();
}

}  // namespace korvelt
