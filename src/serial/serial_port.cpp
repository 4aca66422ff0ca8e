// SerialPort: rings, marks and flow-control rules of the port driver, served by an I/O
// thread over the line device or, in virtual time, by the event loop.
#include "serial/serial_port.h"
#include "platform/text.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace korvelt {
namespace {

constexpr long kSpeedTable[] = {110, 150, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600};
constexpr size_t kDefaultReceiveSize = 4096;
constexpr size_t kDefaultTransmitSize = 1132;
constexpr int kCtsPollMs = 10;       // how often a held transmitter looks at CTS again
constexpr int kBlockedRetryMs = 10;  // a device whose descriptor cannot tell when it drains
constexpr int kStalledRetryMs = 100;
constexpr int kHangupRetryMs = 50;
constexpr int64_t kPurgeLimitMs = 5000;

bool InSpeedTableBelow19200(long speed) {
  return std::find(std::begin(kSpeedTable), std::begin(kSpeedTable) + 8, speed) != std::begin(kSpeedTable) + 8;
}

void DrainEventFd(int fd) {
  uint64_t value = 0;
  [[maybe_unused]] ssize_t n = read(fd, &value, sizeof value);
}

void PostEventFd(int fd) {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(fd, &one, sizeof one);
}

int EarliestWait(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

}  // namespace

long EffectiveLineSpeed(long speed) {
  speed = std::clamp(speed, 110L, 57600L);
  if (speed >= 19200) return 115200 / (115200 / speed);
  return InSpeedTableBelow19200(speed) ? speed : 9600;
}

// ---- ByteRing ----

void ByteRing::Allocate(size_t size) {
  bytes_.assign(size, 0);
  last_ = size - 1;
  Clear();
}

void ByteRing::Clear() {
  head_.store(0);
  tail_.store(0);
  tailSeenByProducer_ = 0;
  headSeenByConsumer_ = 0;
}

size_t ByteRing::Count() const {
  size_t head = head_.load(std::memory_order_acquire);
  size_t tail = tail_.load(std::memory_order_acquire);
  return head >= tail ? head - tail : bytes_.size() - tail + head;
}

bool ByteRing::Put(uint8_t byte) {
  if (bytes_.empty()) return false;
  size_t head = head_.load(std::memory_order_relaxed);
  size_t next = Next(head);
  if (next == tailSeenByProducer_) {
    tailSeenByProducer_ = tail_.load(std::memory_order_acquire);
    if (next == tailSeenByProducer_) return false;
  }
  bytes_[head] = byte;
  head_.store(next, std::memory_order_release);
  return true;
}

void ByteRing::PutAll(const uint8_t* data, size_t size) {
  // Put's cached tail must stay ahead of the head, which moves a long way here.
  tailSeenByProducer_ = tail_.load(std::memory_order_acquire);
  size_t head = head_.load(std::memory_order_relaxed);
  size_t first = std::min(size, bytes_.size() - head);
  std::memcpy(bytes_.data() + head, data, first);
  std::memcpy(bytes_.data(), data + first, size - first);
  head += size;
  if (head >= bytes_.size()) head -= bytes_.size();
  head_.store(head, std::memory_order_release);
}

size_t ByteRing::CountAtMost() const {
  size_t head = head_.load(std::memory_order_relaxed);
  size_t tail = tailSeenByProducer_;
  return head >= tail ? head - tail : bytes_.size() - tail + head;
}

size_t ByteRing::CountAtLeast() const {
  size_t head = headSeenByConsumer_;
  size_t tail = tail_.load(std::memory_order_relaxed);
  return head >= tail ? head - tail : bytes_.size() - tail + head;
}

size_t ByteRing::ExactCountForProducer() {
  tailSeenByProducer_ = tail_.load(std::memory_order_acquire);
  return CountAtMost();
}

std::pair<const uint8_t*, size_t> ByteRing::Readable() const {
  size_t tail = tail_.load(std::memory_order_relaxed);
  size_t head = head_.load(std::memory_order_acquire);
  size_t end = head >= tail ? head : bytes_.size();
  return {bytes_.data() + tail, end - tail};
}

size_t ByteRing::TakeUpTo(uint8_t* out, size_t size) {
  size_t tail = tail_.load(std::memory_order_relaxed);
  headSeenByConsumer_ = head_.load(std::memory_order_acquire);
  size_t head = headSeenByConsumer_;
  size_t available = head >= tail ? head - tail : bytes_.size() - tail + head;
  size_t count = std::min(size, available);
  size_t first = std::min(count, bytes_.size() - tail);
  std::memcpy(out, bytes_.data() + tail, first);
  std::memcpy(out + first, bytes_.data(), count - first);
  tail += count;
  if (tail >= bytes_.size()) tail -= bytes_.size();
  tail_.store(tail, std::memory_order_release);
  return count;
}

void ByteRing::Consume(size_t n) {
  size_t tail = tail_.load(std::memory_order_relaxed) + n;
  if (tail >= bytes_.size()) tail -= bytes_.size();
  tail_.store(tail, std::memory_order_release);
}

// ---- SerialPort: set-up ----

SerialPort::SerialPort(EventLoop& events, Clock& clock, LineFactory lines, Servicing servicing)
    : events_(events), clock_(clock), lineFactory_(std::move(lines)), servicing_(servicing) {
  if (servicing_ == Servicing::kIoThread) {
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    receiveFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  }
  SetPortDefaults();
  InitialiseDriver(0, 0, 0, 0, 0);
}

SerialPort::~SerialPort() {
  ClosePort(true);
  for (auto& line : lines_)
    if (line && line->IsOpen()) {
      line->SetDtr(false);
      line->Close();
    }
  if (wakeFd_ >= 0) close(wakeFd_);
  if (receiveFd_ >= 0) close(receiveFd_);
}

void SerialPort::SetPortDefaults() {
  defaultTable_ = kStandardPortTable;
  honourXonXoff_ = true;
  sendXonXoff_ = true;
  ctsFlow_ = false;
  breakLength_ = 500;
  sendHook_ = [this](uint8_t byte) { SendByte(byte); };
}

void SerialPort::InitialiseDriver(int rxSize, int txSize, int highWater, int xoffRepeat, int lowWater) {
  ClosePort(false);
  txHeld_ = false;
  xoffPending_ = false;
  xoffSent_ = false;
  rxFlowing_ = false;
  lineStatus_ = 0;
  txArmed_ = false;
  rxStalled_ = false;
  rx_.Allocate(rxSize > 0 ? static_cast<size_t>(rxSize) : kDefaultReceiveSize);
  consumerAtLastLook_ = 0;
  bytesTaken_ = lineBytesRead_ - (stagedEnd_ - stagedStart_);  // what the ring held is gone
  tx_.Allocate(txSize > 0 ? static_cast<size_t>(txSize) : kDefaultTransmitSize);
  int last = static_cast<int>(rx_.Size()) - 1;
  lowWater_ = lowWater != 0 ? lowWater : last / 4;
  highWater_ = highWater != 0 ? highWater : 3 * (last / 4);
  xoffRepeat_ = xoffRepeat != 0 ? xoffRepeat : 9 * (last / 10);
  workingTable_ = defaultTable_;
  transmitWaitMs_ = 500;
}

void SerialPort::ConfigurePort(int port, int base, int irq, int vector) {
  if (port < 1 || port > 4) return;
  const PortAddress& standard = defaultTable_[port - 1];
  PortAddress& row = workingTable_[port - 1];
  row.baseAddress = static_cast<int16_t>(base == -1 ? standard.baseAddress : base);
  row.irq = static_cast<int16_t>(irq == -1 ? standard.irq : irq);
  row.vector = static_cast<int16_t>(vector == -1 ? standard.vector : vector);
}

void SerialPort::SetHandshake(Handshake handshake) {
  ctsFlow_ = handshake == Handshake::kRtsCts;
  honourXonXoff_ = handshake == Handshake::kXonXoff;
}

LineDevice* SerialPort::DeviceFor(int port) {
  auto& line = lines_[port - 1];
  if (!line && lineFactory_) line = lineFactory_(port);
  return line.get();
}

LineDevice* SerialPort::Line(int port) {
  if (port < 1 || port > 4 || !lines_[port - 1]) return nullptr;
  std::lock_guard lock(lineMutex_);
  return lines_[port - 1]->IsOpen() ? lines_[port - 1].get() : nullptr;
}

LineParameters SerialPort::ParametersFor(long speed, char parity, int dataBits, int stopBits) const {
  LineParameters parameters;
  parameters.speed = EffectiveLineSpeed(speed);
  char upper = UpperAscii(parity);
  parameters.parity = std::string_view("EOMS").find(upper) != std::string_view::npos ? upper : 'N';
  parameters.dataBits = dataBits >= 5 && dataBits <= 8 ? dataBits : 8;
  parameters.stopBits = stopBits == 2 ? 2 : 1;
  parameters.hardwareFlow = ctsFlow_;
  return parameters;
}

// ---- Open and close ----

bool SerialPort::OpenPort(int port, long speed, char parity, int dataBits, int stopBits) {
  if (open_) ClosePort(false);
  port = std::clamp(port, 1, 4);
  LineDevice* line = DeviceFor(port);
  if (!line) {
    lastOpenError_ = "no line device for COM" + std::to_string(port);
    return false;
  }
  {
    std::lock_guard lock(lineMutex_);
    if (line == line_ && lineFailed_) line->Close();  // an adapter pulled out: open it afresh
    if (!line->IsOpen() && !line->Open(ParametersFor(speed, parity, dataBits, stopBits))) {
      lastOpenError_ = line->LastError();
      return false;
    }
    line->SetWindowSize(windowColumns_, windowRows_);
  }
  lastOpenError_.clear();
  if (line != line_) DiscardStaged();
  currentPort_ = port;
  line_ = line;
  lineFailed_ = false;
  lineBlocked_ = false;
  rxStalled_ = false;
  ctsWaiting_ = false;
  SetLineParameters(port, speed, parity, dataBits, stopBits);
  open_ = true;
  StartServicing();
  return true;
}

bool SerialPort::OpenPortWithFifo(int port, long speed, char parity, int dataBits, int stopBits) {
  return OpenPort(port, speed, parity, dataBits, stopBits);
}

void SerialPort::ClosePort(bool dropDtr) {
  if (!open_) return;
  StopServicing();
  {
    std::lock_guard lock(lineMutex_);
    ResumeSelfFlowingLine();  // whoever has the line next reads it without this driver
    if (dropDtr) {
      line_->SetDtr(false);
      line_->Close();
      DiscardStaged();
    } else {
      line_->SetDtr(true);
    }
  }
  open_ = false;
  xoffSent_ = false;
  rxFlowing_ = false;
}

bool SerialPort::ReleaseForChild() {
  if (!open_) return false;
  LineDevice* line = line_;
  const bool carrier = CarrierDetect(currentPort_);
  ClosePort(!carrier);
  if (carrier) {
    std::lock_guard lock(lineMutex_);
    line->Release();
  }
  return true;
}

void SerialPort::SetLineParameters(int port, long speed, char parity, int dataBits, int stopBits) {
  currentSpeed_ = std::clamp(speed, 110L, 57600L);
  LineDevice* line = lines_[std::clamp(port, 1, 4) - 1].get();
  {
    std::lock_guard lock(lineMutex_);
    // A new speed on the open port (the connect line's) while the remote is held back
    // leaves it held: the XOFF or the dropped RTS is undone by the low mark as the reader
    // catches up. Letting it flow here would leave an XOFF out that no XON ever follows.
    bool holding = open_ && line == line_ && !rxFlowing_;
    if (line && line->IsOpen()) {
      line->SetParameters(ParametersFor(speed, parity, dataBits, stopBits));
      line->SetDtr(true);
      if (!holding) line->SetRts(true);
    }
    if (!holding) rxFlowing_ = true;
  }
  ArmTransmitter();
}

void SerialPort::StartServicing() {
  if (servicing_ == Servicing::kInEventLoop) {
    sourceId_ = events_.AddSource(-1, [this] { return Service(); });
    sourceAdded_ = true;
    return;
  }
  sourceId_ = events_.AddSource(receiveFd_, [this] {
    DrainEventFd(receiveFd_);
    return true;
  });
  sourceAdded_ = true;
  stopIoThread_ = false;
  ioThread_ = std::thread([this] { RunIoThread(); });
}

void SerialPort::StopServicing() {
  if (sourceAdded_) events_.RemoveSource(sourceId_);
  sourceAdded_ = false;
  if (ioThread_.joinable()) {
    stopIoThread_ = true;
    WakeIoThread();
    ioThread_.join();
  }
}

// ---- The I/O thread ----

int SerialPort::IoWaitMs(LineDevice& line, int64_t nowMs) const {
  int wait = line.NextTimerMs(nowMs);
  if (ctsWaiting_) wait = EarliestWait(wait, kCtsPollMs);
  if (lineBlocked_) wait = EarliestWait(wait, kBlockedRetryMs);
  if (rxStalled_) wait = EarliestWait(wait, rx_.Free() == 0 ? kStalledRetryMs : kKeepUpMs);
  return wait;
}

void SerialPort::RunIoThread() {
  bool skipLine = false;
  while (!stopIoThread_) {
    bool news = Service();
    if (news) SignalProgram();
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {-1, 0, 0}};
    int timeout;
    {
      std::lock_guard lock(lineMutex_);
      fds[1].fd = lineFailed_ || skipLine ? -1 : line_->PollFd();
      fds[1].events = static_cast<short>((rxStalled_ ? 0 : POLLIN) | (lineBlocked_ ? POLLOUT : 0));
      timeout = IoWaitMs(*line_, clock_.MonotonicMs());
      if (skipLine) timeout = EarliestWait(timeout, kHangupRetryMs);
    }
    int ready = poll(fds, fds[1].fd >= 0 ? 2 : 1, timeout);
    if (ready > 0 && (fds[0].revents & POLLIN)) DrainEventFd(wakeFd_);
    // A descriptor that reports a hang-up keeps reporting it: do not spin on it.
    skipLine = fds[1].fd >= 0 && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && !news;
  }
}

