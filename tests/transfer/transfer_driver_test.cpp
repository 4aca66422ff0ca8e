// The driver in virtual time: the abort key cancels with CANs on the line, and a line
// that closes ends the transfer with its own code.
#include "transfer/transfer_driver.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "transfer/transfer_test_support.h"
#include "transfer/zmodem.h"

namespace korvelt {
namespace {

// A line on which nothing arrives; waiting moves the fake clock on.
class QuietLine : public TransferLine {
 public:
  explicit QuietLine(FakeClock& clock) : clock_(clock) {}
  long Read(uint8_t*, size_t) override { return closed ? -1 : 0; }
  long Write(const uint8_t* data, size_t size) override {
    written.insert(written.end(), data, data + size);
    return static_cast<long>(size);
  }
  void Wait(bool, int timeoutMs) override {
    clock_.Advance(std::max(timeoutMs, 1));
    ++waits;
  }
  std::vector<uint8_t> written;
  bool closed = false;
  int waits = 0;

 private:
  FakeClock& clock_;
};

TEST(TransferDriver, TheAbortKeyCancelsAndTellsTheRemote) {
  testing::ScratchDirectory dir;
  DirectorySink sink(dir.Path());
  FakeClock clock;
  QuietLine line(clock);
  TransferCallbacks callbacks;
  const int64_t start = clock.MonotonicMs();
  callbacks.abortRequested = [&] { return clock.MonotonicMs() - start >= 1500; };
  ZmodemReceiver receiver(sink, {}, {}, callbacks);
  EXPECT_EQ(RunTransferEngine(receiver, line, clock, callbacks), ToInt(TransferCode::kCancelledLocally));
  EXPECT_LT(clock.MonotonicMs() - start, 2000);
  EXPECT_GE(std::count(line.written.begin(), line.written.end(), 0x18), 8);
  EXPECT_LT(line.waits, 30);  // idle waits are long, not a spin
}

TEST(TransferDriver, AClosedLineEndsTheTransfer) {
  testing::ScratchDirectory dir;
  DirectorySink sink(dir.Path());
  FakeClock clock;
  QuietLine line(clock);
  line.closed = true;
  TransferCallbacks callbacks;
  ZmodemReceiver receiver(sink, {}, {}, callbacks);
  EXPECT_EQ(RunTransferEngine(receiver, line, clock, callbacks), ToInt(TransferCode::kLineLost));
}

}  // namespace
}  // namespace korvelt
