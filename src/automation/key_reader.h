// The key reader every screen reads through: pending keys, pauses, the keyboard, mouse
// codes, the idle and pressed hooks, macros and commands bracketed in pending text.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error_reporter.h"
#include "platform/platform.h"
#include "toolkit/key_source.h"

namespace korvelt {

class KeyReader : public KeySource {
 public:
  using IdleHook = std::function<void()>;
  // Sees every key read and returns the key to hand on (possibly another one).
  using PressedHook = std::function<int(int key)>;
  // The text macro 1..20 types (ExpandMacro of it).
  using MacroExpander = std::function<std::string(int number)>;

  // The half-second pause of a '~' in pending keys.
  static constexpr int kPauseMs = 500;
  // How often an installed idle hook runs while nothing happens.
  static constexpr int kIdleHookIntervalMs = 55;
  // A pointer movement counts once it has gone this many cells.
  static constexpr int kMouseStepCells = 2;

  KeyReader(Platform& platform, ErrorReporter report);

  // The next key: a pending character, a keyboard key or a mouse code. Blocks in the event
  // loop; throws TerminationSignal when a signal asked the program to end. After a
  // bracketed command has run with nothing left pending the result is 0, which no screen
  // takes as a key.
  int ReadKey() override;
  bool KeyAvailable() override;
  void FlushKeyboard() override;
  // A macro key puts its macro's text into the pending keys.
  bool PlayMacroKey(int key) override;

  // Replaces the pending keys with text, cut to 255 characters.
  void SetPendingKeys(std::string_view text);
  // The same for text typed as it stands (the file list's names): a '~' in it is a
  // character, not a pause.
  void SetPendingText(std::string_view text);
  void ClearPendingKeys() { pending_.clear(); }
  const std::string& PendingKeys() const { return pending_; }

  // Set by a [QUIT] token; cleared only at start-up.
  bool& QuitRequested() { return quitRequested_; }
  // When quit was requested: the keys that leave the screens and confirm the quit question.
  void TypeQuitKeysIfRequested();

  void SetMacroExpander(MacroExpander expander) { macroExpander_ = std::move(expander); }
  // Each returns the hook it replaced, so that a screen can put it back.
  IdleHook SetIdleHook(IdleHook hook);
  PressedHook SetPressedHook(PressedHook hook);

 private:
  // Waits until a key is pending or typed (result nullopt) or a mouse code is produced.
  std::optional<int> WaitForInput();
  std::optional<int> PollMouse();
  std::optional<int> MovementCode(const MouseEvent& event);
  // The next key from pending text or the keyboard; nullopt when nothing usable came.
  std::optional<int> TakeKey();
  std::optional<int> TakePendingKey();
  // Runs the command up to the closing bracket; false when there is none.
  bool RunPendingCommand();

  Platform& platform_;
  ErrorReporter report_;
  std::string pending_;
  bool tildesAreText_ = false;
  bool quitRequested_ = false;
  MacroExpander macroExpander_;
  IdleHook idleHook_;
  PressedHook pressedHook_;
  std::optional<MouseEvent> mouseReference_;
  std::optional<int> mouseKey_;  // produced while asked whether a key is there
};

// Installs a pressed hook for the life of a screen and puts the previous one back.
class PressedHookScope {
 public:
  PressedHookScope(KeyReader& reader, KeyReader::PressedHook hook)
      : reader_(reader), previous_(reader.SetPressedHook(std::move(hook))) {}
  ~PressedHookScope() { reader_.SetPressedHook(std::move(previous_)); }
  PressedHookScope(const PressedHookScope&) = delete;
  PressedHookScope& operator=(const PressedHookScope&) = delete;

 private:
  KeyReader& reader_;
  KeyReader::PressedHook previous_;
};

// Maps a BIOS scan code to its key code; nullopt for scan codes no key reports.
std::optional<int> KeyCodeOfScanCode(int scanCode);

}  // namespace korvelt