void SerialPort::WakeIoThread() {
  if (wakeFd_ >= 0 && ioThread_.joinable()) PostEventFd(wakeFd_);
}

void SerialPort::SignalProgram() { PostEventFd(receiveFd_); }

void SerialPort::ArmTransmitter() {
  if (txArmed_.exchange(true)) return;
  // Hand the bytes to the line at once when no pass holds it, rather than waking the
  // I/O thread for them; it takes over when the line cannot take them all now.
  if (servicing_ == Servicing::kIoThread && open_ && lineMutex_.try_lock()) {
    if (line_ && !lineFailed_) TransmitToLine(*line_);
    bool handOver = txArmed_ || ctsWaiting_;
    lineMutex_.unlock();
    if (!handOver) return;
  }
  WakeIoThread();
}

// ---- The interrupt handler's rules ----

bool SerialPort::Service() {
  std::lock_guard lock(lineMutex_);
  return ServiceLocked();
}

bool SerialPort::ServiceLocked() {
  if (!open_ || !line_ || lineFailed_) return false;
  storedThisPass_ = false;
  line_->Service(clock_.MonotonicMs());
  if (ctsWaiting_ && ClearToSend(*line_)) {
    ctsWaiting_ = false;
    txArmed_ = true;
  }
  ReceiveFromLine(*line_);
  if (!lineFailed_) TransmitToLine(*line_);
  return storedThisPass_ || lineFailed_;
}

