// rfc2217://host:port: a serial port on a network serial server as the line. Settings,
// DTR, RTS, flow control and break go to the server; carrier, DSR, CTS and RI come
// from its notifications. Connects without blocking the program.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/line_device.h"
#include "platform/rfc2217_engine.h"
#include "platform/tcp_connect.h"

namespace korvelt {

class NetworkSerialLine final : public LineDevice {
 public:
  static constexpr size_t kReceiveLimit = 64 * 1024;  // held for the reader before the socket is left alone
  static constexpr size_t kSendLimit = 64 * 1024;     // queued for the server before writes are refused

  NetworkSerialLine(std::string host, uint16_t port);
  ~NetworkSerialLine() override;

  // Starts the connection; it is up when the lines say DSR (before: DSR on, CTS off).
  bool Open(const LineParameters& parameters) override;
  void Close() override;
  bool IsOpen() const override;
  bool SetParameters(const LineParameters& parameters) override;
  long Read(uint8_t* buffer, size_t size) override;
  long Write(const uint8_t* data, size_t size) override;
  ModemLines GetModemLines() override;
  void SetDtr(bool on) override;
  void SetRts(bool on) override;
  void SetBreak(bool on) override;
  int PollFd() const override { return epoll_; }
  bool WriteBlocked() const override;
  std::string LastError() const override;
  // The settings as the server says it applied them.
  LineParameters ServerSettings() const;

 private:
  enum class Link : uint8_t { kClosed, kResolving, kConnecting, kConnected, kLost };

  void Pump();
  void ResolutionDone();
  void ConnectToNextAddress();
  void ConnectDone();
  void Lose(std::string why);
  void ReceiveFromServer();
  bool RoomToReceive() const;
  void QueueEngineOutput();
  void Flush();
  void Settle();
  void Watch(int fd, uint32_t events);
  void Unwatch(int fd);

  std::string host_;
  uint16_t port_;
  mutable std::mutex mutex_;
  int epoll_ = -1;
  Link link_ = Link::kClosed;
  std::shared_ptr<PendingResolution> resolution_;
  std::vector<SocketAddress> addresses_;
  size_t nextAddress_ = 0;
  int socket_ = -1;
  uint32_t watchedEvents_ = 0;
  bool socketWatched_ = false;
  Rfc2217Engine engine_;
  std::vector<uint8_t> received_;
  size_t receivedStart_ = 0;
  std::vector<uint8_t> pendingOut_;
  std::string error_;
};

}  // namespace korvelt
