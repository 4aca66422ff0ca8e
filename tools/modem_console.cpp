// modem_console: talks to the built-in modem (or any line) from a terminal or a pipe, as
// a bare terminal program would: standard input goes to the line, what it answers to
// standard output. Ends at the end of input (after a second of quiet) or on Ctrl-].
//
//   modem_console [--line SETTING] [--settings SPEED,PARITY,DATA,STOP] [--lines] [--break]
//
// SETTING is what KORVELT_COMn would hold (rfc2217://host:port, /dev/ttyS0, ...);
// --lines reports each change of the modem lines (and of the settings a network serial
// server says it applied) on standard error; --break sends a
// break of 300 ms once the input has ended.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/modem/built_in_modem.h"
#include "platform/network_serial_line.h"
#include "platform/system_services.h"
#include "serial/line_selection.h"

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

constexpr int kBreakMs = 300;

struct Options {
  std::string line;  // empty: the built-in modem
  korvelt::LineParameters parameters{57600, 'N', 8, 1};
  bool showLines = false;
  bool breakAtEnd = false;
};

bool ParseSettings(const char* text, korvelt::LineParameters& parameters) {
  long speed = 0;
  char parity = 0;
  int data = 0, stop = 0;
  if (std::sscanf(text, "%ld,%c,%d,%d", &speed, &parity, &data, &stop) != 4) return false;
  parameters = korvelt::LineParameters{speed, parity, data, stop};
  return true;
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    if (option == "--line" && i + 1 < argc) {
      options.line = argv[++i];
    } else if (option == "--settings" && i + 1 < argc) {
      if (!ParseSettings(argv[++i], options.parameters)) return false;
    } else if (option == "--lines") {
      options.showLines = true;
    } else if (option == "--break") {
      options.breakAtEnd = true;
    } else {
      return false;
    }
  }
  return true;
}

void ReportLines(const korvelt::ModemLines& lines) {
  std::fprintf(stderr, "LINES CD=%d DSR=%d CTS=%d RI=%d\n", lines.carrierDetect, lines.dataSetReady, lines.clearToSend,
               lines.ringIndicator);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: modem_console [--line SETTING] [--settings SPEED,PARITY,DATA,STOP] [--lines] [--break]\n");
    return 2;
  }
  korvelt::SystemEnvironment environment;
  korvelt::SystemClock clock;
  auto modem = options.line.empty()
                   ? korvelt::CreateBuiltInModem(environment, clock)
                   : korvelt::CreateLineDevice(korvelt::ParseLineChoice(options.line), environment, clock);
  if (!modem->Open(options.parameters)) {
    std::fprintf(stderr, "modem_console: %s\n", modem->LastError().c_str());
    return 1;
  }
  modem->SetDtr(true);
  modem->SetRts(true);
  korvelt::ModemLines shownLines{};
  korvelt::LineParameters shownSettings;
  bool linesShown = false;
  RawTerminal terminal;
  bool inputOpen = true;
  int64_t quietSince = 0;
  for (;;) {
    pollfd fds[2] = {{modem->PollFd(), POLLIN, 0}, {inputOpen ? STDIN_FILENO : -1, POLLIN, 0}};
    int timer = modem->NextTimerMs(clock.MonotonicMs());
    int wait = inputOpen ? timer : (timer < 0 ? 1000 : std::min(timer, 1000));
    poll(fds, 2, wait);
    modem->Service(clock.MonotonicMs());
    if (options.showLines) {
      korvelt::ModemLines lines = modem->GetModemLines();
      if (auto* network = dynamic_cast<korvelt::NetworkSerialLine*>(modem.get())) {
        korvelt::LineParameters applied = network->ServerSettings();
        if (applied != shownSettings)
          std::fprintf(stderr, "SETTINGS %ld %d%c%d\n", applied.speed, applied.dataBits, applied.parity,
                       applied.stopBits);
        shownSettings = applied;
      }
      if (!linesShown || std::memcmp(&lines, &shownLines, sizeof lines) != 0) ReportLines(lines);
      shownLines = lines;
      linesShown = true;
    }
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
        if (options.breakAtEnd) {
          modem->SetBreak(true);
          poll(nullptr, 0, kBreakMs);
          modem->SetBreak(false);
        }
        quietSince = clock.MonotonicMs();
      } else {
        for (ssize_t i = 0; i < typed; ++i)
          if (buffer[i] == kQuitKey) return 0;
        for (size_t done = 0; done < static_cast<size_t>(typed);) {
          long taken = modem->Write(buffer + done, static_cast<size_t>(typed) - done);
          if (taken > 0)
            done += static_cast<size_t>(taken);
          else
            poll(nullptr, 0, 5);
        }
      }
    }
    if (!inputOpen) {
      if (heard) quietSince = clock.MonotonicMs();
      if (clock.MonotonicMs() - quietSince >= 1000) return 0;
    }
  }
}
