// The IEMSI negotiation as an engine that owns no I/O: EMSI packets and their checks, the
// EMSI_ICI a call sends, and the watch for a board's EMSI_REQ and EMSI_IRQ, fed byte by
// byte with the time and handing out what to show, send and log.
#include "iemsi/iemsi_negotiation.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/text.h"
#include "toolkit/ui.h"
#include "transfer/crc.h"

namespace korvelt {
namespace {

constexpr std::string_view kPrefix = "**EMSI_";
constexpr size_t kKindWindow = 15;  // "**", the name, four CRC digits and CR
constexpr size_t kCrc16At = 10;     // characters 11 to 14
constexpr size_t kCrc32Digits = 8;
constexpr size_t kLengthDigits = 4;
constexpr size_t kNameLength = 8;  // EMSI_XXX
constexpr uint32_t kCrc32Start = 0xFFFFFFFFu;

struct KindName {
  EmsiKind kind;
  std::string_view name;
  bool crc16Checked;
};

constexpr std::array<KindName, 8> kKinds = {{{EmsiKind::kReq, "EMSI_REQ", true},
                                             {EmsiKind::kIrq, "EMSI_IRQ", true},
                                             {EmsiKind::kAck, "EMSI_ACK", true},
                                             {EmsiKind::kNak, "EMSI_NAK", true},
                                             {EmsiKind::kIsi, "EMSI_ISI", false},
                                             {EmsiKind::kIci, "EMSI_ICI", false},
                                             {EmsiKind::kCli, "EMSI_CLI", true},
                                             {EmsiKind::kIir, "EMSI_IIR", true}}};

constexpr const char* kBypassMessage = " IEMSI ATTEMPTING TO BYPASS MAILER SYSTEM! ";
constexpr const char* kNegotiationMessage = " ATTEMPTING IEMSI NEGOTIATION - PLEASE WAIT! ";

bool SameHex(std::string_view received, std::string_view expected) {
  if (received.size() != expected.size()) return false;
  for (size_t i = 0; i < received.size(); ++i)
    if (UpperAscii(received[i]) != expected[i]) return false;
  return true;
}

std::string_view WithoutCr(std::string_view packet) {
  if (!packet.empty() && packet.back() == '\r') packet.remove_suffix(1);
  return packet;
}

std::string TerminalField(Emulation terminal) {
  switch (terminal) {
    case Emulation::kAnsi: return "{ANSI,24,80,0}";
    case Emulation::kAvatar: return "{AVT0,24,80,0}";
    case Emulation::kVt52: return "{VT52,24,80,0}";
    case Emulation::kTeletype: break;
  }
  return "{TTY,24,80,0}";
}

// The words of the requests field. "ALLOW INTER-NODE CHAT?" answered N asks the board not
// to disturb the call (HUSH); answered Y it leaves chat allowed.
std::string RequestsField(const IemsiPacket& packet) {
  constexpr std::array<std::string_view, kIemsiFlagCount> kWords = {"NEWS", "MAIL", "FILE", "HOT",
                                                                    "CLR",  "HUSH", "MORE", "FSED"};
  std::string words;
  for (size_t i = 0; i < kIemsiFlagCount; ++i) {
    bool set = packet.flags[i] != 0;
    bool requested = static_cast<IemsiRequest>(i) == IemsiRequest::kChat ? !set : set;
    if (!requested) continue;
    if (!words.empty()) words += ',';
    words += kWords[i];
  }
  return "{" + words + "}";
}

std::string Braced(std::string_view text) { return "{" + std::string(text) + "}"; }

}  // namespace

std::string HexText(uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) text[static_cast<size_t>(i)] = kDigits[value & 0xF];
  return text;
}

std::string EmsiCrc16Text(std::string_view text) {
  return HexText(UpdateCrc16(0, reinterpret_cast<const uint8_t*>(text.data()), text.size()), 4);
}

