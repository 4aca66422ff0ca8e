// ZMODEM: the receiver (ZRINIT, file offers, positioned data, ZEOF, ZFIN) and the
// streaming sender (ZRQINIT, ZFILE, ZDATA with ZRPOS recovery, ZEOF, ZFIN and "OO").
#include "transfer/zmodem.h"

#include <algorithm>

#include "transfer/crc.h"

namespace korvelt {

using zmodem::Header;
using zmodem::HeaderFormat;

namespace {
constexpr size_t kProduceLimit = 64 * 1024;  // bytes queued ahead of the line
constexpr int kOverAndOutWaitMs = 1000;
constexpr int64_t kLargestZmodemFile = 0xFFFFFFFFll;
constexpr int kRepeatedPositionFactor = 4;
constexpr int kAckSlackMs = 2000;
// After an error the sender falls back to 1 KB subpackets, then halves them down to the
// smallest, keeping a few ahead of acknowledgement; clean stretches double them again.
constexpr int kFallbackSubpacket = 1024;
constexpr int kSmallestSubpacket = 128;
constexpr int kNoisyWindowSubpackets = 4;
constexpr int kCleanSubpacketsToGrow = 16;
// Input while a receiver waits for the sender to restart where it asked: past this much
// the request is taken as lost and asked again.
constexpr uint64_t kStaleInputLimit = 256 * 1024;
}  // namespace

ZmodemEngine::ZmodemEngine(bool upload, const ZmodemOptions& options, const TransferTiming& timing,
                           TransferCallbacks& callbacks)
    : TransferEngine(KitProtocol::kZmodem, upload, timing, callbacks), options_(options) {
  options_.subpacketSize = std::clamp(options_.subpacketSize, 32, static_cast<int>(zmodem::FrameReader::kMaxSubpacket));
  status_.blockSize = options_.subpacketSize;
  status_.blockCheck = options_.crc32 ? BlockCheck::kCrc32 : BlockCheck::kCrc16;
}

void ZmodemEngine::Received(const uint8_t* data, size_t size, int64_t nowMs) {
  while (size > 0 && !Finished()) {
    zmodem::FrameReader::Event event;
    const size_t used = reader_.Feed(data, size, event);
    data += used;
    size -= used;
    switch (event) {
      case zmodem::FrameReader::Event::kHeader: OnHeader(reader_.LastHeader(), nowMs); break;
      case zmodem::FrameReader::Event::kData: OnData(reader_.Data(), reader_.DataEnd(), nowMs); break;
      case zmodem::FrameReader::Event::kBadHeader: OnBadFrame(true, nowMs); break;
      case zmodem::FrameReader::Event::kBadData: OnBadFrame(false, nowMs); break;
      case zmodem::FrameReader::Event::kCancelled: Finish(TransferCode::kCancelledByRemote, nowMs); break;
      case zmodem::FrameReader::Event::kNone: break;
    }
  }
}

void ZmodemEngine::SendHeader(HeaderFormat format, const Header& header) {
  writer_.WriteHeader(Output(), format, header);
}

// ---------------------------------------------------------------- receiver

ZmodemReceiver::ZmodemReceiver(FileSink& sink, const ZmodemOptions& options, const TransferTiming& timing,
                               TransferCallbacks& callbacks)
    : ZmodemEngine(false, options, timing, callbacks), sink_(sink) {
  reader_.SetIgnoreControl(options_.escapeControl);
  writer_.SetEscapeControl(options_.escapeControl);
}

void ZmodemReceiver::Start(int64_t nowMs) {
  SetStatusCode(TransferCode::kWaiting, nowMs);
  SendInit(nowMs);
}

void ZmodemReceiver::SendInit(int64_t nowMs) {
  uint8_t flags = zmodem::kCanFullDuplex | zmodem::kCanOverlapIo;
  if (options_.crc32) flags |= zmodem::kCanCrc32;
  if (options_.escapeControl) flags |= zmodem::kEscapeControl;
  // Buffer size 0: the sender may stream without waiting.
  SendHex(Header::WithFlags(zmodem::ZRINIT, flags));
  ++initTries_;
  SetDeadline(nowMs + timing_.handshakeWaitMs);
}

// True when this error was one too many and the session has failed.
bool ZmodemReceiver::CountErrorOrGiveUp(int64_t nowMs) {
  CountError(nowMs);
  if (status_.blockErrors <= timing_.maxErrors) return false;
  Fail(TransferCode::kTooManyErrors, nowMs);
  return true;
}

// A request that our ZRINIT answers; one that keeps coming after as many answers as a
// silent sender is given ends the session.
void ZmodemReceiver::AnswerWithInit(int64_t nowMs) {
  if (initTries_ > timing_.handshakeRetries)
    Fail(TransferCode::kTooManyErrors, nowMs);
  else
    SendInit(nowMs);
}

void ZmodemReceiver::Received(const uint8_t* data, size_t size, int64_t nowMs) {
  if (sessionEnding_) {
    for (size_t i = 0; i < size; ++i) {
      finishingOs_ = data[i] == 'O' ? finishingOs_ + 1 : 0;
      if (finishingOs_ == 2) {
        Finish(firstFileError_, nowMs);
        return;
      }
    }
  }
  ZmodemEngine::Received(data, size, nowMs);
  if (Finished() || !inFile_) return;
  // A subpacket under way is waited for from its latest byte: on a slow line one of 8 KB,
  // escapes and all, can take longer than the wait for the next one.
  if (inSync_ && expecting_ == Expecting::kFileData && size > 0) SetDeadline(nowMs + timing_.blockWaitMs);
  if (inSync_) return;
  staleInput_ += size;
  if (staleInput_ >= kStaleInputLimit) AskForPosition(nowMs);
}

void ZmodemReceiver::LineLost(int64_t nowMs) {
  // Once both sides sent ZFIN the "OO" is a courtesy: a line closed after it is fine.
  if (sessionEnding_)
    Finish(firstFileError_, nowMs);
  else
    ZmodemEngine::LineLost(nowMs);
}

void ZmodemReceiver::OnHeader(const Header& header, int64_t nowMs) {
  switch (header.type) {
    case zmodem::ZRQINIT:
      if (!inFile_) AnswerWithInit(nowMs);
      break;
    case zmodem::ZSINIT:
      if (header.Zf0() & zmodem::kSenderEscapeControl) writer_.SetEscapeControl(true);
      expecting_ = Expecting::kSessionInit;
      break;
    case zmodem::ZFILE:
      fileOptions_ = header.Zf0();
      fileManagement_ = header.Zf1();
      expecting_ = Expecting::kFileInfo;
      break;
    case zmodem::ZDATA:
      if (!inFile_) {
        expecting_ = Expecting::kNothing;
      } else if (header.Position() == static_cast<uint32_t>(position_)) {
        inSync_ = true;
        fileHasData_ = true;
        offersWithoutData_ = 0;
        staleInput_ = 0;
        expecting_ = Expecting::kFileData;
        SetDeadline(nowMs + timing_.blockWaitMs);
      } else {
        AskForPosition(nowMs);
      }
      break;
    case zmodem::ZEOF: EndOfFile(header.Position(), nowMs); break;
    case zmodem::ZFIN:
      if (inFile_) {
        CloseFile(TransferLogEvent::kFileFailed, nowMs);
        NoteFileError(TransferCode::kProtocolError);
      }
      SetStatusCode(TransferCode::kEndingSession, nowMs);
      SendHex(Header::WithPosition(zmodem::ZFIN, 0));
      // A repeated ZFIN is answered again, but the session still ends when first planned.
      if (!sessionEnding_) SetDeadline(nowMs + kOverAndOutWaitMs);
      sessionEnding_ = true;
      break;
    case zmodem::ZCAN:
    case zmodem::ZABORT: Finish(TransferCode::kCancelledByRemote, nowMs); break;
    case zmodem::ZCOMMAND: expecting_ = Expecting::kCommand; break;
    case zmodem::ZFREECNT: {
      const int64_t free = sink_.FreeSpace();
      SendHex(Header::WithPosition(zmodem::ZACK,
                                   free < 0 || free > kLargestZmodemFile ? 0xFFFFFFFFu : static_cast<uint32_t>(free)));
      break;
    }
    case zmodem::ZCHALLENGE: SendHex(Header{zmodem::ZACK, header.bytes}); break;
    case zmodem::ZNAK:
      if (inFile_)
        AskForPosition(nowMs);
      else
        AnswerWithInit(nowMs);
      break;
    default: break;
  }
}

void ZmodemReceiver::OnData(const std::vector<uint8_t>& data, uint8_t end, int64_t nowMs) {
  switch (expecting_) {
    case Expecting::kSessionInit: {
      const auto nul = std::find(data.begin(), data.end(), 0);
      attention_.assign(data.begin(), std::min(nul, data.begin() + std::min<size_t>(data.size(), 32)));
      expecting_ = Expecting::kNothing;
      SendHex(Header::WithPosition(zmodem::ZACK, 1));
      break;
    }
    case Expecting::kFileInfo: OfferFile(data, nowMs); break;
    case Expecting::kCommand:
      // Commands from the remote side are never run: answer "not done".
      expecting_ = Expecting::kNothing;
      SendHex(Header::WithPosition(zmodem::ZCOMPL, 1));
      break;
    case Expecting::kFileData: FileData(data, end, nowMs); break;
    case Expecting::kNothing: break;
  }
}

void ZmodemReceiver::OfferFile(const std::vector<uint8_t>& data, int64_t nowMs) {
  expecting_ = Expecting::kNothing;
  initTries_ = 0;
  IncomingFile file = ParseFileHeader(data.data(), data.size());
  if (inFile_ && file.name == offeredName_) {
    // The sender repeats the offer (it saw a stale answer): tell it where we are again.
    // Each repeat counts as an error, so that a sender that only ever repeats it ends.
    if (CountErrorOrGiveUp(nowMs)) return;
    inSync_ = false;
    SendHex(Header::WithPosition(zmodem::ZRPOS, static_cast<uint32_t>(position_)));
    SetDeadline(nowMs + timing_.blockWaitMs);
    return;
  }
  // An offer given up on before its data came counts as an error, so that a sender that
  // only ever offers files is given up on in turn.
  if (inFile_ && !fileHasData_) {
    CountError(nowMs);
    if (++offersWithoutData_ > timing_.maxErrors) {
      Fail(TransferCode::kTooManyErrors, nowMs);
      return;
    }
  }
  if (inFile_) CloseFile(TransferLogEvent::kFileFailed, nowMs);
  offeredName_ = file.name;
  file.resumeRequested = fileOptions_ == zmodem::kConvertResume;
  ReceivePolicy policy;
  policy.allowResume = options_.recover;
  policy.skipIfNotNewer = (fileManagement_ & zmodem::kManageMask) == zmodem::kManageNewer ||
                          (options_.fileManagement & zmodem::kManageMask) == zmodem::kManageNewer;
  policy.skipIfAbsent = (fileManagement_ & zmodem::kManageSkipIfAbsent) != 0;
  const Acceptance answer = sink_.Open(file, policy);
  status_.fileName = answer.localName.empty() ? file.name : answer.localName;
  status_.fileSize = file.size > 0 ? file.size : 0;
  if (answer.kind != Acceptance::Kind::kAccept) {
    if (answer.kind == Acceptance::Kind::kFail) NoteFileError(answer.code);
    Log(answer.kind == Acceptance::Kind::kSkip ? TransferLogEvent::kFileSkipped : TransferLogEvent::kFileFailed);
    SetStatusCode(answer.kind == Acceptance::Kind::kSkip ? TransferCode::kFileSkipped : answer.code, nowMs);
    SendHex(Header::WithPosition(zmodem::ZSKIP, 0));
    SetDeadline(nowMs + timing_.handshakeWaitMs);
    return;
  }
  inFile_ = true;
  inSync_ = false;
  fileHasData_ = false;
  position_ = static_cast<uint64_t>(answer.offset);
  fileMtime_ = file.mtime;
  BeginFile(answer.localName, file.size, answer.offset, nowMs);
  SendHex(Header::WithPosition(zmodem::ZRPOS, static_cast<uint32_t>(position_)));
  SetDeadline(nowMs + timing_.blockWaitMs);
}

void ZmodemReceiver::FileData(const std::vector<uint8_t>& data, uint8_t end, int64_t nowMs) {
  if (!inSync_) return;
  if (!sink_.Write(data.data(), data.size())) {
    SendHex(Header::WithPosition(zmodem::ZFERR, 0));
    NoteFileError(TransferCode::kCannotWriteFile);
    Fail(TransferCode::kCannotWriteFile, nowMs);
    return;
  }
  position_ += data.size();
  AddProgress(static_cast<int64_t>(data.size()), nowMs);
  if (end == zmodem::kCrcQ || end == zmodem::kCrcW)
    SendHex(Header::WithPosition(zmodem::ZACK, static_cast<uint32_t>(position_)));
  if (end == zmodem::kCrcE || end == zmodem::kCrcW) expecting_ = Expecting::kNothing;
  SetDeadline(nowMs + timing_.blockWaitMs);
}

void ZmodemReceiver::EndOfFile(uint32_t position, int64_t nowMs) {
  if (!inFile_) {
    AnswerWithInit(nowMs);  // our ZRINIT after the last ZEOF was lost
    return;
  }
  if (position != static_cast<uint32_t>(position_)) {
    // In step, a ZEOF that does not match is stale and data still to come settles it;
    // out of step, the sender ended the file without hearing our request.
    if (!inSync_) AskForPosition(nowMs);
    return;
  }
  CloseFile(TransferLogEvent::kFileDone, nowMs);
  initTries_ = 0;
  SendInit(nowMs);
}

// Errors are counted once per attempt at a position: a failed subpacket, a time-out, or
// too much input without the sender restarting where asked. Out of step, whatever else
// goes wrong (the restart damaged, a header sent before our request arrived) is asked
// again for free.
void ZmodemReceiver::AskForPosition(int64_t nowMs, bool timedOut) {
  if (inSync_ || timedOut || staleInput_ >= kStaleInputLimit) {
    if (CountErrorOrGiveUp(nowMs)) return;
    staleInput_ = 0;
  }
  if (!attention_.empty()) Send(attention_);
  inSync_ = false;
  expecting_ = Expecting::kNothing;
  SendHex(Header::WithPosition(zmodem::ZRPOS, static_cast<uint32_t>(position_)));
  SetDeadline(nowMs + timing_.blockWaitMs);
}

void ZmodemReceiver::CloseFile(TransferLogEvent event, int64_t nowMs) {
  const bool complete = event == TransferLogEvent::kFileDone;
  inFile_ = false;
  inSync_ = false;
  if (!complete && !fileHasData_) {
    // The offer never brought data: no file and no log line are left of it.
    sink_.Discard();
    DropFile();
    return;
  }
  if (!sink_.Close(complete ? fileMtime_ : 0) && complete) {
    event = TransferLogEvent::kFileFailed;
    NoteFileError(TransferCode::kCannotWriteFile);
  }
  EndFile(event, nowMs);
}

void ZmodemReceiver::EndOpenFile(TransferCode code, int64_t nowMs) {
  if (inFile_ && !fileHasData_ && code != TransferCode::kOk)
    CloseFile(TransferLogEvent::kFileFailed, nowMs);
  else
    ZmodemEngine::EndOpenFile(code, nowMs);
}

void ZmodemReceiver::OnBadFrame(bool header, int64_t nowMs) {
  if (inFile_) {
    AskForPosition(nowMs);
    return;
  }
  if (CountErrorOrGiveUp(nowMs)) return;
  if (!header && expecting_ == Expecting::kFileInfo) {
    expecting_ = Expecting::kNothing;
    SendHex(Header::WithPosition(zmodem::ZNAK, 0));
  } else if (!sessionEnding_) {
    SendInit(nowMs);
  }
}

void ZmodemReceiver::TimePassed(int64_t nowMs) {
  if (sessionEnding_) {
    Finish(firstFileError_, nowMs);
  } else if (inFile_) {
    AskForPosition(nowMs, true);
  } else if (initTries_ > timing_.handshakeRetries) {
    Fail(TransferCode::kTimedOut, nowMs);
  } else {
    SendInit(nowMs);
  }
}

// ---------------------------------------------------------------- sender

ZmodemSender::ZmodemSender(FileSource& source, const ZmodemOptions& options, const TransferTiming& timing,
                           TransferCallbacks& callbacks)
    : ZmodemEngine(true, options, timing, callbacks), source_(source) {
  chunk_.resize(static_cast<size_t>(options_.subpacketSize));
  subpacket_ = options_.subpacketSize;
}

void ZmodemSender::Start(int64_t nowMs) {
  if (!OpenNextFile(nowMs)) {
    Fail(firstFileError_ != TransferCode::kOk ? firstFileError_ : TransferCode::kNoFilesToSend, nowMs);
    return;
  }
  SetStatusCode(TransferCode::kWaiting, nowMs);
  Send("rz\r");
  SendHex(Header::WithPosition(zmodem::ZRQINIT, 0));
  Await(State::kAwaitInit, nowMs);
}

void ZmodemSender::Await(State state, int64_t nowMs) {
  state_ = state;
  SetDeadline(nowMs + (state == State::kAwaitAck ? AckWaitMs() : timing_.handshakeWaitMs));
}

// A ZACK comes one subpacket's time after we sent it; a lost one should not hold the
// line for the whole block wait.
int ZmodemSender::AckWaitMs() const {
  const double subpacketMs = subpacket_ * 1000.0 / status_.LineRate();
  return static_cast<int>(std::min<double>(timing_.blockWaitMs, kAckSlackMs + 2 * subpacketMs));
}

HeaderFormat ZmodemSender::DataFormat() const { return receiverCrc32_ ? HeaderFormat::kBin32 : HeaderFormat::kBin16; }

void ZmodemSender::OnHeader(const Header& header, int64_t nowMs) {
  switch (header.type) {
    case zmodem::ZCAN:
    case zmodem::ZABORT: Finish(TransferCode::kCancelledByRemote, nowMs); return;
    case zmodem::ZFERR: Fail(TransferCode::kRemoteRefusedFile, nowMs); return;
    case zmodem::ZCHALLENGE: SendHex(Header{zmodem::ZACK, header.bytes}); return;
    default: break;
  }
  switch (state_) {
    case State::kAwaitInit:
      if (header.type == zmodem::ZRINIT)
        ReceiverReady(header, nowMs);
      else if (header.type == zmodem::ZNAK)
        SendHex(Header::WithPosition(zmodem::ZRQINIT, 0));
      break;
    case State::kAwaitSessionAck:
      if (header.type == zmodem::ZACK)
        SendFileHeader(nowMs);
      else if (header.type == zmodem::ZNAK)
        SendSessionInit(nowMs);
      break;
    case State::kAwaitFilePosition:
      if (header.type == zmodem::ZRPOS)
        StartData(header.Position(), nowMs);
      else if (header.type == zmodem::ZSKIP)
        FileFinished(TransferLogEvent::kFileSkipped, nowMs);
      // A ZRINIT here is the receiver's own start-up repeat, not a request: our time-out
      // covers a ZFILE that went missing.
      else if (header.type == zmodem::ZNAK)
        ResendFileHeader(nowMs);
      else if (header.type == zmodem::ZCRC)
        SendFileCrc(header.Position(), nowMs);
      break;
    case State::kStreaming:
    case State::kAwaitAck:
    case State::kAwaitEofAck:
      if (header.type == zmodem::ZRPOS) {
        Reposition(header.Position(), nowMs);
      } else if (header.type == zmodem::ZSKIP) {
        FileFinished(TransferLogEvent::kFileSkipped, nowMs);
      } else if (header.type == zmodem::ZACK) {
        Acknowledged(header.Position(), nowMs);
      } else if (header.type == zmodem::ZRINIT && state_ == State::kAwaitEofAck) {
        FileFinished(TransferLogEvent::kFileDone, nowMs);
      }
      break;
    case State::kAwaitFin:
      if (header.type == zmodem::ZFIN) {
        Send("OO");
        Finish(firstFileError_, nowMs);
      }
      break;
  }
}

void ZmodemSender::OnBadFrame(bool header, int64_t nowMs) {}

void ZmodemSender::ReceiverReady(const Header& header, int64_t nowMs) {
  const uint8_t flags = header.Zf0();
  receiverBuffer_ = header.bytes[0] | header.bytes[1] << 8;
  if (!(flags & zmodem::kCanFullDuplex) && receiverBuffer_ == 0) receiverBuffer_ = options_.subpacketSize;
  receiverCrc32_ = options_.crc32 && (flags & zmodem::kCanCrc32);
  status_.blockCheck = receiverCrc32_ ? BlockCheck::kCrc32 : BlockCheck::kCrc16;
  writer_.SetEscapeControl(options_.escapeControl || (flags & zmodem::kEscapeControl));
  tries_ = 0;
  if (!options_.escapeControl) {
    SendFileHeader(nowMs);
    return;
  }
  // Ask the receiver to escape control characters in what it sends us, too.
  reader_.SetIgnoreControl(true);
  SendSessionInit(nowMs);
}

void ZmodemSender::SendSessionInit(int64_t nowMs) {
  SendHeader(HeaderFormat::kHex, Header::WithFlags(zmodem::ZSINIT, zmodem::kSenderEscapeControl));
  static constexpr uint8_t kNoAttention[] = {0};
  writer_.WriteData(Output(), false, kNoAttention, 1, zmodem::kCrcW);
  Await(State::kAwaitSessionAck, nowMs);
}

bool ZmodemSender::OpenNextFile(int64_t nowMs) {
  for (;;) {
    TransferCode error = TransferCode::kOk;
    const auto next = source_.Next(error);
    if (next && next->size <= kLargestZmodemFile) {
      file_ = *next;
      haveFile_ = true;
      return true;
    }
    if (!next && error == TransferCode::kOk) return false;
    status_.fileName = next ? next->name : source_.LastName();
    NoteFileError(next ? TransferCode::kCannotReadFile : error);
    Log(TransferLogEvent::kFileFailed);
  }
}

void ZmodemSender::NextFile(int64_t nowMs) {
  tries_ = 0;
  if (OpenNextFile(nowMs))
    SendFileHeader(nowMs);
  else
    EndSession(nowMs);
}

void ZmodemSender::ResendFileHeader(int64_t nowMs) {
  if (++tries_ > timing_.handshakeRetries)
    Fail(TransferCode::kTimedOut, nowMs);
  else
    SendFileHeader(nowMs);
}

void ZmodemSender::SendFileHeader(int64_t nowMs) {
  status_.fileName = file_.name;
  status_.fileSize = file_.size;
  status_.bytesTransferred = 0;
  const uint8_t conversion = options_.resumeSends ? zmodem::kConvertResume : zmodem::kConvertBinary;
  SendHeader(DataFormat(), Header::WithFlags(zmodem::ZFILE, conversion, options_.fileManagement));
  const std::string info = FormatFileHeader(file_, source_.FilesLeft(), source_.BytesLeft());
  writer_.WriteData(Output(), receiverCrc32_, reinterpret_cast<const uint8_t*>(info.data()), info.size(),
                    zmodem::kCrcW);
  Await(State::kAwaitFilePosition, nowMs);
}

void ZmodemSender::StartData(uint64_t position, int64_t nowMs) {
  position = std::min<uint64_t>(position, static_cast<uint64_t>(file_.size));
  if (!FileOpen()) BeginFile(file_.name, file_.size, static_cast<int64_t>(position), nowMs);
  position_ = acknowledged_ = position;
  tries_ = 0;
  status_.bytesTransferred = static_cast<int64_t>(position);
  sinceHeader_ = sinceQuery_ = 0;
  SendHeader(DataFormat(), Header::WithPosition(zmodem::ZDATA, static_cast<uint32_t>(position_)));
  if (position_ >= static_cast<uint64_t>(file_.size)) {
    // Nothing left to send: an empty last subpacket still goes first, for receivers that
    // take a ZEOF only after a ZDATA.
    static constexpr uint8_t kNoData[1] = {0};
    writer_.WriteData(Output(), receiverCrc32_, kNoData, 0, zmodem::kCrcE);
    SendEof(nowMs);
    return;
  }
  state_ = State::kStreaming;
  ClearDeadline();
}

void ZmodemSender::Reposition(uint32_t position, int64_t nowMs) {
  // A receiver repeats its ZRPOS while it wades through the data we sent before it, so
  // repeats are allowed more often than other errors. Errors are counted per position:
  // a line that damages a subpacket now and then still moves on.
  samePositionErrors_ = position == lastReposition_ ? samePositionErrors_ + 1 : 1;
  lastReposition_ = position;
  DropQueuedOutput();
  ShrinkAfterError();
  ++status_.totalErrors;
  status_.blockErrors = samePositionErrors_;
  if (samePositionErrors_ > kRepeatedPositionFactor * timing_.maxErrors) {
    Fail(TransferCode::kTooManyErrors, nowMs);
    return;
  }
  SetStatusCode(TransferCode::kRetrying, nowMs);
  StartData(position, nowMs);
}

void ZmodemSender::Acknowledged(uint64_t position, int64_t nowMs) {
  if (position <= acknowledged_ || position > position_) return;
  if (noisy_) GrowAfterCleanStretch(position - acknowledged_);
  acknowledged_ = position;
  tries_ = 0;
  if (state_ != State::kAwaitAck) return;
  if (sinceHeader_ == 0) {
    // A ZCRCW ended the frame: once all of it is confirmed a new ZDATA follows.
    if (acknowledged_ == position_) StartData(position_, nowMs);
  } else if (!WindowFull()) {
    state_ = State::kStreaming;
    ClearDeadline();
  }
}

// Bytes that may be on their way unacknowledged (0: no limit).
uint64_t ZmodemSender::Window() const {
  uint64_t window = options_.window > 0 ? static_cast<uint64_t>(options_.window) : 0;
  if (noisy_) {
    const uint64_t noisyWindow = static_cast<uint64_t>(kNoisyWindowSubpackets) * subpacket_;
    window = window > 0 ? std::min(window, noisyWindow) : noisyWindow;
  }
  return window;
}

bool ZmodemSender::WindowFull() const {
  const uint64_t window = Window();
  return window > 0 && position_ - acknowledged_ >= window;
}

void ZmodemSender::ShrinkAfterError() {
  const int smallest = std::min(kSmallestSubpacket, options_.subpacketSize);
  subpacket_ = subpacket_ > kFallbackSubpacket ? kFallbackSubpacket : std::max(smallest, subpacket_ / 2);
  noisy_ = true;
  cleanBytes_ = 0;
  status_.blockSize = subpacket_;
}

void ZmodemSender::GrowAfterCleanStretch(uint64_t cleanBytes) {
  cleanBytes_ += cleanBytes;
  if (cleanBytes_ < static_cast<uint64_t>(kCleanSubpacketsToGrow) * subpacket_) return;
  cleanBytes_ = 0;
  if (subpacket_ < options_.subpacketSize)
    subpacket_ = std::min(2 * subpacket_, options_.subpacketSize);
  else
    noisy_ = false;  // a clean stretch at full size: stream freely again
  status_.blockSize = subpacket_;
}

bool ZmodemSender::WantsToProduce() const { return state_ == State::kStreaming && !Finished(); }

uint8_t ZmodemSender::NextSubpacketEnd(size_t size) const {
  if (position_ + size >= static_cast<uint64_t>(file_.size)) return zmodem::kCrcE;
  if (receiverBuffer_ > 0 && sinceHeader_ + size >= static_cast<uint64_t>(receiverBuffer_)) return zmodem::kCrcW;
  const uint64_t window = Window();
  if (window > 0 && sinceQuery_ + size >= std::max<uint64_t>(window / 4, 1)) return zmodem::kCrcQ;
  return zmodem::kCrcG;
}

void ZmodemSender::Produce(int64_t nowMs) {
  while (state_ == State::kStreaming && !Finished() && Output().size() < kProduceLimit) {
    if (WindowFull()) {
      Await(State::kAwaitAck, nowMs);
      return;
    }
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(subpacket_, file_.size - position_));
    size_t got = 0;
    while (got < wanted) {
      const long count = source_.Read(static_cast<int64_t>(position_ + got), chunk_.data() + got, wanted - got);
      if (count < 0) {
        NoteFileError(TransferCode::kCannotReadFile);
        Fail(TransferCode::kCannotReadFile, nowMs);
        return;
      }
      if (count == 0) {
        file_.size = static_cast<int64_t>(position_ + got);  // the file shrank while we sent it
        break;
      }
      got += static_cast<size_t>(count);
    }
    const uint8_t end = NextSubpacketEnd(got);
    writer_.WriteData(Output(), receiverCrc32_, chunk_.data(), got, end);
    position_ += got;
    sinceHeader_ += got;
    sinceQuery_ = end == zmodem::kCrcQ ? 0 : sinceQuery_ + got;
    AddProgress(static_cast<int64_t>(got), nowMs);
    if (end == zmodem::kCrcE) {
      SendEof(nowMs);
    } else if (end == zmodem::kCrcW) {
      sinceHeader_ = 0;
      Await(State::kAwaitAck, nowMs);
    }
  }
}

