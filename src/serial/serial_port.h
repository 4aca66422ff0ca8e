// SerialPort: the port driver with its receive and transmit rings, XON/XOFF and RTS/CTS
// flow control, over the line device of each port COM1..COM4.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "platform/line_device.h"
#include "platform/platform.h"

namespace korvelt {

enum class Handshake : uint8_t { kNone = 0, kXonXoff = 1, kRtsCts = 2 };

// The speed the UART would run at for a requested speed: clamped to 110..57600, the
// table's speeds below 19200 as they are, others below 19200 at 9600, and from 19200 up
// 115200 divided by the whole divisor 115200 div speed.
long EffectiveLineSpeed(long speed);

// A ring of bytes with one producer and one consumer. Empty when head equals tail; it
// holds at most size - 1 bytes. Indices are atomics, the count is derived from them.
class ByteRing {
 public:
  void Allocate(size_t size);
  void Clear();
  size_t Size() const { return bytes_.size(); }
  size_t Count() const;
  size_t Free() const { return bytes_.empty() ? 0 : bytes_.size() - 1 - Count(); }
  bool Empty() const { return head_.load() == tail_.load(); }
  // Producer side. The count as the producer last saw the consumer is never below the
  // true count; the exact count looks at the consumer's index again.
  bool Put(uint8_t byte);
  // Stores all of them; the caller has made sure they fit.
  void PutAll(const uint8_t* data, size_t size);
  size_t CountAtMost() const;
  size_t ExactCountForProducer();
  // Consumer side. The count as the consumer last saw the producer is never above the
  // true count.
  size_t CountAtLeast() const;
  bool Take(uint8_t& byte) {
    size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail == headSeenByConsumer_) {
      headSeenByConsumer_ = head_.load(std::memory_order_acquire);
      if (tail == headSeenByConsumer_) return false;
    }
    byte = bytes_[tail];
    tail_.store(Next(tail), std::memory_order_release);
    return true;
  }
  // The bytes from tail up to the wrap or head, for a writer that hands them on at once;
  // Consume then moves the tail past those it handed on.
  std::pair<const uint8_t*, size_t> Readable() const;
  void Consume(size_t n);
  // Copies up to size bytes out and moves the tail past them; returns how many.
  size_t TakeUpTo(uint8_t* out, size_t size);
  // Producer side: where the consumer stands, to see whether it has taken anything.
  size_t ConsumerIndex() const { return tail_.load(std::memory_order_acquire); }

 private:
  size_t Next(size_t index) const { return index == last_ ? 0 : index + 1; }
  std::vector<uint8_t> bytes_;
  size_t last_ = 0;
  // Each side owns a cache line: its index, and its last look at the other side's.
  alignas(64) std::atomic<size_t> head_{0};
  size_t tailSeenByProducer_ = 0;
  alignas(64) std::atomic<size_t> tail_{0};
  size_t headSeenByConsumer_ = 0;
};

class SerialPort {
 public:
  // How the interrupt handler's rules (Service) are run: by an I/O thread that waits on
  // the line device (the real program), or by the event loop at every step of every
  // wait and delay, single-threaded (virtual time on the fake platform).
  enum class Servicing : uint8_t { kIoThread, kInEventLoop };
  using LineFactory = std::function<std::unique_ptr<LineDevice>(int port)>;

  static constexpr uint8_t kXon = 0x11;
  static constexpr uint8_t kXoff = 0x13;
  // Line-status bits as the UART reports them; the overrun bit doubles as the
  // receive-discard state.
  static constexpr uint8_t kOverrun = 0x02, kParityError = 0x04, kFramingError = 0x08, kBreak = 0x10;
  // While the program keeps taking bytes the ring is only topped up to just below the
  // high mark; when it has taken nothing for this long, the ring fills and XOFF goes out.
  static constexpr int kKeepUpMs = 50;

