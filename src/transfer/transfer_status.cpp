// Texts of the transfer codes, the name tables and the derived figures of a transfer.
#include "transfer/transfer_status.h"

#include <array>
#include <utility>

namespace korvelt {

std::string_view TransferCodeMessage(int code) {
  static constexpr std::array<std::pair<TransferCode, std::string_view>, 21> kMessages{{
      {TransferCode::kOk, "OK"},
      {TransferCode::kWaiting, "Waiting for the remote side"},
      {TransferCode::kTransferring, "Transferring"},
      {TransferCode::kFileComplete, "File complete"},
      {TransferCode::kFileSkipped, "File skipped"},
      {TransferCode::kResuming, "Resuming a partial file"},
      {TransferCode::kEndingSession, "Ending the session"},
      {TransferCode::kRetrying, "Error, retrying"},
      {TransferCode::kCancelledLocally, "Transfer cancelled by the user"},
      {TransferCode::kCancelledByRemote, "Transfer cancelled by the remote side"},
      {TransferCode::kTimedOut, "Timed out waiting for the remote side"},
      {TransferCode::kTooManyErrors, "Too many errors"},
      {TransferCode::kLineLost, "The line was lost"},
      {TransferCode::kCannotOpenFile, "Cannot create or open the file"},
      {TransferCode::kCannotReadFile, "Cannot read the file"},
      {TransferCode::kCannotWriteFile, "Cannot write the file"},
      {TransferCode::kNoFilesToSend, "No file to send"},
      {TransferCode::kProtocolError, "Protocol error"},
      {TransferCode::kStreamingError, "Error during a streaming transfer"},
      {TransferCode::kBlockOutOfSequence, "Block out of sequence"},
      {TransferCode::kRemoteRefusedFile, "The remote side refused the file"},
  }};
  const int wanted = code % 10000;
  for (const auto& [value, text] : kMessages)
    if (ToInt(value) == wanted) return text;
  return "Unknown transfer error";
}

std::string_view KitProtocolName(int number) {
  static constexpr std::array<std::string_view, 10> kNames{
      "Xmodem", "XmodemCRC", "Xmodem1K", "Xmodem1KG", "Ymodem", "YmodemG", "Zmodem", "Kermit", "Ascii", "UserProt1"};
  return number >= 0 && number < 10 ? kNames[number] : std::string_view{};
}

std::string_view BlockCheckName(int number) {
  static constexpr std::array<std::string_view, 6> kNames{"No check ", "Checksum ", "Checksum2",
                                                          "Crc16    ", "Crc32    ", "CrcKermit"};
  return number >= 0 && number < 6 ? kNames[number] : std::string_view{};
}

std::string_view ParityName(int number) {
  static constexpr std::array<std::string_view, 5> kNames{"None", "Odd", "Even", "Mark", "Space"};
  return number >= 0 && number < 5 ? kNames[number] : std::string_view{};
}

int ParityNumber(char parity) {
  switch (parity) {
    case 'O':
    case 'o': return 1;
    case 'E':
    case 'e': return 2;
    case 'M':
    case 'm': return 3;
    case 'S':
    case 's': return 4;
    default: return 0;
  }
}

int64_t TransferStatus::ElapsedTicks() const {
  const int64_t ms = fileStartMs < 0 ? 0 : nowMs - fileStartMs;
  return ms > 0 ? static_cast<int64_t>(ms * kTicksPerSecond / 1000.0) : 0;
}

double TransferStatus::LineRate() const { return line.connectSpeed > 0 ? line.connectSpeed / 10.0 : 960.0; }

int64_t TransferStatus::EstimatedTicks(int64_t bytes) const {
  return bytes > 0 ? static_cast<int64_t>(bytes / LineRate() * kTicksPerSecond) : 0;
}

double TransferStatus::Throughput() const {
  const int64_t ms = fileStartMs < 0 ? 0 : nowMs - fileStartMs;
  return ms > 0 ? (bytesTransferred - startOffset) * 1000.0 / ms : 0.0;
}

}  // namespace korvelt
