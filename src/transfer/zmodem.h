// The ZMODEM sender and receiver engines.
#pragma once

#include <string>

#include "transfer/transfer_engine.h"
#include "transfer/transfer_files.h"
#include "transfer/zmodem_frames.h"

namespace korvelt {

struct ZmodemOptions {
  // File management sent with each file and applied to received ones: ZMNEW (5)
  // transfers a file only when the sender's copy is newer; 0 leaves it to the receiver.
  uint8_t fileManagement = zmodem::kManageNewer;
  bool recover = true;         // receiving: continue a partial file when the sender asks
  bool resumeSends = false;    // sending: ask the receiver to continue its partial copy
  bool crc32 = true;           // 32-bit frame checks when the other side can
  bool escapeControl = false;  // ask for (receiving) or use (sending) control escaping
  int subpacketSize = 1024;    // 32..8192 bytes of data per subpacket when sending
  int window = 0;              // bytes sent ahead of acknowledgement (0: no limit)
};

// Common frame handling: reader, writer, cancel detection.
class ZmodemEngine : public TransferEngine {
 public:
  ZmodemEngine(bool upload, const ZmodemOptions& options, const TransferTiming& timing, TransferCallbacks& callbacks);
  void Received(const uint8_t* data, size_t size, int64_t nowMs) override;

 protected:
  virtual void OnHeader(const zmodem::Header& header, int64_t nowMs) = 0;
  virtual void OnData(const std::vector<uint8_t>& data, uint8_t end, int64_t nowMs) {}
  virtual void OnBadFrame(bool header, int64_t nowMs) = 0;
  void SendHeader(zmodem::HeaderFormat format, const zmodem::Header& header);
  void SendHex(const zmodem::Header& header) { SendHeader(zmodem::HeaderFormat::kHex, header); }

  void NoteFileError(TransferCode code) {
    if (firstFileError_ == TransferCode::kOk) firstFileError_ = code;
  }

  ZmodemOptions options_;
  TransferCode firstFileError_ = TransferCode::kOk;
  zmodem::FrameWriter writer_;
  zmodem::FrameReader reader_;
};

class ZmodemReceiver : public ZmodemEngine {
 public:
  ZmodemReceiver(FileSink& sink, const ZmodemOptions& options, const TransferTiming& timing,
                 TransferCallbacks& callbacks);
  void Start(int64_t nowMs) override;
  void TimePassed(int64_t nowMs) override;
  void Received(const uint8_t* data, size_t size, int64_t nowMs) override;
  void LineLost(int64_t nowMs) override;

 private:
  enum class Expecting : uint8_t { kNothing, kSessionInit, kFileInfo, kCommand, kFileData };
  void OnHeader(const zmodem::Header& header, int64_t nowMs) override;
  void OnData(const std::vector<uint8_t>& data, uint8_t end, int64_t nowMs) override;
  void OnBadFrame(bool header, int64_t nowMs) override;
  void SendInit(int64_t nowMs);
  void AnswerWithInit(int64_t nowMs);
  bool CountErrorOrGiveUp(int64_t nowMs);
  void OfferFile(const std::vector<uint8_t>& data, int64_t nowMs);
  void FileData(const std::vector<uint8_t>& data, uint8_t end, int64_t nowMs);
  void EndOfFile(uint32_t position, int64_t nowMs);
  void AskForPosition(int64_t nowMs, bool timedOut = false);
  void CloseFile(TransferLogEvent event, int64_t nowMs);
  void EndOpenFile(TransferCode code, int64_t nowMs) override;

  FileSink& sink_;
  Expecting expecting_ = Expecting::kNothing;
  bool inFile_ = false;
  bool inSync_ = false;
  bool fileHasData_ = false;  // a ZDATA of the open file has come
  bool sessionEnding_ = false;
  uint8_t fileOptions_ = 0;     // ZF0 of the ZFILE
  uint8_t fileManagement_ = 0;  // ZF1 of the ZFILE
  uint64_t position_ = 0;
  uint64_t staleInput_ = 0;  // received since we last asked for a position, out of step
  int64_t fileMtime_ = 0;
  int initTries_ = 0;
  int offersWithoutData_ = 0;  // files offered in a row, each given up on before its data
  int finishingOs_ = 0;        // 'O's of the "OO" that ends the session
  std::string attention_;
  std::string offeredName_;  // as the sender named the open file
};

class ZmodemSender : public ZmodemEngine {
 public:
  ZmodemSender(FileSource& source, const ZmodemOptions& options, const TransferTiming& timing,
               TransferCallbacks& callbacks);
  void Start(int64_t nowMs) override;
  void TimePassed(int64_t nowMs) override;
  bool WantsToProduce() const override;
  void Produce(int64_t nowMs) override;

 private:
  enum class State : uint8_t {
    kAwaitInit,
    kAwaitSessionAck,
    kAwaitFilePosition,
    kStreaming,
    kAwaitAck,
    kAwaitEofAck,
    kAwaitFin
  };
  void OnHeader(const zmodem::Header& header, int64_t nowMs) override;
  void OnBadFrame(bool header, int64_t nowMs) override;
  void ReceiverReady(const zmodem::Header& header, int64_t nowMs);
  bool OpenNextFile(int64_t nowMs);
  void NextFile(int64_t nowMs);
  void SendSessionInit(int64_t nowMs);
  void SendFileHeader(int64_t nowMs);
  void ResendFileHeader(int64_t nowMs);
  void StartData(uint64_t position, int64_t nowMs);
  void Reposition(uint32_t position, int64_t nowMs);
  void SendEof(int64_t nowMs);
  void SendFileCrc(uint32_t bytes, int64_t nowMs);
  void FileFinished(TransferLogEvent event, int64_t nowMs);
  void EndSession(int64_t nowMs);
  void Await(State state, int64_t nowMs);
  zmodem::HeaderFormat DataFormat() const;
  int AckWaitMs() const;
  uint8_t NextSubpacketEnd(size_t size) const;
  void Acknowledged(uint64_t position, int64_t nowMs);
  uint64_t Window() const;
  bool WindowFull() const;
  void ShrinkAfterError();
  void GrowAfterCleanStretch(uint64_t cleanBytes);

  FileSource& source_;
  State state_ = State::kAwaitInit;
  OutgoingFile file_;
  bool haveFile_ = false;
  uint64_t position_ = 0;      // next byte to send
  uint64_t acknowledged_ = 0;  // as far as the receiver confirmed
  uint64_t sinceHeader_ = 0;   // bytes sent since the last ZDATA (for a receiver's buffer)
  uint64_t sinceQuery_ = 0;    // bytes since the last ZCRCQ (windowed sends)
  uint32_t lastReposition_ = 0xFFFFFFFFu;
  // Subpackets shrink after each error and grow again over clean stretches; while the
  // line is noisy only a few of them are sent ahead of acknowledgement.
  int subpacket_ = 0;
  bool noisy_ = false;
  uint64_t cleanBytes_ = 0;  // acknowledged since the last error or growth
  int receiverBuffer_ = 0;
  bool receiverCrc32_ = false;
  int tries_ = 0;
  int samePositionErrors_ = 0;
  std::vector<uint8_t> chunk_;
};

}  // namespace korvelt