void SerialPort::ReceiveFromLine(LineDevice& line) {
  for (;;) {
    // Bytes are read from the device in large blocks and wait in the staging buffer until
    // the ring may take them: what the ring cannot take yet is held back, never lost, and
    // the device is not read again until the block is used up.
    if (stagedStart_ == stagedEnd_) {
      stagedStart_ = stagedEnd_ = 0;
      if (rxStalled_.load(std::memory_order_relaxed)) rxStalled_ = false;
      long got = line.Read(staging_.data(), staging_.size());
      if (got < 0) {
        lineFailed_ = true;
        return;
      }
      if (got == 0) return;
      stagedEnd_ = static_cast<size_t>(got);
      lineBytesRead_ += stagedEnd_;
      if (line.LastReadInCall()) callBytesEnd_.store(lineBytesRead_, std::memory_order_release);
      if (!txArmed_.load(std::memory_order_relaxed)) txArmed_ = true;
    }
    size_t room = RoomForStaged();
    if (room == 0) {
      rxStalled_ = true;
      return;
    }
    size_t size = std::min(room, stagedEnd_ - stagedStart_);
    StoreAllReceived(line, staging_.data() + stagedStart_, size);
    stagedStart_ += size;
  }
}

size_t SerialPort::RoomForStaged() {
  size_t count = rx_.ExactCountForProducer();
  size_t free = rx_.Size() - 1 - count;
  size_t topUp = highWater_ > 1 ? std::min(static_cast<size_t>(highWater_) - 1, rx_.Size() - 1) : 0;
  int64_t now = clock_.MonotonicMs();
  size_t consumer = rx_.ConsumerIndex();
  if (count < topUp || consumer != consumerAtLastLook_) {
    consumerAtLastLook_ = consumer;
    lastProgressMs_ = now;
  }
  if (count < topUp) return topUp - count;
  // The ring stays below the high mark while the reader keeps up, so that flow control
  // costs nothing; a reader that has stopped lets it fill, and the marks act as ever.
  if (now - lastProgressMs_ < kKeepUpMs) return 0;
  return free;
}

