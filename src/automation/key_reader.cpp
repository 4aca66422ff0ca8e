// The key reader every screen reads through: pending keys, pauses, the keyboard, mouse
// codes, the idle and pressed hooks, macros and commands bracketed in pending text.
#include "automation/key_reader.h"

#include <cstdlib>
#include <utility>

#include "automation/key_tokens.h"
#include "core/child_programs.h"
#include "platform/key_codes.h"

namespace korvelt {

std::optional<int> KeyCodeOfScanCode(int scanCode) {
  auto within = [scanCode](int low, int high) { return scanCode >= low && scanCode <= high; };
  if (within(15, 25) || within(30, 38) || within(44, 50) || within(59, 68) || within(71, 73) || scanCode == 75 ||
      scanCode == 77 || within(79, 127) || within(128, 140))
    return keys::Extended(scanCode);
  return std::nullopt;
}

KeyReader::KeyReader(Platform& platform, ErrorReporter report) : platform_(platform), report_(std::move(report)) {}

// A mouse code found here is kept for the next read, so that screens that poll see clicks.
bool KeyReader::KeyAvailable() {
  if (!pending_.empty() || platform_.Keys().KeyAvailable()) return true;
  if (!mouseKey_) mouseKey_ = PollMouse();
  return mouseKey_.has_value();
}

void KeyReader::FlushKeyboard() { platform_.Keys().Flush(); }

bool KeyReader::PlayMacroKey(int key) {
  if (!keys::IsMacroKey(key) || !macroExpander_) return false;
  SetPendingKeys(macroExpander_(keys::MacroNumberOf(key)));
  return true;
}

void KeyReader::SetPendingKeys(std::string_view text) {
  pending_ = std::string(text.substr(0, kMaxKeyText));
  tildesAreText_ = false;
}

void KeyReader::SetPendingText(std::string_view text) {
  SetPendingKeys(text);
  tildesAreText_ = true;
}

void KeyReader::TypeQuitKeysIfRequested() {
  if (quitRequested_) SetPendingKeys("\x1b\x1bY");
}

KeyReader::IdleHook KeyReader::SetIdleHook(IdleHook hook) {
  std::swap(hook, idleHook_);
  return hook;
}

KeyReader::PressedHook KeyReader::SetPressedHook(PressedHook hook) {
  std::swap(hook, pressedHook_);
  return hook;
}

int KeyReader::ReadKey() {
  for (;;) {
    std::optional<int> key = WaitForInput();
    if (!key) key = TakeKey();
    if (!key) continue;
    int code = pressedHook_ ? pressedHook_(*key) : *key;
    if (code != kCommandBracket || !RunPendingCommand()) return code;
    if (pending_.empty()) return 0;
  }
}

std::optional<int> KeyReader::WaitForInput() {
  EventLoop& events = platform_.Events();
  for (;;) {
    if (idleHook_) idleHook_();
    if (std::optional<int> mouse = std::exchange(mouseKey_, std::nullopt)) return mouse;
    if (std::optional<int> mouse = PollMouse()) return mouse;
    if (!pending_.empty() || platform_.Keys().KeyAvailable()) return std::nullopt;
    events.LeaveIfTerminationRequested();
    events.WaitForEvent(idleHook_ ? kIdleHookIntervalMs : -1);
  }
}

std::optional<int> KeyReader::PollMouse() {
  while (std::optional<MouseEvent> event = platform_.Keys().ReadMouse()) {
    switch (event->kind) {
      case MouseEvent::Kind::kLeftPress: mouseReference_ = event; return keys::kMouseLeftButton;
      case MouseEvent::Kind::kRightPress: mouseReference_ = event; return keys::kMouseRightButton;
      case MouseEvent::Kind::kRelease: break;
      case MouseEvent::Kind::kMove:
        if (std::optional<int> code = MovementCode(*event)) return code;
        break;
    }
  }
  return std::nullopt;
}

// Vertical movement is looked at first; the pointer's new place becomes the reference.
std::optional<int> KeyReader::MovementCode(const MouseEvent& event) {
  if (!mouseReference_) {
    mouseReference_ = event;
    return std::nullopt;
  }
  int down = event.row - mouseReference_->row;
  int right = event.column - mouseReference_->column;
  std::optional<int> code;
  if (std::abs(down) >= kMouseStepCells)
    code = down > 0 ? keys::kMouseDown : keys::kMouseUp;
  else if (std::abs(right) >= kMouseStepCells)
    code = right > 0 ? keys::kMouseRight : keys::kMouseLeft;
  if (code) mouseReference_ = event;
  return code;
}

std::optional<int> KeyReader::TakeKey() {
  if (!pending_.empty()) return TakePendingKey();
  int key = platform_.Keys().ReadKey();
  if (key <= 0) return std::nullopt;
  return key;
}

std::optional<int> KeyReader::TakePendingKey() {
  while (!pending_.empty()) {
    auto next = static_cast<unsigned char>(pending_.front());
    pending_.erase(0, 1);
    if (next == '~' && !tildesAreText_) {
      platform_.Events().Delay(kPauseMs);
      if (pending_.empty()) return '~';
      continue;
    }
    if (next != 0) return next;
    // A zero announces an extended key by its scan code, as the keyboard gives it.
    if (pending_.empty()) return std::nullopt;
    auto scanCode = static_cast<unsigned char>(pending_.front());
    pending_.erase(0, 1);
    return KeyCodeOfScanCode(scanCode);
  }
  return std::nullopt;
}

bool KeyReader::RunPendingCommand() {
  size_t close = pending_.find(static_cast<char>(kCommandBracket));
  if (close == std::string::npos) return false;
  std::string command = pending_.substr(0, close);
  pending_.erase(0, close + 1);
  RunCommandLine(platform_, report_, command);
  return true;
}

}  // namespace korvelt
