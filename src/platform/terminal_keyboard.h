// The keyboard of a real terminal: reads its bytes without blocking and decodes them.
#pragma once

#include "platform/keyboard_decoder.h"
#include "platform/platform.h"

namespace korvelt {

class TerminalKeyboard : public Keyboard {
 public:
  TerminalKeyboard(int fd, const Clock& clock, KeyboardDecoder::Profile profile,
                   int escapeWaitMs = KeyboardDecoder::kEscapeWaitMs);

  bool KeyAvailable() override;
  int ReadKey() override;
  std::optional<MouseEvent> ReadMouse() override;
  void Flush() override;

  // Reads whatever the terminal has sent so far and settles a lone ESC whose wait is over.
  void Pump();
  void UseSingleByteCharacterSet(const std::array<char32_t, 128>& upperHalf) {
    decoder_.UseSingleByteCharacterSet(upperHalf);
  }
  // The descriptor to wait on, or -1 once the input has ended.
  int Fd() const { return endOfInput_ ? -1 : fd_; }
  bool KeyWaiting() const { return decoder_.HasKey(); }
  // Grows with every mouse report: a waiter wakes for new ones, not for those left unread.
  uint64_t MouseReports() const { return decoder_.MouseReports(); }
  // When a half-received key must be settled, or -1.
  int64_t DeadlineMs() const { return decoder_.DeadlineMs(); }
  // The terminal is gone (hang-up) or the piped input has ended.
  bool EndOfInput() const { return endOfInput_; }

 private:
  // Reads once if bytes are waiting; false when nothing was read.
  bool ReadOnce();

  int fd_;
  const Clock& clock_;
  KeyboardDecoder decoder_;
  bool endOfInput_ = false;
};

}  // namespace korvelt
