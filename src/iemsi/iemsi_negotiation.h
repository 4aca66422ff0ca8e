// The IEMSI negotiation as an engine that owns no I/O: EMSI packets and their checks, the
// EMSI_ICI a call sends, and the watch for a board's EMSI_REQ and EMSI_IRQ, fed byte by
// byte with the time and handing out what to show, send and log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "iemsi/iemsi_packet.h"
#include "terminal/emulation.h"

namespace korvelt {

// The kinds of a received packet, by the name in its first 15 characters.
enum class EmsiKind : int8_t { kNone = -1, kReq, kIrq, kAck, kNak, kIsi, kIci, kCli, kIir };

// "**" + name + its CRC-16 in four hexadecimal digits + CR, for example "**EMSI_ACKA490\r".
std::string EmsiControlPacket(std::string_view name);
// The CRC-16 (XMODEM) of the text as four upper-case hexadecimal digits.
std::string EmsiCrc16Text(std::string_view text);
// The CRC-32 of EMSI: reflected EDB88320h from FFFFFFFFh, not inverted at the end.
uint32_t EmsiCrc32(std::string_view text);
std::string HexText(uint32_t value, int digits);

// The kind of a received packet ("**EMSI_...", its CR included when it came): the name may
// stand anywhere in the first 15 characters; control packets must carry their CRC-16 in
// characters 11 to 14. A later kind wins over an earlier one.
EmsiKind EmsiPacketKind(std::string_view packet);
// "**" + name + the data's length (4 hex digits) + data + the CRC-32 of all after "**"
// (8 hex digits) + CR.
std::string BuildEmsiDataPacket(std::string_view name, std::string_view data);
// Whether the last 8 characters before the CR (or the end) are the CRC-32 of the text
// from the name up to them.
bool EmsiCrc32Matches(std::string_view packet);
// The data of a packet built as BuildEmsiDataPacket builds it, once its length field and
// CRC-32 check out; nothing otherwise.
std::optional<std::string> EmsiPacketData(std::string_view packet);
// The fields of packet data, "{A}{B,C}{}" giving A, "B,C" and "".
std::vector<std::string> EmsiFields(std::string_view data);

// The EMSI_ICI a call sends for the (resolved) packet, its terminal field by emulation.
std::string BuildIciPacket(const IemsiPacket& working, Emulation terminal);

enum class IemsiState : uint8_t { kWatching, kNegotiating, kEnded };
enum class IemsiOutcome : uint8_t { kNone, kLoggedOn, kAbandoned, kInterrupted };

// What the engine asks of the program, in order.
struct IemsiAction {
  enum class Kind : uint8_t { kShowMessage, kSend, kLogLine } kind;
  std::string text;  // a message is shown for one second
  bool operator==(const IemsiAction&) const = default;
};

class IemsiNegotiation {
 public:
  static constexpr size_t kPacketLimit = 2048;  // characters of a packet, its CR not counted
  static constexpr int64_t kWindowMs = 20'000;
  static constexpr int64_t kNegotiationMs = 60'000;
  static constexpr int kTries = 3;

  // A call starts watching with its packet, *NAME and *PASSWORD already filled in.
  void Start(const IemsiPacket& working);
  // The emulation the EMSI_ICI names.
  void SetTerminal(Emulation terminal) { terminal_ = terminal; }

  // One received byte. True when it belongs to a packet or comes during a negotiation: it
  // is not shown. A negotiation's time limits are looked at first.
  bool Feed(uint8_t byte, int64_t nowMs);
  // A text received whole, such as a modem response: a packet in it ends with the text.
  void FeedText(std::string_view text, int64_t nowMs);
  // The negotiation's windows and its overall limit.
  void Tick(int64_t nowMs);

  IemsiState State() const { return state_; }
  IemsiOutcome Outcome() const { return outcome_; }
  std::vector<IemsiAction> TakeActions() { return std::exchange(actions_, {}); }

 private:
  bool MatchPrefix(uint8_t byte);
  void ResetMatcher();
  void AppendToPacket(uint8_t byte, int64_t nowMs);
  void PacketEnded(int64_t nowMs);
  void WatchingPacket(EmsiKind kind, int64_t nowMs);
  void NegotiationPacket(EmsiKind kind, int64_t nowMs);
  void SendIci(int64_t nowMs);
  void StartWindow(int64_t nowMs);
  void End(IemsiOutcome outcome);
  void Act(IemsiAction::Kind kind, std::string text) { actions_.push_back({kind, std::move(text)}); }

  IemsiPacket working_;
  Emulation terminal_ = Emulation::kTeletype;
  IemsiState state_ = IemsiState::kEnded;
  IemsiOutcome outcome_ = IemsiOutcome::kNone;
  size_t matched_ = 0;    // characters of "**EMSI_" matched so far
  bool reading_ = false;  // the prefix is complete: the rest of the packet is coming
  std::string packet_;
  int tries_ = 0;
  int64_t windowDeadlineMs_ = 0;
  int64_t overallDeadlineMs_ = 0;
  std::vector<IemsiAction> actions_;
};

}  // namespace korvelt
