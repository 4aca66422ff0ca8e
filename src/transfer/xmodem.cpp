// XMODEM and YMODEM: the receiver's byte-at-a-time block reader with purge and retry,
// and the sender with acknowledged and streaming (-G) modes.
#include "transfer/xmodem.h"

#include <algorithm>
#include <cstring>

#include "transfer/crc.h"

namespace korvelt {

using namespace xmodem;

namespace {
constexpr size_t kProduceLimit = 64 * 1024;
constexpr int kLongestHandshakeRequests = 20;  // C/G/NAK requests before giving up

uint16_t BlockCrc(const uint8_t* data, size_t size) { return UpdateCrc16(0, data, size); }
}  // namespace

XmodemVariant XmodemVariantOf(KitProtocol protocol) {
  switch (protocol) {
    case KitProtocol::kXmodem: return {false, false, false, false};
    case KitProtocol::kXmodemCrc: return {true, false, false, false};
    case KitProtocol::kXmodem1K: return {true, true, false, false};
    case KitProtocol::kXmodem1KG: return {true, true, true, false};
    case KitProtocol::kYmodem: return {true, true, false, true};
    case KitProtocol::kYmodemG: return {true, true, true, true};
    default: return {};
  }
}

namespace {

// The kit's protocol number that the status shows for a variant (XmodemVariantOf undone).
KitProtocol ProtocolOf(const XmodemVariant& variant) {
  if (variant.batch) return variant.streaming ? KitProtocol::kYmodemG : KitProtocol::kYmodem;
  if (variant.streaming) return KitProtocol::kXmodem1KG;
  if (variant.oneK) return KitProtocol::kXmodem1K;
  return variant.crc ? KitProtocol::kXmodemCrc : KitProtocol::kXmodem;
}

}  // namespace

// ---------------------------------------------------------------- receiver

XmodemReceiver::XmodemReceiver(FileSink& sink, XmodemVariant variant, std::string fileName,
                               const TransferTiming& timing, TransferCallbacks& callbacks)
    : TransferEngine(KitProtocol::kXmodem, false, timing, callbacks),
      sink_(sink),
      variant_(variant),
      fileName_(std::move(fileName)),
      useCrc_(variant.crc || variant.streaming),
      awaitingHeader_(variant.batch) {
  status_.protocol = ProtocolOf(variant);
  status_.blockCheck = useCrc_ ? BlockCheck::kCrc16 : BlockCheck::kChecksum;
  status_.blockSize = variant.oneK ? 1024 : 128;
}

void XmodemReceiver::Start(int64_t nowMs) {
  SetStatusCode(TransferCode::kWaiting, nowMs);
  SendRequest(nowMs);
}

void XmodemReceiver::SendRequest(int64_t nowMs) {
  if (++requests_ > kLongestHandshakeRequests) {
    Fail(TransferCode::kTimedOut, nowMs);
    return;
  }
  // Plain XMODEM falls back to the checksum when 'C' goes unanswered.
  if (useCrc_ && !variant_.batch && !variant_.streaming && requests_ > kCrcRequests) {
    useCrc_ = false;
    status_.blockCheck = BlockCheck::kChecksum;
  }
  SendByte(variant_.streaming ? kStreamRequest : useCrc_ ? kCrcRequest : kNak);
  SetDeadline(nowMs + kRequestIntervalMs);
}

void XmodemReceiver::Received(const uint8_t* data, size_t size, int64_t nowMs) {
  for (size_t i = 0; i < size && !Finished(); ++i) {
    const uint8_t byte = data[i];
    if (parse_ == Parse::kHeader || purging_) {
      cancels_ = byte == kCan ? cancels_ + 1 : 0;
      if (cancels_ >= 2) {
        Finish(TransferCode::kCancelledByRemote, nowMs);
        return;
      }
    }
    if (purging_) {
      SetDeadline(nowMs + kPurgeQuietMs);
      continue;
    }
    switch (parse_) {
      case Parse::kHeader:
        if (byte == kSoh || byte == kStx) {
          blockLength_ = byte == kStx ? 1024 : 128;
          parse_ = Parse::kNumber;
          SetDeadline(nowMs + timing_.blockWaitMs);
        } else if (byte == kEot) {
          EndOfFile(nowMs);
        } else if (byte != kCan && !requesting_ && !awaitingHeader_) {
          // Not a block start: we are inside a damaged block. Hunting through its data
          // could take a stray EOT for the end of the file.
          BadBlock(nowMs);
        }
        break;
      case Parse::kNumber:
        number_ = byte;
        parse_ = Parse::kComplement;
        break;
      case Parse::kComplement:
        complement_ = byte;
        got_ = 0;
        parse_ = Parse::kData;
        break;
      case Parse::kData: {
        const size_t take = std::min(blockLength_ - got_, size - i);
        std::memcpy(block_.data() + got_, data + i, take);
        got_ += take;
        i += take - 1;
        if (got_ == blockLength_) {
          checkGot_ = 0;
          parse_ = Parse::kCheck;
        }
        break;
      }
      case Parse::kCheck:
        check_[checkGot_++] = byte;
        if (checkGot_ == (useCrc_ ? 2u : 1u)) {
          parse_ = Parse::kHeader;
          BlockComplete(nowMs);
        }
        break;
    }
  }
  // A block under way is waited for from its latest byte: at 300 bit/s one of 1 KB takes
  // longer than the wait for the next one.
  if (!Finished() && !purging_ && parse_ != Parse::kHeader && size > 0) SetDeadline(nowMs + timing_.blockWaitMs);
}

void XmodemReceiver::BlockComplete(int64_t nowMs) {
  bool valid = static_cast<uint8_t>(number_ + complement_) == 0xFF;
  if (useCrc_)
    valid = valid && BlockCrc(block_.data(), blockLength_) == (check_[0] << 8 | check_[1]);
  else
    valid = valid && Checksum8(block_.data(), blockLength_) == check_[0];
  if (!valid) {
    BadBlock(nowMs);
    return;
  }
  status_.blockSize = static_cast<int>(blockLength_);
  if (awaitingHeader_)
    HeaderBlock(nowMs);
  else
    DataBlock(nowMs);
}

void XmodemReceiver::HeaderBlock(int64_t nowMs) {
  if (number_ != 0) {
    BadBlock(nowMs);
    return;
  }
  IncomingFile file = ParseFileHeader(block_.data(), blockLength_);
  if (file.name.empty()) {  // the empty block 0 ends the batch
    SendByte(kAck);
    Finish(TransferCode::kOk, nowMs);
    return;
  }
  if (!OpenFile(file, nowMs)) return;
  awaitingHeader_ = false;
  expected_ = 1;
  SendByte(kAck);
  requests_ = 0;
  SendRequest(nowMs);
}

void XmodemReceiver::DataBlock(int64_t nowMs) {
  if (variant_.batch && number_ == 0 && expected_ == 1) {
    // Our acknowledgement of block 0 was lost: the sender repeats it.
    SendByte(kAck);
    SendRequest(nowMs);
    return;
  }
  if (number_ == static_cast<uint8_t>(expected_ - 1) && !requesting_) {
    if (variant_.streaming)
      Fail(TransferCode::kStreamingError, nowMs);
    else
      SendByte(kAck);  // a repeat of the block we have
    return;
  }
  if (number_ != expected_) {
    Fail(TransferCode::kBlockOutOfSequence, nowMs);
    return;
  }
  if (!inFile_ && !OpenFile(IncomingFile{fileName_}, nowMs)) return;
  requesting_ = false;
  size_t length = blockLength_;
  if (remaining_ >= 0) {
    length = static_cast<size_t>(std::min<int64_t>(remaining_, static_cast<int64_t>(length)));
    remaining_ -= static_cast<int64_t>(length);
  }
  if (length > 0 && !sink_.Write(block_.data(), length)) {
    Fail(TransferCode::kCannotWriteFile, nowMs);
    return;
  }
  ++expected_;
  AddProgress(static_cast<int64_t>(length), nowMs);
  Acknowledge(nowMs);
}

void XmodemReceiver::Acknowledge(int64_t nowMs) {
  if (!variant_.streaming) SendByte(kAck);
  SetDeadline(nowMs + timing_.blockWaitMs);
}

void XmodemReceiver::EndOfFile(int64_t nowMs) {
  if (variant_.batch && awaitingHeader_) {
    SendByte(kAck);  // a repeated EOT: our ACK was lost
    return;
  }
  if (!inFile_ && !OpenFile(IncomingFile{fileName_}, nowMs)) return;  // an empty XMODEM file
  CloseFile(true, nowMs);
  SendByte(kAck);
  if (!variant_.batch) {
    Finish(TransferCode::kOk, nowMs);
    return;
  }
  awaitingHeader_ = true;
  requesting_ = true;
  requests_ = 0;
  SendRequest(nowMs);
}

void XmodemReceiver::BadBlock(int64_t nowMs) {
  if (variant_.streaming) {
    Fail(TransferCode::kStreamingError, nowMs);
    return;
  }
  CountError(nowMs);
  if (status_.blockErrors > timing_.maxErrors) {
    Fail(TransferCode::kTooManyErrors, nowMs);
    return;
  }
  // Let the rest of the damaged block go by, then ask again.
  purging_ = true;
  SetDeadline(nowMs + kPurgeQuietMs);
}

bool XmodemReceiver::OpenFile(const IncomingFile& file, int64_t nowMs) {
  ReceivePolicy policy;
  policy.trustedName = !variant_.batch;
  const Acceptance answer = sink_.Open(file, policy);
  status_.fileName = answer.localName.empty() ? file.name : answer.localName;
  if (answer.kind != Acceptance::Kind::kAccept) {
    // These protocols cannot skip a file: the transfer ends.
    Log(TransferLogEvent::kFileFailed);
    Fail(answer.code == TransferCode::kOk ? TransferCode::kCannotOpenFile : answer.code, nowMs);
    return false;
  }
  inFile_ = true;
  remaining_ = variant_.batch ? file.size : -1;
  fileMtime_ = file.mtime;
  BeginFile(answer.localName, file.size, 0, nowMs);
  return true;
}

void XmodemReceiver::CloseFile(bool complete, int64_t nowMs) {
  if (!inFile_) return;
  inFile_ = false;
  const bool closed = sink_.Close(complete ? fileMtime_ : 0);
  EndFile(complete && closed ? TransferLogEvent::kFileDone : TransferLogEvent::kFileFailed, nowMs);
}

void XmodemReceiver::TimePassed(int64_t nowMs) {
  if (purging_) {
    purging_ = false;
    parse_ = Parse::kHeader;
    if (requesting_)
      SendRequest(nowMs);
    else
      SendByte(kNak), SetDeadline(nowMs + timing_.blockWaitMs);
    return;
  }
  if (requesting_ || awaitingHeader_) {
    parse_ = Parse::kHeader;
    SendRequest(nowMs);
    return;
  }
  if (variant_.streaming) {
    Fail(TransferCode::kTimedOut, nowMs);
    return;
  }
  CountError(nowMs);
  if (status_.blockErrors > timing_.maxErrors) {
    Fail(TransferCode::kTimedOut, nowMs);
    return;
  }
  parse_ = Parse::kHeader;
  SendByte(kNak);
  SetDeadline(nowMs + timing_.blockWaitMs);
}

// ---------------------------------------------------------------- sender

XmodemSender::XmodemSender(FileSource& source, XmodemVariant variant, const TransferTiming& timing,
                           TransferCallbacks& callbacks)
    : TransferEngine(KitProtocol::kXmodem, true, timing, callbacks), source_(source), variant_(variant) {
  status_.protocol = ProtocolOf(variant);
  status_.blockSize = variant.oneK ? 1024 : 128;
}

void XmodemSender::Start(int64_t nowMs) {
  if (!OpenNextFile()) {
    Fail(TransferCode::kNoFilesToSend, nowMs);
    return;
  }
  SetStatusCode(TransferCode::kWaiting, nowMs);
  Await(State::kAwaitStart, timing_.handshakeWaitMs, nowMs);
}

bool XmodemSender::OpenNextFile() {
  for (;;) {
    TransferCode error = TransferCode::kOk;
    const auto next = source_.Next(error);
    if (next) {
      file_ = *next;
      haveFile_ = true;
      status_.fileName = file_.name;
      status_.fileSize = file_.size;
      status_.bytesTransferred = 0;
      return true;
    }
    haveFile_ = false;
    if (error == TransferCode::kOk) return false;
    status_.fileName = source_.LastName();
    Log(TransferLogEvent::kFileFailed);
  }
}

void XmodemSender::Await(State state, int waitMs, int64_t nowMs) {
  if (state != state_) tries_ = 0;
  state_ = state;
  SetDeadline(nowMs + waitMs);
}

void XmodemSender::Received(const uint8_t* data, size_t size, int64_t nowMs) {
  for (size_t i = 0; i < size && !Finished(); ++i) Byte(data[i], nowMs);
}

void XmodemSender::Byte(uint8_t byte, int64_t nowMs) {
  cancels_ = byte == kCan ? cancels_ + 1 : 0;
  if (cancels_ >= 2) {
    Finish(TransferCode::kCancelledByRemote, nowMs);
    return;
  }
  const bool isRequest = byte == kCrcRequest || byte == kStreamRequest || byte == kNak;
  switch (state_) {
    case State::kAwaitStart:
    case State::kAwaitDataStart:
      if (isRequest) StartRequested(byte, nowMs);
      break;
    case State::kAwaitHeaderAck:
      if (byte == kAck)
        Await(State::kAwaitDataStart, timing_.handshakeWaitMs, nowMs);
      else if (byte == kStreamRequest && streaming_)
        StartData(nowMs);
      else if (byte == kNak)
        Retry(nowMs);
      break;
    case State::kAwaitAck:
      if (byte == kAck) {
        AddProgress(static_cast<int64_t>(dataLength_), nowMs);
        position_ += static_cast<int64_t>(dataLength_);
        ++number_;
        NextBlockOrEnd(nowMs);
      } else if (byte == kNak || (byte == kCrcRequest && number_ == 1 && tries_ == 0)) {
        Retry(nowMs);
      }
      break;
    case State::kAwaitEotAck:
      if (byte == kAck)
        FileDone(nowMs);
      else if (byte == kNak)
        Retry(nowMs);
      break;
    case State::kAwaitEndAck:
      if (byte == kAck)
        Finish(TransferCode::kOk, nowMs);
      else if (byte == kNak || byte == kCrcRequest)
        Retry(nowMs);
      break;
    case State::kStreaming: break;
  }
}

void XmodemSender::StartRequested(uint8_t request, int64_t nowMs) {
  useCrc_ = request != kNak;
  streaming_ = request == kStreamRequest;
  status_.blockCheck = useCrc_ ? BlockCheck::kCrc16 : BlockCheck::kChecksum;
  if (state_ == State::kAwaitStart && variant_.batch) {
    if (batchEnded_)
      SendEndBlock(nowMs);
    else
      SendHeaderBlock(nowMs);
  } else {
    StartData(nowMs);
  }
}

void XmodemSender::WriteBlock(uint8_t number, const uint8_t* data, size_t length) {
  SendByte(length == 1024 ? kStx : kSoh);
  SendByte(number);
  SendByte(static_cast<uint8_t>(0xFF - number));
  Send(data, length);
  if (useCrc_) {
    const uint16_t crc = BlockCrc(data, length);
    SendByte(static_cast<uint8_t>(crc >> 8));
    SendByte(static_cast<uint8_t>(crc));
  } else {
    SendByte(Checksum8(data, length));
  }
}

void XmodemSender::SendHeaderBlock(int64_t nowMs) {
  const std::string header = FormatFileHeader(file_, source_.FilesLeft(), source_.BytesLeft());
  const size_t length = header.size() <= 128 ? 128 : 1024;
  block_.fill(0);
  std::memcpy(block_.data(), header.data(), std::min(header.size(), length));
  WriteBlock(0, block_.data(), length);
  Await(State::kAwaitHeaderAck, timing_.blockWaitMs, nowMs);
}

void XmodemSender::SendEndBlock(int64_t nowMs) {
  block_.fill(0);
  WriteBlock(0, block_.data(), 128);
  Await(State::kAwaitEndAck, timing_.blockWaitMs, nowMs);
}

void XmodemSender::StartData(int64_t nowMs) {
  position_ = 0;
  number_ = 1;
  anyFileSent_ = true;
  BeginFile(file_.name, file_.size, 0, nowMs);
  if (streaming_) {
    state_ = State::kStreaming;
    ClearDeadline();
    return;
  }
  tries_ = 0;
  NextBlockOrEnd(nowMs);
}

// Reads the next block of the file into block_; false at the end of the file or on failure.
bool XmodemSender::BuildBlock(int64_t nowMs) {
  const int64_t left = file_.size - position_;
  if (left <= 0) return false;
  blockLength_ = variant_.oneK && left > 896 ? 1024 : 128;
  size_t got = 0;
  while (got < blockLength_) {
    const long count = source_.Read(position_ + static_cast<int64_t>(got), block_.data() + got, blockLength_ - got);
    if (count < 0) {
      Fail(TransferCode::kCannotReadFile, nowMs);
      return false;
    }
    if (count == 0) break;
    got += static_cast<size_t>(count);
  }
  if (got == 0) return false;
  dataLength_ = got;
  std::fill(block_.begin() + static_cast<std::ptrdiff_t>(got),
            block_.begin() + static_cast<std::ptrdiff_t>(blockLength_), kCpmEof);
  return true;
}

void XmodemSender::SendBlock(int64_t nowMs) {
  WriteBlock(number_, block_.data(), blockLength_);
  state_ = State::kAwaitAck;
  SetDeadline(nowMs + timing_.blockWaitMs);
}

void XmodemSender::NextBlockOrEnd(int64_t nowMs) {
  tries_ = 0;
  if (BuildBlock(nowMs))
    SendBlock(nowMs);
  else if (!Finished())
    SendEot(nowMs);
}

void XmodemSender::SendEot(int64_t nowMs) {
  SendByte(kEot);
  Await(State::kAwaitEotAck, timing_.blockWaitMs, nowMs);
}

bool XmodemSender::WantsToProduce() const { return state_ == State::kStreaming && !Finished(); }

void XmodemSender::Produce(int64_t nowMs) {
  while (state_ == State::kStreaming && !Finished() && Output().size() < kProduceLimit) {
    if (!BuildBlock(nowMs)) {
      if (!Finished()) SendEot(nowMs);
      return;
    }
    WriteBlock(number_++, block_.data(), blockLength_);
    position_ += static_cast<int64_t>(dataLength_);
    AddProgress(static_cast<int64_t>(dataLength_), nowMs);
  }
}

void XmodemSender::FileDone(int64_t nowMs) {
  EndFile(TransferLogEvent::kFileDone, nowMs);
  if (!variant_.batch) {
    Finish(TransferCode::kOk, nowMs);
    return;
  }
  if (!OpenNextFile()) batchEnded_ = true;
  Await(State::kAwaitStart, timing_.handshakeWaitMs, nowMs);
}

void XmodemSender::Retry(int64_t nowMs) {
  CountError(nowMs);
  if (++tries_ > timing_.maxErrors) {
    Fail(state_ == State::kAwaitStart || state_ == State::kAwaitDataStart ? TransferCode::kTimedOut
                                                                          : TransferCode::kTooManyErrors,
         nowMs);
    return;
  }
  const int tries = tries_;
  switch (state_) {
    case State::kAwaitHeaderAck: SendHeaderBlock(nowMs); break;
    case State::kAwaitAck: SendBlock(nowMs); break;
    case State::kAwaitEotAck: SendEot(nowMs); break;
    case State::kAwaitEndAck: SendEndBlock(nowMs); break;
    default: SetDeadline(nowMs + timing_.handshakeWaitMs); break;
  }
  tries_ = tries;
}

void XmodemSender::TimePassed(int64_t nowMs) {
  if (state_ == State::kAwaitEndAck && tries_ >= timing_.handshakeRetries) {
    Finish(TransferCode::kOk, nowMs);  // every file was acknowledged
    return;
  }
  if ((state_ == State::kAwaitStart || state_ == State::kAwaitDataStart) && ++tries_ > timing_.handshakeRetries) {
    Fail(TransferCode::kTimedOut, nowMs);
    return;
  }
  if (state_ == State::kAwaitStart || state_ == State::kAwaitDataStart) {
    SetDeadline(nowMs + timing_.handshakeWaitMs);
    return;
  }
  Retry(nowMs);
}

}  // namespace korvelt
