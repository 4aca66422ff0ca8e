// A serial port on a network serial server (telnet with the COM-PORT-OPTION) as a line.
#include "platform/network_serial_line.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace korvelt {

namespace {
constexpr size_t kChunk = 16 * 1024;
}  // namespace

NetworkSerialLine::NetworkSerialLine(std::string host, uint16_t port)
    : host_(std::move(host)), port_(port), epoll_(epoll_create1(EPOLL_CLOEXEC)) {}

NetworkSerialLine::~NetworkSerialLine() {
  Close();
  CloseSocket(epoll_);
}

bool NetworkSerialLine::Open(const LineParameters& parameters) {
  std::lock_guard lock(mutex_);
  if (link_ != Link::kClosed && link_ != Link::kLost) return true;
  CloseSocket(socket_);
  socketWatched_ = false;
  engine_ = Rfc2217Engine();
  received_.clear();
  receivedStart_ = 0;
  pendingOut_.clear();
  error_.clear();
  engine_.Start(parameters, true, true);
  QueueEngineOutput();
  resolution_ = ResolveHost(host_, port_);
  Watch(resolution_->eventFd, EPOLLIN);
  link_ = Link::kResolving;
  ResolutionDone();  // numeric addresses are ready at once
  Settle();
  return true;
}

void NetworkSerialLine::Close() {
  std::lock_guard lock(mutex_);
  if (resolution_) Unwatch(resolution_->eventFd);
  resolution_.reset();
  if (socket_ >= 0) Unwatch(socket_);
  socketWatched_ = false;
  CloseSocket(socket_);
  link_ = Link::kClosed;
}

bool NetworkSerialLine::IsOpen() const {
  std::lock_guard lock(mutex_);
  return link_ != Link::kClosed;
}

bool NetworkSerialLine::SetParameters(const LineParameters& parameters) {
  std::lock_guard lock(mutex_);
  engine_.SetParameters(parameters);
  QueueEngineOutput();
  Flush();
  Settle();
  return true;
}

long NetworkSerialLine::Read(uint8_t* buffer, size_t size) {
  std::lock_guard lock(mutex_);
  Pump();
  size_t count = std::min(size, received_.size() - receivedStart_);
  if (count > 0) std::memcpy(buffer, received_.data() + receivedStart_, count);
  receivedStart_ += count;
  if (receivedStart_ == received_.size()) {
    received_.clear();
    receivedStart_ = 0;
  }
  Settle();
  return static_cast<long>(count);
}

long NetworkSerialLine::Write(const uint8_t* data, size_t size) {
  std::lock_guard lock(mutex_);
  Pump();
  if (link_ == Link::kLost || link_ == Link::kClosed) return static_cast<long>(size);  // no carrier: gone
  if (pendingOut_.size() >= kSendLimit) return 0;
  size = std::min(size, kChunk);
  engine_.Send(data, size);
  QueueEngineOutput();
  Flush();
  Settle();
  return static_cast<long>(size);
}

ModemLines NetworkSerialLine::GetModemLines() {
  std::lock_guard lock(mutex_);
  Pump();
  switch (link_) {
    case Link::kResolving:
    case Link::kConnecting: return ModemLines{false, true, false, false};
    case Link::kConnected: {
      ModemLines lines = engine_.ReportedLines().value_or(ModemLines{false, true, true, false});
      if (pendingOut_.size() >= kSendLimit) lines.clearToSend = false;
      return lines;
    }
    default: return ModemLines{};
  }
}

void NetworkSerialLine::SetDtr(bool on) {
  std::lock_guard lock(mutex_);
  engine_.SetDtr(on);
  QueueEngineOutput();
  Flush();
  Settle();
}

void NetworkSerialLine::SetRts(bool on) {
  std::lock_guard lock(mutex_);
  engine_.SetRts(on);
  QueueEngineOutput();
  Flush();
  Settle();
}

void NetworkSerialLine::SetBreak(bool on) {
  std::lock_guard lock(mutex_);
  engine_.SetBreak(on);
  QueueEngineOutput();
  Flush();
  Settle();
}

bool NetworkSerialLine::WriteBlocked() const {
  std::lock_guard lock(mutex_);
  return pendingOut_.size() >= kSendLimit;
}

LineParameters NetworkSerialLine::ServerSettings() const {
  std::lock_guard lock(mutex_);
  return engine_.ServerSettings();
}

std::string NetworkSerialLine::LastError() const {
  std::lock_guard lock(mutex_);
  return error_;
}

void NetworkSerialLine::Pump() {
  epoll_event events[4];
  int count = epoll_wait(epoll_, events, 4, 0);
  for (int i = 0; i < count; ++i) {
    int fd = events[i].data.fd;
    if (resolution_ && fd == resolution_->eventFd) {
      ResolutionDone();
    } else if (fd == socket_ && link_ == Link::kConnecting) {
      ConnectDone();
    } else if (fd == socket_ && link_ == Link::kConnected) {
      if (events[i].events & EPOLLOUT) Flush();
      if (events[i].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) ReceiveFromServer();
    }
  }
  Settle();
}

