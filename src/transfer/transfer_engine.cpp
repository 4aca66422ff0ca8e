// The shared bookkeeping of the protocol engines: status, progress, log events, ending.
#include "transfer/transfer_engine.h"

namespace korvelt {

TransferEngine::TransferEngine(KitProtocol protocol, bool upload, const TransferTiming& timing,
                               TransferCallbacks& callbacks)
    : timing_(timing), callbacks_(callbacks) {
  status_.protocol = protocol;
  status_.upload = upload;
}

void TransferEngine::SendCancel() {
  // Eight CANs end a session at any ZMODEM or XMODEM receiver; the backspaces clear them
  // from a remote command line that was not in a transfer after all.
  static constexpr uint8_t kCancel[] = {24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
  Send(kCancel, sizeof kCancel);
}

void TransferEngine::Finish(TransferCode code, int64_t nowMs) {
  if (finished_) return;
  if (fileOpen_) EndOpenFile(code, nowMs);
  finished_ = true;
  result_ = ToInt(code);
  ClearDeadline();
  SetStatusCode(code, nowMs);
}

void TransferEngine::EndOpenFile(TransferCode code, int64_t nowMs) {
  EndFile(code == TransferCode::kOk ? TransferLogEvent::kFileDone : TransferLogEvent::kFileFailed, nowMs);
}

void TransferEngine::Fail(TransferCode code, int64_t nowMs) {
  if (finished_) return;
  if (code != TransferCode::kCancelledByRemote && code != TransferCode::kLineLost) SendCancel();
  Finish(code, nowMs);
}

void TransferEngine::LineLost(int64_t nowMs) { Finish(TransferCode::kLineLost, nowMs); }

void TransferEngine::Cancel(int64_t nowMs) {
  if (finished_) return;
  SendCancel();
  Finish(TransferCode::kCancelledLocally, nowMs);
}

void TransferEngine::SetStatusCode(TransferCode code, int64_t nowMs) {
  status_.statusCode = ToInt(code);
  ReportStatus(nowMs, true);
}

void TransferEngine::ReportStatus(int64_t nowMs, bool force) {
  status_.nowMs = nowMs;
  if (!force && lastReportMs_ >= 0 && nowMs - lastReportMs_ < timing_.statusIntervalMs) return;
  lastReportMs_ = nowMs;
  if (callbacks_.onStatus) callbacks_.onStatus(status_);
}

void TransferEngine::BeginFile(std::string_view name, int64_t size, int64_t offset, int64_t nowMs) {
  status_.fileName = std::string(name);
  status_.fileSize = size > 0 ? size : 0;
  status_.bytesTransferred = offset;
  status_.startOffset = offset;
  status_.blocksTransferred = 0;
  status_.blockErrors = 0;
  status_.fileStartMs = nowMs;
  fileOpen_ = true;
  Log(TransferLogEvent::kFileStarted);
  SetStatusCode(offset > 0 ? TransferCode::kResuming : TransferCode::kTransferring, nowMs);
}

void TransferEngine::AddProgress(int64_t bytes, int64_t nowMs) {
  status_.bytesTransferred += bytes;
  ++status_.blocksTransferred;
  status_.blockErrors = 0;
  ReportStatus(nowMs);
}

void TransferEngine::CountError(int64_t nowMs) {
  ++status_.blockErrors;
  ++status_.totalErrors;
  SetStatusCode(TransferCode::kRetrying, nowMs);
}

void TransferEngine::Log(TransferLogEvent event) {
  if (callbacks_.onLog) callbacks_.onLog(event, status_);
}

void TransferEngine::EndFile(TransferLogEvent event, int64_t nowMs) {
  status_.nowMs = nowMs;
  fileOpen_ = false;
  Log(event);
  if (event == TransferLogEvent::kFileDone) SetStatusCode(TransferCode::kFileComplete, nowMs);
  if (event == TransferLogEvent::kFileSkipped) SetStatusCode(TransferCode::kFileSkipped, nowMs);
}

}  // namespace korvelt