  SerialPort(EventLoop& events, Clock& clock, LineFactory lines, Servicing servicing);
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  void SetPortDefaults();
  void InitialiseDriver(int rxSize, int txSize, int highWater, int xoffRepeat, int lowWater);
  void ConfigurePort(int port, int base, int irq, int vector);
  bool OpenPort(int port, long speed, char parity, int dataBits, int stopBits);
  // The open every caller uses. It turns the UART's FIFO off around OpenPort on the PC;
  // a line device has no FIFO to set, so it is OpenPort itself.
  bool OpenPortWithFifo(int port, long speed, char parity, int dataBits, int stopBits);
  void ClosePort(bool dropDtr);
  // Closes the port and gives its device up for a child program, DTR kept while a call
  // is on line. True when the port was open (to be opened again after the child).
  bool ReleaseForChild();
  void SetLineParameters(int port, long speed, char parity, int dataBits, int stopBits);
  void SendByte(uint8_t byte);
  // The bytes go to the line in one write when the transmit ring has room for them.
  void SendString(std::string_view bytes);
  // Queues the bytes only while the transmit ring holds no more than queueBound bytes
  // with them, never waiting: the answers to a remote's queries, which a remote that asks
  // faster than it reads must not pile up. False when they were dropped.
  bool SendIfQueued(std::string_view bytes, size_t queueBound);
  bool ReceiveByte(uint8_t& byte) {
    if (!rx_.Take(byte)) return ReceiveAfterRefill(byte);
    ++bytesTaken_;
    if (!FlowRulesDue()) return true;
    ApplyTakeRules();
    return true;
  }
  // Up to size bytes at once; the low-mark rules act as they would byte by byte.
  size_t ReceiveBytes(uint8_t* buffer, size_t size);
  // Also true while the I/O thread holds staged bytes back: the next take refills the
  // ring from them.
  bool ByteAvailable() const {
    return !rx_.Empty() || (servicing_ == Servicing::kIoThread && rxStalled_.load(std::memory_order_relaxed));
  }
  // Received bytes of the call (read while its carrier was up) the program has not yet
  // taken: what is left to show of a call whose carrier has gone.
  size_t CallBytesWaiting() const;
  // With the port closed: every byte read from the line that the program has not taken
  // (the ring's and the staging block's), taken now, for whoever has the line next.
  std::vector<uint8_t> TakeEverythingReceived();
  // The terminal window's size, for a line that reports it to the remote.
  void SetWindowSize(int columns, int rows);
  bool CarrierDetect(int port);
  // DSR of port portNumber, or true when the NOCHECKING switch was given.
  bool ModemReady(int portNumber);
  bool RingIndicator();
  void SendBreak();
  // DTR of the open port (MCR bit 0): HangUp drops it; the next open raises it again.
  void SetDtr(bool on);
  void PurgeInput();
  bool FossilPresent() const { return false; }

  // The flow flags of a call's handshake, set before the port is opened.
  void SetHandshake(Handshake handshake);
  void SetNoModemCheck(bool noModemCheck) { noModemCheck_ = noModemCheck; }

  // The interrupt handler's rules, one pass: received bytes into the receive ring, the
  // transmit ring and a pending XOFF out to the line, the device's own timers. Returns
  // true when a waiter has something new to look at (bytes arrived, the line failed).
  bool Service();

  bool IsOpen() const { return open_; }
  int CurrentPort() const { return currentPort_; }
  long CurrentSpeed() const { return currentSpeed_; }
  // Why the last OpenPort failed (the device's own words).
  const std::string& LastOpenError() const { return lastOpenError_; }
  const std::array<PortAddress, 4>& WorkingPortTable() const { return workingTable_; }
  const std::array<PortAddress, 4>& DefaultPortTable() const { return defaultTable_; }
  // The driver's marks, ring fill and flow state at one moment, for tests and diagnostics.
  struct Counters {
    uint8_t lineStatus = 0;
    int lowWater = 0, highWater = 0, xoffRepeat = 0;
    size_t receiveCount = 0, transmitCount = 0;
    bool xoffSent = false, receiveFlowing = false, transmitHeld = false;
  };
  Counters Snapshot() const;
  // The device of a port while it is open (also after a close that kept DTR), for the
  // code that hands the line to a child program or a transfer of its own; null
  // otherwise. Close the port first (keeping DTR), so that the driver leaves it alone.
  LineDevice* Line(int port);

