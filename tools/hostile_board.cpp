// A hostile board on a loopback telnet port for the end-to-end tests of downloads: a
// menu of ZMODEM sessions that go wrong (a sender that stops half way, a carrier dropped
// in the middle of a file, hostile file names, a file larger than the caller may write,
// floods of headers, an endless file), a flood of device queries whose answers are never
// read, and an upload area that cancels every upload.
//
//   hostile_board --port-file F [--parent PID]
//
// Callers are served one after another; the port is written to F. With --parent the board
// ends when that process ends.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "loopback_board.h"
#include "transfer/zmodem_frames.h"

namespace {

using korvelt::zmodem::FrameReader;
using korvelt::zmodem::FrameWriter;
using korvelt::zmodem::Header;
using korvelt::zmodem::HeaderFormat;
namespace zm = korvelt::zmodem;

constexpr unsigned char kIac = 255, kWill = 251, kDo = 253, kDont = 254, kSb = 250, kSe = 240;
constexpr unsigned char kOptBinary = 0, kOptEcho = 1, kOptSga = 3;
constexpr int kAnswerWaitMs = 15000;
constexpr int kCancelWaitMs = 150000;
constexpr size_t kSubpacket = 1024;
constexpr int kFloodMs = 30000;
constexpr int kEndlessPauseMs = 10;
constexpr int kStallMs = 2000;

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// One caller: telnet on the way in taken out, IAC doubled on the way out, and the ZMODEM
// frames it sends read as they come.
class Caller {
 public:
  explicit Caller(int fd) : fd_(fd) {}
  int Fd() const { return fd_; }

