// Telnet for the built-in modem, through libtelnet: options negotiated for a BBS
// caller (binary both ways, suppress-go-ahead, the server's echo, terminal type ANSI,
// the window's size), IAC doubled, CR NUL. Owns no I/O: bytes in, bytes out.
#pragma once

#include <bitset>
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
  static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  void Handle(telnet_event_t& event);
  void TakeData(const uint8_t* bytes, size_t size);
  void SendWindowSize();

  // Subnegotiations are taken only for an option one side has enabled (RFC 855): the
  // remote's bytes pass a filter that drops every other one before libtelnet sees it.
  // The filter also knows where libtelnet's parser stands, so that a run of data, which
  // the parser would only pass on, goes round it.
  enum class Filter : uint8_t { kData, kIac, kOption, kSbOption, kSb, kSbIac };
  void FilterByte(uint8_t byte);
  void PassOn(const uint8_t* bytes, size_t size);
  bool Enabled(uint8_t option) const { return localOn_[option] || remoteOn_[option]; }

  telnet_t* telnet_ = nullptr;
  Filter filter_ = Filter::kData;
  bool keepingSb_ = false;
  std::bitset<256> localOn_, remoteOn_;
  Role role_;
  std::vector<uint8_t>* data_ = nullptr;  // the caller's buffer during Receive
  std::vector<uint8_t> toRemote_;
  bool failed_ = false;
  bool binaryOut_ = false, binaryIn_ = false, remoteEcho_ = false;
  bool lastWasCr_ = false;
  bool nawsAgreed_ = false;
  // Off for good once the stream holds something the parser may treat otherwise than the
  // filter follows it (compression, a malformed subnegotiation): then libtelnet takes
  // every byte as it comes.
  bool followed_ = true;
  int columns_ = kColumns, rows_ = kRows;
};

}  // namespace korvelt
