// What a dial string names: a host and port reached over telnet, raw TCP, SSH, RLogin or WebSocket,
// looked up in the number file when the string is a telephone number.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korvelt {

struct DialTarget {
  std::string host;
  uint16_t port = 23;
  bool telnet = true;
  bool ssh = false;
  std::string user;  // ssh and rlogin (the client's user); empty: the login name
  bool rlogin = false;
  std::string serverUser;  // rlogin; empty: the same as user
  bool websocket = false;
  bool tls = false;  // wss://
  std::string path;  // websocket: the resource, from its "/" on
  bool operator==(const DialTarget&) const = default;
};

// Why a dial string leads nowhere: it names nothing or is malformed (the modem answers
// ERROR), or it is a number that the number file does not know (NO CARRIER).
enum class DialProblem : uint8_t { kMalformed, kUnknownNumber };

// The number file: lines "number = host[:port] [raw|telnet]", comments from # or ;.
class NumberFile {
 public:
  static constexpr size_t kMaxFileBytes = 1 << 20;
  static NumberFile Parse(std::string_view text);
  // Reads the file; a missing or unreadable file is an empty one.
  static NumberFile Load(const std::string& path);
  // The entry's text ("host:port raw") for a dialled number, spaces, dashes and
  // brackets not counting.
  std::optional<std::string> Find(std::string_view number) const;
  size_t Size() const { return entries_.size(); }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

// Strips the characters people write inside telephone numbers.
std::string NormaliseNumber(std::string_view number);

using NumberLookup = std::function<std::optional<std::string>(std::string_view number)>;

// The text after ATD: an optional T or P, then telnet://host:port, raw://host:port,
// ssh://user@host:port, rlogin://user[:serveruser]@host:port, ws://host:port/path,
// wss://host:port/path, a number from the number file, or host[:port]. telnetByDefault says what a plain
// host:port gets.
std::variant<DialTarget, DialProblem> ParseDialString(std::string_view dial, const NumberLookup& lookup,
                                                      bool telnetByDefault);

// "host", "host:port", "[v6]:port" with an optional trailing " raw" or " telnet".
// The default port is the telnet port; callers of other schemes set their own first.
std::optional<DialTarget> ParseHostAndPort(std::string_view text, bool telnetByDefault);

}  // namespace korvelt
