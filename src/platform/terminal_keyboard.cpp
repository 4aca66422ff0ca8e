// The keyboard of a real terminal: reads its bytes without blocking and decodes them.
#include "platform/terminal_keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace korvelt {

namespace {
constexpr int kMaxReadsPerPump = 64;  // a paste of 16 KB; the rest comes on the next pump
}

TerminalKeyboard::TerminalKeyboard(int fd, const Clock& clock, KeyboardDecoder::Profile profile, int escapeWaitMs)
    : fd_(fd), clock_(clock), decoder_(profile, escapeWaitMs), endOfInput_(fd < 0) {}

bool TerminalKeyboard::ReadOnce() {
  if (endOfInput_) return false;
  pollfd ready{fd_, POLLIN, 0};
  if (poll(&ready, 1, 0) <= 0) return false;
  uint8_t buffer[256];
  ssize_t count = read(fd_, buffer, sizeof buffer);
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return false;
  if (count <= 0) {
    endOfInput_ = true;
    return false;
  }
  int64_t now = clock_.MonotonicMs();
  for (ssize_t i = 0; i < count; ++i) decoder_.Feed(buffer[i], now);
  return true;
}

void TerminalKeyboard::Pump() {
  for (int reads = 0; reads < kMaxReadsPerPump && ReadOnce(); ++reads) {}
  decoder_.Expire(clock_.MonotonicMs());
}

bool TerminalKeyboard::KeyAvailable() {
  if (!decoder_.HasKey()) Pump();
  return decoder_.HasKey();
}

int TerminalKeyboard::ReadKey() {
  if (!decoder_.HasKey()) Pump();
  return decoder_.NextKey();
}

std::optional<MouseEvent> TerminalKeyboard::ReadMouse() {
  if (!decoder_.HasMouse()) Pump();
  return decoder_.NextMouse();
}

void TerminalKeyboard::Flush() {
  while (ReadOnce()) {}
  decoder_.Reset();
}

}  // namespace korvelt
