// What the loopback test boards share: a socket bound on the loopback address, its port,
// and the loop that takes callers until the process that started the board has ended.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string_view>

namespace loopback_board {

// Writes every byte, through short writes and interruptions; false when the caller has gone.
inline bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// A socket on 127.0.0.1:port (0: any free port), listening when asked; -1 on failure.
inline int BindLoopback(int port, bool listening) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 || (listening && ::listen(fd, 8) < 0)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

inline int PortOf(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

// Hands each caller to onCaller and closes its socket afterwards, until the process
// `parent` ends (0: until the board is killed). Returns the board's exit code.
inline int ServeCallers(int listener, long parent, const std::function<void(int client)>& onCaller) {
  int parentFd = -1;
  if (parent > 0) {
    parentFd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(parent), 0));
    if (parentFd < 0) return 0;  // the parent has gone already
  }
  for (;;) {
    pollfd fds[2] = {{listener, POLLIN, 0}, {parentFd, POLLIN, 0}};
    int ready = ::poll(fds, parentFd >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return 1;
    if (parentFd >= 0 && (fds[1].revents & POLLIN)) return 0;
    if (!(fds[0].revents & POLLIN)) continue;
    int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    onCaller(client);
    ::close(client);
  }
}

}  // namespace loopback_board