std::vector<uint8_t> SerialPort::TakeEverythingReceived() {
  if (open_) return {};
  std::vector<uint8_t> bytes(rx_.Count());
  if (!bytes.empty()) bytes.resize(rx_.TakeUpTo(bytes.data(), bytes.size()));
  bytes.insert(bytes.end(), staging_.begin() + static_cast<std::ptrdiff_t>(stagedStart_),
               staging_.begin() + static_cast<std::ptrdiff_t>(stagedEnd_));
  bytesTaken_ += bytes.size();
  stagedStart_ = stagedEnd_ = 0;
  rxStalled_ = false;
  return bytes;
}

void SerialPort::DiscardStaged() {
  lineBytesRead_ -= stagedEnd_ - stagedStart_;
  stagedStart_ = stagedEnd_ = 0;
  if (callBytesEnd_.load() > lineBytesRead_) callBytesEnd_ = lineBytesRead_;
}

void SerialPort::StoreAllReceived(LineDevice& line, const uint8_t* bytes, size_t size) {
  bool discarding = lineStatus_.load(std::memory_order_relaxed) & kOverrun;
  bool flowBytes = honourXonXoff_ && (std::memchr(bytes, kXon, size) || std::memchr(bytes, kXoff, size));
  if (discarding || flowBytes) {
    // The handler counts as if the reader paused while this chunk is stored.
    size_t count = rx_.ExactCountForProducer();
    for (size_t i = 0; i < size; ++i) StoreReceived(line, bytes[i], count);
    return;
  }
  // No byte needs a look of its own: store them at once and apply the high-water rules
  // at the counts where they act (the first count at the mark, the XOFF-repeat mark).
  storedThisPass_ = true;
  if (rx_.CountAtMost() + size < static_cast<size_t>(highWater_)) {
    rx_.PutAll(bytes, size);
    return;
  }
  size_t before = rx_.ExactCountForProducer();
  rx_.PutAll(bytes, size);
  size_t after = before + size;
  size_t first = std::max(before + 1, static_cast<size_t>(highWater_));
  if (after < first) return;
  ApplyHighWaterRules(line, first);
  size_t repeat = static_cast<size_t>(xoffRepeat_);
  if (repeat > first && repeat <= after) ApplyHighWaterRules(line, repeat);
}

