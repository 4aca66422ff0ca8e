// The XMODEM family: XMODEM (checksum, CRC, 1K, 1K-G) and YMODEM batch (and -G), sender
// and receiver engines.
#pragma once

#include <array>
#include <string>

#include "transfer/transfer_engine.h"
#include "transfer/transfer_files.h"

namespace korvelt {

struct XmodemVariant {
  bool crc = true;         // ask for CRC-16 (a receiver falls back to the checksum)
  bool oneK = false;       // 1024-byte blocks
  bool streaming = false;  // -G: no acknowledgements, any error ends the transfer
  bool batch = false;      // YMODEM: block 0 names each file, an empty one ends the batch
};

XmodemVariant XmodemVariantOf(KitProtocol protocol);

namespace xmodem {
constexpr uint8_t kSoh = 0x01, kStx = 0x02, kEot = 0x04, kAck = 0x06, kNak = 0x15, kCan = 0x18, kCpmEof = 0x1A;
constexpr uint8_t kCrcRequest = 'C', kStreamRequest = 'G';
}  // namespace xmodem

class XmodemReceiver : public TransferEngine {
 public:
  // fileName: the file to create for XMODEM (unused by YMODEM, which is told the names).
  XmodemReceiver(FileSink& sink, XmodemVariant variant, std::string fileName, const TransferTiming& timing,
                 TransferCallbacks& callbacks);
  void Start(int64_t nowMs) override;
  void Received(const uint8_t* data, size_t size, int64_t nowMs) override;
  void TimePassed(int64_t nowMs) override;

  static constexpr int kRequestIntervalMs = 3000;
  static constexpr int kCrcRequests = 3;  // 'C's before falling back to the checksum
  static constexpr int kPurgeQuietMs = 1000;

 private:
  enum class Parse : uint8_t { kHeader, kNumber, kComplement, kData, kCheck };
  void SendRequest(int64_t nowMs);
  void BlockComplete(int64_t nowMs);
  void HeaderBlock(int64_t nowMs);
  void DataBlock(int64_t nowMs);
  void EndOfFile(int64_t nowMs);
  void BadBlock(int64_t nowMs);
  bool OpenFile(const IncomingFile& file, int64_t nowMs);
  void CloseFile(bool complete, int64_t nowMs);
  void Acknowledge(int64_t nowMs);

  FileSink& sink_;
  XmodemVariant variant_;
  std::string fileName_;
  bool useCrc_;
  bool requesting_ = true;  // sending C/G/NAK until a block comes
  bool awaitingHeader_;     // YMODEM: block 0 comes next
  bool purging_ = false;
  bool inFile_ = false;
  int requests_ = 0;
  int cancels_ = 0;
  uint8_t expected_ = 1;
  int64_t remaining_ = -1;  // bytes the file still has, when its size was given
  int64_t fileMtime_ = 0;
  Parse parse_ = Parse::kHeader;
  size_t blockLength_ = 128;
  uint8_t number_ = 0, complement_ = 0;
  std::array<uint8_t, 1024> block_{};
  size_t got_ = 0;
  uint8_t check_[2] = {};
  size_t checkGot_ = 0;
};

class XmodemSender : public TransferEngine {
 public:
  XmodemSender(FileSource& source, XmodemVariant variant, const TransferTiming& timing, TransferCallbacks& callbacks);
  void Start(int64_t nowMs) override;
  void Received(const uint8_t* data, size_t size, int64_t nowMs) override;
  void TimePassed(int64_t nowMs) override;
  bool WantsToProduce() const override;
  void Produce(int64_t nowMs) override;

 private:
  enum class State : uint8_t {
    kAwaitStart,
    kAwaitHeaderAck,
    kAwaitDataStart,
    kAwaitAck,
    kStreaming,
    kAwaitEotAck,
    kAwaitEndAck
  };
  void Byte(uint8_t byte, int64_t nowMs);
  void StartRequested(uint8_t request, int64_t nowMs);
  bool OpenNextFile();
  void SendHeaderBlock(int64_t nowMs);
  void SendEndBlock(int64_t nowMs);
  void StartData(int64_t nowMs);
  bool BuildBlock(int64_t nowMs);
  void SendBlock(int64_t nowMs);
  void NextBlockOrEnd(int64_t nowMs);
  void SendEot(int64_t nowMs);
  void FileDone(int64_t nowMs);
  void Retry(int64_t nowMs);
  void Await(State state, int waitMs, int64_t nowMs);
  void WriteBlock(uint8_t number, const uint8_t* data, size_t length);

  FileSource& source_;
  XmodemVariant variant_;
  State state_ = State::kAwaitStart;
  bool useCrc_ = true;
  bool streaming_ = false;
  bool haveFile_ = false;
  bool batchEnded_ = false;
  bool anyFileSent_ = false;
  int cancels_ = 0;
  int tries_ = 0;
  OutgoingFile file_;
  int64_t position_ = 0;
  uint8_t number_ = 1;
  std::array<uint8_t, 1024> block_{};
  size_t blockLength_ = 0;
  size_t dataLength_ = 0;
};

}  // namespace korvelt