  bool Send(std::string_view bytes) {
    std::string doubled;
    for (char c : bytes) {
      doubled += c;
      if (static_cast<unsigned char>(c) == kIac) doubled += c;
    }
    return SendRaw(doubled);
  }
  bool Send(const std::vector<uint8_t>& bytes) {
    return Send(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  bool SendRaw(std::string_view bytes) { return loopback_board::WriteAll(fd_, bytes); }

  // Whether a short write goes out without waiting.
  bool Writable() const {
    pollfd ready{fd_, POLLOUT, 0};
    return ::poll(&ready, 1, 0) > 0 && (ready.revents & POLLOUT);
  }

  // Waits up to ms for bytes and takes them in; false when the caller has gone.
  bool Take(int ms) {
    pollfd ready{fd_, POLLIN, 0};
    int count;
    do count = ::poll(&ready, 1, ms);
    while (count < 0 && errno == EINTR);
    if (count <= 0) return true;
    unsigned char buffer[4096];
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) return false;
    for (ssize_t i = 0; i < n; ++i) Decode(buffer[i]);
    return true;
  }

  // The next key typed (telnet taken out); -1 when the caller has gone.
  int ReadKey() {
    while (typed_.empty())
      if (!Take(-1)) return -1;
    int key = static_cast<unsigned char>(typed_.front());
    typed_.erase(typed_.begin());
    return key;
  }

  // The next header of one of the types, waiting up to ms; nothing on a time-out, a
  // cancel or a caller that has gone.
  std::optional<Header> Await(std::initializer_list<uint8_t> types, int ms) {
    const int64_t until = NowMs() + ms;
    for (;;) {
      while (!typed_.empty()) {
        FrameReader::Event event = FrameReader::Event::kNone;
        const size_t used = reader_.Feed(reinterpret_cast<const uint8_t*>(typed_.data()), typed_.size(), event);
        typed_.erase(0, used);
        if (event == FrameReader::Event::kCancelled) {
          cancelled_ = true;
          return std::nullopt;
        }
        if (event != FrameReader::Event::kHeader) continue;
        for (uint8_t type : types)
          if (reader_.LastHeader().type == type) return reader_.LastHeader();
      }
      const int64_t left = until - NowMs();
      if (left <= 0 || !Take(static_cast<int>(left))) return std::nullopt;
    }
  }

  // Whether the caller cancelled (or a ZFERR or ZSKIP came) in what has arrived, without
  // waiting.
  bool Stopped() {
    if (cancelled_) return true;
    if (!Take(0)) return true;
    return Await({zm::ZFERR, zm::ZSKIP, zm::ZABORT}, 0).has_value() || cancelled_;
  }

  bool WaitForCancel(int ms) {
    if (!cancelled_) Await({}, ms);
    return cancelled_;
  }

  // Takes in what comes until the caller has been quiet for ms.
  void Drain(int ms) {
    for (size_t before = SIZE_MAX; before != typed_.size();) {
      before = typed_.size();
      if (!Take(ms)) return;
    }
  }

  // Forgets what came before: a new session or the menu again.
  void Reset() {
    reader_ = FrameReader();
    cancelled_ = false;
    typed_.clear();
  }

  FrameWriter writer;

 private:
  void Decode(unsigned char b) {
    switch (state_) {
      case State::kData:
        if (b == kIac)
          state_ = State::kCommand;
        else
          typed_ += static_cast<char>(b);
        return;
      case State::kCommand:
        if (b == kIac) {
          typed_ += static_cast<char>(b);
          state_ = State::kData;
        } else {
          state_ = b == kSb ? State::kSub : (b >= kWill && b <= kDont) ? State::kOption : State::kData;
        }
        return;
      case State::kOption: state_ = State::kData; return;
      case State::kSub:
        if (b == kIac) state_ = State::kSubIac;
        return;
      case State::kSubIac: state_ = b == kSe ? State::kData : State::kSub; return;
    }
  }

  enum class State { kData, kCommand, kOption, kSub, kSubIac };
  int fd_;
  State state_ = State::kData;
  std::string typed_;
  FrameReader reader_;
  bool cancelled_ = false;
};

std::vector<uint8_t> HexHeader(Caller& caller, uint8_t type, uint32_t position = 0) {
  std::vector<uint8_t> out;
  caller.writer.WriteHeader(out, HeaderFormat::kHex, Header::WithPosition(type, position));
  return out;
}

// "rz", ZRQINIT and the caller's ZRINIT.
bool StartSession(Caller& caller) {
  std::vector<uint8_t> start = {'r', 'z', '\r'};
  std::vector<uint8_t> init = HexHeader(caller, zm::ZRQINIT);
  start.insert(start.end(), init.begin(), init.end());
  return caller.Send(start) && caller.Await({zm::ZRINIT}, kAnswerWaitMs).has_value();
}

std::vector<uint8_t> FileOffer(Caller& caller, const std::string& name, size_t size) {
  std::vector<uint8_t> out;
  caller.writer.WriteHeader(out, HeaderFormat::kBin32, Header::WithFlags(zm::ZFILE, zm::kConvertBinary));
  // Each newer than the one before and than anything planted in the download path, so
  // that no copy is skipped as not newer.
  static long offers = 0;
  char fields[96];
  std::snprintf(fields, sizeof fields, "%zu %lo 100644 0 1 %zu", size,
                static_cast<long>(std::time(nullptr) + 86400 + ++offers), size);
  std::string info = name;
  info += '\0';
  info += fields;
  info += '\0';
  caller.writer.WriteData(out, true, reinterpret_cast<const uint8_t*>(info.data()), info.size(), zm::kCrcW);
  return out;
}

// The offer and the caller's answer: the position asked for, or nothing (skipped, or no
// answer).
std::optional<uint32_t> Offer(Caller& caller, const std::string& name, size_t size) {
  if (!caller.Send(FileOffer(caller, name, size))) return std::nullopt;
  std::optional<Header> answer = caller.Await({zm::ZRPOS, zm::ZSKIP}, kAnswerWaitMs);
  if (!answer || answer->type != zm::ZRPOS) return std::nullopt;
  return answer->Position();
}

std::string Pattern(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
  return bytes;
}

// ZDATA at the position and the bytes in subpackets; the last ends with `end`. Stops
// early (false) when the caller cancels.
bool SendData(Caller& caller, uint32_t position, std::string_view bytes, uint8_t end) {
  std::vector<uint8_t> out;
  caller.writer.WriteHeader(out, HeaderFormat::kBin32, Header::WithPosition(zm::ZDATA, position));
  if (!caller.Send(out)) return false;
  do {
    const size_t size = std::min(kSubpacket, bytes.size());
    out.clear();
    caller.writer.WriteData(out, true, reinterpret_cast<const uint8_t*>(bytes.data()), size,
                            size == bytes.size() ? end : zm::kCrcG);
    bytes.remove_prefix(size);
    if (!caller.Send(out) || caller.Stopped()) return false;
  } while (!bytes.empty());
  return true;
}

// One whole file: offer, data, ZEOF and the caller's next ZRINIT.
bool SendFile(Caller& caller, const std::string& name, const std::string& bytes) {
  std::optional<uint32_t> position = Offer(caller, name, bytes.size());
  if (!position) return !caller.Stopped();
  std::string_view rest = std::string_view(bytes).substr(std::min<size_t>(*position, bytes.size()));
  if (!SendData(caller, *position, rest, zm::kCrcE)) return false;
  std::vector<uint8_t> out;
  caller.writer.WriteHeader(out, HeaderFormat::kBin32, Header::WithPosition(zm::ZEOF, bytes.size()));
  return caller.Send(out) && caller.Await({zm::ZRINIT}, kAnswerWaitMs).has_value();
}

void EndSession(Caller& caller) {
  if (!caller.Send(HexHeader(caller, zm::ZFIN))) return;
  if (caller.Await({zm::ZFIN}, kAnswerWaitMs)) caller.Send(std::string_view("OO"));
}

// The names a hostile sender might use; each file holds its own number.
std::vector<std::string> HostileNames() {
  return {"../../ESCAPED.TXT",
          "/etc/passwd",
          std::string(296, 'L') + ".TXT",
          std::string(296, 'L') + ".TXT",
          "\x1B[2J\x1B[31mRED.TXT",
          "CR\rLF\nBEL\a.TXT",
          "..\\..\\WIN.TXT",
          "PLANTED.TXT",
          "planted.txt",
          "LINK.TXT",
          "..",
          "\x9B"
          "2JCSI.TXT"};
}

void Names(Caller& caller) {
  if (!StartSession(caller)) return;
  int number = 0;
  for (const std::string& name : HostileNames())
    if (!SendFile(caller, name, "hostile file " + std::to_string(++number) + "\n")) return;
  EndSession(caller);
}

// Half a session: the offer and a few subpackets, then silence until the caller cancels.
void Stall(Caller& caller) {
  if (!StartSession(caller)) return;
  std::optional<uint32_t> position = Offer(caller, "STALL.BIN", 65536);
  if (!position || !SendData(caller, *position, Pattern(4096, 1), zm::kCrcG)) return;
  caller.WaitForCancel(kCancelWaitMs);
}

// Part of a file, then the connection closed: false, the call is over.
bool Drop(Caller& caller) {
  if (!StartSession(caller)) return true;
  std::optional<uint32_t> position = Offer(caller, "DROP.BIN", 65536);
  if (position) SendData(caller, *position, Pattern(8192, 2), zm::kCrcG);
  return false;
}

// A file of a megabyte; the caller gives up when it cannot write it.
void Large(Caller& caller) {
  if (!StartSession(caller)) return;
  const std::string bytes = Pattern(1 << 20, 3);
  std::optional<uint32_t> position = Offer(caller, "LARGE.BIN", bytes.size());
  if (!position) return;
  if (!SendData(caller, *position, std::string_view(bytes).substr(*position), zm::kCrcE)) return;
  std::vector<uint8_t> out;
  caller.writer.WriteHeader(out, HeaderFormat::kBin32, Header::WithPosition(zm::ZEOF, bytes.size()));
  if (caller.Send(out) && caller.Await({zm::ZRINIT}, kAnswerWaitMs)) EndSession(caller);
}

// Data without end, in a file of unknown size, at about 100 KB a second until the caller
// cancels.
void Endless(Caller& caller) {
  if (!StartSession(caller)) return;
  std::optional<uint32_t> position = Offer(caller, "ENDLESS.BIN", 0);
  if (!position) return;
  const std::string block = Pattern(kSubpacket, 4);
  const int64_t until = NowMs() + kCancelWaitMs;
  for (uint32_t at = *position; NowMs() < until; at += block.size()) {
    if (!SendData(caller, at, block, zm::kCrcG) || !caller.Take(kEndlessPauseMs)) return;
  }
}

// Headers without end until the caller gives up or cancels: kind 'r' ZRQINIT, each sent
// when the caller's ZRINIT has answered the one before; 'g' garbage (hex headers with a
// wrong check) and 'o' repeated offers of one file, as fast as the caller takes them.
void Flood(Caller& caller, char kind) {
  caller.Send(std::string_view("rz\r"));
  const int64_t until = NowMs() + kFloodMs;
  if (kind == 'r') {
    while (NowMs() < until && caller.Send(HexHeader(caller, zm::ZRQINIT)) &&
           caller.Await({zm::ZRINIT}, kAnswerWaitMs)) {}
    caller.WaitForCancel(kAnswerWaitMs);
    return;
  }
  std::vector<uint8_t> frame;
  if (kind == 'o') {
    if (!StartSession(caller)) return;
    frame = FileOffer(caller, "OFFERED.BIN", 1000);
  } else {
    if (!caller.Send(HexHeader(caller, zm::ZRQINIT)) || !caller.Await({zm::ZRINIT}, kAnswerWaitMs)) return;
    frame = HexHeader(caller, zm::ZFILE, 0x12345678);
    frame[frame.size() - 4] ^= 1;  // the check no longer matches
  }
  while (NowMs() < until && !caller.Stopped()) {
    if (caller.Writable() && !caller.Send(frame)) return;
    if (!caller.Take(1)) return;
  }
  caller.WaitForCancel(kAnswerWaitMs);
}

// Device queries (cursor report, identify, ENQ) as fast as the socket takes them, the
// caller's answers never read, until the caller hangs up or the flood time is over.
// The trace says when a million more have gone, and when the caller has read nothing for
// a while (its answers have filled every buffer on the way).
void QueryFlood(Caller& caller) {
  constexpr int kBlock = 4096;
  constexpr long kReportEvery = 1000000;
  std::string queries;
  for (int i = 0; i < kBlock; ++i) queries += "\x1B[6n\x1B[c\x05";
  const int64_t until = NowMs() + 2 * kFloodMs;
  long sent = 0;
  bool stalled = false;
  while (NowMs() < until) {
    pollfd ready{caller.Fd(), POLLOUT, 0};
    if (::poll(&ready, 1, kStallMs) == 0 && !stalled) {
      std::fprintf(stderr, "hostile_board: the caller reads no more\n");
      stalled = true;
    }
    if ((ready.revents & POLLOUT) && !caller.SendRaw(queries)) return;
    if (!(ready.revents & POLLOUT)) continue;
    sent += kBlock;
    if (sent % kReportEvery < kBlock)
      std::fprintf(stderr, "hostile_board: %ld queries sent\n", sent / kReportEvery * kReportEvery);
  }
}

// An upload offered and cancelled at once, as a board that refuses it would.
void RefuseUpload(Caller& caller) {
  if (!caller.Await({zm::ZRQINIT}, kAnswerWaitMs)) return;
  std::vector<uint8_t> ready;
  caller.writer.WriteHeader(ready, HeaderFormat::kHex, Header::WithFlags(zm::ZRINIT, zm::kCanFullDuplex));
  if (!caller.Send(ready) || !caller.Await({zm::ZFILE}, kAnswerWaitMs)) return;
  caller.SendRaw(std::string(10, '\x18') + std::string(10, '\b'));
  caller.WaitForCancel(2000);
}

void Serve(int fd) {
  Caller caller(fd);
  const unsigned char options[] = {kIac, kWill, kOptBinary, kIac, kDo,   kOptBinary,
                                   kIac, kWill, kOptSga,    kIac, kWill, kOptEcho};
  caller.SendRaw(std::string_view(reinterpret_cast<const char*>(options), sizeof options));
  caller.Send(std::string_view("\r\nHOSTILE BOARD\r\n"));
  bool showMenu = true;
  for (;;) {
    // Lower-case letters that are no hex digit: the caller's ZMODEM headers are no keys.
    if (showMenu)
      caller.Send(
          std::string_view("\r\n(s)tall (d)rop (n)ames (l)arge (i)nfinite (r)qinit (g)arbage (o)ffers"
                           " (u)pload (w)ho-are-you (q)uit\r\nCase? "));
    showMenu = false;
    int key = caller.ReadKey();
    if (key < 0 || key == 'q') return;
    if (key > ' ') std::fprintf(stderr, "hostile_board: key %c\n", key);
    switch (key) {
      case 's': Stall(caller); break;
      case 'd':
        if (!Drop(caller)) return;
        break;
      case 'n': Names(caller); break;
      case 'l': Large(caller); break;
      case 'i': Endless(caller); break;
      case 'r':
      case 'g':
      case 'o': Flood(caller, static_cast<char>(key)); break;
      case 'u': RefuseUpload(caller); break;
      case 'w': QueryFlood(caller); return;
      case 'x':
      case '\r': showMenu = true; continue;
      default: continue;
    }
    // Whatever the caller still sends (the end of its cancel) is taken in first.
    caller.Drain(300);
    caller.Reset();
    caller.Send("\r\nCase " + std::string(1, static_cast<char>(key)) + " is over.\r\n");
    std::fprintf(stderr, "hostile_board: case %c is over\n", key);
    showMenu = true;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string portFile;
  long parent = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string_view(argv[i]) == "--port-file") portFile = argv[i + 1];
    if (std::string_view(argv[i]) == "--parent") parent = std::atol(argv[i + 1]);
  }
  if (portFile.empty()) {
    std::fprintf(stderr, "usage: hostile_board --port-file F [--parent PID]\n");
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  int listener = loopback_board::BindLoopback(0, true);
  if (listener < 0) return 1;
  std::ofstream(portFile) << loopback_board::PortOf(listener) << "\n";
  return loopback_board::ServeCallers(listener, parent, [](int client) {
    Serve(client);
    ::shutdown(client, SHUT_RDWR);
  });
}