void SerialPort::StoreReceived(LineDevice& line, uint8_t byte, size_t& count) {
  if (honourXonXoff_) {
    if (byte == kXon) {
      txHeld_ = false;
      txArmed_ = true;
      return;
    }
    if (byte == kXoff) {
      txHeld_ = true;
      return;
    }
  }
  if (lineStatus_.load(std::memory_order_relaxed) & kOverrun) return;
  if (!rx_.Put(byte)) {
    lineStatus_.fetch_or(kOverrun);
    return;
  }
  storedThisPass_ = true;
  if (++count >= static_cast<size_t>(highWater_)) ApplyHighWaterRules(line, count);
}

void SerialPort::ApplyHighWaterRules(LineDevice& line, size_t count) {
  bool flowingOnEntry = rxFlowing_;
  if (sendXonXoff_ && (!xoffSent_ || count == static_cast<size_t>(xoffRepeat_))) {
    xoffPending_ = true;
    rxFlowing_ = false;
    // The UART sends it at the next transmitter-empty interrupt, that is at once.
    TrySendXoff(line);
  }
  if (flowingOnEntry && ctsFlow_) {
    line.SetRts(false);
    rxFlowing_ = false;
  }
}

bool SerialPort::ClearToSend(LineDevice& line) { return line.GetModemLines().clearToSend; }

