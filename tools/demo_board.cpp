// A small bulletin board on a loopback telnet port: welcome screens in the four display
// emulations, a log-on dialogue (name, password, news with a "more" prompt, a question
// about new messages) or an IEMSI log-on, a menu of bracketed letters whose prompt shows
// the minutes left, bulletins with more prompts, a line that answers BUSY, and a
// streaming mode for speed measurements.
//
//   demo_board --port N [--busy-port M] [--port-file F] [--parent PID] [--stream BYTES]
//   demo_board --stream BYTES --write-stream FILE
//   demo_board --port N --stream-source FILE [--binary no]
//
// The normal board takes [--files DIR] [--uploads DIR] [--line-buffer BYTES]: the menu
// then offers a file area: a listing, a ZMODEM download that starts by itself (sz, also
// with 8 KB subpackets), YMODEM (sb) and XMODEM (sx) downloads, and an upload area (rz
// into the --uploads directory). The transfer programs
// run on the call through a telnet bridge (IAC doubled going out, commands taken out
// coming in); --line-buffer sizes the buffers on their way to the caller (a pty's 4096, so
// that a sender waits for a slow caller as over a modem; default: the system's).
//
// Port 0 picks a free port; --port-file receives "port busyPort". With --parent the board
// ends when that process ends. Each caller is served by a child process of its own. A
// stream ends with the board's side of the connection shut down; the board then reads
// until the caller hangs up, so that no byte in flight is lost to a reset.
// --write-stream writes the bytes a stream sends (without the telnet options) to FILE.
// --stream-source streams the bytes of FILE instead (which should end with the stream's
// end line); --binary no leaves BINARY out of the board's negotiation.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <time.h>

#include <dirent.h>
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "demo_board_iemsi.h"
#include "loopback_board.h"
#include "platform/tcp_connect.h"

namespace {

constexpr unsigned char kIac = 255, kWill = 251, kWont = 252, kDo = 253, kDont = 254, kSb = 250, kSe = 240;
constexpr unsigned char kOptEcho = 1, kOptSga = 3, kOptBinary = 0;
constexpr size_t kMaxInput = 40;
constexpr long kMinutesPerCall = 60;

struct Options {
  int port = 0;
  int busyPort = -1;
  std::string portFile;
  long parent = 0;
  long long streamBytes = 0;
  std::string files;
  std::string uploads;
  std::string streamFile;
  std::string streamSource;
  bool binary = true;
  int lineBuffer = 0;  // bytes each buffer between a transfer program and the caller holds (0: the system's)
};

// One caller: telnet options filtered out of what it types, lines read with echo.
class Caller {
 public:
  explicit Caller(int fd) : fd_(fd) {}

  std::string name;

