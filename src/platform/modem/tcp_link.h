// The answer side of the built-in modem: its listening socket and the callers it takes.
#pragma once

#include <optional>
#include <string>

#include "platform/tcp_connect.h"

namespace korvelt {

// "2323" (on 127.0.0.1), "0.0.0.0:2323" or "[::]:2323"; nullopt when malformed.
std::optional<SocketAddress> ParseListenAddress(const std::string& text);
// A non-blocking listening socket, or -1 with error set.
int OpenListener(const SocketAddress& address, std::string& error);
// The next waiting caller, or -1 when none waits.
int AcceptCaller(int listenFd);

}  // namespace korvelt
