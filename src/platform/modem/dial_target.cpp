// Dial strings, host:port texts and the number file of the built-in modem.
#include "platform/modem/dial_target.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include "platform/files.h"
#include "platform/text.h"

namespace korvelt {

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

bool EqualsNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && StartsWithNoCase(a, b); }

bool IsHostCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_'; }

bool LooksLikeTelephoneNumber(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) || std::string_view(" -(),#*").find(c) != std::string_view::npos;
  });
}

std::optional<uint16_t> ParsePort(std::string_view digits) {
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  long value = 0;
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

constexpr uint16_t kSshPort = 22;
constexpr uint16_t kRloginPort = 513;
constexpr uint16_t kWebSocketPort = 80, kSecureWebSocketPort = 443;
constexpr size_t kMaxPath = 255;
constexpr size_t kMaxUserName = 64;

bool IsUserCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_'; }

bool HasScheme(std::string_view text) {
  return StartsWithNoCase(text, "telnet://") || StartsWithNoCase(text, "raw://") || StartsWithNoCase(text, "ssh://") ||
         StartsWithNoCase(text, "rlogin://") || StartsWithNoCase(text, "ws://") || StartsWithNoCase(text, "wss://");
}

bool IsUserName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxUserName && std::all_of(name.begin(), name.end(), IsUserCharacter);
}

// [names@]host[:port] with the default port; the names before "@" are left in `names`.
std::optional<DialTarget> ParseLoginTarget(std::string_view text, uint16_t defaultPort, std::string_view& names) {
  names = {};
  if (size_t at = text.find('@'); at != std::string_view::npos) {
    names = text.substr(0, at);
    text.remove_prefix(at + 1);
  }
  if (text.empty() || text.find_first_of(" \t") != std::string_view::npos) return std::nullopt;
  bool hasPort = text.rfind(':') != std::string_view::npos && (text.front() != '[' || text.back() != ']');
  auto target = ParseHostAndPort(text, false);
  if (!target) return std::nullopt;
  if (!hasPort) target->port = defaultPort;
  target->telnet = false;
  return target;
}

// ssh://[user@]host[:port]; the port is 22 unless given.
std::optional<DialTarget> ParseSshTarget(std::string_view text) {
  std::string_view names;
  auto target = ParseLoginTarget(text, kSshPort, names);
  if (!target || (names.data() != nullptr && !IsUserName(names))) return std::nullopt;
  target->ssh = true;
  target->user = std::string(names);
  return target;
}

// rlogin://[user[:serveruser]@]host[:port]; the port is 513 unless given.
std::optional<DialTarget> ParseRloginTarget(std::string_view text) {
  std::string_view names;
  auto target = ParseLoginTarget(text, kRloginPort, names);
  if (!target) return std::nullopt;
  target->rlogin = true;
  if (names.data() == nullptr) return target;
  size_t colon = names.find(':');
  std::string_view client = names.substr(0, colon);
  std::string_view server = colon == std::string_view::npos ? client : names.substr(colon + 1);
  if (!IsUserName(client) || !IsUserName(server)) return std::nullopt;
  target->user = std::string(client);
  target->serverUser = std::string(server);
  return target;
}

// ws://host[:port][/path] and wss://...; the path goes to the server as it is written.
std::optional<DialTarget> ParseWebSocketTarget(std::string_view text, bool tls) {
  size_t slash = text.find('/');
  std::string_view path = slash == std::string_view::npos ? "/" : text.substr(slash);
  bool printable = std::all_of(path.begin(), path.end(), [](char c) { return c > ' ' && c < 0x7F; });
  if (!printable || path.size() > kMaxPath) return std::nullopt;
  std::string_view names;
  auto target = ParseLoginTarget(text.substr(0, slash), tls ? kSecureWebSocketPort : kWebSocketPort, names);
  if (!target || names.data() != nullptr) return std::nullopt;
  target->websocket = true;
  target->tls = tls;
  target->path = std::string(path);
  return target;
}

std::optional<DialTarget> ParseSchemedTarget(std::string_view dial) {
  if (StartsWithNoCase(dial, "ws://")) return ParseWebSocketTarget(dial.substr(5), false);
  if (StartsWithNoCase(dial, "wss://")) return ParseWebSocketTarget(dial.substr(6), true);
  if (StartsWithNoCase(dial, "ssh://")) return ParseSshTarget(dial.substr(6));
  if (StartsWithNoCase(dial, "rlogin://")) return ParseRloginTarget(dial.substr(9));
  bool telnet = StartsWithNoCase(dial, "telnet://");
  auto target = ParseHostAndPort(dial.substr(telnet ? 9 : 6), telnet);
  if (target) target->telnet = telnet;
  return target;
}

}  // namespace

