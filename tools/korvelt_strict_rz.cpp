// korvelt_strict_rz: a ZMODEM receiver on its standard input/output that holds a sender
// to the letter of the protocol, as the strictest receivers do: a ZEOF must follow a ZDATA
// of its file, at the length received, and nothing else out of place is passed over.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "transfer/file_names.h"
#include "transfer/transfer_files.h"
#include "transfer/zmodem_frames.h"

namespace {

using korvelt::zmodem::FrameReader;
using korvelt::zmodem::Header;
using korvelt::zmodem::HeaderFormat;
namespace zm = korvelt::zmodem;

constexpr int kQuietLimitMs = 20000;
constexpr int kFailed = 1;
constexpr int kRefused = 2;

class StrictReceiver {
 public:
  // 0 when the session ended cleanly, kRefused when the sender broke a rule.
  int Run() {
    SendHeader(Header::WithFlags(zm::ZRINIT, zm::kCanFullDuplex | zm::kCanOverlapIo | zm::kCanCrc32));
    uint8_t buffer[16 * 1024];
    for (;;) {
      pollfd in{STDIN_FILENO, POLLIN, 0};
      if (poll(&in, 1, kQuietLimitMs) <= 0) return Refuse("no answer from the sender");
      const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
      if (got <= 0) return ending_ ? 0 : Refuse("the line closed in the session");
      for (size_t at = 0; at < static_cast<size_t>(got);) {
        FrameReader::Event event;
        at += reader_.Feed(buffer + at, static_cast<size_t>(got) - at, event);
        if (const int result = OnEvent(event); result >= 0) return result;
      }
    }
  }

 private:
  enum class Expecting : uint8_t { kHeader, kFileInfo, kFileData };

  int OnEvent(FrameReader::Event event) {
    switch (event) {
      case FrameReader::Event::kHeader: return OnHeader(reader_.LastHeader());
      case FrameReader::Event::kData: return OnData(reader_.Data(), reader_.DataEnd());
      case FrameReader::Event::kBadHeader:
      case FrameReader::Event::kBadData: return Refuse("a damaged frame on a clean line");
      case FrameReader::Event::kCancelled: return Refuse("cancelled");
      case FrameReader::Event::kNone: return -1;
    }
    return -1;
  }

  int OnHeader(const Header& header) {
    if (ending_) return -1;
    switch (header.type) {
      case zm::ZRQINIT:
        if (fd_ >= 0) return Unhandled(header);
        SendHeader(Header::WithFlags(zm::ZRINIT, zm::kCanFullDuplex | zm::kCanOverlapIo | zm::kCanCrc32));
        return -1;
      case zm::ZFILE:
        if (fd_ >= 0) return Unhandled(header);
        expecting_ = Expecting::kFileInfo;
        return -1;
      case zm::ZDATA:
        if (fd_ < 0 || header.Position() != received_) return Unhandled(header);
        sawData_ = true;
        expecting_ = Expecting::kFileData;
        return -1;
      case zm::ZEOF: return EndOfFile(header);
      case zm::ZFIN:
        if (fd_ >= 0) return Unhandled(header);
        SendHeader(Header::WithPosition(zm::ZFIN, 0));
        ending_ = true;
        return 0;
      default: return Unhandled(header);
    }
  }

  int OnData(const std::vector<uint8_t>& data, uint8_t end) {
    if (expecting_ == Expecting::kFileInfo) {
      expecting_ = Expecting::kHeader;
      const korvelt::IncomingFile file = korvelt::ParseFileHeader(data.data(), data.size());
      const std::string name = korvelt::SafeReceivedName(file.name);
      if (name.empty()) return Refuse("an unusable file name");
      fd_ = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd_ < 0) return Refuse("cannot create " + name);
      received_ = 0;
      sawData_ = false;
      SendHeader(Header::WithPosition(zm::ZRPOS, 0));
      return -1;
    }
    if (expecting_ != Expecting::kFileData) return Refuse("a subpacket outside a frame");
    if (!data.empty() && write(fd_, data.data(), data.size()) != static_cast<ssize_t>(data.size()))
      return Refuse("cannot write");
    received_ += static_cast<uint32_t>(data.size());
    if (end == zm::kCrcQ || end == zm::kCrcW) SendHeader(Header::WithPosition(zm::ZACK, received_));
    if (end == zm::kCrcE || end == zm::kCrcW) expecting_ = Expecting::kHeader;
    return -1;
  }

  int EndOfFile(const Header& header) {
    if (fd_ < 0 || !sawData_ || expecting_ == Expecting::kFileData || header.Position() != received_)
      return Unhandled(header);
    close(fd_);
    fd_ = -1;
    SendHeader(Header::WithFlags(zm::ZRINIT, zm::kCanFullDuplex | zm::kCanOverlapIo | zm::kCanCrc32));
    return -1;
  }

  int Unhandled(const Header& header) {
    static const char* const kNames[] = {"ZRQINIT",    "ZRINIT", "ZSINIT", "ZACK",     "ZFILE",    "ZSKIP",  "ZNAK",
                                         "ZABORT",     "ZFIN",   "ZRPOS",  "ZDATA",    "ZEOF",     "ZFERR",  "ZCRC",
                                         "ZCHALLENGE", "ZCOMPL", "ZCAN",   "ZFREECNT", "ZCOMMAND", "ZSTDERR"};
    const std::string name = header.type < std::size(kNames) ? kNames[header.type] : std::to_string(header.type);
    return Refuse("Unhandled header: " + name);
  }

  int Refuse(const std::string& why) {
    std::fprintf(stderr, "korvelt_strict_rz: %s\n", why.c_str());
    static constexpr uint8_t kCancel[] = {24, 24, 24, 24, 24, 24, 24, 24, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
    if (write(STDOUT_FILENO, kCancel, sizeof kCancel) < 0) {}
    return kRefused;
  }

  void SendHeader(const Header& header) {
    std::vector<uint8_t> out;
    writer_.WriteHeader(out, HeaderFormat::kHex, header);
    for (size_t at = 0; at < out.size();) {
      const ssize_t put = write(STDOUT_FILENO, out.data() + at, out.size() - at);
      if (put <= 0) return;
      at += static_cast<size_t>(put);
    }
  }

  FrameReader reader_;
  zm::FrameWriter writer_;
  Expecting expecting_ = Expecting::kHeader;
  int fd_ = -1;
  uint32_t received_ = 0;
  bool sawData_ = false;
  bool ending_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    std::fprintf(stderr, "usage: korvelt_strict_rz  (receives into the current directory)\n");
    return kFailed;
  }
  const int result = StrictReceiver().Run();
  if (result == 0) {
    // The sender's "OO" is a courtesy; wait for it briefly so it does not reach a shell.
    pollfd in{STDIN_FILENO, POLLIN, 0};
    uint8_t over[2];
    if (poll(&in, 1, 1000) > 0 && read(STDIN_FILENO, over, sizeof over) < 0) {}
  }
  return result;
}
