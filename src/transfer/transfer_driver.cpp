// The loop that joins an engine to its line.
#include "transfer/transfer_driver.h"

#include <algorithm>
#include <vector>

namespace korvelt {
namespace {

constexpr size_t kLowWater = 32 * 1024;     // ask a streaming sender for more below this
constexpr int kLongestWaitMs = 100;         // the abort key is looked at this often when idle
constexpr int kAbortCheckMs = 50;
constexpr int kFinalFlushMs = 2000;         // for the last bytes (CANs, "OO") after the end

// Writes what the engine has queued; false when the line failed.
bool WritePending(TransferEngine& engine, TransferLine& line, size_t& sent, bool& progressed) {
  auto& out = engine.Output();
  if (sent >= out.size()) return true;
  const long count = line.Write(out.data() + sent, out.size() - sent);
  if (count < 0) return false;
  sent += static_cast<size_t>(count);
  progressed |= count > 0;
  if (sent == out.size()) {
    out.clear();
    sent = 0;
  }
  return true;
}

// Removes the queued bytes the engine gave up on, keeping what is partly on the line.
void DropAbandonedOutput(TransferEngine& engine, size_t sent) {
  const size_t mark = engine.DropMark();
  if (mark == TransferEngine::kNoDropMark) return;
  engine.ClearDropMark();
  auto& out = engine.Output();
  if (mark > sent && mark <= out.size())
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(sent), out.begin() + static_cast<std::ptrdiff_t>(mark));
}

void FlushFinalBytes(TransferEngine& engine, TransferLine& line, const Clock& clock, size_t sent) {
  const int64_t until = clock.MonotonicMs() + kFinalFlushMs;
  while (sent < engine.Output().size() && clock.MonotonicMs() < until) {
    bool progressed = false;
    if (!WritePending(engine, line, sent, progressed)) return;
    if (!progressed) line.Wait(true, kLongestWaitMs);
  }
}

}  // namespace

int RunTransferEngine(TransferEngine& engine, TransferLine& line, const Clock& clock, TransferCallbacks& callbacks) {
  std::vector<uint8_t> received(64 * 1024);
  size_t sent = 0;
  int64_t now = clock.MonotonicMs();
  int64_t lastAbortCheck = now;
  engine.Start(now);
  while (!engine.Finished()) {
    bool progressed = false;
    if (!WritePending(engine, line, sent, progressed)) {
      engine.LineLost(clock.MonotonicMs());
      break;
    }
    if (engine.WantsToProduce() && engine.Output().size() - sent < kLowWater) {
      auto& out = engine.Output();
      out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(sent));
      sent = 0;
      engine.Produce(clock.MonotonicMs());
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
      DropAbandonedOutput(engine, sent);
      progressed = true;
    }
    if (engine.Deadline() >= 0 && now >= engine.Deadline()) {
      engine.TimePassed(now);
      DropAbandonedOutput(engine, sent);
      progressed = true;
    }
    if (callbacks.abortRequested && now - lastAbortCheck >= kAbortCheckMs) {
      lastAbortCheck = now;
      if (callbacks.abortRequested()) engine.Cancel(now);
    }
    if (!progressed && !engine.Finished()) {
      int timeout = kLongestWaitMs;
      if (engine.Deadline() >= 0) timeout = static_cast<int>(std::clamp<int64_t>(engine.Deadline() - now, 0, kLongestWaitMs));
      line.Wait(sent < engine.Output().size(), timeout);
    }
  }
  FlushFinalBytes(engine, line, clock, sent);
  return engine.Result();
}

}  // namespace korvelt
