// Non-blocking TCP for the lines that reach the network: host names resolved off the
// program's thread and connects that do not wait.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace korvelt {

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

// A resolution in progress. eventFd becomes readable when it is done.
struct PendingResolution {
  PendingResolution();
  ~PendingResolution();
  PendingResolution(const PendingResolution&) = delete;
  PendingResolution& operator=(const PendingResolution&) = delete;
  // True once done; then addresses (or error) are final.
  bool Take(std::vector<SocketAddress>& addresses, std::string& error);

  int eventFd = -1;
  std::mutex mutex;
  bool done = false;
  std::vector<SocketAddress> addresses;
  std::string error;
};

// Numeric addresses are resolved at once; names on a helper thread.
std::shared_ptr<PendingResolution> ResolveHost(const std::string& host, uint16_t port);

// A non-blocking stream socket whose connect has started: fd >= 0 and inProgress, or
// fd >= 0 and connected, or fd < 0 with the errno of the failure.
struct ConnectAttempt {
  int fd = -1;
  bool inProgress = false;
  int error = 0;
};
ConnectAttempt StartConnect(const SocketAddress& address);
// The outcome of a connect that was in progress: 0 or an errno value.
int ConnectOutcome(int fd);

// getaddrinfo for a stream socket with the given flags; its status (0: found).
int LookUpAddresses(const std::string& host, uint16_t port, int flags, std::vector<SocketAddress>& addresses);

void SetLowLatency(int fd);
// After a read of `size` bytes: a small one (a prompt, a ZMODEM header) is acknowledged at
// once. A peer that holds back a small write until the previous one is acknowledged
// (Nagle's rule, the default of a server's socket) otherwise waits for the delayed ACK, up
// to 40 ms, between a header and the subpacket that follows it. Bulk reads keep the
// kernel's delayed ACKs, which cost less.
void AcknowledgeSmallRead(int fd, size_t size);
void CloseSocket(int& fd);

}  // namespace korvelt
