// Turns the bytes a terminal sends for keys and mouse actions into the program's key
// codes and mouse events, one byte at a time.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace korvelt {

class KeyboardDecoder {
 public:
  // How long the rest of an escape sequence may take before a lone ESC counts as the key.
  static constexpr int kEscapeWaitMs = 50;
  // The wait a user asked for in the ESCDELAY variable (milliseconds, as other terminal
  // programs read it), kept between 10 and 1000; the usual wait when unset or unreadable.
  static int EscapeWaitFrom(std::string_view escdelay);

  // The Linux console and rxvt send Shift-F1..F10 as the VT220's F11..F20; xterm and
  // tmux send them with a modifier parameter and keep CSI 23~ / 24~ for F11 / F12.
  enum class Profile : uint8_t { kXterm, kLinuxConsole };
  static Profile ProfileForTerminal(std::string_view term);

  explicit KeyboardDecoder(Profile profile = Profile::kXterm, int escapeWaitMs = kEscapeWaitMs)
      : profile_(profile), escapeWaitMs_(escapeWaitMs) {}

  // A terminal of a single-byte character set: bytes 80h..FFh are the characters of this
  // table (0: none), not UTF-8 or ALT with the meta bit.
  void UseSingleByteCharacterSet(const std::array<char32_t, 128>& upperHalf) { singleByte_ = upperHalf; }

  void Feed(uint8_t byte, int64_t nowMs);
  void Feed(std::string_view bytes, int64_t nowMs);
  // When a half-received sequence must be settled, or -1 when none is pending.
  int64_t DeadlineMs() const;
  // Settles a pending sequence whose rest has not come by its deadline.
  void Expire(int64_t nowMs);
  // Forgets a half-received sequence and everything decoded but not yet read.
  void Reset();

  bool HasKey() const { return !keys_.empty(); }
  bool HasMouse() const { return !mice_.empty(); }
  // Mouse reports decoded so far, read or not.
  uint64_t MouseReports() const { return mouseReports_; }
  static constexpr size_t kMaxQueuedMouseEvents = 64;
  // The next key code, or -1.
  int NextKey();
  std::optional<MouseEvent> NextMouse();

 private:
  enum class State : uint8_t { kGround, kAfterEscape, kCsi, kSs3, kLinuxFunction, kX10Mouse, kUtf8 };
  enum class NamedKey : uint8_t { kHome, kUp, kPgUp, kLeft, kRight, kEnd, kDown, kPgDn, kInsert, kDelete };
  // Modifier bits as xterm numbers them (parameter - 1); meta counts as ALT.
  static constexpr int kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8;

  void Ground(uint8_t byte);
  void AfterEscape(uint8_t byte);
  void InCsi(uint8_t byte);
  void InSs3(uint8_t byte);
  void InLinuxFunction(uint8_t byte);
  void InX10Mouse(uint8_t byte);
  void InUtf8(uint8_t byte);

  void StartUtf8(uint8_t lead);
  void FinishUtf8();
  void SettleUtf8AsMeta();
  void AltKey(uint8_t character);
  void DispatchCsi(uint8_t final);
  void DispatchSs3(uint8_t final);
  void TildeKey(int code, int modifiers);
  void CursorKey(uint8_t final, int modifiers);
  void Named(NamedKey key, int modifiers);
  void FunctionKey(int number, int modifiers);
  void Mouse(int buttonCode, int column, int row, bool released);
  void EmitScanCode(int scanCode);
  void Emit(int key) { keys_.push_back(key); }

  Profile profile_;
  int escapeWaitMs_;
  std::optional<std::array<char32_t, 128>> singleByte_;
  State state_ = State::kGround;
  std::string parameters_;    // CSI / SS3 parameter and intermediate bytes
  bool overlong_ = false;     // the CSI sequence has more of them than any key sends
  uint8_t sequence_[4] = {};  // UTF-8 bytes or the three bytes of an X10 mouse report
  int sequenceLength_ = 0, sequenceExpected_ = 0;
  int64_t lastByteMs_ = 0;
  std::deque<int> keys_;
  std::deque<MouseEvent> mice_;
  uint64_t mouseReports_ = 0;
};

}  // namespace korvelt
