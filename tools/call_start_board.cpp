// A loopback telnet board for the end-to-end tests of a call's first seconds: it starts
// writing the moment a caller is connected (a burst of text lines in writes of a given
// size a few milliseconds apart, or in one write, ending with the board's name and the
// caller's number), asks
// for the cursor position (ESC[6n)
// at given moments after the connection and times each answer, and notes every key the
// caller sends afterwards.
//
//   call_start_board --port-file F --log F [--name NAME] [--parent PID] [--write-size N]
//                    [--gap-ms N] [--lines N] [--queries MS,MS,...]
//
// --write-size 0 sends the burst in one write. The log gets one line per event:
// "answer <query ms> <delay ms>" for each cursor report, "key <byte>" for each key after
// the burst, "unanswered <query ms>" for a query without a report when the caller left.
// A caller who types q is hung up on.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "loopback_board.h"

namespace {

constexpr unsigned char kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDont = 254;
constexpr int kIdleLimitMs = 120000;  // a caller that says nothing for this long is let go

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

struct Options {
  std::string portFile, logFile, name = "board";
  long parent = 0;
  size_t writeSize = 700;
  int gapMs = 3;
  int lines = 370;
  std::vector<int> queriesMs;
};

std::string BurstText(int lines, const std::string& name, int call) {
  std::string text;
  char line[96];
  for (int i = 1; i <= lines; ++i) {
    std::snprintf(line, sizeof line, "Line %04d of the burst: the quick brown fox jumps over the lazy dog\r\n", i);
    text += line;
  }
  return text + "END OF BURST " + name + " " + std::to_string(call) + "\r\nKey? ";
}

// What the caller sends, telnet commands taken out: keys and cursor reports.
class CallerInput {
 public:
  // One byte in; returns a key (a byte that belongs to no command or report), if any.
  std::optional<unsigned char> Feed(unsigned char byte, bool& reportEnded) {
    reportEnded = false;
    switch (state_) {
      case State::kData:
        if (byte == kIac) {
          state_ = State::kAfterIac;
          return std::nullopt;
        }
        if (byte == 0x1B) {
          state_ = State::kEscape;
          return std::nullopt;
        }
        return byte;
      case State::kAfterIac:
        if (byte == kIac) {
          state_ = State::kData;
          return byte;
        }
        state_ = byte == kSb ? State::kSub : (byte >= kWill && byte <= kDont ? State::kOption : State::kData);
        return std::nullopt;
      case State::kOption: state_ = State::kData; return std::nullopt;
      case State::kSub: state_ = byte == kIac ? State::kSubIac : State::kSub; return std::nullopt;
      case State::kSubIac: state_ = byte == kSe ? State::kData : State::kSub; return std::nullopt;
      case State::kEscape: state_ = byte == '[' ? State::kReport : State::kData; return std::nullopt;
      case State::kReport:
        if ((byte >= '0' && byte <= '9') || byte == ';') return std::nullopt;
        state_ = State::kData;
        reportEnded = byte == 'R';
        return std::nullopt;
    }
    return std::nullopt;
  }

 private:
  enum class State : uint8_t { kData, kAfterIac, kOption, kSub, kSubIac, kEscape, kReport };
  State state_ = State::kData;
};

class Call {
 public:
  Call(int fd, const Options& options, std::ofstream& log, int number)
      : fd_(fd),
        options_(options),
        log_(log),
        burst_(BurstText(options.lines, options.name, number)),
        startMs_(NowMs()) {}