void ZmodemSender::SendEof(int64_t nowMs) {
  SendHeader(DataFormat(), Header::WithPosition(zmodem::ZEOF, static_cast<uint32_t>(position_)));
  Await(State::kAwaitEofAck, nowMs);
}

void ZmodemSender::SendFileCrc(uint32_t bytes, int64_t nowMs) {
  const uint64_t limit = bytes == 0 ? static_cast<uint64_t>(file_.size) : std::min<uint64_t>(bytes, file_.size);
  uint32_t crc = 0xFFFFFFFFu;
  for (uint64_t offset = 0; offset < limit;) {
    const long count = source_.Read(static_cast<int64_t>(offset), chunk_.data(),
                                    static_cast<size_t>(std::min<uint64_t>(chunk_.size(), limit - offset)));
    if (count <= 0) break;
    crc = UpdateCrc32(crc, chunk_.data(), static_cast<size_t>(count));
    offset += static_cast<uint64_t>(count);
  }
  SendHex(Header::WithPosition(zmodem::ZCRC, ~crc));
  SetDeadline(nowMs + timing_.handshakeWaitMs);
}

void ZmodemSender::FileFinished(TransferLogEvent event, int64_t nowMs) {
  if (FileOpen()) {
    EndFile(event, nowMs);
  } else {
    Log(event);
    if (event == TransferLogEvent::kFileSkipped) SetStatusCode(TransferCode::kFileSkipped, nowMs);
  }
  haveFile_ = false;
  NextFile(nowMs);
}

