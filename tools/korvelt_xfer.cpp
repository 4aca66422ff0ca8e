// korvelt_xfer: runs the transfer kit on standard input and output, for pipelines with
// other XMODEM, YMODEM and ZMODEM programs.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "transfer/poll_line.h"
#include "transfer/transfer_kit.h"

namespace {

using namespace korvelt;

struct NamedProtocol {
  std::string_view name;
  KitProtocol protocol;
};

constexpr NamedProtocol kProtocols[] = {
    {"xmodem", KitProtocol::kXmodem},      {"xmodem-crc", KitProtocol::kXmodemCrc},
    {"xmodem-1k", KitProtocol::kXmodem1K}, {"xmodem-1kg", KitProtocol::kXmodem1KG},
    {"ymodem", KitProtocol::kYmodem},      {"ymodem-g", KitProtocol::kYmodemG},
    {"zmodem", KitProtocol::kZmodem},
};

int Usage(FILE* to = stderr) {
  std::fprintf(to,
               "usage: korvelt_xfer [options] send FILE...\n"
               "       korvelt_xfer [options] receive [FILE]\n"
               "  -p PROTOCOL  xmodem, xmodem-crc, xmodem-1k, xmodem-1kg, ymodem, ymodem-g, zmodem (default)\n"
               "  -d DIR       receive into DIR (default: the current directory)\n"
               "  -8           ZMODEM: send 8 KB subpackets\n"
               "  -w BYTES     ZMODEM: send at most BYTES ahead of acknowledgement\n"
               "  -e           ZMODEM: escape all control characters\n"
               "  -r           ZMODEM: ask the receiver to resume partial files\n"
               "  -n           ZMODEM: no file management (take every file)\n"
               "  -t SECONDS   handshake and block wait (default 10)\n"
               "  -v           report each file on standard error\n"
               "Files are sent and received on standard input and output.\n");
  return to == stderr ? 2 : 0;
}

bool ParseProtocol(std::string_view name, KitProtocol& protocol) {
  for (const auto& entry : kProtocols)
    if (entry.name == name) {
      protocol = entry.protocol;
      return true;
    }
  return false;
}

// On a terminal device (a serial line, a pty) the line must pass every byte untouched.
class RawTerminal {
 public:
  explicit RawTerminal(int fd) : fd_(fd), active_(::isatty(fd) && ::tcgetattr(fd, &saved_) == 0) {
    if (!active_) return;
    termios raw = saved_;
    ::cfmakeraw(&raw);
    ::tcsetattr(fd_, TCSANOW, &raw);
  }
  ~RawTerminal() {
    if (active_) ::tcsetattr(fd_, TCSADRAIN, &saved_);
  }

 private:
  int fd_;
  termios saved_{};
  bool active_;
};

void ReportFile(TransferLogEvent event, const TransferStatus& status) {
  const char* what = nullptr;
  switch (event) {
    case TransferLogEvent::kFileDone: what = status.upload ? "sent" : "received"; break;
    case TransferLogEvent::kFileFailed: what = "failed"; break;
    case TransferLogEvent::kFileSkipped: what = "skipped"; break;
    case TransferLogEvent::kFileStarted: return;
  }
  std::fprintf(stderr, "korvelt_xfer: %s %s: %lld bytes, %d errors, %.0f CPS\n", what, status.fileName.c_str(),
               static_cast<long long>(status.bytesTransferred), status.totalErrors, status.Throughput());
}

}  // namespace

int main(int argc, char** argv) {
  TransferRequest request;
  bool verbose = false;
  int option;
  while ((option = ::getopt(argc, argv, "p:d:8w:ernt:vh")) != -1) {
    switch (option) {
      case 'p':
        if (!ParseProtocol(optarg, request.protocol)) return Usage();
        break;
      case 'd': request.receiveDirectory = optarg; break;
      case '8': request.zmodem.subpacketSize = 8192; break;
      case 'w': request.zmodem.window = std::atoi(optarg); break;
      case 'e': request.zmodem.escapeControl = true; break;
      case 'r': request.zmodem.resumeSends = true; break;
      case 'n': request.zmodem.fileManagement = 0; break;
      case 't': request.timing.handshakeWaitMs = request.timing.blockWaitMs = std::atoi(optarg) * 1000; break;
      case 'v': verbose = true; break;
      case 'h': return Usage(stdout);
      default: return Usage();
    }
  }
  if (optind >= argc) return Usage();
  const std::string_view command = argv[optind++];
  if (command == "send")
    request.upload = true;
  else if (command != "receive")
    return Usage();
  for (int i = optind; i < argc; ++i) request.files.emplace_back(argv[i]);
  if (request.upload && request.files.empty()) return Usage();
  const bool xmodemReceive = !request.upload && request.protocol != KitProtocol::kZmodem &&
                             request.protocol != KitProtocol::kYmodem && request.protocol != KitProtocol::kYmodemG;
  if (xmodemReceive && request.files.size() != 1) {
    std::fprintf(stderr, "korvelt_xfer: XMODEM receives one named file\n");
    return 2;
  }

  ::signal(SIGPIPE, SIG_IGN);
  RawTerminal rawInput(STDIN_FILENO);
  SystemClock clock;
  LinePollLoop loop;
  FdLine line(loop, STDIN_FILENO, STDOUT_FILENO);
  TransferCallbacks callbacks;
  if (verbose) callbacks.onLog = ReportFile;
  const int result = RunKitTransfer(request, line, clock, callbacks);
  if (result != 0) {
    std::fprintf(stderr, "korvelt_xfer: %d %s\n", result, std::string(TransferCodeMessage(result)).c_str());
    return 1;
  }
  return 0;
}