bool SerialPort::TrySendXoff(LineDevice& line) {
  if (line.FlowControlsItself()) {
    line.SetReceivePaused(true);
    xoffPending_ = false;
    xoffSent_ = true;
    return true;
  }
  if (ctsFlow_ && !ClearToSend(line)) {
    ctsWaiting_ = true;
    return false;
  }
  uint8_t xoff = kXoff;
  long written = line.Write(&xoff, 1);
  if (written < 0) lineFailed_ = true;
  if (written != 1) return false;
  xoffPending_ = false;
  xoffSent_ = true;
  return true;
}

void SerialPort::TransmitToLine(LineDevice& line) {
  lineBlocked_ = false;
  if (!txArmed_) return;
  if (xoffPending_ && !TrySendXoff(line)) {
    if (ctsWaiting_)
      txArmed_ = false;
    else
      lineBlocked_ = !lineFailed_;
    return;
  }
  for (;;) {
    if (tx_.Empty()) {
      txArmed_ = false;
      if (tx_.Empty()) return;  // SendByte saw the transmitter armed: look again
      txArmed_ = true;
      continue;
    }
    if (txHeld_) {
      txArmed_ = false;
      return;
    }
    if (ctsFlow_ && !ClearToSend(line)) {
      txArmed_ = false;
      ctsWaiting_ = true;
      return;
    }
    auto [data, size] = tx_.Readable();
    long written = line.Write(data, size);
    if (written < 0) {
      lineFailed_ = true;
      return;
    }
    if (written == 0) {
      lineBlocked_ = true;
      return;
    }
    tx_.Consume(static_cast<size_t>(written));
  }
}

// ---- The program's side ----

void SerialPort::SendByte(uint8_t byte) { StoreWaiting(byte); }

// A full ring is waited on for the transmit wait at most, and not at all once the program
// is to end; false when the byte was dropped.
bool SerialPort::StoreWaiting(uint8_t byte) {
  bool stored = tx_.Put(byte);
  for (int attempt = 0; !stored && attempt < transmitWaitMs_ && !events_.TerminationRequested(); ++attempt) {
    ArmTransmitter();
    events_.Delay(1);
    stored = tx_.Put(byte);
  }
  ArmTransmitter();
  return stored;
}

void SerialPort::SendString(std::string_view bytes) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t left = bytes.size();
  while (left > 0) {
    size_t fits = std::min(left, tx_.Free());
    if (fits == 0) {  // a full ring: wait as for one byte; a line that takes none drops the rest
      if (!StoreWaiting(*data++)) return;
      --left;
      continue;
    }
    tx_.PutAll(data, fits);  // one store publishes them all, so no pass sends a part
    data += fits;
    left -= fits;
  }
  ArmTransmitter();
}