std::string NormaliseNumber(std::string_view number) {
  std::string result;
  for (char c : number)
    if (std::string_view(" \t-()").find(c) == std::string_view::npos) result.push_back(UpperAscii(c));
  return result;
}

NumberFile NumberFile::Parse(std::string_view text) {
  NumberFile file;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = TrimmedView(text.substr(0, end), kWhiteSpace);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::string key = NormaliseNumber(line.substr(0, equals));
    std::string_view value = TrimmedView(line.substr(equals + 1), kWhiteSpace);
    if (key.empty() || value.empty()) continue;
    file.entries_.emplace_back(std::move(key), std::string(value));
  }
  return file;
}

NumberFile NumberFile::Load(const std::string& path) {
  BoundedRead read = ReadRegularFile(path, kMaxFileBytes);
  if (!read.Read()) return {};
  return Parse(std::string(read.bytes.begin(), read.bytes.end()));
}

std::optional<std::string> NumberFile::Find(std::string_view number) const {
  std::string key = NormaliseNumber(number);
  for (const auto& [entryNumber, target] : entries_)
    if (entryNumber == key) return target;
  return std::nullopt;
}

std::optional<DialTarget> ParseHostAndPort(std::string_view text, bool telnetByDefault) {
  text = TrimmedView(text, kWhiteSpace);
  DialTarget target;
  target.telnet = telnetByDefault;
  size_t space = text.find_first_of(" \t");
  if (space != std::string_view::npos) {
    std::string_view mode = TrimmedView(text.substr(space), kWhiteSpace);
    if (EqualsNoCase(mode, "raw")) {
      target.telnet = false;
    } else if (EqualsNoCase(mode, "telnet")) {
      target.telnet = true;
    } else {
      return std::nullopt;
    }
    text = text.substr(0, space);
  }
  std::string_view host = text;
  std::string_view port;
  if (!text.empty() && text.front() == '[') {
    size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = text.substr(1, close - 1);
    std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
      if (port.empty()) return std::nullopt;
    }
    bool validV6 = !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
      return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
    });
    if (!validV6) return std::nullopt;
  } else {
    size_t colon = text.rfind(':');
    if (colon != std::string_view::npos) {
      host = text.substr(0, colon);
      port = text.substr(colon + 1);
      if (port.empty()) return std::nullopt;
    }
    if (host.empty() || host.size() > 253 || !std::all_of(host.begin(), host.end(), IsHostCharacter))
      return std::nullopt;
  }
  if (!port.empty()) {
    auto number = ParsePort(port);
    if (!number) return std::nullopt;
    target.port = *number;
  }
  target.host = std::string(host);
  return target;
}

std::variant<DialTarget, DialProblem> ParseDialString(std::string_view dial, const NumberLookup& lookup,
                                                      bool telnetByDefault) {
  dial = TrimmedView(dial, kWhiteSpace);
  while (!dial.empty() && dial.back() == ';') dial = TrimmedView(dial.substr(0, dial.size() - 1), kWhiteSpace);
  if (!dial.empty() && !HasScheme(dial) && std::string_view("TtPp").find(dial.front()) != std::string_view::npos)
    dial = TrimmedView(dial.substr(1), kWhiteSpace);
  if (dial.empty()) return DialProblem::kMalformed;

  if (HasScheme(dial)) {
    auto target = ParseSchemedTarget(dial);
    if (!target) return DialProblem::kMalformed;
    return *target;
  }
  if (lookup) {
    if (auto entry = lookup(dial)) {
      std::string_view text = TrimmedView(*entry, kWhiteSpace);
      auto target = HasScheme(text) ? ParseSchemedTarget(text) : ParseHostAndPort(text, telnetByDefault);
      if (!target) return DialProblem::kUnknownNumber;
      return *target;
    }
  }
  if (LooksLikeTelephoneNumber(dial)) return DialProblem::kUnknownNumber;
  auto target = ParseHostAndPort(dial, telnetByDefault);
  if (!target) return DialProblem::kMalformed;
  return *target;
}

}  // namespace korvelt
