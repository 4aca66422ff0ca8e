// Telnet for the built-in modem, through libtelnet: options negotiated for a BBS
// caller (binary both ways, suppress-go-ahead, the server's echo, terminal type ANSI,
// the window's size), IAC doubled, CR NUL. Owns no I/O: bytes in, bytes out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/screen_buffer.h"

struct telnet_t;
union telnet_event_t;

namespace korvelt {

class TelnetEngine {
 public:
  // A caller (we dialled) or the answering side (someone called us).
  enum class Role : uint8_t { kCaller, kAnswerer };
  static constexpr const char* kTerminalType = "ANSI";
  static constexpr int kColumns = kScreenColumns, kRows = kScreenRows;

  explicit TelnetEngine(Role role);
  ~TelnetEngine();
  TelnetEngine(const TelnetEngine&) = delete;
  TelnetEngine& operator=(const TelnetEngine&) = delete;

  // The options we ask for ourselves, as soon as the connection is up.
  void Start();
  // Bytes from the remote: the data part is appended to `data`; the replies wait for
  // TakeOutput.
  void Receive(const uint8_t* bytes, size_t size, std::vector<uint8_t>& data);
  // Bytes for the remote: IAC doubled, and a bare CR sent as CR NUL outside binary mode.
  void Send(const uint8_t* bytes, size_t size);
  // The bytes for the remote since the last take.
  std::vector<uint8_t> TakeOutput() { return std::exchange(toRemote_, {}); }
  // The window reported by NAWS; a change is sent at once once the remote has agreed.
  void SetWindowSize(int columns, int rows);
  // A line break, as telnet carries it (IAC BREAK).
  void SendBreak();

  // The stream could not be followed (libtelnet gave up on it).
  bool Failed() const { return failed_; }
  bool BinaryToRemote() const { return binaryOut_; }
  bool BinaryFromRemote() const { return binaryIn_; }
  bool RemoteEchoes() const { return remoteEcho_; }

 private:
  // Where libtelnet's parser stands, followed over every byte it is given, so that a run
  // of data it would only pass on can go round it.
  enum class ParserState : uint8_t { kData, kCommand, kOption, kSubOption, kSub, kSubCommand };

  // The bytes from the start up to the end of the command that begins there (or all).
  size_t CommandLength(const uint8_t* bytes, size_t size);
  void Follow(uint8_t byte);
  static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  void Handle(telnet_event_t& event);
  void TakeData(const uint8_t* bytes, size_t size);
  void SendWindowSize();

  telnet_t* telnet_ = nullptr;
  Role role_;
  std::vector<uint8_t>* data_ = nullptr;  // the caller's buffer during Receive
  std::vector<uint8_t> toRemote_;
  bool failed_ = false;
  bool binaryOut_ = false, binaryIn_ = false, remoteEcho_ = false;
  bool lastWasCr_ = false;
  bool nawsAgreed_ = false;
  ParserState parser_ = ParserState::kData;
  // Off for good once the stream holds something the parser may treat otherwise than it
  // is followed here (compression, a malformed subnegotiation).
  bool bypassAllowed_ = true;
  int columns_ = kColumns, rows_ = kRows;
};

}  // namespace korvelt
