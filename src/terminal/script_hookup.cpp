// The script interpreter and learning mode as the terminal session meets them: the
// session's script calls, and the call on line as a running script reaches it.
#include "terminal/script_hookup.h"

#include "automation/script_text.h"
#include "platform/files.h"

namespace korvelt {

namespace {

constexpr int kIemsiSeconds = 60;
constexpr uint8_t kAvatarText = MakeAttribute(kCyan, kBlack);
constexpr uint8_t kPlainText = MakeAttribute(kLightGrey, kBlack);

}  // namespace

SessionScriptParts::SessionScriptParts(ScriptRunner& runner, ScriptLearning& learning, LineServices& line,
                                       Recorders& recorders, const bool& scriptOverwriteMode)
    : runner_(runner),
      learning_(learning),
      line_(line),
      recorders_(recorders),
      scriptOverwriteMode_(scriptOverwriteMode) {}

void SessionScriptParts::Attach(TerminalSession& session, SessionHotKeys& hotKeys) {
  session_ = &session;
  hotKeys_ = &hotKeys;
}

// A new row from the remote system ends a SEND line being learned; the cursor's row
// alone misses a row reached after a cleared screen, so every line end counts.
void SessionScriptParts::FeedReceived(std::string_view received) {
  if (learning_.Learning()) learning_.Received(received);
  constexpr size_t kWindow = ReceiveWindow::kSize;
  if (received.size() >= kWindow) {
    unfed_.assign(received.substr(received.size() - kWindow));
    return;
  }
  unfed_.append(received);
  if (unfed_.size() > 2 * kWindow) unfed_.erase(0, unfed_.size() - kWindow);
}

void SessionScriptParts::FeedWindow() {
  std::string_view last(unfed_);
  if (last.size() > ReceiveWindow::kSize) last.remove_prefix(last.size() - ReceiveWindow::kSize);
  for (char c : last) runner_.FeedReceived(static_cast<uint8_t>(c));
  unfed_.clear();
}

void SessionScriptParts::StartScript(const DirectoryEntry& entry) {
  entry_ = &entry;
  connectTime_ = line_.platform.GetClock().SecondsSinceMidnight();
  line_.call.minimumSpeedFailed = false;
  std::string name = TrimBlanks(FieldValue(entry.script));
  if (name.empty()) return;
  if (!IsPlainScriptName(name)) {
    line_.report(ErrorNumber::kScriptLost, "");
    return;
  }
  const std::string path = line_.settings.scriptPath + name + ".SPT";
  const std::string found = ResolvePath(path);
  if (!FileExists(found) || scriptOverwriteMode_) {
    learning_.StartLearning(FileExists(found) ? found : path, name, FieldValue(entry.name));
    return;
  }
  runner_.SetCall(this);
  FeedWindow();
  runner_.StartScript(found);
}

void SessionScriptParts::LearnKey(int key) {
  bool hot = hotKeys_ && hotKeys_->InHotKeySet(key);
  learning_.LearnKey(key, !hot && key > 0 && key < 128);
}

int SessionScriptParts::SecondsOnLine() {
  return ElapsedSeconds(line_.platform.GetClock().SecondsSinceMidnight(), connectTime_);
}

bool SessionScriptParts::IemsiOver() { return !entry_ || entry_->iemsiPacket == 0 || SecondsOnLine() >= kIemsiSeconds; }

void SessionScriptParts::ClearScreen() {
  if (!session_) return;
  ScreenDisplay& display = session_->Display();
  display.ClearWindow();
  display.SetAttribute(session_->GetEmulator().Current() == Emulation::kAvatar ? kAvatarText : kPlainText);
}

void SessionScriptParts::SetPrinterCapture(bool on) {
  if (!session_) return;
  bool& printer = session_->Switches().printerCapture;
  if (printer && !on) {
    recorders_.printer.SetOn(true);
    recorders_.printer.End();
  }
  printer = on;
}

// Until the transfers are there a script's transfer fails, so that a DELETE after it
// deletes nothing.
std::optional<int> SessionScriptParts::RunTransfer(bool upload, const std::string& fileName) {
  constexpr int kTransferFailed = 1;
  if (!transferRunner_) return kTransferFailed;
  return transferRunner_(upload, fileName);
}

}  // namespace korvelt
