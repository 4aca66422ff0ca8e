// What a transfer reports while it runs: result and status codes with their texts, the
// figures the status window queries, and the callbacks the program installs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/line_device.h"

namespace korvelt {

// Result and status codes. 0 is success; 1..99 are plain status (progress, never an
// error window); 100 and up are failures. The values are stable: logs and scripts see them.
enum class TransferCode : int {
  kOk = 0,
  kWaiting = 1,        // waiting for the remote side to start
  kTransferring = 2,   // a file is on its way
  kFileComplete = 3,   // a file arrived or was sent whole
  kFileSkipped = 4,    // a file was skipped (exists, not newer, or refused by the remote)
  kResuming = 5,       // a partly received file is being continued
  kEndingSession = 6,  // the batch is over, closing the session
  kRetrying = 7,       // a block or packet is being sent again
  kCancelledLocally = 101,
  kCancelledByRemote = 102,
  kTimedOut = 103,
  kTooManyErrors = 104,
  kLineLost = 105,
  kCannotOpenFile = 106,
  kCannotReadFile = 107,
  kCannotWriteFile = 108,
  kNoFilesToSend = 109,
  kProtocolError = 110,
  kStreamingError = 111,  // an error during a -G transfer, which has no retransmission
  kBlockOutOfSequence = 112,
  kRemoteRefusedFile = 113,
};

constexpr int ToInt(TransferCode code) { return static_cast<int>(code); }
// The text shown for a code (taken modulo 10000).
std::string_view TransferCodeMessage(int code);
// Plain status codes are shown in the status line but never as an error.
constexpr bool IsPlainStatus(int code) { return code % 10000 < 100; }

// The protocol numbers and names the status window shows.
enum class KitProtocol : int {
  kXmodem = 0,
  kXmodemCrc = 1,
  kXmodem1K = 2,
  kXmodem1KG = 3,
  kYmodem = 4,
  kYmodemG = 5,
  kZmodem = 6,
  kKermit = 7,
  kAscii = 8,
  kUserProtocol1 = 9,
};
std::string_view KitProtocolName(int number);

enum class BlockCheck : int { kNone = 0, kChecksum = 1, kChecksum2 = 2, kCrc16 = 3, kCrc32 = 4, kCrcKermit = 5 };
// Nine characters each, padded with blanks.
std::string_view BlockCheckName(int number);
// "None", "Odd", "Even", "Mark", "Space" by parity number 0..4.
std::string_view ParityName(int number);
int ParityNumber(char parity);

// The line a transfer runs on, as the status window shows it.
struct LineSettings {
  LineParameters parameters;
  bool hardwareFlow = false;
  bool softwareFlow = false;
  long connectSpeed = 0;  // bits per second reported by the modem; 0 unknown
};

constexpr double kTicksPerSecond = 18.2;

// Everything the program may ask about a running transfer.
struct TransferStatus {
  KitProtocol protocol = KitProtocol::kZmodem;
  bool upload = false;
  BlockCheck blockCheck = BlockCheck::kNone;
  std::string fileName;  // as sent or received (the local name for a receive)
  int64_t fileSize = 0;  // 0 when not known
  int64_t bytesTransferred = 0;
  int64_t startOffset = 0;  // where the transfer of this file began (crash recovery)
  int blockSize = 0;
  int64_t blocksTransferred = 0;
  int blockErrors = 0;  // errors on the current block or packet
  int totalErrors = 0;
  int64_t fileStartMs = -1;  // -1: no file begun yet
  int64_t nowMs = 0;
  int statusCode = 0;
  LineSettings line;

  int64_t BytesRemaining() const { return fileSize > bytesTransferred ? fileSize - bytesTransferred : 0; }
  int64_t ElapsedTicks() const;
  // Characters per second of the line: the connect speed / 10 (when unknown, 960).
  double LineRate() const;
  // Ticks that `bytes` take at the line rate.
  int64_t EstimatedTicks(int64_t bytes) const;
  // Characters per second of the current file so far; 0 before any time has passed.
  double Throughput() const;
  std::string_view StatusMessage() const { return TransferCodeMessage(statusCode); }
};

enum class TransferLogEvent : uint8_t { kFileStarted, kFileDone, kFileFailed, kFileSkipped };

// The program's side: status window, log lines and the abort key. Each may be empty.
struct TransferCallbacks {
  std::function<void(const TransferStatus&)> onStatus;
  std::function<void(TransferLogEvent, const TransferStatus&)> onLog;
  std::function<bool()> abortRequested;
};

}  // namespace korvelt
