// The built-in modem's TCP side: the listening socket of the answer side.
#include "platform/modem/tcp_link.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/modem/dial_target.h"

namespace korvelt {

std::optional<SocketAddress> ParseListenAddress(const std::string& text) {
  std::string host = "127.0.0.1";
  uint16_t port = 0;
  bool portOnly = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  if (portOnly) {
    auto target = ParseHostAndPort("localhost:" + text, true);
    if (!target) return std::nullopt;
    port = target->port;
  } else {
    auto target = ParseHostAndPort(text, true);
    if (!target || text.find(':') == std::string::npos) return std::nullopt;
    host = target->host;
    port = target->port;
  }
  std::vector<SocketAddress> addresses;
  if (LookUpAddresses(host, port, AI_NUMERICHOST | AI_PASSIVE, addresses) != 0 || addresses.empty())
    return std::nullopt;
  return addresses.front();
}

int OpenListener(const SocketAddress& address, std::string& error) {
  int fd = socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("cannot listen: ") + std::strerror(errno);
    return -1;
  }
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0 || listen(fd, 4) != 0) {
    error = std::string("cannot listen for calls: ") + std::strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

int AcceptCaller(int listenFd) { return accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC); }

}  // namespace korvelt
