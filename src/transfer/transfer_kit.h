// The kit's front: a transfer request (protocol, direction, files, options) turned into
// the right engine and run over a line.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "transfer/transfer_driver.h"
#include "transfer/transfer_files.h"
#include "transfer/xmodem.h"
#include "transfer/zmodem.h"

namespace korvelt {

struct TransferRequest {
  KitProtocol protocol = KitProtocol::kZmodem;
  bool upload = false;
  // Upload: the files or masks to send. XMODEM download: the one file to create.
  std::vector<std::string> files;
  std::string receiveDirectory = ".";
  TransferTiming timing;
  ZmodemOptions zmodem;
  LineSettings line;
};

// The protocol of an internal transfer command code 1..12 (odd upload, even download).
KitProtocol ProtocolForCommand(int commandCode);

// Builds the engine for a request; the sink and source it uses must outlive it.
std::unique_ptr<TransferEngine> MakeTransferEngine(const TransferRequest& request, FileSink& sink, FileSource& source,
                                                   TransferCallbacks& callbacks);

// Runs a whole transfer on the line and returns the result code (0 success).
int RunKitTransfer(const TransferRequest& request, TransferLine& line, const Clock& clock,
                   TransferCallbacks& callbacks);

}  // namespace korvelt
