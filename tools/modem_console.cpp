// modem_console: talks to the built-in modem from a terminal or a pipe, as a bare
// terminal program would: standard input goes to the modem, what it answers to standard
// output. Ends at the end of input (after a second of quiet) or on Ctrl-].
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <string>

#include "platform/clock.h"
#include "platform/modem/built_in_modem.h"
#include "platform/system_services.h"

namespace {

constexpr uint8_t kQuitKey = 0x1D;  // Ctrl-]

// The terminal in raw mode while the console runs, when input is a terminal.
class RawTerminal {
 public:
  RawTerminal() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios raw = saved_;
    cfmakeraw(&raw);
    active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  ~RawTerminal() {
    if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }

 private:
  termios saved_{};
  bool active_ = false;
};

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t written = write(fd, data, size);
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

int main() {
  korvelt::SystemEnvironment environment;
  korvelt::SystemClock clock;
  auto modem = korvelt::CreateBuiltInModem(environment, clock);
  modem->Open(korvelt::LineParameters{57600, 'N', 8, 1});
  RawTerminal terminal;
  bool inputOpen = true;
  int64_t quietSince = 0;
  for (;;) {
    pollfd fds[2] = {{modem->PollFd(), POLLIN, 0}, {inputOpen ? STDIN_FILENO : -1, POLLIN, 0}};
    int timer = modem->NextTimerMs(clock.MonotonicMs());
    int wait = inputOpen ? timer : (timer < 0 ? 1000 : std::min(timer, 1000));
    poll(fds, 2, wait);
    modem->Service(clock.MonotonicMs());
    uint8_t buffer[4096];
    long got = 0;
    bool heard = false;
    while ((got = modem->Read(buffer, sizeof buffer)) > 0) {
      if (!WriteAll(STDOUT_FILENO, buffer, static_cast<size_t>(got))) return 1;
      heard = true;
    }
    if (inputOpen && (fds[1].revents & (POLLIN | POLLHUP))) {
      ssize_t typed = read(STDIN_FILENO, buffer, sizeof buffer);
      if (typed <= 0) {
        inputOpen = false;
        quietSince = clock.MonotonicMs();
      } else {
        for (ssize_t i = 0; i < typed; ++i)
          if (buffer[i] == kQuitKey) return 0;
        for (size_t done = 0; done < static_cast<size_t>(typed);) {
          long taken = modem->Write(buffer + done, static_cast<size_t>(typed) - done);
          if (taken > 0) done += static_cast<size_t>(taken);
          else poll(nullptr, 0, 5);
        }
      }
    }
    if (!inputOpen) {
      if (heard) quietSince = clock.MonotonicMs();
      if (clock.MonotonicMs() - quietSince >= 1000) return 0;
    }
  }
}
