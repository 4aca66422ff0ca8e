// The script interpreter and learning mode as the terminal session meets them: the
// session's script calls, and the call on line as a running script reaches it.
#include "terminal/script_hookup.h"

#include <utility>

#include "automation/script_text.h"
#include "platform/files.h"
#include "terminal/display_keys.h"

namespace korvelt {

namespace {

constexpr int kIemsiSeconds = 60;
constexpr uint8_t kAvatarText = MakeAttribute(kCyan, kBlack);
constexpr uint8_t kPlainText = MakeAttribute(kLightGrey, kBlack);

}  // namespace

SessionScriptParts::SessionScriptParts(ScriptRunner& runner, LuaScript& lua, ScriptLearning& learning,
                                       ScriptCallHost host, Recorders& recorders, const bool& scriptOverwriteMode)
    : runner_(runner),
      lua_(lua),
      learning_(learning),
      host_(std::move(host)),
      recorders_(recorders),
      scriptOverwriteMode_(scriptOverwriteMode) {}

void SessionScriptParts::Attach(TerminalSession& session, SessionHotKeys& hotKeys) {
  session_ = &session;
  hotKeys_ = &hotKeys;
}

// A new row from the remote system ends a SEND line being learned; the cursor's row
// alone misses a row reached after a cleared screen, so every line end counts. A Lua
// script keeps its own received text (nothing is learned while one runs).
void SessionScriptParts::FeedReceived(std::string_view received) {
  if (lua_.Running()) return lua_.FeedReceived(received);
  if (learning_.Learning()) learning_.Received(received);
  if (runner_.Window().Watching()) {
    FeedWindow();
    for (char c : received) runner_.FeedReceived(static_cast<uint8_t>(c));
    return;
  }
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
  connectTime_ = host_.line.platform.GetClock().SecondsSinceMidnight();
  host_.line.call.minimumSpeedFailed = false;
  std::string name = Trimmed(FieldValue(entry.script));
  if (name.empty()) return;
  if (!IsPlainScriptName(name)) {
    host_.report(ErrorNumber::kScriptLost, "");
    return;
  }
  // NAME.LUA in the field names the Lua script alone.
  const bool luaNamed = UpperCased(name).ends_with(LuaScript::kExtension);
  if (luaNamed) name.resize(name.size() - std::string_view(LuaScript::kExtension).size());
  const std::string path = host_.line.settings.scriptPath + name + ".SPT";
  const std::string found = luaNamed ? std::string() : ResolvePath(path);
  // NAME.LUA runs only where no NAME.SPT is: an .SPT script always wins.
  const std::string luaPath = host_.line.settings.scriptPath + name + LuaScript::kExtension;
  const std::string lua = ResolvePath(luaPath);
  const bool sptThere = !luaNamed && FileExists(found);
  if (!sptThere && FileExists(lua) && !scriptOverwriteMode_) {
    StartLua(lua);
    return;
  }
  if (!sptThere || scriptOverwriteMode_) {
    bool learnLua = luaNamed || (!sptThere && FileExists(lua)) || LearnsLua();
    if (learnLua)
      learning_.StartLearning(FileExists(lua) ? lua : luaPath, name, FieldValue(entry.name));
    else
      learning_.StartLearning(sptThere ? found : path, name, FieldValue(entry.name));
    return;
  }
  runner_.SetCall(this);
  FeedWindow();
  runner_.StartScript(found);
}

// KORVELT_LEARN=LUA: scripts are learned in Lua.
bool SessionScriptParts::LearnsLua() const {
  return UpperCased(host_.line.platform.Env().Get("KORVELT_LEARN")) == "LUA";
}

bool SessionScriptParts::StartLua(const std::string& path) {
  lua_.SetCall(this);
  return lua_.Start(path);
}

bool SessionScriptParts::ChainLua(const std::string& path) { return StartLua(path); }

bool SessionScriptParts::StartNamedScript(const std::string& given) {
  std::string name = Trimmed(given);
  // Only a script of the script directory: no path of its own.
  if (name.empty() || name.find_first_of("/\\") != std::string::npos || name.find("..") != std::string::npos)
    return false;
  if (!session_ || session_->Switches().inTerminalMode) {
    connectTime_ = host_.line.platform.GetClock().SecondsSinceMidnight();
    entry_ = nullptr;
  }
  std::string upper = UpperCased(name);
  bool hasExtension = upper.ends_with(LuaScript::kExtension) || upper.ends_with(".SPT");
  std::vector<std::string> candidates = hasExtension
                                            ? std::vector<std::string>{name}
                                            : std::vector<std::string>{name + ".SPT", name + LuaScript::kExtension};
  for (const std::string& candidate : candidates) {
    std::string path = ResolvePath(host_.line.settings.scriptPath + candidate);
    if (!FileExists(path)) continue;
    // A script that fails as it starts has reported its own error.
    if (UpperCased(candidate).ends_with(LuaScript::kExtension)) {
      StartLua(path);
    } else {
      runner_.SetCall(this);
      runner_.StartScript(path);
    }
    return true;
  }
  return false;
}

void SessionScriptParts::LearnKey(int key) {
  bool hot = hotKeys_ && hotKeys_->InHotKeySet(key);
  learning_.LearnKey(key, !hot && key > 0 && key < 128);
}

int SessionScriptParts::SecondsOnLine() {
  return ElapsedSeconds(host_.line.platform.GetClock().SecondsSinceMidnight(), connectTime_);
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

std::optional<int> SessionScriptParts::RunTransfer(bool upload, const std::string& fileName) {
  return RunTransferWith(upload, '\0', fileName);
}

// Without the transfers a script's transfer fails, so that a DELETE after it deletes
// nothing.
std::optional<int> SessionScriptParts::RunTransferWith(bool upload, char protocol, const std::string& fileName) {
  constexpr int kTransferFailed = 1;
  if (!transferRunner_) return kTransferFailed;
  return transferRunner_(upload, fileName, protocol);
}

void SessionScriptParts::SendKeys(std::string_view keys) {
  Emulation emulation = session_ ? session_->GetEmulator().Current() : Emulation::kTeletype;
  for (char c : keys) {
    std::string_view translated = KeySequenceFor(emulation, static_cast<uint8_t>(c));
    if (translated.empty())
      host_.line.port.SendByte(static_cast<uint8_t>(c));
    else
      host_.line.port.SendString(translated);
  }
}

void SessionScriptParts::ShowText(std::string_view text) {
  if (!session_) return;
  ScreenDisplay& display = session_->Display();
  for (char c : text) display.WriteToScreen(static_cast<uint8_t>(c));
}

std::string SessionScriptParts::EntryName() {
  return entry_ ? FieldValue(entry_->name) : FieldValue(host_.line.call.currentCall.name);
}

std::string SessionScriptParts::EntryNumber() {
  return entry_ ? FieldValue(entry_->number) : FieldValue(host_.line.call.currentCall.number);
}

}  // namespace korvelt