 private:
  bool ServiceLocked();
  bool FlowRulesDue() const {
    return !rxFlowing_.load(std::memory_order_relaxed) || (lineStatus_.load(std::memory_order_relaxed) & kOverrun);
  }
  bool ReceiveAfterRefill(uint8_t& byte);
  void ApplyTakeRules();
  bool ResumeFlowAtLowWater();
  void ResumeSelfFlowingLine();
  size_t RoomForStaged();
  void DiscardStaged();
  bool RefillFromLine();
  LineDevice* DeviceFor(int port);
  LineParameters ParametersFor(long speed, char parity, int dataBits, int stopBits) const;
  void StartServicing();
  void StopServicing();
  void RunIoThread();
  void WakeIoThread();
  void SignalProgram();
  void ArmTransmitter();
  void ReceiveFromLine(LineDevice& line);
  void StoreAllReceived(LineDevice& line, const uint8_t* bytes, size_t size);
  void StoreReceived(LineDevice& line, uint8_t byte, size_t& count);
  void ApplyHighWaterRules(LineDevice& line, size_t count);
  void TransmitToLine(LineDevice& line);
  bool ClearToSend(LineDevice& line);
  bool StoreWaiting(uint8_t byte);
  bool TrySendXoff(LineDevice& line);
  int IoWaitMs(LineDevice& line, int64_t nowMs) const;

  EventLoop& events_;
  Clock& clock_;
  LineFactory lineFactory_;
  Servicing servicing_;

  std::array<PortAddress, 4> defaultTable_{};
  std::array<PortAddress, 4> workingTable_{};
  std::array<std::unique_ptr<LineDevice>, 4> lines_;
  std::mutex lineMutex_;        // every call into a line device, from either thread
  LineDevice* line_ = nullptr;  // the open port's device
  std::string lastOpenError_;

  bool open_ = false;
  int currentPort_ = 1;
  long currentSpeed_ = 2400;
  bool noModemCheck_ = false;
  int breakLength_ = 500;  // tens of milliseconds
  int transmitWaitMs_ = 500;
  std::function<void(uint8_t)> sendHook_;

  ByteRing rx_, tx_;
  int lowWater_ = 0, highWater_ = 0, xoffRepeat_ = 0;
  std::atomic<bool> honourXonXoff_{true};
  std::atomic<bool> sendXonXoff_{true};
  std::atomic<bool> ctsFlow_{false};
  std::atomic<bool> txHeld_{false};
  std::atomic<bool> xoffPending_{false};
  std::atomic<bool> xoffSent_{false};
  std::atomic<bool> rxFlowing_{false};
  std::atomic<uint8_t> lineStatus_{0};
  std::atomic<bool> txArmed_{false};    // the transmitter-empty interrupt is enabled
  std::atomic<bool> rxStalled_{false};  // staged bytes wait for the reader: the line is not read
  std::atomic<bool> lineFailed_{false};
  std::vector<uint8_t> staging_ = std::vector<uint8_t>(64 * 1024);  // read from the line, not yet in the ring
  size_t stagedStart_ = 0, stagedEnd_ = 0;
  size_t consumerAtLastLook_ = 0;          // the ring's tail when the producer last looked
  int64_t lastProgressMs_ = 0;             // when the reader was last seen taking bytes
  uint64_t lineBytesRead_ = 0;             // read from the line since the driver was set up
  std::atomic<uint64_t> callBytesEnd_{0};  // the stream position where the call's bytes end
  uint64_t bytesTaken_ = 0;                // taken by the program since the driver was set up
  int windowColumns_ = 80, windowRows_ = 25;
  bool storedThisPass_ = false;  // Service stored bytes in this pass
  bool ctsWaiting_ = false;      // output waits for CTS to return
  bool lineBlocked_ = false;     // the device took no more output in the last pass

  // The I/O thread and its descriptors; the loop source of either servicing.
  std::thread ioThread_;
  std::atomic<bool> stopIoThread_{false};
  int wakeFd_ = -1;     // program -> I/O thread
  int receiveFd_ = -1;  // I/O thread -> program's event loop
  EventLoop::SourceId sourceId_ = 0;
  bool sourceAdded_ = false;
};

}  // namespace korvelt