void ZmodemSender::EndSession(int64_t nowMs) {
  SetStatusCode(TransferCode::kEndingSession, nowMs);
  tries_ = 0;
  SendHex(Header::WithPosition(zmodem::ZFIN, 0));
  Await(State::kAwaitFin, nowMs);
}

void ZmodemSender::TimePassed(int64_t nowMs) {
  if (++tries_ > timing_.handshakeRetries) {
    if (state_ == State::kAwaitFin)
      Finish(firstFileError_, nowMs);  // every file was confirmed
    else
      Fail(TransferCode::kTimedOut, nowMs);
    return;
  }
  switch (state_) {
    case State::kAwaitInit:
      SendHex(Header::WithPosition(zmodem::ZRQINIT, 0));
      Await(state_, nowMs);
      break;
    case State::kAwaitSessionAck: SendSessionInit(nowMs); break;
    case State::kAwaitFilePosition: SendFileHeader(nowMs); break;
    case State::kAwaitAck: {
      const int tries = tries_;
      Reposition(static_cast<uint32_t>(acknowledged_), nowMs);
      tries_ = tries;
      break;
    }
    case State::kAwaitEofAck: SendEof(nowMs); break;
    case State::kAwaitFin:
      SendHex(Header::WithPosition(zmodem::ZFIN, 0));
      Await(state_, nowMs);
      break;
    case State::kStreaming: break;
  }
}

}  // namespace korvelt