  bool Send(std::string_view text) {
    while (!text.empty()) {
      ssize_t n = ::write(fd_, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // The next typed byte, telnet commands taken out; -1 when the caller has gone.
  int ReadByte() {
    for (;;) {
      unsigned char b;
      ssize_t n = ::read(fd_, &b, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return -1;
      int data = Decode(b, false);
      if (data >= 0) return data;
    }
  }

  // One received byte through the telnet rules: the data byte, or -1 when it was part of
  // a command. In binary mode a CR is data like any other byte.
  int Decode(unsigned char b, bool binary) {
    switch (state_) {
      case State::kData:
        if (b == kIac) {
          state_ = State::kCommand;
          return -1;
        }
        if (!binary && afterCr_ && (b == 0 || b == '\n')) {
          afterCr_ = false;
          return -1;
        }
        afterCr_ = b == '\r';
        return b;
      case State::kCommand:
        if (b == kIac) {
          state_ = State::kData;
          return b;
        }
        state_ = b == kSb ? State::kSub : (b >= kWill && b <= kDont) ? State::kOption : State::kData;
        return -1;
      case State::kOption: state_ = State::kData; return -1;
      case State::kSub:
        if (b == kIac) state_ = State::kSubIac;
        return -1;
      case State::kSubIac: state_ = b == kSe ? State::kData : State::kSub; return -1;
    }
    return -1;
  }

  int Fd() const { return fd_; }

  // A line typed with echo (or stars); false when the caller has gone.
  bool ReadLine(std::string& line, bool hidden = false) {
    line.clear();
    for (;;) {
      int b = ReadByte();
      if (b < 0) return false;
      if (b == '\r' || b == '\n') return Send("\r\n");
      if ((b == 8 || b == 127) && !line.empty()) {
        line.pop_back();
        if (!Send("\b \b")) return false;
      } else if (b >= 32 && b < 127 && line.size() < kMaxInput) {
        line += static_cast<char>(b);
        if (!Send(hidden ? std::string_view("*") : std::string_view(&line.back(), 1))) return false;
      }
    }
  }

  // Whether a byte can be read within ms.
  bool WaitForInput(int ms) {
    pollfd fd{fd_, POLLIN, 0};
    int ready;
    do ready = ::poll(&fd, 1, ms);
    while (ready < 0 && errno == EINTR);
    return ready > 0;
  }

  // One key, upper-cased; -1 when the caller has gone.
  int ReadKey() {
    int b = ReadByte();
    return b >= 'a' && b <= 'z' ? b - 32 : b;
  }

  // A (Y/N) question answered with Y, N or Enter (the default).
  int AskYesNo(std::string_view question, bool yesByDefault) {
    if (!Send(question)) return -1;
    for (;;) {
      int key = ReadKey();
      if (key < 0) return -1;
      if (key == '\r') key = yesByDefault ? 'Y' : 'N';
      if (key == 'Y' || key == 'N') {
        Send(key == 'Y' ? "Yes\r\n" : "No\r\n");
        return key == 'Y';
      }
    }
  }

 private:
  enum class State { kData, kCommand, kOption, kSub, kSubIac };
  int fd_;
  State state_ = State::kData;
  bool afterCr_ = false;
};

enum class Terminal { kTeletype, kAnsi, kAvatar, kVt52 };

std::string WelcomeScreen(Terminal terminal) {
  const std::string title = "Welcome to the KORVELT demo board";
  switch (terminal) {
    case Terminal::kAnsi:
      return "\x1B[2J\x1B[H\x1B[1;33;44m " + title +
             " (ANSI) \x1B[0m\r\n\r\n"
             "\x1B[32mGreen\x1B[0m, \x1B[31mred\x1B[0m and \x1B[1;36mbright cyan\x1B[0m text.\r\n\r\n";
    case Terminal::kAvatar:
      // ^L clears, ^V^A sets the attribute, ^Y repeats a character.
      return "\x0C\x16\x01\x1E " + title + " (AVATAR) \x16\x01\x07\r\n\x19-\x28\r\n\r\n";
    case Terminal::kVt52:
      return "\x1BH\x1BJ" + title + " (VT52)\r\n\x1BY" + std::string(1, 32 + 3) + std::string(1, 32 + 10) +
             "Placed by cursor addressing.\r\n\r\n";
    case Terminal::kTeletype: break;
  }
  return "\r\n" + title + " (TTY)\r\n\r\n";
}

const std::vector<std::string>& Bulletins() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> text;
    for (int i = 1; i <= 30; ++i) text.push_back("Bulletin line " + std::to_string(i) + ": news of the demo board.");
    return text;
  }();
  return lines;
}

// Shows lines a screenful at a time with a "More (Y/n)?" prompt; false when the caller
// stopped or went.
bool ShowWithMore(Caller& caller, const std::vector<std::string>& lines) {
  int shown = 0;
  for (const std::string& line : lines) {
    if (!caller.Send(line + "\r\n")) return false;
    if (++shown % 20 == 0 && shown < static_cast<int>(lines.size())) {
      int more = caller.AskYesNo("More (Y/n)? ", true);
      if (more <= 0) return more == 0;
    }
  }
  return true;
}

// A screenful of coloured text, repeated to fill the stream.
std::string AnsiBlock() {
  std::string block;
  for (int row = 0; row < 24; ++row) {
    block += "\x1B[" + std::to_string(31 + row % 7) + "m";
    for (int i = 0; i < 7; ++i) block += "KORVELT streams ANSI ";
    block += "\x1B[0m\r\n";
  }
  return block;
}

// The last bytes of a stream, so that a watcher of the screen sees when all have come.
constexpr std::string_view kStreamEnd = "\x1B[0m\r\nKORVELT stream ends\r\n";

// Hands the stream's bytes to send, block by block, the end line last; stops when send
// returns false.
template <typename Send>
void ForEachStreamBlock(long long bytes, Send send) {
  const std::string block = AnsiBlock();
  const long long endLength = static_cast<long long>(kStreamEnd.size());
  long long blockBytes = bytes >= endLength ? bytes - endLength : bytes;
  while (blockBytes > 0) {
    size_t n = static_cast<size_t>(std::min<long long>(blockBytes, static_cast<long long>(block.size())));
    if (!send(std::string_view(block).substr(0, n))) return;
    blockBytes -= static_cast<long long>(n);
  }
  if (bytes >= endLength) send(kStreamEnd);
}

// The caller reads every byte before the connection goes: the board's side is shut down
// and what the caller still sends is read and dropped until it hangs up.
// A stream starts a moment after the caller's CONNECT, so that what a caller does once on
// connecting (the port's settling delay) is not timed as part of the stream.
constexpr int kStreamLeadMs = 1500;

void DrainAfterStream(int fd) {
  ::shutdown(fd, SHUT_WR);
  char drop[4096];
  for (;;) {
    ssize_t n = ::read(fd, drop, sizeof drop);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
  }
}

void StreamLead(Caller& caller) {
  caller.Send("KORVELT stream in a moment\r\n");
  ::poll(nullptr, 0, kStreamLeadMs);
}

void Stream(Caller& caller, int fd, long long bytes) {
  StreamLead(caller);
  ForEachStreamBlock(bytes, [&caller](std::string_view text) { return caller.Send(text); });
  DrainAfterStream(fd);
}

void StreamSource(Caller& caller, int fd, const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  StreamLead(caller);
  constexpr size_t kPiece = 64 * 1024;
  for (size_t at = 0; at < text.size(); at += kPiece)
    if (!caller.Send(std::string_view(text).substr(at, kPiece))) break;
  DrainAfterStream(fd);
}

bool WriteStreamFile(const std::string& path, long long bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  ForEachStreamBlock(bytes, [&file](std::string_view text) {
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    return static_cast<bool>(file);
  });
  file.close();
  return static_cast<bool>(file);
}

long NowMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

const std::vector<std::string>& LogOnNews() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> text = {"", "--- News since your last call ---"};
    for (int i = 1; i <= 12; ++i) text.push_back("News item " + std::to_string(i) + ": the board is open all night.");
    return text;
  }();
  return lines;
}

// The log-on of a board of the 1990s: name, password (not after an IEMSI log-on, which
// gave the name), the news with a "more" prompt, and the question about new messages.
bool LogOn(Caller& caller, const std::string& iemsiName) {
  caller.name = iemsiName;
  while (caller.name.empty()) {
    if (!caller.Send("What is your name? ") || !caller.ReadLine(caller.name)) return false;
  }
  std::string password;
  if (iemsiName.empty() && (!caller.Send("Password: ") || !caller.ReadLine(password, true))) return false;
  caller.Send("\r\nHello, " + caller.name + ". You are caller number 1 today.\r\n");
  for (const std::string& line : LogOnNews())
    if (!caller.Send(line + "\r\n")) return false;
  if (!caller.Send("-- More -- Press ENTER to continue ")) return false;
  for (int key = 0; key != '\r';)
    if ((key = caller.ReadKey()) < 0) return false;
  caller.Send("\r\n");
  int scan = caller.AskYesNo("Scan for new messages since your last call (Y/N)? ", false);
  if (scan < 0) return false;
  if (scan == 1) caller.Send("No new messages for " + caller.name + ".\r\n");
  return true;
}

// The display key standing for an IEMSI terminal name.
int TerminalKey(const std::string& terminal) {
  if (terminal == "ANSI") return 'A';
  if (terminal == "AVT0") return 'V';
  if (terminal == "VT52") return '5';
  return 'T';
}

// The names in the file area: plain files whose names have no path in them.
std::vector<std::pair<std::string, long long>> AreaFiles(const std::string& directory) {
  std::vector<std::pair<std::string, long long>> files;
  DIR* dir = ::opendir(directory.c_str());
  if (!dir) return files;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    struct stat info {};
    if (name[0] == '.' || ::stat((directory + "/" + name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    files.emplace_back(name, static_cast<long long>(info.st_size));
  }
  ::closedir(dir);
  std::sort(files.begin(), files.end());
  return files;
}

bool InArea(const std::string& directory, const std::string& name) {
  for (const auto& file : AreaFiles(directory))
    if (file.first == name) return true;
  return false;
}

// The program's output for the caller: runs without IAC copied whole, each IAC doubled.
std::string IacDoubled(const unsigned char* data, size_t size) {
  std::string out;
  out.reserve(size + size / 64);
  const unsigned char* end = data + size;
  while (data < end) {
    const auto* iac = static_cast<const unsigned char*>(std::memchr(data, kIac, static_cast<size_t>(end - data)));
    const unsigned char* runEnd = iac ? iac + 1 : end;
    out.append(reinterpret_cast<const char*>(data), static_cast<size_t>(runEnd - data));
    if (iac) out.push_back(static_cast<char>(kIac));
    data = runEnd;
  }
  return out;
}

// Runs a transfer program in directory with its standard input and output on the call,
// through the telnet rules; returns its exit code (-1 when it could not run). With a line
// buffer size (a pty's, say) a sender cannot run far ahead of a slow caller.
int RunOnCall(Caller& caller, const std::string& directory, std::vector<std::string> argv, int lineBuffer) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
  if (lineBuffer > 0) {
    for (int end : pair) {
      ::setsockopt(end, SOL_SOCKET, SO_SNDBUF, &lineBuffer, sizeof lineBuffer);
      ::setsockopt(end, SOL_SOCKET, SO_RCVBUF, &lineBuffer, sizeof lineBuffer);
    }
    ::setsockopt(caller.Fd(), SOL_SOCKET, SO_SNDBUF, &lineBuffer, sizeof lineBuffer);
  }
  std::vector<unsigned char> buffer(lineBuffer > 0 ? static_cast<size_t>(lineBuffer) : 16384);
  pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGCHLD, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
    if (::chdir(directory.c_str()) != 0) _exit(126);
    ::dup2(pair[1], 0);
    ::dup2(pair[1], 1);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    _exit(127);
  }
  ::close(pair[1]);
  if (child < 0) {
    ::close(pair[0]);
    return -1;
  }
  int line = caller.Fd();
  for (bool childOpen = true; childOpen;) {
    pollfd fds[2] = {{line, POLLIN, 0}, {pair[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = ::read(line, buffer.data(), buffer.size());
      if (n <= 0) break;
      std::string data;
      for (ssize_t i = 0; i < n; ++i) {
        int b = caller.Decode(buffer[i], true);
        if (b >= 0) data.push_back(static_cast<char>(b));
      }
      for (size_t at = 0; at < data.size();) {
        ssize_t put = ::write(pair[0], data.data() + at, data.size() - at);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        at += static_cast<size_t>(put);
      }
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = ::read(pair[0], buffer.data(), buffer.size());
      if (n <= 0) {
        childOpen = false;
        continue;
      }
      if (!caller.Send(IacDoubled(buffer.data(), static_cast<size_t>(n)))) break;
    }
  }
  ::close(pair[0]);
  ::kill(child, SIGTERM);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What the caller sends after a transfer (the receiver's last frames) is not menu input.
void SettleAfterTransfer(Caller& caller) {
  unsigned char buffer[4096];
  for (;;) {
    pollfd fd{caller.Fd(), POLLIN, 0};
    if (::poll(&fd, 1, 1500) <= 0) return;
    if (::read(caller.Fd(), buffer, sizeof buffer) <= 0) return;
  }
}

void ListFiles(Caller& caller, const Options& options) {
  caller.Send("\r\nFILES IN THE DEMO AREA\r\n");
  for (const auto& [name, size] : AreaFiles(options.files)) {
    std::string line = "  " + name;
    line.resize(24, ' ');
    caller.Send(line + std::to_string(size) + " bytes\r\n");
  }
}

void Download(Caller& caller, const Options& options, const char* protocol, const char* program,
              const char* option = "-b") {
  std::string name;
  if (!caller.Send("File name? ") || !caller.ReadLine(name) || name.empty()) return;
  if (name.find('/') != std::string::npos || !InArea(options.files, name)) {
    caller.Send("No such file: " + name + "\r\n");
    return;
  }
  caller.Send(std::string("Sending ") + name + " by " + protocol + ". Start your " + protocol + " download now.\r\n");
  std::vector<std::string> argv = {program, "-b", name};
  if (std::string_view(option) != "-b") argv.insert(argv.begin() + 1, option);
  int code = RunOnCall(caller, options.files, argv, options.lineBuffer);
  SettleAfterTransfer(caller);
  caller.Send(code == 0 ? "\r\nTransfer complete.\r\n" : "\r\nTransfer failed.\r\n");
}

void Upload(Caller& caller, const Options& options) {
  caller.Send("Start your ZMODEM upload now (files already here are kept).\r\n");
  std::string uploads = options.uploads.empty() ? options.files : options.uploads;
  int code = RunOnCall(caller, uploads, {"rz", "-b", "-p", "-R"}, options.lineBuffer);
  SettleAfterTransfer(caller);
  caller.Send(code == 0 ? "\r\nUpload received.\r\n" : "\r\nUpload failed.\r\n");
}

// The file area's menu; false when the caller has gone.
bool FileArea(Caller& caller, const Options& options) {
  for (;;) {
    if (!caller.Send(
            "\r\nFILE AREA: (L)ist  (Z)modem  (8)K Zmodem  (Y)modem  (X)modem  (U)pload  (Q)uit\r\nFile command? "))
      return false;
    int key = caller.ReadKey();
    if (key < 0) return false;
    caller.Send(std::string(1, static_cast<char>(key)) + "\r\n");
    switch (key) {
      case 'L': ListFiles(caller, options); break;
      case 'Z': Download(caller, options, "ZMODEM", "sz"); break;
      case '8': Download(caller, options, "ZMODEM-8K", "sz", "-8"); break;  // 8 KB subpackets
      case 'Y': Download(caller, options, "YMODEM", "sb"); break;
      case 'X': Download(caller, options, "XMODEM", "sx"); break;
      case 'U': Upload(caller, options); break;
      case 'Q': return true;
      default: break;
    }
  }
}

void Serve(int fd, const Options& options) {
  ::signal(SIGCHLD, SIG_DFL);
  Caller caller(fd);
  const unsigned char negotiation[] = {kIac, kWill, kOptEcho,   kIac, kWill, kOptSga,
                                       kIac, kDo,   kOptBinary, kIac, kWill, kOptBinary};
  constexpr size_t kBinaryNegotiation = 6;
  caller.Send(std::string_view(reinterpret_cast<const char*>(negotiation),
                               sizeof negotiation - (options.binary ? 0 : kBinaryNegotiation)));
  if (!options.streamSource.empty()) {
    StreamSource(caller, fd, options.streamSource);
    return;
  }
  if (options.streamBytes > 0) {
    Stream(caller, fd, options.streamBytes);
    return;
  }
  caller.Send(demo_iemsi::IrqPacket());
  caller.Send(
      "\r\nKORVELT demo board\r\n"
      "Display: (T)eletype, (A)NSI, A(V)atar or VT(5)2? ");
  Terminal terminal = Terminal::kTeletype;
  std::optional<demo_iemsi::IemsiCaller> iemsi;
  for (bool chosen = false; !chosen;) {
    int key = caller.ReadKey();
    if (key < 0) return;
    chosen = true;
    if (key == '*') {
      iemsi = demo_iemsi::LogOn(caller);
      if (iemsi)
        key = TerminalKey(iemsi->terminal);
      else
        caller.Send("\r\nDisplay: (T)eletype, (A)NSI, A(V)atar or VT(5)2? ");
    }
    switch (key) {
      case 'T': terminal = Terminal::kTeletype; break;
      case 'A': terminal = Terminal::kAnsi; break;
      case 'V': terminal = Terminal::kAvatar; break;
      case '5': terminal = Terminal::kVt52; break;
      default: chosen = false;
    }
  }
  caller.Send(WelcomeScreen(terminal));
  if (!LogOn(caller, iemsi ? iemsi->name : std::string())) return;
  const long startedMs = NowMs();
  for (;;) {
    long minutesLeft = kMinutesPerCall - (NowMs() - startedMs) / 60000;
    std::string files = options.files.empty() ? "" : "  [F]iles";
    if (!caller.Send("\r\nMAIN MENU: [B]ulletins  [W]ho is on" + files + "  [G]oodbye\r\n(" +
                     std::to_string(minutesLeft) + " min left) Command? "))
      return;
    int key = caller.ReadKey();
    if (key < 0) return;
    switch (key) {
      case 'B':
        caller.Send("B\r\n");
        if (!ShowWithMore(caller, Bulletins())) return;
        break;
      case 'W': caller.Send("W\r\nOn line now: " + caller.name + "\r\n"); break;
      case 'F':
        if (options.files.empty()) break;
        caller.Send("F\r\n");
        if (!FileArea(caller, options)) return;
        break;
      case 'G': {
        caller.Send("G\r\n");
        int answer = caller.AskYesNo("Log off now (Y/N)? ", false);
        if (answer < 0) return;
        if (answer == 1) {
          caller.Send("Goodbye, " + caller.name + "! Call again.\r\n");
          return;
        }
        break;
      }
      default: break;
    }
  }
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view flag = argv[i];
    const char* value = argv[i + 1];
    if (flag == "--port")
      options.port = std::atoi(value);
    else if (flag == "--busy-port")
      options.busyPort = std::atoi(value);
    else if (flag == "--port-file")
      options.portFile = value;
    else if (flag == "--parent")
      options.parent = std::atol(value);
    else if (flag == "--stream")
      options.streamBytes = std::atoll(value);
    else if (flag == "--files")
      options.files = value;
    else if (flag == "--uploads")
      options.uploads = value;
    else if (flag == "--write-stream")
      options.streamFile = value;
    else if (flag == "--stream-source")
      options.streamSource = value;
    else if (flag == "--binary")
      options.binary = std::string_view(value) != "no";
    else if (flag == "--line-buffer")
      options.lineBuffer = std::atoi(value);
    else
      return false;
  }
  return (argc % 2) == 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: demo_board --port N [--busy-port M] [--port-file F] [--parent PID] [--stream BYTES]\n"
                 "                  [--files DIR] [--uploads DIR]\n"
                 "       demo_board --stream BYTES --write-stream FILE\n"
                 "       demo_board --port N --stream-source FILE [--binary no]\n");
    return 2;
  }
  if (!options.streamFile.empty()) return WriteStreamFile(options.streamFile, options.streamBytes) ? 0 : 1;
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGCHLD, SIG_IGN);  // callers' processes are reaped by the system
  int listener = loopback_board::BindLoopback(options.port, true);
  if (listener < 0) {
    std::fprintf(stderr, "demo_board: cannot listen on 127.0.0.1:%d: %s\n", options.port, std::strerror(errno));
    return 1;
  }
  // The busy line: a port held bound but never listened on, so every call is refused.
  int busy = options.busyPort >= 0 ? loopback_board::BindLoopback(options.busyPort, false) : -1;
  if (!options.portFile.empty()) {
    std::ofstream(options.portFile) << loopback_board::PortOf(listener) << " "
                                    << (busy >= 0 ? loopback_board::PortOf(busy) : 0) << "\n";
  }
  return loopback_board::ServeCallers(listener, options.parent, [&](int client) {
    korvelt::SetLowLatency(client);  // as telnet servers do: small writes (menus, frames) go at once
    if (::fork() == 0) {
      ::close(listener);
      Serve(client, options);
      ::shutdown(client, SHUT_RDWR);
      ::close(client);
      _exit(0);
    }
  });
}
