// A whole ZMODEM download through the line device and the fake platform's event loop, in
// virtual time: the remote sender lives behind the device.
#include "transfer/device_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "platform/fake_platform.h"
#include "transfer/transfer_test_support.h"
#include "transfer/zmodem.h"

namespace korvelt {
namespace {

// A line device that is always open with its carrier up; what it carries is the test's.
class TestDevice : public LineDevice {
 public:
  bool Open(const LineParameters&) override { return true; }
  void Close() override {}
  bool IsOpen() const override { return true; }
  bool SetParameters(const LineParameters&) override { return true; }
  ModemLines GetModemLines() override { return {true, true, true, false}; }
  void SetDtr(bool) override {}
  void SetRts(bool) override {}
  void SetBreak(bool) override {}
  int PollFd() const override { return -1; }
};

// A line device whose far end is a sending engine; it answers slowly, one chunk per
// millisecond of virtual time, so that the receiver has to wait for it.
class EngineBehindDevice : public TestDevice {
 public:
  EngineBehindDevice(TransferEngine& remote, FakeClock& clock) : remote_(remote), clock_(clock) {
    remote_.Start(clock_.MonotonicMs());
  }
  // The carrier goes once this many bytes have been read; the device then says so.
  void DropCarrierAfter(size_t bytes) { carrierBytes_ = bytes; }
  long Read(uint8_t* buffer, size_t size) override {
    if (delivered_ >= carrierBytes_) {
      lastReadInCall_ = false;
      const std::string noCarrier = std::exchange(noCarrier_, {});
      std::copy(noCarrier.begin(), noCarrier.end(), buffer);
      return static_cast<long>(noCarrier.size());
    }
    size = std::min(size, carrierBytes_ - delivered_);
    const int64_t now = clock_.MonotonicMs();
    if (remote_.Deadline() >= 0 && now >= remote_.Deadline()) remote_.TimePassed(now);
    TakeFromRemote();
    if (remote_.WantsToProduce() && fromRemote_.size() < 8192) {
      remote_.Produce(now);
      TakeFromRemote();
    }
    if (now == lastReadMs_) return 0;
    lastReadMs_ = now;
    auto& out = fromRemote_;
    const size_t count = std::min({size, out.size(), size_t{2048}});
    std::copy_n(out.begin(), count, buffer);
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(count));
    delivered_ += count;
    return static_cast<long>(count);
  }
  bool LastReadInCall() override { return lastReadInCall_; }
  long Write(const uint8_t* data, size_t size) override {
    remote_.Received(data, size, clock_.MonotonicMs());
    return static_cast<long>(size);
  }
  ModemLines GetModemLines() override { return {delivered_ < carrierBytes_, true, true, false}; }

 private:
  void TakeFromRemote() {
    if (remote_.TakeDropRequest()) fromRemote_.clear();
    std::vector<uint8_t> more = remote_.TakeOutput();
    fromRemote_.insert(fromRemote_.end(), more.begin(), more.end());
  }

  TransferEngine& remote_;
  FakeClock& clock_;
  std::vector<uint8_t> fromRemote_;  // sent by the remote engine, not yet read
  int64_t lastReadMs_ = -1;
  size_t carrierBytes_ = SIZE_MAX;
  size_t delivered_ = 0;
  bool lastReadInCall_ = true;
  std::string noCarrier_ = "\r\nNO CARRIER\r\n";
};

TEST(DeviceTransferLine, ADownloadRunsThroughTheEventLoopInVirtualTime) {
  FakePlatform platform;
  testing::ScratchDirectory dir;
  const std::string bytes = testing::PatternBytes(200000);
  testing::MemorySource source({{"Board.ZIP", bytes}});
  TransferCallbacks remoteCallbacks, callbacks;
  ZmodemSender remote(source, {}, {}, remoteCallbacks);
  EngineBehindDevice device(remote, platform.clock);
  DirectorySink sink(dir.Path());
  ZmodemReceiver receiver(sink, {}, {}, callbacks);
  DeviceTransferLine line(device, platform.events, platform.clock);
  const int64_t start = platform.clock.MonotonicMs();
  EXPECT_EQ(RunTransferEngine(receiver, line, platform.clock, callbacks), 0);
  EXPECT_TRUE(remote.Finished());
  EXPECT_TRUE(dir.Read("Board.ZIP") == bytes);
  EXPECT_GT(platform.events.waits, 0);                     // it waited for the slow line ...
  EXPECT_LT(platform.clock.MonotonicMs() - start, 10000);  // ... without running into time-outs
}

// The carrier goes in the middle of the file: the transfer ends at once as a lost line,
// the modem's NO CARRIER is not taken for data, and what came is kept.
TEST(DeviceTransferLine, ACarrierLostInTheMiddleOfAFileEndsTheTransferAtOnce) {
  FakePlatform platform;
  testing::ScratchDirectory dir;
  testing::MemorySource source({{"Board.ZIP", testing::PatternBytes(200000)}});
  TransferCallbacks remoteCallbacks, callbacks;
  ZmodemSender remote(source, {}, {}, remoteCallbacks);
  EngineBehindDevice device(remote, platform.clock);
  device.DropCarrierAfter(60000);
  int64_t received = 0;
  callbacks.onStatus = [&](const TransferStatus& status) { received = status.bytesTransferred; };
  const int64_t start = platform.clock.MonotonicMs();
  {
    DirectorySink sink(dir.Path());
    ZmodemReceiver receiver(sink, {}, {}, callbacks);
    DeviceTransferLine line(device, platform.events, platform.clock);
    EXPECT_EQ(RunTransferEngine(receiver, line, platform.clock, callbacks), ToInt(TransferCode::kLineLost));
  }
  EXPECT_LT(platform.clock.MonotonicMs() - start, 1000);
  EXPECT_GT(received, 0);
  EXPECT_EQ(static_cast<int64_t>(dir.Read("Board.ZIP").size()), received);
}

// A device with a long run of bytes waiting, handed out as asked.
class WaitingBytesDevice : public TestDevice {
 public:
  explicit WaitingBytesDevice(std::string bytes) : bytes_(std::move(bytes)) {}
  long Read(uint8_t* buffer, size_t size) override {
    const size_t count = std::min(size, bytes_.size() - at_);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), count, buffer);
    at_ += count;
    return static_cast<long>(count);
  }
  long Write(const uint8_t*, size_t size) override { return static_cast<long>(size); }

 private:
  std::string bytes_;
  size_t at_ = 0;
};

// What the loop took while waiting is handed out in order, however the reads and the
// loop's takings interleave (the taken bytes are kept from their front).
TEST(DeviceTransferLine, BytesTakenWhileWaitingComeOutInOrder) {
  FakePlatform platform;
  const std::string bytes = testing::PatternBytes(300000);
  WaitingBytesDevice device(bytes);
  DeviceTransferLine line(device, platform.events, platform.clock);
  std::string got;
  for (size_t piece : {5000, 70000, 1, 8192, 65536, 3000}) {
    platform.events.WaitForEvent(0);  // takes up to 64 KB into the line
    std::vector<uint8_t> buffer(piece);
    const long count = line.Read(buffer.data(), buffer.size());
    ASSERT_GT(count, 0);
    got.append(buffer.begin(), buffer.begin() + count);
  }
  std::vector<uint8_t> rest(bytes.size());
  for (long count; (count = line.Read(rest.data(), rest.size())) > 0;) got.append(rest.begin(), rest.begin() + count);
  EXPECT_TRUE(got == bytes);
}

}  // namespace
}  // namespace korvelt
