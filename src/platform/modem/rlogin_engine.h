// RLogin (RFC 1282) for the built-in modem: the four-string start, the server's first
// zero byte, and the window size once the server has asked for it with the urgent 80h
// byte. Owns no I/O: bytes in, bytes out; the urgent bytes come in on their own. What
// the user types goes to the server unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/screen_buffer.h"

namespace korvelt {

struct RloginSettings {
  std::string clientUser;
  std::string serverUser;
  std::string terminalType = "ansi";
  long speed = 38400;  // sent after the terminal type, as "ansi/38400"
};

class RloginEngine {
 public:
  static constexpr uint16_t kPort = 513;
  // The urgent bytes a server sends (TCP out-of-band data).
  static constexpr uint8_t kDiscardOutput = 0x02, kRawMode = 0x10, kCookedMode = 0x20, kWindowRequest = 0x80;
  // The longest user name or terminal text sent; rlogind refuses longer ones.
  static constexpr size_t kMaxField = 64;

  explicit RloginEngine(RloginSettings settings);

  // The start of the call: NUL, client user NUL, server user NUL, terminal/speed NUL.
  void Start();
  // Bytes from the server: its first zero byte is taken away; a 01h in its place starts
  // its refusal text, which is passed on. The rest is data, appended to `data`.
  void Receive(const uint8_t* bytes, size_t size, std::vector<uint8_t>& data);
  // One urgent byte from the server.
  void Urgent(uint8_t control);
  // The window's size; sent now and on every change once the server has asked for it.
  void SetWindowSize(int columns, int rows);
  std::vector<uint8_t> TakeOutput() { return std::exchange(toServer_, {}); }

  bool Acknowledged() const { return acknowledged_; }
  bool WindowRequested() const { return windowRequested_; }

 private:
  void SendWindowSize();

  RloginSettings settings_;
  std::vector<uint8_t> toServer_;
  bool acknowledged_ = false;
  bool windowRequested_ = false;
  int columns_ = kScreenColumns, rows_ = kScreenRows;
};

// A field cut to what a server takes: at most kMaxField bytes, no NUL.
std::string RloginField(std::string_view text);

}  // namespace korvelt
