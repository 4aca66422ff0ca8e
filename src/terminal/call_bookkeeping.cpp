// What is noted and recorded as a call comes on line and as it ends.
#include "terminal/call_bookkeeping.h"

#include "platform/text.h"

namespace korvelt {

namespace {

constexpr int kSecondsPerDay = 86400;

}  // namespace

bool CallBookkeeping::BeginDialled(const std::string& modemLine, DirectoryEntry& entry) {
  entry_ = &entry;
  iemsi_.Open(entry);
  script_.ClearReceiveWindow();
  script_.FeedReceived(modemLine);
  const bool settle = TakeConnectLine(modemLine);
  iemsiPacket_ = entry.iemsiPacket;
  recorders_.OpenSessionLog();
  return settle;
}

void CallBookkeeping::BeginInTerminalMode(DirectoryEntry& call, const std::string& found) {
  entry_ = &call;
  iemsi_.Open(call);
  if (call.iemsiPacket != 0) iemsi_.Detector().FeedLine(found);
}

bool CallBookkeeping::TakeConnectLine(std::string_view found) {
  connectLine_ = CutConnectLine(found);
  const bool settle = SetSpeedFromConnectLine();
  host_.call.connectSpeed = DeduceConnectSpeed(connectLine_, ExpandedConnectStrings());
  connectTime_ = host_.clock.SecondsSinceMidnight();
  limits_.Start();
  iemsi_.StartClock(host_.clock.MonotonicMs());
  return settle;
}

bool CallBookkeeping::SetSpeedFromConnectLine() {
  const Settings& settings = host_.settings;
  if (settings.portLocked) return false;
  long speed = DeduceConnectSpeed(connectLine_, settings.connectStrings);
  host_.port.SetLineParameters(settings.portNumber, speed, entry_->parity, entry_->dataBits, entry_->stopBits);
  return true;
}

std::array<std::string, 11> CallBookkeeping::ExpandedConnectStrings() const {
  std::array<std::string, 11> expanded;
  for (size_t i = 0; i < expanded.size(); ++i) expanded[i] = host_.expand(host_.settings.connectStrings[i]);
  return expanded;
}

void CallBookkeeping::OpenRawLog(Emulation emulation, bool iceColours) {
  if (!host_.settings.rawLogging) return;
  recorders_.OpenRawLog(emulation);
  constexpr std::string_view kIceColoursOn = "\x1b[?33h";
  bool escapes = emulation == Emulation::kAnsi || emulation == Emulation::kAvatar;
  if (iceColours && escapes) recorders_.RawLogBytes(kIceColoursOn);
}

void CallBookkeeping::CloseRawLog() {
  if (host_.settings.rawLogging && !recorders_.CloseRawLog()) host_.report(ErrorNumber::kCannotClose, "RAW LOG FILE");
}

int CallBookkeeping::SecondsOnLine() const {
  int seconds = host_.clock.SecondsSinceMidnight() - connectTime_;
  return seconds < 0 ? seconds + kSecondsPerDay : seconds;
}

bool CallBookkeeping::EndDialled(int slot, TagSet& tags) {
  DirectoryEntry& entry = *entry_;
  DateTime now = host_.clock.Now();
  entry.lastOn = PackDosDateTime(now.year, now.month, now.day, now.hour, now.minute, now.second);
  entry.iemsiPacket = iemsiPacket_;
  if (script_.Running() && !script_.CloseScript()) host_.report(ErrorNumber::kCannotClose, "SCRIPT FILE");
  CloseRawLog();
  if (script_.Learning()) script_.StopLearning();
  recorders_.CloseCapture();
  int seconds = SecondsOnLine();
  entry.totalTime += seconds;
  if (slot >= 1 && slot <= kMaxEntries) tags[static_cast<size_t>(slot - 1)] = false;
  recorders_.LogDialledLoggedOff(entry, seconds);
  recorders_.CloseSessionLog();
  // A script's MIN found the speed too low: the auto dialler calls again.
  return host_.call.autoDialActive && host_.call.minimumSpeedFailed;
}

void CallBookkeeping::EndInTerminalMode() {
  recorders_.LogTerminalLoggedOff(SecondsOnLine());
  CloseRawLog();
}

void CallBookkeeping::Close() {
  entry_ = nullptr;
  iemsi_.Close();
}

}  // namespace korvelt