uint32_t EmsiCrc32(std::string_view text) {
  return UpdateCrc32(kCrc32Start, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string EmsiControlPacket(std::string_view name) { return "**" + std::string(name) + EmsiCrc16Text(name) + "\r"; }

EmsiKind EmsiPacketKind(std::string_view packet) {
  std::string_view head = packet.substr(0, kKindWindow);
  EmsiKind kind = EmsiKind::kNone;
  for (const KindName& candidate : kKinds) {
    if (head.find(candidate.name) == std::string_view::npos) continue;
    if (candidate.crc16Checked &&
        (head.size() < kCrc16At + 4 || !SameHex(head.substr(kCrc16At, 4), EmsiCrc16Text(candidate.name))))
      continue;
    kind = candidate.kind;
  }
  return kind;
}

std::string BuildEmsiDataPacket(std::string_view name, std::string_view data) {
  std::string checked =
      std::string(name) + HexText(static_cast<uint32_t>(data.size()), kLengthDigits) + std::string(data);
  return "**" + checked + HexText(EmsiCrc32(checked), kCrc32Digits) + "\r";
}

bool EmsiCrc32Matches(std::string_view packet) {
  packet = WithoutCr(packet);
  if (packet.size() < 2 + kCrc32Digits) return false;
  std::string_view checked = packet.substr(2, packet.size() - 2 - kCrc32Digits);
  return SameHex(packet.substr(packet.size() - kCrc32Digits), HexText(EmsiCrc32(checked), kCrc32Digits));
}

std::optional<std::string> EmsiPacketData(std::string_view packet) {
  packet = WithoutCr(packet);
  constexpr size_t kHeader = 2 + kNameLength + kLengthDigits;
  if (packet.size() < kHeader + kCrc32Digits || packet.substr(0, 2) != "**" || !EmsiCrc32Matches(packet))
    return std::nullopt;
  std::string_view length = packet.substr(2 + kNameLength, kLengthDigits);
  if (!std::all_of(length.begin(), length.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  size_t declared = std::stoul(std::string(length), nullptr, 16);
  std::string_view data = packet.substr(kHeader, packet.size() - kHeader - kCrc32Digits);
  if (declared != data.size()) return std::nullopt;
  return std::string(data);
}

std::vector<std::string> EmsiFields(std::string_view data) {
  std::vector<std::string> fields;
  size_t at = 0;
  while ((at = data.find('{', at)) != std::string_view::npos) {
    size_t end = data.find('}', at);
    if (end == std::string_view::npos) break;
    fields.emplace_back(data.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  return fields;
}

std::string BuildIciPacket(const IemsiPacket& working, Emulation terminal) {
  std::string data = Braced(working.name) + Braced(working.alias) + Braced(working.location) +
                     Braced(working.dataPhone) + Braced(working.voicePhone) + Braced(working.password) + "{}" +
                     TerminalField(terminal) + "{ZMO}" + "{TAB,ASCII8}" + RequestsField(working) +
                     Braced(kProductTitle) + "{}";
  return BuildEmsiDataPacket("EMSI_ICI", data);
}

// ---------------------------------------------------------------------------------------
// The engine

void IemsiNegotiation::Start(const IemsiPacket& working) {
  working_ = working;
  state_ = IemsiState::kWatching;
  outcome_ = IemsiOutcome::kNone;
  tries_ = 0;
  ResetMatcher();
  actions_.clear();
}

void IemsiNegotiation::ResetMatcher() {
  matched_ = 0;
  reading_ = false;
  packet_.clear();
}

bool IemsiNegotiation::MatchPrefix(uint8_t byte) {
  if (static_cast<char>(byte) == kPrefix[matched_]) {
    packet_ += static_cast<char>(byte);
    if (++matched_ == kPrefix.size()) reading_ = true;
  } else {
    // Anything else ends a prefix begun; a '*' only starts one when none is begun.
    ResetMatcher();
  }
  return reading_;
}

bool IemsiNegotiation::Feed(uint8_t byte, int64_t nowMs) {
  Tick(nowMs);
  if (state_ == IemsiState::kEnded) return false;
  const bool negotiating = state_ == IemsiState::kNegotiating;
  if (reading_) {
    AppendToPacket(byte, nowMs);
    return true;
  }
  MatchPrefix(byte);
  return negotiating;
}

void IemsiNegotiation::FeedText(std::string_view text, int64_t nowMs) {
  for (char c : text) Feed(static_cast<uint8_t>(c), nowMs);
  if (reading_ && state_ != IemsiState::kEnded) PacketEnded(nowMs);
}

void IemsiNegotiation::AppendToPacket(uint8_t byte, int64_t nowMs) {
  packet_ += static_cast<char>(byte);
  if (byte == '\r' || packet_.size() >= kPacketLimit) PacketEnded(nowMs);
}

void IemsiNegotiation::PacketEnded(int64_t nowMs) {
  EmsiKind kind = EmsiPacketKind(packet_);
  bool crc32Good = kind == EmsiKind::kIsi && EmsiCrc32Matches(packet_);
  ResetMatcher();
  if (state_ == IemsiState::kWatching) {
    WatchingPacket(kind, nowMs);
  } else if (kind == EmsiKind::kIsi && !crc32Good) {
    Act(IemsiAction::Kind::kSend, EmsiControlPacket("EMSI_NAK"));
    StartWindow(nowMs);
  } else {
    NegotiationPacket(kind, nowMs);
  }
}

void IemsiNegotiation::WatchingPacket(EmsiKind kind, int64_t nowMs) {
  switch (kind) {
    case EmsiKind::kIir: End(IemsiOutcome::kInterrupted); break;
    case EmsiKind::kReq:
      Act(IemsiAction::Kind::kShowMessage, kBypassMessage);
      Act(IemsiAction::Kind::kSend, EmsiControlPacket("EMSI_CLI"));
      Act(IemsiAction::Kind::kLogLine, " IEMSI mailer bypass requested.");
      break;
    case EmsiKind::kIrq:
      state_ = IemsiState::kNegotiating;
      tries_ = 0;
      overallDeadlineMs_ = nowMs + kNegotiationMs;
      Act(IemsiAction::Kind::kLogLine, " IEMSI negotiation started.");
      SendIci(nowMs);
      break;
    default: break;
  }
}

void IemsiNegotiation::NegotiationPacket(EmsiKind kind, int64_t nowMs) {
  switch (kind) {
    case EmsiKind::kIsi:  // its CRC-32 has been found good
      Act(IemsiAction::Kind::kSend, EmsiControlPacket("EMSI_ACK"));
      Act(IemsiAction::Kind::kSend, EmsiControlPacket("EMSI_ACK"));
      End(IemsiOutcome::kLoggedOn);
      break;
    case EmsiKind::kNak: SendIci(nowMs); break;
    case EmsiKind::kIir: End(IemsiOutcome::kInterrupted); break;
    default: break;
  }
}

// An EMSI_ICI goes out only when a window is left to wait for its answer in.
void IemsiNegotiation::SendIci(int64_t nowMs) {
  if (tries_ >= kTries) {
    End(IemsiOutcome::kAbandoned);
    return;
  }
  Act(IemsiAction::Kind::kShowMessage, kNegotiationMessage);
  Act(IemsiAction::Kind::kSend, BuildIciPacket(working_, terminal_));
  StartWindow(nowMs);
}

void IemsiNegotiation::StartWindow(int64_t nowMs) {
  if (tries_ >= kTries) {
    End(IemsiOutcome::kAbandoned);
    return;
  }
  ++tries_;
  windowDeadlineMs_ = nowMs + kWindowMs;
  ResetMatcher();
}

void IemsiNegotiation::Tick(int64_t nowMs) {
  if (state_ != IemsiState::kNegotiating) return;
  if (nowMs >= overallDeadlineMs_) {
    End(IemsiOutcome::kAbandoned);
  } else if (nowMs >= windowDeadlineMs_) {
    SendIci(nowMs);
  }
}

void IemsiNegotiation::End(IemsiOutcome outcome) {
  if (state_ == IemsiState::kNegotiating || outcome == IemsiOutcome::kInterrupted) {
    switch (outcome) {
      case IemsiOutcome::kLoggedOn: Act(IemsiAction::Kind::kLogLine, " IEMSI log on completed."); break;
      case IemsiOutcome::kAbandoned: Act(IemsiAction::Kind::kLogLine, " IEMSI negotiation abandoned."); break;
      case IemsiOutcome::kInterrupted: Act(IemsiAction::Kind::kLogLine, " IEMSI ended by the remote system."); break;
      case IemsiOutcome::kNone: break;
    }
  }
  state_ = IemsiState::kEnded;
  outcome_ = outcome;
  ResetMatcher();
}

}  // namespace korvelt
