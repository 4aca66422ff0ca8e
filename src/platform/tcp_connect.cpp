// Non-blocking TCP for the lines that reach the network: names resolved off the
// program's thread, connects that do not wait.
#include "platform/tcp_connect.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace korvelt {

namespace {

std::vector<SocketAddress> AddressesOf(const addrinfo* list) {
  std::vector<SocketAddress> addresses;
  for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
    SocketAddress address;
    std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
    address.length = entry->ai_addrlen;
    addresses.push_back(address);
  }
  return addresses;
}

}  // namespace

int LookUpAddresses(const std::string& host, uint16_t port, int flags, std::vector<SocketAddress>& addresses) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags | AI_NUMERICSERV;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (status == 0) {
    addresses = AddressesOf(list);
    freeaddrinfo(list);
  }
  return status;
}

namespace {

void Finish(PendingResolution& pending, std::vector<SocketAddress> addresses, std::string error) {
  {
    std::lock_guard lock(pending.mutex);
    pending.addresses = std::move(addresses);
    pending.error = std::move(error);
    pending.done = true;
  }
  uint64_t one = 1;
  [[maybe_unused]] ssize_t written = write(pending.eventFd, &one, sizeof one);
}

}  // namespace

PendingResolution::PendingResolution() { eventFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

PendingResolution::~PendingResolution() {
  if (eventFd >= 0) close(eventFd);
}

bool PendingResolution::Take(std::vector<SocketAddress>& result, std::string& failure) {
  std::lock_guard lock(mutex);
  if (!done) return false;
  result = addresses;
  failure = error;
  return true;
}

std::shared_ptr<PendingResolution> ResolveHost(const std::string& host, uint16_t port) {
  auto pending = std::make_shared<PendingResolution>();
  std::vector<SocketAddress> addresses;
  if (LookUpAddresses(host, port, AI_NUMERICHOST, addresses) == 0) {
    Finish(*pending, std::move(addresses), {});
    return pending;
  }
  std::thread([pending, host, port] {
    std::vector<SocketAddress> found;
    int status = LookUpAddresses(host, port, AI_ADDRCONFIG, found);
    std::string error;
    if (status != 0) error = "cannot find " + host + ": " + gai_strerror(status);
    if (status == 0 && found.empty()) error = "no address for " + host;
    Finish(*pending, std::move(found), std::move(error));
  }).detach();
  return pending;
}

ConnectAttempt StartConnect(const SocketAddress& address) {
  ConnectAttempt attempt;
  int fd = socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    attempt.error = errno;
    return attempt;
  }
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0) {
    attempt.fd = fd;
    return attempt;
  }
  if (errno == EINPROGRESS) {
    attempt.fd = fd;
    attempt.inProgress = true;
    return attempt;
  }
  attempt.error = errno;
  close(fd);
  return attempt;
}

int ConnectOutcome(int fd) {
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

void SetLowLatency(int fd) {
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void AcknowledgeSmallRead(int fd, size_t size) {
  constexpr size_t kSmallRead = 1024;
  if (size >= kSmallRead) return;
  // The kernel leaves quick acknowledgement again by itself: it is asked for each time.
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

void CloseSocket(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace korvelt