void NetworkSerialLine::ResolutionDone() {
  std::string failure;
  if (!resolution_ || !resolution_->Take(addresses_, failure)) return;
  Unwatch(resolution_->eventFd);
  resolution_.reset();
  nextAddress_ = 0;
  if (addresses_.empty()) {
    Lose(failure);
    return;
  }
  ConnectToNextAddress();
}

void NetworkSerialLine::ConnectToNextAddress() {
  int lastError = ECONNREFUSED;
  while (nextAddress_ < addresses_.size()) {
    ConnectAttempt attempt = StartConnect(addresses_[nextAddress_++]);
    if (attempt.fd < 0) {
      lastError = attempt.error;
      continue;
    }
    socket_ = attempt.fd;
    socketWatched_ = false;
    link_ = attempt.inProgress ? Link::kConnecting : Link::kConnected;
    if (link_ == Link::kConnected) {
      SetLowLatency(socket_);
      Flush();
    }
    return;
  }
  Lose("cannot connect to " + host_ + ":" + std::to_string(port_) + ": " + std::strerror(lastError));
}

void NetworkSerialLine::ConnectDone() {
  int outcome = ConnectOutcome(socket_);
  if (outcome != 0) {
    Unwatch(socket_);
    CloseSocket(socket_);
    if (nextAddress_ < addresses_.size()) {
      ConnectToNextAddress();
    } else {
      Lose("cannot connect to " + host_ + ":" + std::to_string(port_) + ": " + std::strerror(outcome));
    }
    return;
  }
  link_ = Link::kConnected;
  SetLowLatency(socket_);
  Flush();
}

void NetworkSerialLine::Lose(std::string why) {
  if (socket_ >= 0) Unwatch(socket_);
  CloseSocket(socket_);
  link_ = Link::kLost;
  error_ = std::move(why);
  pendingOut_.clear();
}

void NetworkSerialLine::ReceiveFromServer() {
  uint8_t chunk[kChunk];
  while (link_ == Link::kConnected && RoomToReceive()) {
    ssize_t got = recv(socket_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      Lose(got == 0 ? "the server closed the port" : std::string("lost the server: ") + std::strerror(errno));
      return;
    }
    engine_.Receive(chunk, static_cast<size_t>(got), received_);
    QueueEngineOutput();  // its replies
    if (static_cast<size_t>(got) < sizeof chunk) break;
  }
  Flush();
}

// The server's bytes wait while the reader has not taken enough of them, or while the
// server has not read the replies they asked for.
bool NetworkSerialLine::RoomToReceive() const {
  return received_.size() - receivedStart_ < kReceiveLimit && pendingOut_.size() < kNetworkReplyBound;
}

void NetworkSerialLine::QueueEngineOutput() {
  std::vector<uint8_t> bytes = engine_.TakeOutput();
  pendingOut_.insert(pendingOut_.end(), bytes.begin(), bytes.end());
}

void NetworkSerialLine::Flush() {
  if (link_ != Link::kConnected) return;
  size_t sent = 0;
  while (sent < pendingOut_.size()) {
    ssize_t written = send(socket_, pendingOut_.data() + sent, pendingOut_.size() - sent, MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (written < 0) {
      Lose(std::string("lost the server: ") + std::strerror(errno));
      return;
    }
    sent += static_cast<size_t>(written);
  }
  pendingOut_.erase(pendingOut_.begin(), pendingOut_.begin() + static_cast<long>(sent));
}

void NetworkSerialLine::Settle() {
  if (socket_ < 0) return;
  uint32_t events = 0;
  if (link_ == Link::kConnecting) events = EPOLLOUT;
  if (link_ == Link::kConnected) {
    if (!pendingOut_.empty()) events |= EPOLLOUT;
    if (RoomToReceive()) events |= EPOLLIN | EPOLLRDHUP;
  }
  if (socketWatched_ && events == watchedEvents_) return;
  epoll_event event{};
  event.events = events;
  event.data.fd = socket_;
  if (!socketWatched_) {
    epoll_ctl(epoll_, EPOLL_CTL_ADD, socket_, &event);
    socketWatched_ = true;
  } else {
    epoll_ctl(epoll_, EPOLL_CTL_MOD, socket_, &event);
  }
  watchedEvents_ = events;
}

void NetworkSerialLine::Watch(int fd, uint32_t events) {
  epoll_event event{};
  event.events = events;
  event.data.fd = fd;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
}

void NetworkSerialLine::Unwatch(int fd) {
  epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  if (fd == socket_) socketWatched_ = false;
}

}  // namespace korvelt