bool SerialPort::SendIfQueued(std::string_view bytes, size_t queueBound) {
  if (bytes.size() > tx_.Free() || tx_.Count() + bytes.size() > queueBound) return false;
  tx_.PutAll(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  ArmTransmitter();
  return true;
}

void SerialPort::SetWindowSize(int columns, int rows) {
  windowColumns_ = columns;
  windowRows_ = rows;
  std::lock_guard lock(lineMutex_);
  if (line_ && line_->IsOpen()) line_->SetWindowSize(columns, rows);
}

bool SerialPort::RefillFromLine() {
  // Whoever holds the line's lock is the ring's one producer, so the program thread may
  // serve the line itself when its ring runs dry instead of waiting for the I/O thread.
  // A pass of the I/O thread holds the lock for microseconds; it may just have filled it.
  if (servicing_ != Servicing::kIoThread || !open_) return false;
  bool wake = false;
  {
    std::lock_guard lock(lineMutex_);
    bool stalled = rxStalled_;
    if (rx_.Empty()) ServiceLocked();
    wake = stalled && !rxStalled_;  // the staged block is used up: the thread reads the line again
  }
  if (wake) WakeIoThread();
  return true;
}

bool SerialPort::ReceiveAfterRefill(uint8_t& byte) {
  bool taken = RefillFromLine() && rx_.Take(byte);
  if (taken) {
    ++bytesTaken_;
  } else {
    byte = 0;
  }
  if (FlowRulesDue()) ApplyTakeRules();
  return taken;
}

size_t SerialPort::ReceiveBytes(uint8_t* buffer, size_t size) {
  size_t taken = rx_.TakeUpTo(buffer, size);
  if (taken == 0 && size > 0 && RefillFromLine()) taken = rx_.TakeUpTo(buffer, size);
  bytesTaken_ += taken;
  // The count only falls while the program takes, so the low mark is crossed in this
  // take exactly when the count is at or below it now.
  if (FlowRulesDue()) ApplyTakeRules();
  return taken;
}

void SerialPort::ApplyTakeRules() {
  if (!rxFlowing_.load(std::memory_order_relaxed) && rx_.CountAtLeast() <= static_cast<size_t>(lowWater_) &&
      ResumeFlowAtLowWater())
    sendHook_(kXon);
  if (lineStatus_.load(std::memory_order_relaxed) & kOverrun) lineStatus_.fetch_and(static_cast<uint8_t>(~kOverrun));
}

// The high-water rules run with the line's lock held (in a pass of Service), so the low
// mark's rules take it too: otherwise a pass that stops the line between our look at the
// flags and our change of them leaves it stopped for good, with nothing left to read that
// would ever restart it. True when an XON is to be sent (after the lock is let go: the
// send hook may wait for room in the transmit ring).
bool SerialPort::ResumeFlowAtLowWater() {
  std::lock_guard lock(lineMutex_);
  if (rxFlowing_ || rx_.Count() > static_cast<size_t>(lowWater_)) return false;
  bool sendXon = false;
  if (xoffSent_) {
    xoffSent_ = false;
    if (line_ && line_->FlowControlsItself()) {
      line_->SetReceivePaused(false);
    } else {
      sendXon = true;
    }
  }
  if (ctsFlow_ && line_ && line_->IsOpen()) line_->SetRts(true);
  rxFlowing_ = true;
  return sendXon;
}

void SerialPort::ResumeSelfFlowingLine() {
  if (line_ && line_->FlowControlsItself()) line_->SetReceivePaused(false);
}

size_t SerialPort::CallBytesWaiting() const {
  uint64_t end = callBytesEnd_.load(std::memory_order_acquire);
  return end > bytesTaken_ ? static_cast<size_t>(end - bytesTaken_) : 0;
}

SerialPort::Counters SerialPort::Snapshot() const {
  Counters counters;
  counters.lineStatus = lineStatus_.load();
  counters.lowWater = lowWater_;
  counters.highWater = highWater_;
  counters.xoffRepeat = xoffRepeat_;
  counters.receiveCount = rx_.Count();
  counters.transmitCount = tx_.Count();
  counters.xoffSent = xoffSent_.load();
  counters.receiveFlowing = rxFlowing_.load();
  counters.transmitHeld = txHeld_.load();
  return counters;
}

bool SerialPort::CarrierDetect(int port) {
  if (port < 1 || port > 4 || !lines_[port - 1]) return false;
  LineDevice& line = *lines_[port - 1];
  if (&line == line_ && lineFailed_) return false;
  std::lock_guard lock(lineMutex_);
  return line.IsOpen() && line.GetModemLines().carrierDetect;
}

bool SerialPort::ModemReady(int portNumber) {
  if (noModemCheck_) return true;
  if (portNumber < 1 || portNumber > 4 || !lines_[portNumber - 1]) return false;
  LineDevice& line = *lines_[portNumber - 1];
  if (&line == line_ && lineFailed_) return false;
  std::lock_guard lock(lineMutex_);
  return line.IsOpen() && line.GetModemLines().dataSetReady;
}

bool SerialPort::RingIndicator() {
  if (!line_ || lineFailed_) return false;
  std::lock_guard lock(lineMutex_);
  return line_->IsOpen() && line_->GetModemLines().ringIndicator;
}

void SerialPort::SetDtr(bool on) {
  std::lock_guard lock(lineMutex_);
  if (line_ && line_->IsOpen()) line_->SetDtr(on);
}

void SerialPort::SendBreak() {
  if (!open_) return;
  {
    std::lock_guard lock(lineMutex_);
    line_->SetBreak(true);
  }
  events_.Delay(10 * breakLength_);
  std::lock_guard lock(lineMutex_);
  line_->SetBreak(false);
}

void SerialPort::PurgeInput() {
  int wait = static_cast<int>(10000 / currentSpeed_);
  if (wait == 0) wait = 3;
  int64_t started = clock_.MonotonicMs();
  for (;;) {
    events_.Delay(wait);
    bool took = false;
    uint8_t byte;
    while (ReceiveByte(byte)) took = true;
    if (!took || clock_.MonotonicMs() - started >= kPurgeLimitMs) return;
  }
}

}  // namespace korvelt