  void Run() {
    int64_t lastHeardMs = startMs_;
    while (!over_) {
      int64_t now = NowMs();
      SendDue(now);
      if (now - lastHeardMs > kIdleLimitMs) break;
      pollfd readable{fd_, POLLIN, 0};
      int ready = ::poll(&readable, 1, WaitMs(now));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) continue;
      unsigned char buffer[4096];
      ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got <= 0) break;
      lastHeardMs = NowMs();
      for (ssize_t i = 0; i < got && !over_; ++i) Take(buffer[i], lastHeardMs);
    }
    for (size_t i = answered_; i < asked_.size(); ++i) Note("unanswered " + std::to_string(asked_[i]));
  }

 private:
  bool Write(std::string_view bytes) { return loopback_board::WriteAll(fd_, bytes); }

  int64_t NextBurstMs() const {
    if (sent_ >= burst_.size()) return -1;
    return startMs_ + static_cast<int64_t>(writes_) * options_.gapMs;
  }
  int64_t NextQueryMs() const {
    if (asked_.size() >= options_.queriesMs.size()) return -1;
    return startMs_ + options_.queriesMs[asked_.size()];
  }

  void SendDue(int64_t now) {
    for (int64_t at = NextQueryMs(); at >= 0 && at <= now; at = NextQueryMs()) {
      asked_.push_back(options_.queriesMs[asked_.size()]);
      askedAtMs_.push_back(NowMs());
      if (!Write("\x1B[6n")) over_ = true;
    }
    for (int64_t at = NextBurstMs(); at >= 0 && at <= now; at = NextBurstMs()) {
      size_t size = options_.writeSize == 0 ? burst_.size() : std::min(options_.writeSize, burst_.size() - sent_);
      if (!Write(std::string_view(burst_).substr(sent_, size))) over_ = true;
      sent_ += size;
      ++writes_;
    }
  }

  int WaitMs(int64_t now) const {
    int64_t next = -1;
    for (int64_t at : {NextBurstMs(), NextQueryMs()})
      if (at >= 0 && (next < 0 || at < next)) next = at;
    return next < 0 ? 1000 : static_cast<int>(std::clamp<int64_t>(next - now, 0, 1000));
  }

  void Take(unsigned char byte, int64_t nowMs) {
    bool reportEnded = false;
    std::optional<unsigned char> key = input_.Feed(byte, reportEnded);
    if (reportEnded && answered_ < asked_.size()) {
      Note("answer " + std::to_string(asked_[answered_]) + " " + std::to_string(nowMs - askedAtMs_[answered_]));
      ++answered_;
    }
    if (!key || sent_ < burst_.size()) return;
    Note("key " + std::string(1, static_cast<char>(*key)));
    if (*key == 'q') over_ = true;
  }

  void Note(const std::string& line) { log_ << line << std::endl; }

  int fd_;
  const Options& options_;
  std::ofstream& log_;
  std::string burst_;
  int64_t startMs_;
  size_t sent_ = 0, writes_ = 0;
  std::vector<int> asked_;
  std::vector<int64_t> askedAtMs_;
  size_t answered_ = 0;
  CallerInput input_;
  bool over_ = false;
};

std::vector<int> ParseList(const char* text) {
  std::vector<int> values;
  std::stringstream stream(text);
  std::string item;
  while (std::getline(stream, item, ','))
    if (!item.empty()) values.push_back(std::atoi(item.c_str()));
  return values;
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--port-file") {
      options.portFile = value;
    } else if (name == "--name") {
      options.name = value;
    } else if (name == "--log") {
      options.logFile = value;
    } else if (name == "--parent") {
      options.parent = std::atol(value);
    } else if (name == "--write-size") {
      options.writeSize = static_cast<size_t>(std::atol(value));
    } else if (name == "--gap-ms") {
      options.gapMs = std::atoi(value);
    } else if (name == "--lines") {
      options.lines = std::atoi(value);
    } else if (name == "--queries") {
      options.queriesMs = ParseList(value);
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && !options.portFile.empty() && !options.logFile.empty();
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: call_start_board --port-file F --log F [--name NAME] [--parent PID] [--write-size N]"
                 " [--gap-ms N] [--lines N] [--queries MS,...]\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  int listener = loopback_board::BindLoopback(0, true);
  if (listener < 0) {
    std::perror("call_start_board: listen");
    return 1;
  }
  std::ofstream log(options.logFile, std::ios::app);
  {
    std::ofstream portFile(options.portFile + ".new");
    portFile << loopback_board::PortOf(listener) << "\n";
  }
  std::rename((options.portFile + ".new").c_str(), options.portFile.c_str());
  int calls = 0;
  return loopback_board::ServeCallers(listener, options.parent, [&](int client) {
    log << "call" << std::endl;
    Call(client, options, log, ++calls).Run();
    log << "hung up" << std::endl;
  });
}
