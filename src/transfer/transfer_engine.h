// The common shape of a protocol engine: bytes and time in; bytes to send, file data and
// status events out. Engines never read, write or wait on a line themselves.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "transfer/transfer_status.h"

namespace korvelt {

// Timing and retry settings shared by every protocol.
struct TransferTiming {
  int handshakeWaitMs = 10000;  // for the remote side to start or answer
  int handshakeRetries = 5;
  int blockWaitMs = 10000;     // for the next block or acknowledgement
  int maxErrors = 10;          // errors in a row on one block or position before giving up
  int statusIntervalMs = 250;  // progress reports at most this often
};

class TransferEngine {
 public:
  TransferEngine(KitProtocol protocol, bool upload, const TransferTiming& timing, TransferCallbacks& callbacks);
  virtual ~TransferEngine() = default;
  TransferEngine(const TransferEngine&) = delete;
  TransferEngine& operator=(const TransferEngine&) = delete;

  // Begins the session (a receiver sends its first request here).
  virtual void Start(int64_t nowMs) = 0;
  virtual void Received(const uint8_t* data, size_t size, int64_t nowMs) = 0;
  // Called when the clock has reached Deadline().
  virtual void TimePassed(int64_t nowMs) = 0;
  // A streaming sender has more to send whenever the line can take it.
  virtual bool WantsToProduce() const { return false; }
  virtual void Produce(int64_t nowMs) {}
  // The line closed or failed.
  virtual void LineLost(int64_t nowMs);
  // The user aborts: the remote side is told with CAN characters.
  void Cancel(int64_t nowMs);

  // -1: no deadline.
  int64_t Deadline() const { return deadlineMs_; }
  bool Finished() const { return finished_; }
  int Result() const { return result_; }
  // The bytes to send queued since the last take.
  std::vector<uint8_t> TakeOutput() { return std::exchange(output_, {}); }
  // True once after the engine has given up on what it queued before (a sender
  // restarting elsewhere): what the caller took earlier and has not yet put on the line
  // may be dropped. Bytes queued since are in the next TakeOutput.
  bool TakeDropRequest() { return std::exchange(dropRequested_, false); }
  const TransferStatus& Status() const { return status_; }
  void SetLine(const LineSettings& line) { status_.line = line; }

 protected:
  void Send(const uint8_t* data, size_t size) { output_.insert(output_.end(), data, data + size); }
  void Send(std::string_view text) { Send(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }
  void SendByte(uint8_t byte) { output_.push_back(byte); }
  void SendCancel();
  // The bytes queued and not yet taken.
  std::vector<uint8_t>& Output() { return output_; }
  void DropQueuedOutput() {
    output_.clear();
    dropRequested_ = true;
  }
  void SetDeadline(int64_t atMs) { deadlineMs_ = atMs; }
  void ClearDeadline() { deadlineMs_ = -1; }
  void Finish(TransferCode code, int64_t nowMs);
  void Fail(TransferCode code, int64_t nowMs);
  void SetStatusCode(TransferCode code, int64_t nowMs);
  void ReportStatus(int64_t nowMs, bool force = false);
  void BeginFile(std::string_view name, int64_t size, int64_t offset, int64_t nowMs);
  void AddProgress(int64_t bytes, int64_t nowMs);
  void CountError(int64_t nowMs);
  void Log(TransferLogEvent event);
  bool FileOpen() const { return fileOpen_; }
  void EndFile(TransferLogEvent event, int64_t nowMs);
  // The session ends with a file open: by default it is logged as done or failed.
  virtual void EndOpenFile(TransferCode code, int64_t nowMs);
  // The open file is given up on without a log line (it never began).
  void DropFile() { fileOpen_ = false; }

  TransferStatus status_;
  TransferTiming timing_;
  TransferCallbacks& callbacks_;

 private:
  std::vector<uint8_t> output_;
  bool dropRequested_ = false;
  int64_t deadlineMs_ = -1;
  int64_t lastReportMs_ = -1;
  bool finished_ = false;
  bool fileOpen_ = false;
  int result_ = 0;
};

}  // namespace korvelt
